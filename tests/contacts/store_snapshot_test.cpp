// The parsed snapshot: whatever happens to the folder or the cache file between
// two starts, the second start shows exactly what a start without a snapshot
// shows, and takes from the snapshot only the files it can prove unchanged.

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <thread>

#include "platform/collation.h"
#include "store_test_folder.h"

namespace {

// Every field of a record, its entry as the store keeps it (UID, file, the
// card found again by a read), in one text.
std::string describe(const Contact& c) {
    std::string d;
    auto add = [&d](const char* name, const TextString& t) {
        d += name;
        d += '=';
        d += text(t);
        d += '|';
    };
    add("letter", c.group_letter);
    add("first", c.first_name);
    add("middle", c.middle_name);
    add("last", c.last_name);
    add("file_as", c.file_as);
    add("list", c.list_text);
    add("phone_text", c.phone_text);
    add("web", c.web_page);
    add("company", c.company);
    add("department", c.department);
    add("job", c.job_title);
    add("children", c.children);
    add("spouse", c.spouse);
    add("anniversary", c.anniversary);
    add("birthday", c.birthday);
    add("suffix", c.suffix);
    add("sort_key", c.sort_key);
    add("search", c.search_text);
    d += "letter_number " + std::to_string(c.letter) + "|";
    for (int32_t i = 0; i < c.category_count; ++i) add("category", c.categories[i]);
    for (int32_t i = 0; i < c.phone_count; ++i) {
        d += "phone " + std::to_string(c.phones[i].kind) + " " +
             std::to_string(c.phones[i].property_id) + " ";
        add("number", c.phones[i].number);
    }
    d += "current " + std::to_string(c.current_phone) + "|";
    for (int32_t i = 0; i < c.email_count; ++i) add("email", c.emails[i]);
    std::string uid, path;
    store_card_uid(c.oid, uid);
    store_card_path(c.oid, path);
    d += "oid " + std::to_string(c.oid) + " uid " + uid + " path " + path + "|";
    Contact again;
    const int32_t r = read_contact(c.oid, again, record_texts(g_settings, g_language));
    d += "read " + std::to_string(r) + " " + text(again.list_text) + "\n";
    return d;
}

std::string describe(LoadedCards& cards) {
    std::string d = "files " + std::to_string(cards.files) + "\n";
    for (size_t i = 0; i < cards.size(); ++i) d += describe(cards[i]);
    return d;
}

const char* const kCards[][2] = {
    {"a.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:a\r\nN:Adams;Ann;;;\r\nFN:Ann Adams\r\n"
              "TEL;TYPE=CELL:+1 555 0100\r\nTEL;TYPE=HOME,PREF:555 0101\r\n"
              "EMAIL:ann@example.org\r\nCATEGORIES:Work,Friends\r\nORG:Acme;Sales\r\n"
              "TITLE:Boss\r\nBDAY:1980-02-03\r\nURL:http://example.org\r\nEND:VCARD\r\n"},
    {"b.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:b\r\nN:Brown;Bob;;;\r\nFN:Bob Brown\r\n"
              "TEL:555 0200\r\nEND:VCARD\r\n"},
    // Two cards, the second without UID (found again by its content).
    {"c.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:c1\r\nFN:Carl Cole\r\nN:Cole;Carl;;;\r\n"
              "END:VCARD\r\nBEGIN:VCARD\r\nVERSION:2.1\r\nN:Cruz;Cora\r\nTEL;WORK:555 0300\r\n"
              "END:VCARD\r\n"},
    {"d.vcf",
     "BEGIN:VCARD\r\nVERSION:2.1\r\nUID:d\r\nN;CHARSET=WINDOWS-1251:\xcf\xe5\xf2\xf0\xee\xe2;"
     "\xc8\xe2\xe0\xed\r\nTEL;CELL:8 900 000 00 00\r\nEND:VCARD\r\n"},
    {"e.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:e\r\nN:Bad\xff\xfe;Eve\xc3;;;\r\nFN:Eve\r\n"
              "NOTE:\x80\x81\r\nEND:VCARD\r\n"},
    // Without its END: read, and said on standard error, either way.
    {"f.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:f\r\nN:Fox;Fay;;;\r\n"},
};
constexpr int32_t kCardFiles = int32_t(sizeof kCards / sizeof kCards[0]);

struct Start;

struct SnapshotCase {
    const char* name;
    std::function<void(Start&)> between; // what happens between the two starts
    int32_t served;                      // files the second start takes from the snapshot
};

struct Start {
    TempFolder& folder;
    TempFolder& cache;
    TempFolder& other;

    std::string snapshot_file() const {
        for (const std::string& n : cache.names())
            if (n.size() > 9 && n.compare(n.size() - 9, 9, ".snapshot") == 0) return n;
        return "";
    }
    // Rewrites `name` with `bytes`, in place (same inode).
    void rewrite(const std::string& name, const std::string& bytes) const {
        const int fd = open(folder.at(name).c_str(), O_WRONLY | O_TRUNC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        close(fd);
    }
    void set_mtime(const std::string& name, const struct timespec& mtime) const {
        const struct timespec times[2] = {{0, UTIME_OMIT}, mtime};
        ASSERT_EQ(utimensat(AT_FDCWD, folder.at(name).c_str(), times, 0), 0);
    }
};

struct timespec mtime_of(const std::string& path) {
    struct stat st;
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    return st.st_mtim;
}

class StoreSnapshot : public StoreTest {
  protected:
    TempFolder cache;
    TempFolder other;

    void write_cards(const TempFolder& f) const {
        for (const auto& card : kCards) f.write(card[0], card[1]);
    }
    // Lending the records' texts, as the program does: those served are then
    // read where the snapshot is mapped.
    LoadedCards start(int64_t granule_ns = 0) {
        set_store_snapshot(cache.path.c_str(), "test", granule_ns);
        LoadedCards cards = load_folder(folder, 1);
        set_store_snapshot(nullptr, nullptr);
        return cards;
    }
    std::string start_without_snapshot() {
        set_store_snapshot(nullptr, nullptr);
        LoadedCards cards = load_folder(folder);
        return describe(cards);
    }
    void TearDown() override {
        set_store_snapshot(nullptr, nullptr);
        StoreTest::TearDown();
    }
};

void empty(const TempFolder& f) {
    for (const std::string& n : f.names()) ASSERT_EQ(unlink(f.at(n).c_str()), 0);
}

// Past the kernel's coarse clock tick: a change now never shares a ctime with
// a write before.
void after_a_tick() {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

TEST_F(StoreSnapshot, ASecondStartShowsWhatAStartWithoutSnapshotShows) {
    const std::string changed_a =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:a\r\nN:Adams;Amy;;;\r\nFN:Amy Adams\r\n"
        "TEL;TYPE=CELL:+1 555 0100\r\nTEL;TYPE=HOME,PREF:555 0101\r\n"
        "EMAIL:ann@example.org\r\nCATEGORIES:Work,Friends\r\nORG:Acme;Sales\r\n"
        "TITLE:Boss\r\nBDAY:1980-02-03\r\nURL:http://example.org\r\nEND:VCARD\r\n";
    ASSERT_EQ(changed_a.size(), strlen(kCards[0][1])); // same size: only the stamp can tell
    const int32_t all = kCardFiles;
    const SnapshotCase cases[] = {
        {"unchanged", [](Start&) {}, all},
        {"edited in place, same size, mtime set back",
         [&](Start& s) {
             const struct timespec was = mtime_of(s.folder.at("a.vcf"));
             s.rewrite("a.vcf", changed_a);
             s.set_mtime("a.vcf", was);
         },
         all - 1},
        {"size changed",
         [](Start& s) {
             s.rewrite("b.vcf", std::string(kCards[1][1]) + "BEGIN:VCARD\r\nN:New;"
                                                            "Ned;;;\r\nEND:VCARD\r\n");
         },
         all - 1},
        {"file added",
         [](Start& s) {
             s.folder.write("bb.vcf", "BEGIN:VCARD\r\nUID:bb\r\nN:Bay;Ben;;;\r\nEND:VCARD\r\n");
         },
         all},
        {"file deleted", [](Start& s) { ASSERT_EQ(unlink(s.folder.at("c.vcf").c_str()), 0); },
         all - 1},
        {"file renamed",
         [](Start& s) {
             ASSERT_EQ(rename(s.folder.at("b.vcf").c_str(), s.folder.at("z.vcf").c_str()), 0);
         },
         all - 1},
        {"replaced by rename",
         [&](Start& s) {
             s.folder.write("new.tmp", changed_a);
             const struct timespec was = mtime_of(s.folder.at("a.vcf"));
             s.set_mtime("new.tmp", was);
             ASSERT_EQ(rename(s.folder.at("new.tmp").c_str(), s.folder.at("a.vcf").c_str()), 0);
         },
         all - 1},
        {"cache damaged",
         [](Start& s) {
             const std::string name = s.snapshot_file();
             std::string bytes = s.cache.read(name);
             for (size_t i = bytes.size() / 3; i < bytes.size(); i += bytes.size() / 5)
                 bytes[i] = char(bytes[i] ^ 0x5A);
             s.cache.write(name, bytes);
         },
         -1},
        {"cache truncated",
         [](Start& s) {
             const std::string name = s.snapshot_file();
             s.cache.write(name, s.cache.read(name).substr(0, s.cache.read(name).size() - 9));
         },
         0},
        {"cache of another folder",
         [&](Start& s) {
             // The other folder's snapshot under this folder's name.
             const std::string mine = s.snapshot_file();
             s.cache.write("keep", s.cache.read(mine));
             for (const auto& card : kCards) s.other.write(card[0], card[1]);
             set_store_snapshot(s.cache.path.c_str(), "test", 0);
             load_folder(s.other.path);
             set_store_snapshot(nullptr, nullptr);
             for (const std::string& n : s.cache.names())
                 if (n != mine && n != "keep" && n.find(".snapshot") != std::string::npos)
                     s.cache.write(mine, s.cache.read(n));
             ASSERT_NE(s.cache.read(mine), s.cache.read("keep"));
         },
         0},
        // Letters, sort keys and search texts kept follow the collation: another
        // one takes nothing from the snapshot (last: it stays for the third start).
        {"collation changed", [](Start&) { collation_set_locale("sv"); }, 0},
    };
    for (const SnapshotCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const TempFolder* f : {&folder, &cache, &other}) empty(*f);
        write_cards(folder);
        after_a_tick();
        Start s{folder, cache, other};
        {
            LoadedCards first = start();
            ASSERT_EQ(first.files, kCardFiles);
            ASSERT_FALSE(s.snapshot_file().empty());
        }
        after_a_tick();
        c.between(s);
        after_a_tick();
        LoadedCards second = start();
        const int32_t served = store_snapshot_file_count();
        const std::string with = describe(second);
        if (c.served >= 0)
            EXPECT_EQ(served, c.served);
        else
            EXPECT_LT(served, kCardFiles);
        EXPECT_EQ(with, start_without_snapshot());
        // The snapshot written by the second start serves every file of a third.
        LoadedCards third = start();
        EXPECT_EQ(store_snapshot_file_count(), third.files);
        EXPECT_EQ(describe(third), with);
    }
    collation_set_locale(nullptr);
}

TEST_F(StoreSnapshot, NothingIsServedThatCouldHaveChangedUnseen) {
    struct Refusal {
        const char* name;
        std::function<void()> before_second; // ahead of the second start
        int64_t granule_ns;
        const char* version;
    };
    const Refusal refusals[] = {
        // Files changed within the granule before the snapshot's load began.
        {"changed within the granule", [] {}, int64_t(2) * 1000000000, "test"},
        {"another version of the program", [] {}, 0, "other"},
        {"other list templates", [] { assign(g_settings.contact_text_format, "%l, %f"); }, 0,
         "test"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        assign(g_settings.contact_text_format, "%f %l");
        empty(folder);
        empty(cache);
        write_cards(folder);
        after_a_tick();
        start();
        r.before_second();
        set_store_snapshot(cache.path.c_str(), r.version, r.granule_ns);
        LoadedCards second = load_folder(folder);
        EXPECT_EQ(store_snapshot_file_count(), 0);
        const std::string with = describe(second);
        EXPECT_EQ(with, start_without_snapshot());
    }
}

// The store opened well before it is read (a command opened it): the stats
// taken early then are not used, so a card changed in between is read again.
TEST_F(StoreSnapshot, StatsTakenLongBeforeTheLoadAreNotUsed) {
    write_cards(folder);
    after_a_tick();
    start();
    Start s{folder, cache, other};
    const std::string changed =
        std::string(kCards[1][1])
            .replace(std::string(kCards[1][1]).find("Bob Brown"), 9, "Rob Brown");
    set_store_snapshot(cache.path.c_str(), "test", 0);
    ASSERT_EQ(open_store_folder(folder.path.c_str()), kStoreOk); // the early stats begin
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    const struct timespec was = mtime_of(folder.at("b.vcf"));
    s.rewrite("b.vcf", changed);
    s.set_mtime("b.vcf", was); // same size, same mtime: only the ctime tells
    LoadedCards cards;
    cards.files = read_all_contacts(&cards, nullptr, collect_card,
                                    record_texts(g_settings, g_language), &cards.arena);
    set_store_snapshot(nullptr, nullptr);
    EXPECT_EQ(store_snapshot_file_count(), kCardFiles - 1);
    EXPECT_EQ(describe(cards), start_without_snapshot());
}

// Records served by the snapshot keep their texts whatever another program
// then does to the cache file in place (cut it short, write over it).
TEST_F(StoreSnapshot, ServedRecordsOutliveTheirCacheFileChangedInPlace) {
    write_cards(folder);
    after_a_tick();
    start();
    LoadedCards cards = start();
    ASSERT_EQ(store_snapshot_file_count(), kCardFiles);
    const std::string before = describe(cards);
    Start s{folder, cache, other};
    const std::string path = cache.at(s.snapshot_file());
    ASSERT_EQ(truncate(path.c_str(), 0), 0);
    cache.write(s.snapshot_file(), std::string(64, 'x'));
    EXPECT_EQ(describe(cards), before);
}

TEST_F(StoreSnapshot, TheSnapshotIsPrivateAndLeavesNoTemporaryFile) {
    write_cards(folder);
    after_a_tick();
    start();
    const std::vector<std::string> names = cache.names();
    ASSERT_EQ(names.size(), 1u);
    struct stat st;
    ASSERT_EQ(stat(cache.at(names[0]).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(StoreSnapshot, AWriteAfterAStartFromTheSnapshotFindsItsCard) {
    write_cards(folder);
    after_a_tick();
    start();
    LoadedCards cards = start();
    ASSERT_EQ(store_snapshot_file_count(), kCardFiles);
    // Bob's card (b.vcf): make his only number preferred, then read it back.
    Contact* bob = nullptr;
    for (size_t i = 0; i < cards.size(); ++i)
        if (text(cards[i].last_name) == "Brown") bob = &cards[i];
    ASSERT_NE(bob, nullptr);
    ASSERT_EQ(bob->phone_count, 1);
    EXPECT_EQ(store_set_preferred_phone(bob->oid, shown_phone(bob->phones[0])), kStoreOk);
    EXPECT_NE(folder.read("b.vcf").find("TEL;TYPE=pref:555 0200"), std::string::npos)
        << folder.read("b.vcf");
}

// Snapshots of folders that are gone go, and so do a killed writer's
// leftovers; the live store's snapshot and what is not ours to judge stay.
TEST_F(StoreSnapshot, SnapshotsOfFoldersThatAreGoneArePruned) {
    write_cards(folder);
    after_a_tick();
    start();
    const std::string kept = Start{folder, cache, other}.snapshot_file();
    ASSERT_FALSE(kept.empty());
    {
        TempFolder gone;
        gone.write("a.vcf", kCards[0][1]);
        after_a_tick();
        set_store_snapshot(cache.path.c_str(), "test", 0);
        load_folder(gone, 1);
        set_store_snapshot(nullptr, nullptr);
        close_store();
    }
    ASSERT_EQ(cache.names().size(), 2u);
    const std::string fresh = kept + ".0123456789abcdef.tmp";
    const std::string stale = kept + ".fedcba9876543210.tmp";
    cache.write(fresh, "half");
    cache.write(stale, "half");
    const struct timespec long_ago[2] = {{0, UTIME_OMIT}, {time(nullptr) - 3600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, cache.at(stale).c_str(), long_ago, 0), 0);
    cache.write("0000000000000000.snapshot", "TALVSNAP damaged");
    cache.write("notes.txt", "not a snapshot");

    set_store_snapshot(cache.path.c_str(), "test", 0);
    EXPECT_EQ(prune_store_snapshots(), 2);
    EXPECT_EQ(cache.names(),
              (std::vector<std::string>{"0000000000000000.snapshot", kept, fresh, "notes.txt"}));
}

} // namespace

namespace {

// The first folder handed over (from either thread): a while later, as if the
// stats were done by then, Bob's card is edited; a call meanwhile waits, as
// the watch's own lock would have it.
std::mutex g_edit_lock;
const TempFolder* g_edit_folder = nullptr;
void edit_bob_on_the_first_hand_over(const char*) {
    std::lock_guard<std::mutex> hold(g_edit_lock);
    if (!g_edit_folder) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    g_edit_folder->write("b.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:b\r\nN:Brown;Bert;;;\r\n"
                                  "FN:Bert Brown\r\nTEL:555 0200\r\nEND:VCARD\r\n");
    g_edit_folder = nullptr;
}

} // namespace

// Nothing in a folder is looked at before the folder is handed to the hook
// (the watch that takes what the start-up misses): a card edited as the hook
// first runs is read as it is now, though the snapshot's stats go on apart.
TEST_F(StoreSnapshot, ACardEditedAsItsFolderIsHandedOverIsRead) {
    write_cards(folder);
    after_a_tick();
    start();
    after_a_tick();
    g_edit_folder = &folder;
    set_store_before_listing(edit_bob_on_the_first_hand_over);
    LoadedCards cards = start();
    set_store_before_listing(nullptr);
    std::string names;
    for (size_t i = 0; i < cards.size(); ++i) names += text(cards[i].list_text) + ";";
    EXPECT_NE(names.find("Bert Brown"), std::string::npos) << names;
    EXPECT_EQ(store_snapshot_file_count(), kCardFiles - 1);
}
