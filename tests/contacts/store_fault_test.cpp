// Writes that fail at each step of the atomic replacement (through the store's
// table of file calls), a read-only folder, and cards replaced or deleted by
// another program between our read and our write. Whatever fails, the old
// card stays byte for byte, no temporary file is left and the store reports
// a failure; a later write then works as if nothing had happened.

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <vector>

#include "contacts/store_internal.h"
#include "store_fault_hooks.h"
#include "store_test_folder.h"

namespace {

const char* const k_single = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:one\r\nN:Alpha;Ann;;;\r\n"
                             "TEL;TYPE=CELL,pref:1\r\nTEL;TYPE=HOME:2\r\n"
                             "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQ\r\nEND:VCARD\r\n";
const char* const k_pair = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:two\r\nN:Beta;Bo;;;\r\n"
                           "TEL;TYPE=CELL:3\r\nEND:VCARD\r\n"
                           "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:three\r\nN:Gamma;Cy;;;\r\n"
                           "TEL;TYPE=CELL:4\r\nEND:VCARD\r\n";

enum class Op { Preferred, Photo, DeletePhoto, Save, Delete, DeleteOfPair, Create };

// Runs the write on the loaded cards (a.vcf's card first, then m.vcf's two).
int32_t run(Op op, LoadedCards& cards) {
    uint32_t oid = cards[0].oid;
    switch (op) {
    case Op::Preferred:
        return store_set_preferred_phone(oid, shown_phone(cards[0], kPhoneHome));
    case Op::Photo:
        return store_set_photo_bytes(oid, std::string("\x89PNG\r\n\x1A\n0000", 12));
    case Op::DeletePhoto:
        return store_delete_photo(oid);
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
    case Op::DeleteOfPair:
        return store_delete_contact(cards[1].oid);
    case Op::Create: {
        Contact record;
        assign(record.first_name, "New");
        uint32_t made = 0;
        int32_t r = store_create_contact(record, &made);
        if (r < 0 && made != 0) return kStoreOk; // a failure must not hand out an oid
        return r;
    }
    }
    return kStoreFail;
}

class StoreFaults : public StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        reset_store_file_calls();
    }
    void TearDown() override {
        reset_store_file_calls();
        StoreTest::TearDown();
    }
    // Moves the file's time so a rewrite in the same clock tick is still seen.
    void age(const std::string& name) const {
        struct utimbuf times = {1000000000, 1000000000};
        utime(folder.at(name).c_str(), &times);
    }
};

// The number shown as preferred (negative identifier), or 0.
int32_t preferred_of(uint32_t oid) {
    Contact record;
    if (read_contact(oid, record, record_texts(g_settings, g_language)) < 0) return -1;
    for (int32_t i = 0; i < record.phone_count; ++i)
        if (record.phones[i].property_id < 0) return -record.phones[i].property_id;
    return 0;
}

} // namespace

TEST_F(StoreFaults, AFailedStepLeavesEveryCardWholeAndReportsFailure) {
    struct Case {
        Fault fault;
        Op op;
    } cases[] = {
        {Fault::ShortWrite, Op::Preferred},
        {Fault::ShortWrite, Op::Create},
        {Fault::FileFlush, Op::Photo},
        {Fault::FileFlush, Op::DeleteOfPair},
        {Fault::FileFlush, Op::Create},
        {Fault::Rename, Op::Preferred},
        {Fault::Rename, Op::DeletePhoto},
        {Fault::Rename, Op::Save},
        {Fault::Link, Op::Create},
        {Fault::FolderFlush, Op::Preferred},
        {Fault::FolderFlush, Op::Save},
        {Fault::FolderFlush, Op::Delete},
        {Fault::FolderFlush, Op::DeleteOfPair},
        {Fault::FolderFlush, Op::Create},
        {Fault::ReadOnly, Op::Preferred},
        {Fault::ReadOnly, Op::Photo},
        {Fault::ReadOnly, Op::DeletePhoto},
        {Fault::ReadOnly, Op::Save},
        {Fault::ReadOnly, Op::Delete},
        {Fault::ReadOnly, Op::DeleteOfPair},
        {Fault::ReadOnly, Op::Create},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "fault " << int(k.fault) << ", write " << int(k.op));
        TempFolder f;
        f.write("a.vcf", k_single);
        f.write("m.vcf", k_pair);
        LoadedCards cards = load_folder(f);
        ASSERT_EQ(cards.size(), 3u);
        ASSERT_EQ(preferred_of(cards[0].oid), kPhoneMobile);

        install(k.fault);
        EXPECT_LT(run(k.op, cards), 0);
        reset_store_file_calls();

        EXPECT_EQ(f.names(), (std::vector<std::string>{"a.vcf", "m.vcf"}));
        EXPECT_EQ(f.read("a.vcf"), k_single);
        EXPECT_EQ(f.read("m.vcf"), k_pair);
        EXPECT_EQ(store_oid_count(), 3);
        // The store still shows what the files hold, and their stamps still
        // match: the next write goes through at once.
        EXPECT_EQ(preferred_of(cards[0].oid), kPhoneMobile);
        Contact other;
        EXPECT_EQ(read_contact(cards[2].oid, other, record_texts(g_settings, g_language)),
                  kStoreOk);
        EXPECT_EQ(text(other.first_name), "Cy");
        EXPECT_EQ(store_set_preferred_phone(cards[0].oid, shown_phone(cards[0], kPhoneHome)),
                  kStoreOk);
        EXPECT_EQ(preferred_of(cards[0].oid), kPhoneHome);
        close_store();
    }
}

TEST_F(StoreFaults, AWriteWithoutHardLinksStillReplacesTheCard) {
    // The old card cannot be kept aside, but a write that does not fail works.
    folder.write("a.vcf", k_single);
    LoadedCards cards = load_folder(folder);
    ASSERT_EQ(cards.size(), 1u);
    g_store_file_calls.link_at = failing_link;
    EXPECT_EQ(store_set_preferred_phone(cards[0].oid, shown_phone(cards[0], kPhoneHome)), kStoreOk);
    EXPECT_EQ(preferred_of(cards[0].oid), kPhoneHome);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"a.vcf"});
}

namespace {

// Another program's moves, made while our write is between its file flush and
// its rename (the moment the stamp is checked the second time).
std::string g_folder;
int g_move = 0; // 1: replace a.vcf with a new file, 2: delete a.vcf

const char* const k_synced = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:one\r\nN:Alpha;Ann;;;\r\n"
                             "NOTE:from the server\r\nTEL;TYPE=CELL,pref:1\r\nTEL;TYPE=HOME:2\r\n"
                             "END:VCARD\r\n";

void other_program_moves() {
    std::string card = g_folder + "/a.vcf";
    if (g_move == 1) {
        std::string temp = g_folder + "/.sync.tmp";
        FILE* out = fopen(temp.c_str(), "wb");
        if (!out) return;
        fputs(k_synced, out);
        fclose(out);
        rename(temp.c_str(), card.c_str());
    } else if (g_move == 2) {
        unlink(card.c_str());
    }
    g_move = 0; // once
}

int flush_then_move(int fd) {
    int r = fsync(fd);
    other_program_moves();
    return r;
}

} // namespace

TEST_F(StoreFaults, ACardReplacedOrDeletedByAnotherProgramIsNeverClobbered) {
    std::string expected = k_synced;
    expected.replace(expected.find("CELL,pref"), 9, "CELL");
    expected.replace(expected.find("TYPE=HOME"), 9, "TYPE=HOME,pref");
    for (int moment = 0; moment < 2; ++moment) {
        // Before our write starts, and between our flush and our rename.
        SCOPED_TRACE(moment ? "during the write" : "before the write");
        TempFolder f;
        g_folder = f.path;
        f.write("a.vcf", k_single);
        LoadedCards cards = load_folder(f);
        ASSERT_EQ(cards.size(), 1u);

        // A new inode with the same UID: the change goes onto the new content.
        g_move = 1;
        if (moment)
            g_store_file_calls.flush_file = flush_then_move;
        else
            other_program_moves();
        EXPECT_EQ(store_set_preferred_phone(cards[0].oid, shown_phone(cards[0], kPhoneHome)),
                  kStoreReread);
        EXPECT_EQ(f.read("a.vcf"), expected);
        EXPECT_EQ(f.names(), std::vector<std::string>{"a.vcf"});
        EXPECT_EQ(preferred_of(cards[0].oid), kPhoneHome);

        // Deleted: refused, and nothing brings the card back.
        g_move = 2;
        if (!moment) other_program_moves();
        EXPECT_EQ(store_set_preferred_phone(cards[0].oid, shown_phone(cards[0], kPhoneMobile)),
                  kStoreNotFound);
        EXPECT_TRUE(f.names().empty());
        Contact gone;
        EXPECT_EQ(read_contact(cards[0].oid, gone, record_texts(g_settings, g_language)),
                  kStoreNotFound);
        reset_store_file_calls();
        close_store();
    }
}
