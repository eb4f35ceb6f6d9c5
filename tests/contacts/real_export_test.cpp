// Cards as real exporters write them: other text encodings, other line
// endings, loose 2.1 grammar, embedded cards. Each is read from a real file,
// written back where the store edits it, and imported with --import.

#include <iconv.h>
#include <set>

#include "contacts/store_internal.h"
#include "contacts/vcard.h"
#include "store_test_folder.h"

namespace {

// UTF-8 text in UTF-16 of the byte order `order` ("UTF-16LE" or "UTF-16BE").
std::string utf16(const std::string& utf8, const char* order) {
    // iconv_open takes the target encoding first. The names with an explicit byte order write no
    // mark, so a case that wants one puts it in front itself.
    iconv_t cd = iconv_open(order, "UTF-8");
    // UTF-16 needs at most two bytes for each UTF-8 byte, so this size cannot run out.
    std::string out(utf8.size() * 4 + 4, '\0');
    char* src = const_cast<char*>(utf8.data());
    size_t src_left = utf8.size();
    char* dst = out.data();
    size_t dst_left = out.size();
    iconv(cd, &src, &src_left, &dst, &dst_left);
    iconv_close(cd);
    // iconv lowers dst_left by what it wrote: "FN" gets 12 bytes of room, uses 4, leaves 8, and
    // the string shrinks to 4.
    out.resize(out.size() - dst_left);
    return out;
}

// Joins lines, each ended by `ending`.
std::string lines(std::initializer_list<const char*> list, const char* ending = "\r\n") {
    std::string out;
    // The last line gets the ending too: "A" and "B" with "\r" give "A\rB\r".
    for (const char* line : list) out += std::string(line) + ending;
    return out;
}

// Expected texts take this conversion because records hold the store's encoding, not UTF-8. The
// combining accent in "Ива́н" and the Greek name have no place in Windows-1251, so their UTF-8
// form could not be compared directly.
std::string store_text(const std::string& utf8) {
    std::string out;
    utf8_to_store_text(utf8, 1 << 30, out);
    return out;
}

// Two cards of an older desktop address book, in UTF-8.
const std::string kDesktopCards = lines({
    "BEGIN:VCARD",
    "VERSION:3.0",
    "FN:Ива́н Петров",
    "TITLE:Інженер",
    "TEL;TYPE=CELL:+380 44 111",
    "END:VCARD",
    "BEGIN:VCARD",
    "VERSION:3.0",
    "FN:Μαρία",
    "TEL;TYPE=HOME:+30 210 222",
    "END:VCARD",
});

// One input file and what must come out of it. The size of names is also the expected number of
// cards, so a card split in two or swallowed by its neighbour fails the case.
struct RealExport {
    const char* name;
    std::string bytes;
    std::vector<std::string> names; // each card's FN, UTF-8, in file order
    const char* title;              // the first card's TITLE, UTF-8
    const char* number;             // the first card's current number
};

// Must stay below kDesktopCards, which it copies during static initialization. Some values are
// traps: "Long" and the folded " er title" join to "Longer title", and "Soft=" takes the next line
// to give "Softbreak", while "Chef=" must not take END:VCARD. The card inside AGENT adds no
// record, its preferred 999 does not displace 555, and the TITLE after its END still belongs to
// Boss. In the last case the TITLE names no charset and is read as Windows-1251, like the lines
// that do.
const RealExport kRealExports[] = {
    {"utf16_big_endian_without_mark",
     utf16(kDesktopCards, "UTF-16BE"),
     {"Ива́н Петров", "Μαρία"},
     "Інженер",
     "+380 44 111"},
    {"utf16_little_endian_with_mark",
     "\xFF\xFE" + utf16(kDesktopCards, "UTF-16LE"),
     {"Ива́н Петров", "Μαρία"},
     "Інженер",
     "+380 44 111"},
    {"bare_carriage_returns",
     lines({"BEGIN:VCARD", "VERSION:2.1", "FN:Classic", "TITLE:Long", " er title", "TEL;CELL:111",
            "END:VCARD", "BEGIN:VCARD", "VERSION:2.1", "FN:Second", "END:VCARD"},
           "\r"),
     {"Classic", "Second"},
     "Longer title",
     "111"},
    {"carriage_return_twice_then_line_feed",
     lines({"BEGIN:VCARD", "VERSION:2.1", "FN:Phone",
            "TITLE;ENCODING=QUOTED-PRINTABLE:Soft=", "break", "TEL;CELL:222", "END:VCARD",
            "BEGIN:VCARD", "VERSION:2.1", "FN:Next", "END:VCARD"},
           "\r\r\n"),
     {"Phone", "Next"},
     "Softbreak",
     "222"},
    {"blanks_after_begin_and_end",
     lines({"BEGIN:VCARD  ", "VERSION:2.1", "FN:Spaced", "TITLE:Boss", "TEL;CELL:333",
            "END:VCARD\t ", "BEGIN : VCARD", "VERSION:2.1", "FN:Around", "END : VCARD"}),
     {"Spaced", "Around"},
     "Boss",
     "333"},
    {"soft_break_right_before_end",
     lines({"BEGIN:VCARD", "VERSION:2.1", "FN:Noted", "TEL;CELL:444",
            "TITLE;ENCODING=QUOTED-PRINTABLE:Chef=", "END:VCARD", "BEGIN:VCARD", "VERSION:2.1",
            "FN:Blank", "TITLE;ENCODING=QUOTED-PRINTABLE:Cook=", "", "END:VCARD"}),
     {"Noted", "Blank"},
     "Chef",
     "444"},
    {"agent_card_on_the_agent_line",
     lines({"BEGIN:VCARD", "VERSION:2.1", "FN:Boss", "TEL;CELL:555", "AGENT:BEGIN:VCARD",
            "VERSION:3.0", "FN:Agent", "TEL;PREF:999", "END:VCARD", "TITLE:Director", "END:VCARD",
            "BEGIN:VCARD", "VERSION:2.1", "FN:After", "END:VCARD"}),
     {"Boss", "After"},
     "Director",
     "555"},
    {"unnamed_8bit_text_takes_the_files_charset",
     lines({"BEGIN:VCARD", "VERSION:2.1", "N;CHARSET=WINDOWS-1251:\xCF\xE5\xF2\xF0\xE5\xED\xEA\xEE",
            "FN;CHARSET=WINDOWS-1251:\xCE\xEB\xE5\xED\xE0", "TITLE:\xB2\xED\xE6\xE5\xED\xE5\xF0",
            "TEL;CELL:666", "END:VCARD"}),
     {"Олена"},
     "Інженер",
     "666"},
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the raw
// bytes of the struct.
void PrintTo(const RealExport& k, std::ostream* os) {
    *os << k.name;
}

// StoreTest already brings in testing::Test, so just the parameter interface is added;
// TestWithParam would bring a second Test base.
class RealExportRead : public StoreTest, public testing::WithParamInterface<RealExport> {};

TEST_P(RealExportRead, EveryCardReadsWithItsValues) {
    const RealExport& k = GetParam();
    folder.write("export.vcf", k.bytes);
    LoadedCards cards = load_folder(folder);
    // Fatal on a mismatch, because the loop and the checks on cards[0] index by the expected
    // count.
    ASSERT_EQ(cards.size(), k.names.size());
    for (size_t i = 0; i < k.names.size(); ++i)
        EXPECT_EQ(text(cards[i].file_as), store_text(k.names[i])) << i;
    EXPECT_EQ(text(cards[0].job_title), store_text(k.title));
    // Guards the index on the next line: a card read without numbers stops here.
    ASSERT_GT(cards[0].phone_count, cards[0].current_phone);
    EXPECT_EQ(text(cards[0].phones[cards[0].current_phone].number), k.number);

    // The file reads whole: nothing malformed, so the store may write it.
    VcardFile file;
    parse_vcard_bytes(k.bytes.data(), int64_t(k.bytes.size()), file);
    EXPECT_FALSE(file.malformed);
}

INSTANTIATE_TEST_SUITE_P(Exports, RealExportRead, testing::ValuesIn(kRealExports),
                         [](const testing::TestParamInfo<RealExport>& info) {
                             // The name becomes part of the test's name, where GoogleTest accepts
                             // letters, digits and underscores, so the table's names must keep to
                             // those and be unique.
                             return std::string(info.param.name);
                         });

class RealExportWrite : public StoreTest {};

TEST_F(RealExportWrite, AnEditKeepsTheFilesOwnLineEndings) {
    for (const char* ending : {"\n", "\r\n", "\r", "\r\r\n"}) {
        // PrintToString escapes the control characters, so a failure shows which ending was in
        // use.
        SCOPED_TRACE(testing::PrintToString(std::string(ending)));
        const std::string before =
            lines({"BEGIN:VCARD", "VERSION:3.0", "FN:Ends", "TEL;TYPE=CELL:1", "TEL;TYPE=HOME:2",
                   "NOTE:kept", "END:VCARD"},
                  ending);
        folder.write("a.vcf", before);
        LoadedCards cards = load_folder(folder);
        ASSERT_EQ(cards.size(), 1u);
        // Prefers the second number, so the edit falls in the middle of the file, with untouched
        // lines before and after it.
        ASSERT_EQ(store_set_preferred_phone(cards[0].oid, shown_phone(cards[0], kPhoneHome)),
                  kStoreOk);
        // Comparing the whole file shows that ",pref" is the one change and that the edited line
        // keeps its ending as well.
        EXPECT_EQ(folder.read("a.vcf"),
                  lines({"BEGIN:VCARD", "VERSION:3.0", "FN:Ends", "TEL;TYPE=CELL:1",
                         "TEL;TYPE=HOME,pref:2", "NOTE:kept", "END:VCARD"},
                        ending));
        // Closed before the next round replaces a.vcf and loads the folder again.
        close_store();
    }
}

TEST_F(RealExportWrite, DeletingTheFirstCardKeepsHowTheOthersRead) {
    // A file whose first line ends in a bare CR is read with bare-CR endings;
    // once its first card goes, the next card's BEGIN line is the first line,
    // and when it ends otherwise the rest must still read as before.
    for (const char* begin_ending : {"\n", "\r\n", "\r\r\n", "\r"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(begin_ending)));
        // With "\n" the remaining card is "BEGIN:VCARD\nVERSION:3.0\rFN:Second\r" and so on. If
        // "\n" were taken as the file's ending, the bare CRs would no longer split lines and the
        // name and number would be lost. The "\r" round is the plain case, where both agree.
        const std::string second =
            std::string("BEGIN:VCARD") + begin_ending +
            lines({"VERSION:3.0", "FN:Second", "TEL;TYPE=CELL:2", "NOTE:kept", "END:VCARD"}, "\r");
        folder.write("a.vcf",
                     lines({"BEGIN:VCARD", "VERSION:3.0", "FN:First", "END:VCARD"}, "\r") + second);
        LoadedCards cards = load_folder(folder);
        ASSERT_EQ(cards.size(), 2u);
        ASSERT_EQ(store_delete_contact(cards[0].oid), kStoreOk);
        close_store();
        // Loads again from disk, so the checks judge the written file and not records kept from
        // before the delete.
        LoadedCards left = load_folder(folder);
        ASSERT_EQ(left.size(), 1u) << folder.read("a.vcf");
        EXPECT_EQ(text(left[0].file_as), "Second");
        ASSERT_GT(left[0].phone_count, left[0].current_phone);
        EXPECT_EQ(text(left[0].phones[left[0].current_phone].number), "2");
        close_store();
    }
}

TEST_F(RealExportWrite, AnAddedLineNeverJoinsASoftBreakLeftBeforeEnd) {
    // A 2.1 note whose last "=" stood before END: a photo added to the card
    // goes before the note, which keeps END after it and so its value.
    const char* note = "NOTE;ENCODING=QUOTED-PRINTABLE:line one=0D=0Aline two=";
    folder.write("a.vcf",
                 lines({"BEGIN:VCARD", "VERSION:2.1", "N:Break;Soft", note, "END:VCARD"}, "\r\n"));
    LoadedCards cards = load_folder(folder);
    ASSERT_EQ(cards.size(), 1u);
    // The eight bytes of the PNG signature and four filler characters, 12 in all.
    ASSERT_EQ(store_set_photo_bytes(cards[0].oid, std::string("\x89PNG\r\n\x1A\n0000", 12)),
              kStoreOk);
    const std::string after = folder.read("a.vcf");
    const size_t photo = after.find("PHOTO");
    ASSERT_NE(photo, std::string::npos);
    // find gives npos, the largest value, if NOTE is gone, so this comparison alone would still
    // pass; the next check requires the note itself.
    EXPECT_LT(photo, after.find("NOTE"));
    // The note must be followed directly by END. A property placed between them would be read as
    // the continuation of "two=" and become part of the note.
    EXPECT_NE(after.find(std::string(note) + "\r\nEND:VCARD\r\n"), std::string::npos) << after;
    close_store();
}

TEST_F(RealExportWrite, AnEditedUtf16FileIsWrittenInUtf8) {
    // The program edits cards in place; a UTF-16 file it rewrites becomes
    // UTF-8, every card's text as it was.
    folder.write("a.vcf", "\xFF\xFE" + utf16(kDesktopCards, "UTF-16LE"));
    LoadedCards cards = load_folder(folder);
    ASSERT_EQ(cards.size(), 2u);
    // Prefers the card's one number, a small edit that still makes the store rewrite the whole
    // file.
    ASSERT_EQ(store_set_preferred_phone(cards[0].oid, shown_phone(cards[0], kPhoneMobile)),
              kStoreOk);
    // The expected file starts at BEGIN, so the byte order mark must be gone as well. The exact
    // match also covers the accent and the Greek name, which must come through the rewrite
    // unchanged.
    std::string expected = kDesktopCards;
    const std::string cell = "TEL;TYPE=CELL:";
    expected.replace(expected.find(cell), cell.size(), "TEL;TYPE=CELL,pref:");
    EXPECT_EQ(folder.read("a.vcf"), expected);
    close_store();
    // Checks the second card, which the edit did not touch, after a fresh read of the rewritten
    // file.
    LoadedCards again = load_folder(folder);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(text(again[1].file_as), store_text("Μαρία"));
}

class RealExportImport : public StoreTest {};

// Runs --import of `export_path` into the test folder; stdout, stderr and the result.
struct ImportRun {
    // In the runs below this equals the number of cards stored.
    int32_t result = 0;
    // Its lost_all separates two meanings of a result of 0: every card was there already, or the
    // file had bytes and none of them became a card.
    ImportOutcome outcome;
    std::string out, err;
};

ImportRun run_import(const std::string& export_path, const std::string& folder) {
    ImportRun run;
    // Both streams are captured around the call alone. GoogleTest allows one capture of a stream
    // at a time, so each must be fetched before run_import is called again.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    run.result = import_vcards(export_path.c_str(), folder.c_str(), &run.outcome);
    run.err = testing::internal::GetCapturedStderr();
    run.out = testing::internal::GetCapturedStdout();
    return run;
}

TEST_F(RealExportImport, AUtf16ExportIsStoredWholeAndOnce) {
    // The export lies in a folder of its own, so the names in the fixture's folder are just the
    // files the import stored.
    TempFolder source;
    source.write("export.vcf", utf16(kDesktopCards, "UTF-16BE"));
    ImportRun first = run_import(source.at("export.vcf"), folder.path);
    EXPECT_EQ(first.result, 2);
    EXPECT_EQ(first.out, "imported 2, skipped 0\n");
    EXPECT_FALSE(first.outcome.lost_all);
    ASSERT_EQ(folder.names().size(), 2u);
    LoadedCards cards = load_folder(folder);
    ASSERT_EQ(cards.size(), 2u);
    // A set, so the check does not depend on the order in which the stored files are loaded.
    std::set<std::string> names = {text(cards[0].file_as), text(cards[1].file_as)};
    EXPECT_EQ(names, (std::set<std::string>{store_text("Ива́н Петров"), store_text("Μαρία")}));
    close_store();

    // Every card is there already: nothing is added, and that is no failure.
    ImportRun second = run_import(source.at("export.vcf"), folder.path);
    // The exported cards carry no UID, yet the repeat is recognised and stores no second copy.
    EXPECT_EQ(second.result, 0);
    EXPECT_EQ(second.out, "imported 0, skipped 2\n");
    EXPECT_FALSE(second.outcome.lost_all);
    EXPECT_EQ(folder.names().size(), 2u);
}

TEST_F(RealExportImport, ACardItCannotTakeIsNamedByPositionAndName) {
    TempFolder source;
    // Card 1 is good, card 2 has a NOTE line longer than kVcardMaxLineBytes, and card 3 never
    // ends. Loading a folder keeps a card without its overlong line, but an import skips the whole
    // card.
    source.write("export.vcf",
                 lines({"BEGIN:VCARD", "VERSION:3.0", "UID:kept", "FN:Kept", "END:VCARD",
                        "BEGIN:VCARD", "VERSION:3.0", "UID:big", "N:Large;Lara;;;"}) +
                     "NOTE:" + std::string(size_t(kVcardMaxLineBytes) + 10, 'x') + "\r\n" +
                     lines({"END:VCARD", "BEGIN:VCARD", "VERSION:3.0", "FN:Open end"}));
    ImportRun run = run_import(source.at("export.vcf"), folder.path);
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.out, "imported 1, skipped 2\n");
    // Card 2 has no FN, so the message builds its name from N: "Large;Lara" becomes "Lara Large".
    EXPECT_NE(run.err.find("card 2 of " + source.at("export.vcf") + " (Lara Large)"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("card 3 of "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("no END:VCARD"), std::string::npos) << run.err;
    // One stored card is enough to keep this unset, though two were skipped.
    EXPECT_FALSE(run.outcome.lost_all);
}

TEST_F(RealExportImport, NothingStoredFromAFileWithBytesIsAFailure) {
    TempFolder source;
    struct Case {
        const char* name;
        std::string bytes;
        uint8_t lost_all;
    } cases[] = {
        {"no card at all", "this is no vCard\r\n", 1},
        {"only a card without END", lines({"BEGIN:VCARD", "VERSION:3.0", "FN:Cut"}), 1},
        {"an empty file", "", 0},
    };
    // All three files give a result of 0, so lost_all alone tells them apart: an empty file had
    // nothing to lose.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        source.write("export.vcf", k.bytes);
        ImportRun run = run_import(source.at("export.vcf"), folder.path);
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(run.outcome.lost_all, k.lost_all);
        if (k.lost_all) {
            EXPECT_NE(run.err.find("export.vcf"), std::string::npos) << run.err;
        }
        // The folder is shared by the rounds, so it must still be empty after each one.
        EXPECT_TRUE(folder.names().empty());
    }
}

TEST_F(RealExportImport, ACardWithoutUidGetsOneInItsOwnLineEndings) {
    TempFolder source;
    // The smallest card, with neither UID nor name, so the UID line is the only thing the import
    // has to add.
    source.write("export.vcf", lines({"BEGIN:VCARD", "VERSION:2.1", "END:VCARD"}, "\r"));
    ImportRun run = run_import(source.at("export.vcf"), folder.path);
    ASSERT_EQ(run.result, 1);
    ASSERT_EQ(folder.names().size(), 1u);
    const std::string name = folder.names()[0];
    // Drops the four characters of ".vcf": the stored file is named after the UID written into it.
    const std::string uid = name.substr(0, name.size() - 4);
    // The new line goes before END and ends in a bare CR like the rest. The temporary behind
    // c_str() lives until the whole expression ends, so lines can still read it.
    EXPECT_EQ(folder.read(name),
              lines({"BEGIN:VCARD", "VERSION:2.1", ("UID:" + uid).c_str(), "END:VCARD"}, "\r"));
}

} // namespace
