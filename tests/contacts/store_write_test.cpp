// Writing cards back: the preferred number, photos, deletion and new cards;
// atomic replacement, minimal changes and changes made on disk meanwhile.

#include <fcntl.h>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <utime.h>

#include "contacts/store_internal.h"
#include "contacts/vcard.h"
#include "store_test_folder.h"

namespace {

// Checks that edits made through the contact store reach the vCard files with only the intended
// bytes changed, and that a refused or failed edit leaves the file as it was. A typical test
// writes a card file to a temporary folder, loads it with load_folder, which also opens the store,
// makes a change through the oid of a loaded record, then compares the file's bytes and often a
// fresh read_contact. The open store is shared state: TearDown closes it, and tests that loop over
// several folders or files also close it before the next one. The StoreFiles tests at the end open
// no store and call the file and uid helpers directly.
class StoreWrite : public StoreTest {
  protected:
    // Folder entries that are not card files (temporary files left behind).
    std::vector<std::string> stray_files() const {
        // names() lists hidden files but leaves out "." and "..", so a leading dot here marks a
        // real leftover.
        std::vector<std::string> out;
        for (const std::string& n : folder.names())
            if (n[0] == '.') out.push_back(n);
        return out;
    }
    // Moves the file's time so a rewrite in the same clock tick is still seen.
    void age(const std::string& name) const {
        // Both the access and the modification time go to a fixed moment far in the past. A test
        // calls this before loading, so that a later rewrite, stamped with the present time,
        // differs from what was loaded.
        struct utimbuf times = {1000000000, 1000000000};
        utime(folder.at(name).c_str(), &times);
    }
};

// Each case moves the mark from the first number to the second and compares the whole file, so a
// lost fold, a reordered parameter or a touched X-KEEP line fails it.
TEST_F(StoreWrite, PreferredNumberChangesOnlyTheTelParameters) {
    // The mark is spelled by version: 2.1 has a bare PREF parameter, 3.0 has pref as an item of
    // TYPE, 4.0 has PREF=1. In 3.0 it joins an existing TYPE list, inside the quotes if there are
    // any, and a TEL without parameters gains TYPE=pref.
    struct Case {
        const char* version;
        const char* before;
        const char* after;
    } cases[] = {
        {"3.0", "TEL;TYPE=WORK,pref:1\r\nX-KEEP;a=b:  spaced \r\nTEL;TYPE=HOME:2\r\n",
         "TEL;TYPE=WORK:1\r\nX-KEEP;a=b:  spaced \r\nTEL;TYPE=HOME,pref:2\r\n"},
        {"3.0", "TEL;TYPE=pref;TYPE=CELL:1\r\nTEL:2\r\n", "TEL;TYPE=CELL:1\r\nTEL;TYPE=pref:2\r\n"},
        {"3.0", "TEL;TYPE=\"work,pref\":1\r\nTEL;TYPE=\"home\":2\r\n",
         "TEL;TYPE=\"work\":1\r\nTEL;TYPE=\"home,pref\":2\r\n"},
        {"2.1", "TEL;WORK;PREF:1\r\nTEL;HOME;VOICE:2\r\n",
         "TEL;WORK:1\r\nTEL;HOME;VOICE;PREF:2\r\n"},
        // The mark inside a list, a bare 2.1 one or one of quoted items, goes too.
        {"2.1", "TEL;CELL,PREF:1\r\nTEL;HOME:2\r\n", "TEL;CELL:1\r\nTEL;HOME;PREF:2\r\n"},
        {"3.0", "TEL;TYPE=\"cell\",\"pref\":1\r\nTEL;TYPE=HOME:2\r\n",
         "TEL;TYPE=\"cell\":1\r\nTEL;TYPE=HOME,pref:2\r\n"},
        {"4.0", "TEL;TYPE=work;PREF=1:tel:1\r\nitem2.TEL;TYPE=home:tel:2\r\n",
         "TEL;TYPE=work:tel:1\r\nitem2.TEL;TYPE=home;PREF=1:tel:2\r\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.before);
        TempFolder f;
        // The folded NOTE is there to show that lines the edit does not concern keep their folds
        // instead of being joined and folded anew.
        std::string head = "BEGIN:VCARD\r\nVERSION:" + std::string(k.version) +
                           "\r\nUID:u1\r\nN:;A;;;\r\nNOTE:long line\r\n  folded\r\n";
        f.write("a.vcf", head + k.before + "END:VCARD\r\n");
        LoadedCards cards = load_folder(f);
        ASSERT_EQ(cards.size(), 1u);
        // The home number: the second in reading order.
        ASSERT_EQ(cards[0].phone_count, 2);
        // A negative property_id marks the preferred number. The check for a positive one makes
        // sure the second number is not preferred yet, so the call has something to change.
        int32_t home = cards[0].phones[1].property_id;
        ASSERT_GT(home, 0);
        EXPECT_EQ(store_set_preferred_phone(cards[0].oid, shown_phone(cards[0], home)), kStoreOk);
        EXPECT_EQ(f.read("a.vcf"), head + k.after + "END:VCARD\r\n");
        // The card must be the only entry left, which also rules out a temporary file from the
        // replacement.
        EXPECT_EQ(f.names(), std::vector<std::string>{"a.vcf"});
        Contact again;
        ASSERT_EQ(read_contact(cards[0].oid, again, record_texts(g_settings, g_language)),
                  kStoreOk);
        // The mark shows twice in a record: as the negated identifier and as current_phone, the
        // zero-based index of the preferred number.
        EXPECT_EQ(again.phones[1].property_id, -home);
        EXPECT_EQ(again.current_phone, 1);
        // The next case opens another folder, so the store is closed while this one still exists.
        // At the end of the block the cards go first and the folder, declared before them, last.
        close_store();
    }
}

TEST_F(StoreWrite, PreferredNumberKeepsLineEndingsAndMode) {
    // Bare \n endings: a rewrite that put \r\n on the edited line, or on the whole file, would
    // fail the byte comparison below.
    std::string before = "BEGIN:VCARD\nVERSION:3.0\nTEL;TYPE=CELL:1\nTEL;TYPE=WORK:2\nEND:VCARD\n";
    folder.write("a.vcf", before);
    // The mode is set after the file is created, so it does not depend on the umask of the test
    // run.
    chmod(folder.at("a.vcf").c_str(), 0640);
    LoadedCards cards = load_folder(folder);
    ASSERT_EQ(store_set_preferred_phone(cards[0].oid, shown_phone(cards[0], kPhoneBusiness)),
              kStoreOk);
    struct stat st;
    ASSERT_EQ(stat(folder.at("a.vcf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u); // the replacement keeps the card's mode
    EXPECT_EQ(folder.read("a.vcf"),
              "BEGIN:VCARD\nVERSION:3.0\nTEL;TYPE=CELL:1\nTEL;TYPE=WORK,pref:2\nEND:VCARD\n");
    // The card has no number with this identifier, so shown_phone returns an entry with the
    // identifier alone, and the store has to answer kStoreInvalid.
    EXPECT_EQ(store_set_preferred_phone(cards[0].oid, shown_phone(cards[0], 0x12345)),
              kStoreInvalid);
}

TEST_F(StoreWrite, ChangeMadeOnDiskMeanwhileIsKept) {
    std::string original = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:same\r\nN:;Old;;;\r\n"
                           "TEL;TYPE=CELL:1\r\nTEL;TYPE=HOME:2\r\nEND:VCARD\r\n";
    folder.write("a.vcf", original);
    // Must come before the load, so that the time the file has when loaded differs from that of
    // the rewrite below.
    age("a.vcf");
    LoadedCards cards = load_folder(folder);
    // A sync rewrites the file: a new name, a note, and another card first.
    std::string synced = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:other\r\nN:;Other;;;\r\nEND:VCARD\r\n"
                         "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:same\r\nN:;New;;;\r\nNOTE:synced\r\n"
                         "TEL;TYPE=CELL:1\r\nTEL;TYPE=HOME:2\r\nEND:VCARD\r\n";
    folder.write("a.vcf", synced);
    // The card is now second in its file, yet the old oid must still reach it, by its UID "same"
    // and not by its position. kStoreReread is the success code here: the change was made, but on
    // content newer than the caller's record.
    EXPECT_EQ(store_set_preferred_phone(cards[0].oid, shown_phone(cards[0], kPhoneHome)),
              kStoreReread);
    std::string expected = synced;
    // The 9 is the length of "TYPE=HOME". The expected text is built from the synced bytes, so the
    // new name, the note and the other card must all survive the edit.
    expected.replace(expected.find("TYPE=HOME"), 9, "TYPE=HOME,pref");
    EXPECT_EQ(folder.read("a.vcf"), expected);
    Contact again;
    ASSERT_EQ(read_contact(cards[0].oid, again, record_texts(g_settings, g_language)), kStoreOk);
    EXPECT_EQ(text(again.first_name), "New");

    // The card is gone from its file: refused, nothing written.
    age("a.vcf");
    std::string without = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:other\r\nEND:VCARD\r\n";
    folder.write("a.vcf", without);
    // The file still exists and holds a card, but none with the UID "same". The edit must not fall
    // on the card that remains.
    EXPECT_EQ(store_set_preferred_phone(cards[0].oid, shown_phone(cards[0], kPhoneMobile)),
              kStoreNotFound);
    EXPECT_EQ(folder.read("a.vcf"), without);
    EXPECT_EQ(read_contact(cards[0].oid, again, record_texts(g_settings, g_language)),
              kStoreNotFound);
}

TEST_F(StoreWrite, FailedWriteLeavesTheCardIntact) {
    std::string original = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;A;;;\r\nTEL;TYPE=CELL:1\r\nTEL;TYPE="
                           "WORK:2\r\nEND:VCARD\r\n";
    folder.write("a.vcf", original);
    LoadedCards cards = load_folder(folder);
    ASSERT_EQ(cards.size(), 1u);

    // A read-only folder (root ignores the mode bits, so this half needs a user).
    chmod(folder.path.c_str(), 0555);
    // Root passes this check despite the mode, and its writes would succeed, so the block is
    // skipped for it.
    if (access(folder.path.c_str(), W_OK) != 0) {
        EXPECT_LT(store_set_preferred_phone(cards[0].oid, shown_phone(cards[0], kPhoneBusiness)),
                  0);
        EXPECT_LT(store_delete_contact(cards[0].oid), 0);
        EXPECT_EQ(folder.read("a.vcf"), original);
    }
    // The folder becomes writable again so that the next half can fail only through the size
    // limit.
    chmod(folder.path.c_str(), 0755);

    // A write that fails half-way (a file-size limit hits root too).
    struct rlimit old_limit, small = {16, 16};
    getrlimit(RLIMIT_FSIZE, &old_limit);
    // Only the soft limit drops to 16 bytes. The hard limit keeps its old value, because a process
    // without privileges could not raise it again afterwards.
    small.rlim_max = old_limit.rlim_max;
    setrlimit(RLIMIT_FSIZE, &small);
    // The result is kept and checked only after the limit is restored, since the limit holds for
    // every file the process writes, a test report included.
    int32_t r = store_set_preferred_phone(cards[0].oid, shown_phone(cards[0], kPhoneBusiness));
    setrlimit(RLIMIT_FSIZE, &old_limit);
    EXPECT_EQ(r, kStoreIoError);
    EXPECT_EQ(folder.read("a.vcf"), original);
    // The half-written replacement must be removed as well, not just kept from taking the card's
    // place.
    EXPECT_TRUE(stray_files().empty());
}

TEST_F(StoreWrite, FileThatDidNotReadCleanlyIsNeverWritten) {
    // The first card is complete and the second has no END. The damage still bars writing to the
    // whole file, including the complete card.
    std::string unterminated = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;A;;;\r\nTEL:1\r\nEND:VCARD\r\n"
                               "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;B;;;\r\n";
    // The value alone is one byte over the limit, so the line is too long however its name is
    // counted.
    std::string overlong = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;C;;;\r\nTEL:1\r\nX-BIG:" +
                           std::string(kVcardMaxLineBytes + 1, 'x') + "\r\nEND:VCARD\r\n";
    folder.write("a.vcf", unterminated);
    folder.write("b.vcf", overlong);
    LoadedCards cards = load_folder(folder);
    // The two records are the complete card A and card C with the overlong line. The unterminated
    // card B gives none, which is why phones[0] exists for both in the loop.
    ASSERT_EQ(cards.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(store_set_preferred_phone(cards[i].oid, shown_phone(cards[i].phones[0])),
                  kStoreUnwritable);
        EXPECT_EQ(store_delete_contact(cards[i].oid), kStoreUnwritable);
    }
    EXPECT_EQ(folder.read("a.vcf"), unterminated);
    EXPECT_EQ(folder.read("b.vcf"), overlong);
}

// A card file of the round-trip fuzzer's corpus: its first byte picks the edit.
std::string corpus_card(const char* name) {
    // TALV_SOURCE_DIR has to be defined by the build as a string literal.
    std::ifstream in(std::string(TALV_SOURCE_DIR) + "/tests/fuzz/corpus/vcard_round_trip/" + name,
                     std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A missing or empty corpus file comes back as an empty string, because substr(1) would throw
    // on it. The caller's ASSERT_FALSE on empty bytes then reports the problem.
    return bytes.empty() ? bytes : bytes.substr(1);
}

TEST_F(StoreWrite, AChangeThatWouldReadBackOtherwiseIsNotWritten) {
    // Files whose line endings, folds and embedded cards an edit could make
    // read differently: the store either writes a change that reads back as
    // meant or refuses it (kStoreUnsafe) and leaves the file as it was.
    const std::string kFiles[] = {
        std::string("BEGIN:VCARD\rVERSION:3.0\rN:;A;;;\rTEL:5\n\n 1\nEND:VCARD\r"),
        // A TEL value that opens an embedded card: its lines run to that card's END.
        std::string("BEGIN:VCARD\rVERSION:3.0\rN:;B;;;\rTEL:BEGIN:VCARD\nEND:VCARD\rEND:VCARD\r"),
        // What the round-trip fuzzer found: an embedded card in a TEL value among
        // mixed line endings (its corpus file, without the byte that picks the edit).
        corpus_card("embedded_card_in_a_tel_value"),
    };
    for (const std::string& bytes : kFiles) {
        // PrintToString escapes the bare \r and \n, which are the point of these files and would
        // garble the trace if printed raw.
        SCOPED_TRACE(testing::PrintToString(bytes));
        ASSERT_FALSE(bytes.empty());
        folder.write("a.vcf", bytes);
        LoadedCards cards = load_folder(folder);
        for (size_t i = 0; i < cards.size(); ++i) {
            if (cards[i].phone_count == 0) continue;
            // Read anew for each card, since the edit of an earlier card may have changed the file
            // already.
            const std::string was = folder.read("a.vcf");
            VcardFile before;
            parse_vcard_bytes(was.data(), int64_t(was.size()), before);
            const int32_t r = store_set_preferred_phone(
                cards[i].oid,
                shown_phone(cards[i], cards[i].phones[cards[i].phone_count - 1].property_id));
            const std::string now = folder.read("a.vcf");
            if (r == kStoreUnsafe) {
                EXPECT_EQ(now, was);
                continue;
            }
            // Other errors and edits that left the bytes alone have nothing to read back.
            if (r < 0 || now == was) continue;
            VcardFile after;
            parse_vcard_bytes(now.data(), int64_t(now.size()), after);
            // Both states are parsed from raw bytes, independently of the store's own result. With
            // one file in the folder, i serves both as the record's index and as the card's index
            // in the file.
            EXPECT_TRUE(edit_reads_back(before, after, int32_t(i), kEditTelParams, 0)) << now;
        }
        // Closing the store and removing the file lets the next set of bytes start without
        // anything known about this one.
        close_store();
        unlink((folder.path + "/a.vcf").c_str());
    }
}

TEST_F(StoreWrite, PhotoIsWrittenAsTheVersionWritesPhotos) {
    // The 8 bytes are the PNG signature, and they are the only hint of the type, as
    // store_set_photo_bytes is given none. The filler makes the data long enough to need folding:
    // 108 bytes become 144 base64 characters.
    const std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + std::string(100, 'p');
    struct Case {
        const char* version;
        const char* old_photo;
        const char* new_start;
    } cases[] = {
        {"2.1", "PHOTO;ENCODING=BASE64;TYPE=JPEG:/9j/\r\n\r\n", "PHOTO;ENCODING=BASE64;TYPE=PNG:"},
        {"3.0", "PHOTO;ENCODING=b;TYPE=JPEG:/9j/\r\n", "PHOTO;ENCODING=b;TYPE=PNG:"},
        {"4.0", "PHOTO:data:image/jpeg;base64,/9j/\r\n", "PHOTO:data:image/png;base64,"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.version);
        TempFolder f;
        std::string head = "BEGIN:VCARD\r\nVERSION:" + std::string(k.version) + "\r\nN:;A;;;\r\n";
        std::string tail = "X-AFTER:1\r\nEND:VCARD\r\n";
        f.write("a.vcf", head + k.old_photo + tail);
        LoadedCards cards = load_folder(f);
        ASSERT_EQ(store_set_photo_bytes(cards[0].oid, png), kStoreOk);
        std::string written = f.read("a.vcf");
        EXPECT_EQ(written.substr(0, head.size()), head);
        // The old photo is a JPEG in each case, so the new line must change its type as well as
        // its data.
        EXPECT_EQ(written.substr(head.size(), strlen(k.new_start)), k.new_start);
        EXPECT_EQ(written.substr(written.size() - 11), "END:VCARD\r\n");
        EXPECT_NE(written.find("X-AFTER:1\r\n"), std::string::npos);
        // Measures each line without its \r\n against the limit of 75 bytes. With VERSION:3.0 the
        // first \r\n is at 11, so that line has 11 bytes; the second is at 24, giving 24 - 11 - 2
        // = 11 again.
        for (size_t at = 0; (at = written.find("\r\n", at)) != std::string::npos; at += 2)
            EXPECT_LE(written.rfind("\r\n", at - 1) == std::string::npos
                          ? at
                          : at - written.rfind("\r\n", at - 1) - 2,
                      75u);
        std::string bytes;
        ASSERT_EQ(store_photo_bytes(cards[0].oid, bytes), kStoreOk);
        EXPECT_EQ(bytes, png);

        ASSERT_EQ(store_delete_photo(cards[0].oid), kStoreOk);
        // Nothing of the photo may stay behind, neither a folded continuation line nor the blank
        // line that ended the 2.1 data.
        EXPECT_EQ(f.read("a.vcf"), head + tail);
        EXPECT_LT(store_photo_bytes(cards[0].oid, bytes), 0);
        close_store();
    }
}

TEST_F(StoreWrite, PhotoFromAFileMustBeAPicture) {
    folder.write("a.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;A;;;\r\nEND:VCARD\r\n");
    // The pictures live in a folder of their own, so they are not among the files the store reads.
    TempFolder pictures;
    pictures.write("p.jpg", std::string("\xFF\xD8\xFF\xE0rest", 8));
    pictures.write("not.jpg", "plain text");
    LoadedCards cards = load_folder(folder);
    // The name ends in .jpg but the content is plain text, so the bytes decide. A missing file and
    // a folder in place of a file are refused with the same code.
    EXPECT_EQ(store_set_photo(cards[0].oid, pictures.at("not.jpg").c_str()), kStoreInvalid);
    EXPECT_EQ(store_set_photo(cards[0].oid, pictures.at("missing.jpg").c_str()), kStoreInvalid);
    EXPECT_EQ(store_set_photo(cards[0].oid, pictures.path.c_str()), kStoreInvalid);
    EXPECT_EQ(store_set_photo(cards[0].oid, pictures.at("p.jpg").c_str()), kStoreOk);
    std::string bytes;
    ASSERT_EQ(store_photo_bytes(cards[0].oid, bytes), kStoreOk);
    EXPECT_EQ(bytes, std::string("\xFF\xD8\xFF\xE0rest", 8));
}

TEST_F(StoreWrite, CardsOfOneFileAreWrittenCardByCard) {
    std::string a = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:a\r\nN:;A;;;\r\nTEL;TYPE=CELL:1\r\nTEL;TYPE="
                    "WORK:2\r\nEND:VCARD\r\n";
    std::string b = "BEGIN:VCARD\r\nVERSION:2.1\r\nN:;B;;;\r\nTEL:3\r\nEND:VCARD\r\n";
    std::string c = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:c\r\nN:;C;;;\r\nEND:VCARD\r\n";
    // Records 0 to 2 are the cards of all.vcf in file order and record 3 is single.vcf. Card b has
    // no UID, and card c occurs in both files with the same UID, so the oid has to tell the two
    // copies apart.
    folder.write("all.vcf", a + b + c);
    folder.write("single.vcf", c);
    LoadedCards cards = load_folder(folder);
    ASSERT_EQ(cards.size(), 4u);

    ASSERT_EQ(store_delete_contact(cards[1].oid), kStoreOk);
    EXPECT_EQ(folder.read("all.vcf"), a + c);
    // The card after the deleted one is still found at its new place.
    ASSERT_EQ(store_set_photo_bytes(cards[2].oid, "\xFF\xD8\xFF"), kStoreOk);
    std::string now = folder.read("all.vcf");
    EXPECT_EQ(now.substr(0, a.size()), a);
    ASSERT_EQ(store_set_preferred_phone(cards[0].oid, shown_phone(cards[0], kPhoneBusiness)),
              kStoreOk);
    std::string after = folder.read("all.vcf");
    // The search starts at 1 to pass over the BEGIN of the first card at 0. From the second card
    // on, the bytes, photo included, must be as they were before the edit of the first.
    EXPECT_EQ(after.substr(after.find("BEGIN:VCARD", 1)), now.substr(a.size()));
    // The oid of a deleted card must not slide on to the card that now has its place.
    EXPECT_EQ(store_delete_contact(cards[1].oid), kStoreNotFound);

    // This is the last card of its file, so the file itself goes instead of staying behind empty.
    ASSERT_EQ(store_delete_contact(cards[3].oid), kStoreOk);
    EXPECT_FALSE(folder.exists("single.vcf"));
    EXPECT_EQ(folder.names(), std::vector<std::string>{"all.vcf"});
}

TEST_F(StoreWrite, NewCardGetsAFreshUidAndItsOwnFile) {
    // Loading the empty folder is what opens the store; the returned records are not needed.
    load_folder(folder);
    Contact record;
    assign(record.first_name, "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD"); // "Иван"
    // Semicolon and comma separate parts in a vCard value, so this name comes back whole only if
    // both are escaped when written and unescaped when read.
    assign(record.last_name, "Semicolon;Comma,");
    assign(record.company, "Acme");
    PhoneEntry* phones = allocate_phones(record, 2);
    phones[0].property_id = kPhoneMobile;
    assign(phones[0].number, "+1");
    // The negative identifier asks for this number to be written as the preferred one, and the
    // read below must give it back negative.
    phones[1].property_id = -kPhoneHomeFax;
    assign(phones[1].number, "+2");
    assign(allocate_emails(record, 1)[0], "a@b.c");
    uint32_t oid = 0;
    ASSERT_EQ(store_create_contact(record, &oid), kStoreOk);
    ASSERT_NE(oid, 0u);
    std::vector<std::string> names = folder.names();
    ASSERT_EQ(names.size(), 1u);
    // The file is named after the new UID: 36 characters of UUID text plus 4 for ".vcf".
    EXPECT_EQ(names[0].size(), 36u + 4u);
    EXPECT_EQ(names[0].substr(36), ".vcf");

    Contact back;
    ASSERT_EQ(read_contact(oid, back, record_texts(g_settings, g_language)), kStoreOk);
    EXPECT_EQ(text(back.first_name), text(record.first_name));
    EXPECT_EQ(text(back.last_name), "Semicolon;Comma,");
    EXPECT_EQ(text(back.company), "Acme");
    ASSERT_EQ(back.phone_count, 2);
    EXPECT_EQ(back.phones[0].property_id, kPhoneMobile);
    EXPECT_EQ(back.phones[1].property_id, -kPhoneHomeFax);
    EXPECT_EQ(back.current_phone, 1);
    ASSERT_EQ(back.email_count, 1);

    // A second new card never replaces the first, and the next read finds both.
    uint32_t second = 0;
    // The same record is saved again on purpose: equal content must still get a UID and a file of
    // its own.
    ASSERT_EQ(store_create_contact(record, &second), kStoreOk);
    EXPECT_NE(second, oid);
    EXPECT_EQ(folder.names().size(), 2u);
    // Closing first makes the count below come from the files on disk and not from what the store
    // remembers.
    close_store();
    EXPECT_EQ(load_folder(folder).size(), 2u);
}

TEST_F(StoreWrite, EditorSaveRewritesOnlyTheChangedProperties) {
    // Each edit is a lambda without captures, which converts to the plain function pointer held
    // here.
    struct Case {
        const char* before;
        const char* after;
        void (*edit)(Contact&);
    } cases[] = {
        // 2.1: the changed name line leaves quoted-printable for UTF-8 text
        // with its charset; the other lines stay as they were.
        {"VERSION:2.1\r\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=D0=9F=D1=91;Ann;;;\r\n"
         "FN:Ann\r\nX-KEEP:1\r\nTEL;CELL:1\r\n",
         "VERSION:2.1\r\nN;CHARSET=UTF-8:\xD0\x9F\xD1\x91;\xD0\xAF\xD0\xBD\xD0\xB0;;;\r\n"
         "FN:Ann\r\nX-KEEP:1\r\nTEL;CELL:1\r\n",
         [](Contact& c) { assign(c.first_name, "\xD0\xAF\xD0\xBD\xD0\xB0"); }}, // "Яна"
        // 3.0: company changed (department kept), second address changed, the
        // home number removed, a car number added, categories replaced.
        {"VERSION:3.0\r\nN:Doe;John;;;\r\nORG:Old\\, Inc.;Dept;Unit\r\nEMAIL:a@x\r\n"
         "EMAIL:b@x\r\nTEL;TYPE=CELL:1\r\nitem1.TEL;TYPE=HOME:2\r\nCATEGORIES:A\r\n"
         "CATEGORIES:B\r\nTITLE:Boss\r\n",
         "VERSION:3.0\r\nN:Doe;John;;;\r\nORG:New;Dept;Unit\r\nEMAIL:a@x\r\n"
         "EMAIL:c@x\r\nTEL;TYPE=CELL:1\r\nCATEGORIES:C\\,D,E\r\nTITLE:Boss\r\n"
         "TEL;TYPE=CAR:3\r\n",
         [](Contact& c) {
             assign(c.company, "New");
             assign(c.emails[1], "c@x");
             // This replaces the whole phone list, so the mobile number has to be entered again
             // with its old value to count as unchanged. The home number is left out and its line
             // goes; the car number is new and its line is added at the end.
             PhoneEntry* phones = allocate_phones(c, 2);
             phones[0].property_id = kPhoneMobile;
             assign(phones[0].number, "1");
             phones[1].property_id = kPhoneCar;
             assign(phones[1].number, "3");
             TextString* categories = allocate_categories(c, 2);
             // One category with a comma in it, not two: it is written as C\,D, and the plain
             // comma after it separates E. The two old CATEGORIES lines become one, at the place
             // of the first.
             assign(categories[0], "C,D");
             assign(categories[1], "E");
         }},
        // 4.0: a job title added, the web page removed, a number changed keeps
        // its parameters and its tel: form.
        {"VERSION:4.0\r\nFN:X\r\nURL:http://x\r\nTEL;VALUE=uri;TYPE=cell:tel:+1\r\n",
         "VERSION:4.0\r\nFN:X\r\nTEL;VALUE=uri;TYPE=cell:tel:+2\r\nTITLE:Chief\r\n",
         [](Contact& c) {
             assign(c.job_title, "Chief");
             // An emptied field removes its whole line instead of leaving a URL with no value.
             clear(c.web_page);
             assign(c.phones[0].number, "+2");
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.before);
        TempFolder f;
        f.write("a.vcf", std::string("BEGIN:VCARD\r\n") + k.before + "END:VCARD\r\n");
        LoadedCards cards = load_folder(f);
        ASSERT_EQ(cards.size(), 1u);
        Contact after;
        ASSERT_EQ(read_contact(cards[0].oid, after, record_texts(g_settings, g_language)),
                  kStoreOk);
        k.edit(after);
        // The save compares the loaded record with the edited copy and writes only where they
        // differ, so `after` has to start as a full read of the same card.
        ASSERT_EQ(store_save_contact(cards[0].oid, cards[0], after), kStoreOk);
        EXPECT_EQ(f.read("a.vcf"), std::string("BEGIN:VCARD\r\n") + k.after + "END:VCARD\r\n");
        // Saving what the card already holds writes nothing.
        Contact again;
        ASSERT_EQ(read_contact(cards[0].oid, again, record_texts(g_settings, g_language)),
                  kStoreOk);
        ASSERT_EQ(store_save_contact(cards[0].oid, again, again), kStoreOk);
        EXPECT_EQ(f.read("a.vcf"), std::string("BEGIN:VCARD\r\n") + k.after + "END:VCARD\r\n");
        close_store();
    }
}

TEST_F(StoreWrite, EditorSaveKeepsASyncsChangeToOtherFields) {
    folder.write("a.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:u\r\nN:;A;;;\r\nTITLE:Old\r\n"
                          "TEL;TYPE=CELL:1\r\nEND:VCARD\r\n");
    age("a.vcf");
    LoadedCards cards = load_folder(folder);
    Contact after;
    ASSERT_EQ(read_contact(cards[0].oid, after, record_texts(g_settings, g_language)), kStoreOk);
    assign(after.phones[0].number, "2");
    folder.write("a.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:u\r\nN:;A;;;\r\nTITLE:Synced\r\n"
                          "TEL;TYPE=CELL:1\r\nEND:VCARD\r\n");
    // Both records still say TITLE:Old, so the title does not count as edited and the synced one
    // stays. Writing `after` as a whole would bring the old title back.
    EXPECT_EQ(store_save_contact(cards[0].oid, cards[0], after), kStoreReread);
    EXPECT_EQ(folder.read("a.vcf"), "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:u\r\nN:;A;;;\r\n"
                                    "TITLE:Synced\r\nTEL;TYPE=CELL:2\r\nEND:VCARD\r\n");
}

TEST(StoreFiles, NewFileNeverReplacesAnExistingOne) {
    TempFolder folder;
    folder.write("taken.vcf", "old");
    // write_card_file takes the folder as an open descriptor and the card's name relative to it.
    int fd = open(folder.path.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(write_card_file(fd, "taken.vcf", "new", nullptr, nullptr), kStoreExists);
    EXPECT_EQ(folder.read("taken.vcf"), "old");
    // The refused write must not leave a temporary file either.
    EXPECT_EQ(folder.names(), std::vector<std::string>{"taken.vcf"});
    close(fd);
}

TEST(StoreFiles, OnlyPlainUidsBecomeFileNames) {
    struct Case {
        const char* uid;
        uint8_t usable;
    } cases[] = {
        {"4f2c-11.ab_C", 1}, {"urn:uuid:1", 0}, {"../x", 0},
        {".hidden", 0},      {"a/b", 0},        {"", 0},
        {"a b", 0},          {"..", 0},         {"x\\y", 0},
        {"caf\xC3\xA9", 0},  {"a.vcf", 1},
    };
    for (const Case& k : cases) EXPECT_EQ(uid_is_file_name(k.uid), k.usable) << k.uid;
    // Each character is allowed by itself, so only the length can be the reason for refusal.
    EXPECT_EQ(uid_is_file_name(std::string(201, 'a')), 0);
    std::string a, b;
    new_uid(a);
    new_uid(b);
    EXPECT_NE(a, b);
    // A generated UID has to pass the same check, because new cards use it as their file name.
    EXPECT_TRUE(uid_is_file_name(a));
    EXPECT_EQ(a.size(), 36u);
    // A UUID starts with groups of 8 and 4 characters, each followed by a hyphen, so the third
    // group begins at 8 + 1 + 4 + 1 = 14. Its first digit is the version, 4 for a random UUID.
    EXPECT_EQ(a[14], '4');
}

} // namespace
