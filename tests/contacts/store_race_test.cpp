// Another writer (a sync) acting inside our write, between the last check of
// the card and the call that replaces or removes it; cards and numbers found
// again after a sync moved them; the store's own leftovers; files the reader
// cannot open.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

#include "contacts/store_internal.h"
#include "store_test_folder.h"

namespace {

const char* const k_card = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:one\r\nN:Alpha;Ann;;;\r\n"
                           "TEL;TYPE=CELL,pref:1\r\nTEL;TYPE=HOME:2\r\nEND:VCARD\r\n";
const char* const k_synced = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:one\r\nN:Alpha;Ann;;;\r\n"
                             "NOTE:from the server\r\nTEL;TYPE=CELL,pref:1\r\nTEL;TYPE=HOME:2\r\n"
                             "END:VCARD\r\n";
const char* const k_outside =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:out\r\nN:Out;Side;;;\r\nEND:VCARD\r\n";

enum class Move { Modify, Delete, Symlink };

// The other writer, once, just before the first call of ours that touches a
// card's name.
std::string g_folder, g_outside;
Move g_move = Move::Modify;
uint8_t g_armed = 0;

void other_writer() {
    if (!g_armed) return;
    g_armed = 0;
    const std::string card = g_folder + "/a.vcf";
    if (g_move == Move::Modify) {
        // The vdirsyncer way: a temporary file renamed over the card.
        const std::string temp = g_folder + "/.sync.tmp";
        FILE* out = fopen(temp.c_str(), "wb");
        if (!out) return;
        fputs(k_synced, out);
        fclose(out);
        rename(temp.c_str(), card.c_str());
    } else if (g_move == Move::Delete) {
        unlink(card.c_str());
    } else {
        unlink(card.c_str());
        if (symlink(g_outside.c_str(), card.c_str()) != 0) {
        }
    }
}

int racing_rename(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
    other_writer();
    if (flags == 0) return renameat(from_dir, from, to_dir, to);
    return int(syscall(SYS_renameat2, from_dir, from, to_dir, to, flags));
}
int racing_link(int from_dir, const char* from, int to_dir, const char* to, int flags) {
    other_writer();
    return linkat(from_dir, from, to_dir, to, flags);
}
int racing_unlink(int dir_fd, const char* name, int flags) {
    other_writer();
    return unlinkat(dir_fd, name, flags);
}

} // namespace

namespace {

enum class Op { Preferred, Photo, Save, Delete };

int32_t run(Op op, const Contact& card) {
    const uint32_t oid = card.oid;
    switch (op) {
    case Op::Preferred:
        return store_set_preferred_phone(oid, shown_phone(card, kPhoneHome));
    case Op::Photo:
        return store_set_photo_bytes(oid, std::string("\x89PNG\r\n\x1A\n0000", 12));
    case Op::Save: {
        Contact before, after;
        if (read_contact(oid, before, record_texts(g_settings, g_language)) < 0 ||
            read_contact(oid, after, record_texts(g_settings, g_language)) < 0)
            return kStoreFail;
        assign(after.first_name, "Changed");
        return store_save_contact(oid, before, after);
    }
    case Op::Delete:
        return store_delete_contact(oid);
    }
    return kStoreFail;
}

// What the write leaves in the card, when it leaves one.
const char* mark_of(Op op) {
    switch (op) {
    case Op::Preferred:
        return "TYPE=HOME,pref:2";
    case Op::Photo:
        return "PHOTO";
    case Op::Save:
        return "Changed";
    case Op::Delete:
        return nullptr;
    }
    return nullptr;
}

class StoreRace : public StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        reset_store_file_calls();
    }
    void TearDown() override {
        reset_store_file_calls();
        g_armed = 0;
        StoreTest::TearDown();
    }
};

} // namespace

TEST_F(StoreRace, ASyncActingInsideAWriteIsNeverOverwrittenNorUndone) {
    const Op ops[] = {Op::Preferred, Op::Photo, Op::Save, Op::Delete};
    const Move moves[] = {Move::Modify, Move::Delete, Move::Symlink};
    for (Op op : ops)
        for (Move move : moves) {
            SCOPED_TRACE(testing::Message() << "write " << int(op) << ", move " << int(move));
            TempFolder f, outside;
            outside.write("o.vcf", k_outside);
            g_folder = f.path;
            g_outside = outside.at("o.vcf");
            f.write("a.vcf", k_card);
            LoadedCards cards = load_folder(f);
            ASSERT_EQ(cards.size(), 1u);

            g_move = move;
            g_armed = 1;
            g_store_file_calls.rename_at = racing_rename;
            g_store_file_calls.link_at = racing_link;
            g_store_file_calls.unlink_at = racing_unlink;
            const int32_t r = run(op, cards[0]);
            reset_store_file_calls();
            EXPECT_EQ(g_armed, 0); // the other writer did act

            // Nothing of ours is left behind, whatever happened.
            const std::vector<std::string> names = f.names();
            if (move == Move::Modify) {
                if (op == Op::Delete) {
                    // The same card (its UID), changed: the delete still applies.
                    EXPECT_GE(r, 0);
                    EXPECT_TRUE(names.empty());
                } else {
                    // The change went onto the sync's version: both are there.
                    EXPECT_EQ(r, kStoreReread);
                    EXPECT_EQ(names, std::vector<std::string>{"a.vcf"});
                    const std::string now = f.read("a.vcf");
                    EXPECT_NE(now.find("NOTE:from the server"), std::string::npos) << now;
                    EXPECT_NE(now.find(mark_of(op)), std::string::npos) << now;
                }
            } else if (move == Move::Delete) {
                // Deleted by the sync: refused, and not brought back.
                EXPECT_EQ(r, kStoreNotFound);
                EXPECT_TRUE(names.empty());
            } else {
                // A link in its place: refused; the link and its target stay.
                EXPECT_LT(r, 0);
                EXPECT_EQ(names, std::vector<std::string>{"a.vcf"});
                char target[4096] = {};
                EXPECT_GT(readlink(f.at("a.vcf").c_str(), target, sizeof target - 1), 0);
                EXPECT_EQ(std::string(target), g_outside);
                EXPECT_EQ(outside.read("o.vcf"), k_outside);
            }
            close_store();
        }
}

TEST_F(StoreRace, APreferredNumberIsFoundAgainByItsDigitsAfterASyncMovedIt) {
    const std::string head = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:u\r\nN:Alpha;Ann;;;\r\n";
    const std::string read_lines =
        "TEL;TYPE=CELL,pref:333\r\nTEL;TYPE=WORK:111\r\nTEL;TYPE=WORK:222\r\n";
    struct Case {
        const char* synced; // the TEL lines after the sync
        int32_t result;
        const char* after; // the TEL lines after our write
    } cases[] = {
        // A number inserted before ours: 222 is still the one marked.
        {"TEL;TYPE=CELL,pref:333\r\nTEL;TYPE=WORK:999\r\nTEL;TYPE=WORK:111\r\nTEL;TYPE=WORK:"
         "222\r\n",
         kStoreReread,
         "TEL;TYPE=CELL:333\r\nTEL;TYPE=WORK:999\r\nTEL;TYPE=WORK:111\r\nTEL;TYPE=WORK,pref:"
         "222\r\n"},
        // Reformatted, and its kind changed: the digits still name it.
        {"TEL;TYPE=CELL,pref:333\r\nTEL;TYPE=HOME:2-2-2\r\nTEL;TYPE=WORK:111\r\n", kStoreReread,
         "TEL;TYPE=CELL:333\r\nTEL;TYPE=HOME,pref:2-2-2\r\nTEL;TYPE=WORK:111\r\n"},
        // Gone, or there twice: refused, the card as the sync left it.
        {"TEL;TYPE=CELL,pref:333\r\nTEL;TYPE=WORK:111\r\n", kStoreNotFound, nullptr},
        {"TEL;TYPE=CELL,pref:333\r\nTEL;TYPE=WORK:222\r\nTEL;TYPE=WORK:111\r\nTEL;TYPE=WORK:"
         "222\r\n",
         kStoreAmbiguous, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.synced);
        TempFolder f;
        f.write("a.vcf", head + read_lines + "END:VCARD\r\n");
        LoadedCards cards = load_folder(f);
        ASSERT_EQ(cards.size(), 1u);
        const PhoneEntry* shown_222 = nullptr;
        for (int32_t i = 0; i < cards[0].phone_count; ++i)
            if (text(cards[0].phones[i].number) == "222") shown_222 = &cards[0].phones[i];
        ASSERT_NE(shown_222, nullptr);
        ASSERT_GT(shown_222->property_id, 0);
        const std::string synced = head + k.synced + "END:VCARD\r\n";
        f.write("a.vcf", synced);
        EXPECT_EQ(store_set_preferred_phone(cards[0].oid, *shown_222), k.result);
        EXPECT_EQ(f.read("a.vcf"), k.after ? head + k.after + "END:VCARD\r\n" : synced);
        close_store();
    }
}

TEST_F(StoreRace, ACardWithoutUidIsFoundAgainByItsContentNotItsPlace) {
    auto card = [](const char* name, const char* number) {
        return std::string("BEGIN:VCARD\r\nVERSION:3.0\r\nN:") + name +
               ";;;;\r\nTEL;TYPE=CELL:" + number + "\r\nEND:VCARD\r\n";
    };
    const std::string alpha = card("Alpha", "1"), bravo = card("Bravo", "2"),
                      charlie = card("Charlie", "3"), delta = card("Delta", "4");
    struct Case {
        std::string synced;
        int32_t result;
        std::string after;
    } cases[] = {
        // A new card first: Bravo goes, not Alpha (now at Bravo's place).
        {delta + alpha + bravo + charlie, kStoreReread, delta + alpha + charlie},
        {charlie + bravo + alpha, kStoreReread, charlie + alpha},
        // Bravo changed by the sync, or there twice: refused, nothing lost.
        {alpha + card("Bravo", "22") + charlie, kStoreNotFound, ""},
        {alpha + bravo + bravo + charlie, kStoreAmbiguous, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.synced);
        TempFolder f;
        f.write("m.vcf", alpha + bravo + charlie);
        LoadedCards cards = load_folder(f);
        ASSERT_EQ(cards.size(), 3u);
        ASSERT_EQ(text(cards[1].last_name), "Bravo");
        f.write("m.vcf", k.synced);
        EXPECT_EQ(store_delete_contact(cards[1].oid), k.result);
        EXPECT_EQ(f.read("m.vcf"), k.after.empty() ? k.synced : k.after);
        // The others are still found, each as itself.
        Contact other;
        ASSERT_EQ(read_contact(cards[2].oid, other, record_texts(g_settings, g_language)),
                  kStoreOk);
        EXPECT_EQ(text(other.last_name), "Charlie");
        close_store();
    }
}

TEST_F(StoreRace, APhotoReadAfterASyncRewroteTheFileIsTheNewOne) {
    // The parsed file is kept between reads only while its stamp holds.
    auto card = [](const char* uid, const char* photo) {
        return std::string("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:") + uid + "\r\nN:" + uid +
               ";;;;\r\nPHOTO;ENCODING=b;TYPE=JPEG:" + photo + "\r\nEND:VCARD\r\n";
    };
    folder.write("m.vcf", card("a", "/9j/AAAA") + card("b", "/9j/BBBB"));
    LoadedCards cards = load_folder(folder);
    ASSERT_EQ(cards.size(), 2u);
    std::string first, second;
    ASSERT_EQ(store_photo_bytes(cards[1].oid, first), kStoreOk);
    folder.write("m.vcf", card("b", "/9j/CCCCCCCC") + card("a", "/9j/AAAA"));
    ASSERT_EQ(store_photo_bytes(cards[1].oid, second), kStoreOk);
    EXPECT_NE(first, second);
    EXPECT_EQ(second.size(), 9u);
}

TEST_F(StoreRace, OnlyTheStoresOwnOldLeftoversAreRemoved) {
    struct Case {
        const char* name;
        uint8_t old;
        uint8_t removed;
    } in_folder[] =
        {
            {".a.vcf.0123456789abcdef.tmp", 1, 1},
            {".0123456789abcdef.tmp", 1, 1},
            {".a.vcf.0123456789abcdef.tmp.x", 1, 0},
            {".b.vcf.fedcba9876543210.tmp", 0, 0}, // a write may be running
            {".a.vcf.0123456789ABCDEF.tmp", 1, 0},
            {".a.vcf.0123456789abcde.tmp", 1, 0},
            {"a.vcf.0123456789abcdef.tmp", 1, 0},
            {".sync.0123456789abcdef", 1, 0},
            {"a.vcf", 1, 0},
        },
      in_temp[] = {
          {"talvenodrick-card-Ab3x9Q.vcf", 1, 1},
          {"talvenodrick-card-Zz0000.vcf", 0, 0},
          {"talvenodrick-card-Ab3x9Q.vcf.bak", 1, 0},
          {"talvenodrick-card-Ab3x9.vcf", 1, 0},
          {"other-card-Ab3x9Q.vcf", 1, 0},
      };
    TempFolder temp;
    auto plant = [](const TempFolder& f, const Case& k, int64_t age) {
        f.write(k.name, "x");
        if (!k.old) return;
        struct timeval times[2] = {};
        times[0].tv_sec = times[1].tv_sec = time(nullptr) - age;
        utimes(f.at(k.name).c_str(), times);
    };
    for (const Case& k : in_folder) plant(folder, k, 120);
    for (const Case& k : in_temp) plant(temp, k, 2 * 24 * 3600);
    // A folder and a link of the right name are not files of ours.
    mkdir(folder.at(".c.vcf.0123456789abcdef.tmp").c_str(), 0755);
    if (symlink("/etc/hostname", folder.at(".d.vcf.0123456789abcdef.tmp").c_str()) != 0) {
    }

    LoadedCards cards = load_folder(folder); // the start-up read removes them
    EXPECT_EQ(remove_old_editor_copies(temp.path.c_str()), 1);
    for (const Case& k : in_folder) EXPECT_EQ(folder.exists(k.name), !k.removed) << k.name;
    for (const Case& k : in_temp) EXPECT_EQ(temp.exists(k.name), !k.removed) << k.name;
    EXPECT_TRUE(folder.exists(".c.vcf.0123456789abcdef.tmp"));
    EXPECT_TRUE(folder.exists(".d.vcf.0123456789abcdef.tmp"));
}

namespace {

// Reads the open store as a user without read permission on a.vcf (root
// cannot be refused: the child becomes nobody) and exits with the count of
// unread files (100 when anything else is wrong).
void read_as_nobody() {
    if (geteuid() == 0 && setuid(65534) != 0) _exit(101);
    LoadedCards cards;
    const int32_t files =
        read_all_contacts(&cards, nullptr, collect_card, record_texts(g_settings, g_language));
    const char* first = store_unread_file(0);
    const uint8_t named = first && std::string(first) == "a.vcf";
    _exit(files == 2 && cards.size() == 1 && named ? store_unread_file_count() : 100);
}

} // namespace

TEST_F(StoreRace, FilesThatCannotBeOpenedAreCountedAndNamed) {
    folder.write("a.vcf", k_card);
    folder.write("b.vcf", k_outside);
    chmod(folder.path.c_str(), 0755);
    chmod(folder.at("a.vcf").c_str(), 0);
    ASSERT_EQ(open_store_folder(folder.path.c_str()), kStoreOk);
    EXPECT_EXIT(read_as_nobody(), testing::ExitedWithCode(1), "skipped a.vcf: Permission denied");
}

namespace {

// The caller's texts, changed by the card visitor while the readers are still
// at later files.
struct ChangingTexts {
    LoadedCards cards;
    Settings settings;
    Language language;
};

void collect_and_change_texts(void* context, Contact* record) {
    ChangingTexts& c = *static_cast<ChangingTexts*>(context);
    collect_card(&c.cards, record);
    assign(c.settings.contact_text_format, "changed %f");
    assign(c.settings.contact_phone_mask, "changed ?");
    assign(c.language.phone_kind[0], "changed");
}

} // namespace

TEST_F(StoreRace, TheReadersMakeEveryRecordsTextsFromTheTextsTheyWereHanded) {
    // Enough files for the worker threads.
    const int32_t count = 600;
    for (int32_t i = 0; i < count; ++i) {
        char name[32];
        snprintf(name, sizeof name, "%04d.vcf", i);
        folder.write(name, "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Last" + std::to_string(i) +
                               ";First;;;\r\nTEL;TYPE=CELL:1234567\r\nEND:VCARD\r\n");
    }
    assign(g_settings.contact_text_format, "not these");
    assign(g_settings.contact_phone_format, "not these");
    ChangingTexts texts;
    assign(texts.settings.contact_text_format, "%l, %f");
    assign(texts.settings.contact_phone_format, "%t %P");
    assign(texts.settings.contact_phone_mask, R"((???) ????)");
    assign(texts.language.phone_kind[0], "Mobile");
    ASSERT_EQ(open_store_folder(folder.path.c_str()), kStoreOk);
    ASSERT_EQ(read_all_contacts(&texts, nullptr, collect_and_change_texts,
                                record_texts(texts.settings, texts.language)),
              count);
    ASSERT_EQ(texts.cards.size(), size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        EXPECT_EQ(text(texts.cards[size_t(i)].list_text), "Last" + std::to_string(i) + ", First");
        EXPECT_EQ(text(texts.cards[size_t(i)].phone_text), "Mobile (123) 4567") << i;
    }
}

// The listing orders names by their bytes, also where they share their first
// eight bytes, differ only in length or carry bytes above 0x7f.
TEST(StoreListing, CardFilesComeInByteOrderWithoutTheOthers) {
    const std::vector<std::string> cards = {
        "abcdefgh2.vcf", "abcdefgh.vcf", "abcdefgh10.vcf",        "abcdefghij.VCF", "B.vcf",
        "a.vcf",         "ab.vcf",       "\xc3\xa9t\xc3\xa9.vcf", "\x7f.vcf",       "z.vCf",
    };
    const char* others[] = {".hidden.vcf", "notes.txt", "a.vcf~", ".a.vcf.0123456789abcdef.tmp"};
    TempFolder folder;
    for (const std::string& name : cards) folder.write(name, "BEGIN:VCARD\r\nEND:VCARD\r\n");
    for (const char* name : others) folder.write(name, "x");
    mkdir(folder.at("sub.vcf").c_str(), 0755); // a folder is no card file
    const int dir_fd = open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir_fd, 0);
    std::vector<std::string> expected = cards;
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> listed;
    EXPECT_EQ(list_card_files(dir_fd, listed), 0);
    EXPECT_EQ(listed, expected);
    // Appended after another folder's run, the new run is sorted on its own.
    CardNames names;
    names.at.push_back(0);
    names.text.append("zzz.vcf", 8);
    std::vector<std::string> temp_names;
    EXPECT_EQ(list_card_names(dir_fd, names, &temp_names), 0);
    ASSERT_EQ(names.size(), expected.size() + 1);
    EXPECT_STREQ(names.name(0), "zzz.vcf");
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(names.name(i + 1), expected[i]);
    EXPECT_EQ(temp_names, std::vector<std::string>{".a.vcf.0123456789abcdef.tmp"});
    close(dir_fd);
}
