// The store lists a book once when it opens it and lets the first full read
// take that listing: whatever changed in the folder in between must show.

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <thread>

#include "platform/collation.h"
#include "store_test_folder.h"

namespace {

std::string card(const std::string& name) {
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + name + "\r\nN:" + name + ";;;;\r\nFN:" + name +
           "\r\nEND:VCARD\r\n";
}

std::vector<std::string> listed(LoadedCards& loaded) {
    std::vector<std::string> out;
    for (size_t i = 0; i < loaded.size(); ++i) out.push_back(text(loaded[i].last_name));
    return out;
}

class StoreOpenListing : public StoreTest {};

TEST_F(StoreOpenListing, ChangesBetweenOpeningAndReadingShow) {
    const struct {
        const char* what;
        void (*change)(const TempFolder&);
        std::vector<std::string> names;
    } cases[] = {
        {"nothing", [](const TempFolder&) {}, {"Alpha", "Beta"}},
        {"a card added",
         [](const TempFolder& f) { f.write("c.vcf", card("Gamma")); },
         {"Alpha", "Beta", "Gamma"}},
        {"a card removed", [](const TempFolder& f) { unlink(f.at("b.vcf").c_str()); }, {"Alpha"}},
        {"a card renamed",
         [](const TempFolder& f) { rename(f.at("a.vcf").c_str(), f.at("z.vcf").c_str()); },
         {"Beta", "Alpha"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder books;
        books.write("a.vcf", card("Alpha"));
        books.write("b.vcf", card("Beta"));
        // Old enough that the store keeps the listing it takes on opening.
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        ASSERT_EQ(open_store_folder(books.path.c_str()), kStoreOk);
        c.change(books);
        LoadedCards loaded;
        read_all_contacts(&loaded, nullptr, collect_card, record_texts(g_settings, g_language));
        EXPECT_EQ(listed(loaded), c.names);
        close_store();
    }
}

// Every book is handed to the hook before anything in it is listed: a card
// the hook writes into each one is read.
std::vector<std::string> g_opened;
void note_and_add_a_card(const char* folder) {
    g_opened.push_back(folder);
    const std::string path = std::string(folder) + "/late.vcf";
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return;
    const std::string bytes = card("Late" + std::to_string(g_opened.size()));
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

TEST_F(StoreOpenListing, EveryBookIsHandedOverBeforeItIsListed) {
    TempFolder books;
    ASSERT_EQ(mkdir(books.at("home").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(books.at("work").c_str(), 0755), 0);
    books.write("home/h.vcf", card("Home"));
    books.write("work/w.vcf", card("Work"));
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    g_opened.clear();
    set_store_before_listing(note_and_add_a_card);
    ASSERT_EQ(open_store_folder(books.path.c_str()), kStoreOk);
    set_store_before_listing(nullptr);
    EXPECT_EQ(g_opened, (std::vector<std::string>{books.path, books.at("home"), books.at("work")}));
    LoadedCards loaded;
    read_all_contacts(&loaded, nullptr, collect_card, record_texts(g_settings, g_language));
    std::vector<std::string> names = listed(loaded);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Home", "Late1", "Late2", "Late3", "Work"}));
}

// Descriptors used up but for `spare`, released when it goes.
struct FewDescriptors {
    struct rlimit before {};
    std::vector<int> held;
    explicit FewDescriptors(int spare) {
        getrlimit(RLIMIT_NOFILE, &before);
        struct rlimit few = before;
        few.rlim_cur = 256;
        setrlimit(RLIMIT_NOFILE, &few);
        for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held.push_back(fd);
        for (int k = 0; k < spare && !held.empty(); ++k) {
            close(held.back());
            held.pop_back();
        }
    }
    ~FewDescriptors() {
        for (int fd : held) close(fd);
        setrlimit(RLIMIT_NOFILE, &before);
    }
};

// A listing that failed is neither kept as an empty folder nor passed over in
// silence: the book is named among the files not read.
TEST_F(StoreOpenListing, AFolderThatCannotBeListedIsNamedNotShownEmpty) {
    TempFolder books;
    books.write("a.vcf", card("Alpha"));
    books.write("b.vcf", card("Beta"));
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    // The alphabetic index, built on a thread of its own since the locale was
    // set, is waited for: starved of descriptors, that thread would fail too.
    std::string label;
    index_letter("A", 1, label);
    {
        // The folder opens on the last descriptor; its listing finds none.
        FewDescriptors few(1);
        ASSERT_EQ(open_store_folder(books.path.c_str()), kStoreOk);
    }
    LoadedCards loaded;
    read_all_contacts(&loaded, nullptr, collect_card, record_texts(g_settings, g_language));
    EXPECT_EQ(listed(loaded), (std::vector<std::string>{"Alpha", "Beta"}));
    EXPECT_EQ(store_unread_file_count(), 0);

    LoadedCards starved;
    {
        FewDescriptors few(0);
        EXPECT_GE(read_all_contacts(&starved, nullptr, collect_card,
                                    record_texts(g_settings, g_language)),
                  0);
    }
    EXPECT_TRUE(listed(starved).empty());
    ASSERT_EQ(store_unread_file_count(), 1);
    EXPECT_STREQ(store_unread_file(0), books.path.c_str());
}

} // namespace

// The files read that are no longer as read, found a few at a time: each
// once, a file of two cards looked at once, the rest left alone.
TEST_F(StoreOpenListing, FilesNoLongerAsReadAreFoundInSlices) {
    TempFolder folder;
    const std::string one = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:One;;;;\r\nEND:VCARD\r\n";
    const std::string two = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Two;;;;\r\nEND:VCARD\r\n";
    folder.write("a.vcf", one + two);
    folder.write("b.vcf", one);
    folder.write("c.vcf", two);
    folder.write("d.vcf", one);
    LoadedCards cards = load_folder(folder);
    ASSERT_EQ(cards.size(), 5u);
    const struct stat before = [&] {
        struct stat st;
        stat(folder.at("b.vcf").c_str(), &st);
        return st;
    }();
    // b.vcf written in place (the same file, a new size), c.vcf deleted.
    FILE* f = fopen(folder.at("b.vcf").c_str(), "ab");
    ASSERT_NE(f, nullptr);
    fputs("NOTE:x\r\n", f);
    fclose(f);
    struct stat after;
    ASSERT_EQ(stat(folder.at("b.vcf").c_str(), &after), 0);
    ASSERT_EQ(after.st_ino, before.st_ino);
    ASSERT_EQ(remove(folder.at("c.vcf").c_str()), 0);

    std::vector<StoreFileName> changed;
    size_t next = 0;
    int32_t slices = 0;
    while (next < size_t(store_oid_count()) && slices < 10) {
        next = store_check_stamps(next, 1, changed);
        ++slices;
    }
    EXPECT_EQ(slices, 4); // a, b, c, d: one file a slice
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_EQ(changed[0].name, "b.vcf");
    EXPECT_EQ(changed[1].name, "c.vcf");
    EXPECT_EQ(changed[0].folder, folder.path);
}

// A file read while it was being written in place may give no card at all
// (emptied, or cut before its END): once written, it is no longer as read.
TEST_F(StoreOpenListing, FilesThatGaveNoCardAreCheckedToo) {
    TempFolder folder;
    const std::string one = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:One;;;;\r\nEND:VCARD\r\n";
    folder.write("a.vcf", "");
    folder.write("b.vcf", one);
    folder.write("c.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Cu");
    folder.write("d.vcf", "");
    LoadedCards cards = load_folder(folder);
    ASSERT_EQ(cards.size(), 1u);
    for (const char* name : {"a.vcf", "c.vcf"}) {
        FILE* f = fopen(folder.at(name).c_str(), "ab"); // in place: the same file
        ASSERT_NE(f, nullptr);
        fputs(name[0] == 'a' ? one.c_str() : "t;;;;\r\nEND:VCARD\r\n", f);
        fclose(f);
    }
    std::vector<StoreFileName> changed;
    size_t next = 0;
    for (int32_t slices = 0; next < store_check_end() && slices < 10; ++slices)
        next = store_check_stamps(next, 1, changed);
    EXPECT_EQ(next, store_check_end());
    std::vector<std::string> names;
    for (const StoreFileName& file : changed) names.push_back(file.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.vcf", "c.vcf"}));
}
