// Reading cards: the parser, the mapping onto contact records, the limits and
// bad input, all through real files in a temporary folder.

#include <set>
#include <sys/stat.h>

#include "config/code_point.h"
#include "contacts/store_internal.h"
#include "contacts/vcard.h"
#include "platform/image.h"
#include "store_test_folder.h"

namespace {

// Joins lines with CRLF.
std::string crlf(std::initializer_list<const char*> lines) {
    // The last line gets its CRLF too, so the result can go straight into card() or be followed by
    // more lines without gluing two properties together.
    std::string out;
    for (const char* line : lines) out += std::string(line) + "\r\n";
    return out;
}

// The body must end with a line break of its own, because END:VCARD is appended directly to it.
// Without the break, END would become part of the last property's value and the card would never
// close.
std::string card(const std::string& body, const char* version = "3.0") {
    return "BEGIN:VCARD\r\nVERSION:" + std::string(version) + "\r\n" + body + "END:VCARD\r\n";
}

// A UTF-8 literal as a record holds it (the same bytes), for expectations.
std::string cp1251(const std::string& utf8) {
    std::string out;
    // The limit of 1 << 30 bytes is far above any literal here, so an expectation is never
    // shortened; tests of cutting pass their own limits.
    utf8_to_store_text(utf8, 1 << 30, out);
    return out;
}

// Each test writes files into the fixture's folder, or into a TempFolder of its own, loads them
// with load_folder and compares the resulting records. Tests that load several folders in turn
// call close_store between them.
class VcardRead : public StoreTest {};

TEST_F(VcardRead, Version30CardMapsEveryField) {
    folder.write("a.vcf", card(crlf({
                              "UID:abc-1",
                              "N:Smith;John;Quincy;Dr.;Jr.",
                              "FN:John Smith",
                              "ORG:Acme\\, Inc.;Research",
                              "TITLE:Chief\\nEngineer",
                              "URL:http://example.com/~js",
                              "CATEGORIES:Work,VIP",
                              "CATEGORIES:Golf",
                              "BDAY:1996-04-15",
                              "X-ANNIVERSARY:20010203",
                              "X-SPOUSE:Jane",
                              "RELATED;TYPE=child:Tom",
                              "RELATED;TYPE=child:Ann",
                              "EMAIL;TYPE=INTERNET:js@example.com",
                              "EMAIL:second@example.com",
                              "EMAIL:third@example.com",
                              "EMAIL:fourth@example.com",
                              "TEL;TYPE=CELL:+1 555 0100",
                          })));
    LoadedCards cards = load_folder(folder);
    // An ASSERT rather than an EXPECT, since the lines below index the first card and must not run
    // when none was loaded.
    ASSERT_EQ(cards.size(), 1u);
    Contact& c = cards[0];
    EXPECT_EQ(c.oid, 1u);
    EXPECT_EQ(text(c.last_name), "Smith");
    EXPECT_EQ(text(c.first_name), "John");
    EXPECT_EQ(text(c.middle_name), "Quincy");
    EXPECT_EQ(text(c.suffix), "Jr.");
    EXPECT_EQ(text(c.file_as), "John Smith");
    // The escaped comma stays in the text, while the bare semicolon of ORG separates company from
    // department.
    EXPECT_EQ(text(c.company), "Acme, Inc.");
    EXPECT_EQ(text(c.department), "Research");
    EXPECT_EQ(text(c.job_title), "Chief\nEngineer");
    EXPECT_EQ(text(c.web_page), "http://example.com/~js");
    // The categories of both lines are joined in card order: two from "Work,VIP" and one from
    // "Golf".
    ASSERT_EQ(c.category_count, 3);
    EXPECT_EQ(text(c.categories[0]), "Work");
    EXPECT_EQ(text(c.categories[1]), "VIP");
    EXPECT_EQ(text(c.categories[2]), "Golf");
    // Full dates are stored as month/day/two-digit year, so 1996-04-15 becomes 04/15/96, and the
    // compact form 20010203 becomes 02/03/01.
    EXPECT_EQ(text(c.birthday), "04/15/96");
    EXPECT_EQ(text(c.anniversary), "02/03/01");
    EXPECT_EQ(text(c.spouse), "Jane");
    // RELATED lines of type child are collected into one text, joined by a comma and a space in
    // card order.
    EXPECT_EQ(text(c.children), "Tom, Ann");
    // The card has four EMAIL lines but a record takes three; the fourth is dropped and the first
    // three keep their order.
    ASSERT_EQ(c.email_count, 3);
    EXPECT_EQ(text(c.emails[0]), "js@example.com");
    EXPECT_EQ(text(c.emails[2]), "third@example.com");
    ASSERT_EQ(c.phone_count, 1);
    EXPECT_EQ(text(c.phones[0].number), "+1 555 0100");
    EXPECT_EQ(text(c.list_text), "John Smith");
    // The letter follows the FN text "John Smith"; the last name would have given S.
    EXPECT_EQ(text(c.group_letter), "J");
}

TEST_F(VcardRead, Version21QuotedPrintableAndCharsets) {
    // "Иван" in UTF-8 quoted-printable, split by a soft line break; a Windows-1251
    // company; a Windows-1252 title without a charset in a file that is not UTF-8.
    folder.write("a.vcf", card(crlf({
                                   "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=D0=9F=D0=B5=D1=82="
                                   "D1=80=D0=BE=D0=B2;=D0=98=D0=B2=",
                                   "=D0=B0=D0=BD",
                                   "ORG;CHARSET=WINDOWS-1251:\xC0\xEB\xFC\xF4\xE0",
                                   "TITLE:Caf\xE9",
                                   "TEL;WORK;VOICE;PREF:555-1",
                                   "TEL;HOME:555-2",
                               }),
                               "2.1"));
    LoadedCards cards = load_folder(folder);
    ASSERT_EQ(cards.size(), 1u);
    Contact& c = cards[0];
    // The first two literals of the card have no comma between them, so they form a single line.
    // The soft break is the lone "=" after =D0=B2, and it has to vanish for "Иван" to come out
    // whole.
    EXPECT_EQ(text(c.last_name), cp1251("Петров"));
    EXPECT_EQ(text(c.first_name), cp1251("Иван"));
    // The CHARSET parameter applies to this property alone: five Windows-1251 bytes become ten
    // bytes of UTF-8, while the N line next to it is read as UTF-8.
    EXPECT_EQ(text(c.company), cp1251("Альфа"));
    EXPECT_EQ(text(c.job_title), "Caf\xC3\xA9"); // é, as the record holds any character
    ASSERT_EQ(c.phone_count, 2);
    // The sign of property_id carries the preference: the preferred number has its slot's
    // identifier negated. Code that compares identifiers has to allow for both signs.
    EXPECT_EQ(c.phones[0].property_id, -kPhoneBusiness); // bare PREF of 2.1
    EXPECT_EQ(c.current_phone, 0);
    EXPECT_EQ(c.phones[1].property_id, kPhoneHome);
}

TEST_F(VcardRead, Version40CardWithFoldingGroupsAndPref) {
    folder.write("a.vcf", "\xEF\xBB\xBF" + card(crlf({
                                                    "UID:urn:uuid:1",
                                                    "FN:Ольга Ковал",
                                                    " ёва",
                                                    "N:Ковалёва;Ольга;;;",
                                                    "item1.TEL;TYPE=\"work,voice\";PREF=2:tel:+7-1",
                                                    "item1.X-ABLabel:work",
                                                    "TEL;VALUE=uri;TYPE=cell;PREF=1:tel:+7-2",
                                                    "ANNIVERSARY:--0704",
                                                    "BDAY:--12-31",
                                                }),
                                                "4.0"));
    // The file starts with a UTF-8 byte order mark, which must be skipped or BEGIN:VCARD would not
    // be recognised and no card would load.
    LoadedCards cards = load_folder(folder);
    ASSERT_EQ(cards.size(), 1u);
    Contact& c = cards[0];
    // Unfolding removes the line break and the one space after it, so "Ковал" and "ёва" join into
    // one word.
    EXPECT_EQ(text(c.file_as), cp1251("Ольга Ковалёва"));
    ASSERT_EQ(c.phone_count, 2);
    // Mobile comes first in reading order; PREF=1 beats PREF=2.
    EXPECT_EQ(text(c.phones[0].number), "+7-2");
    EXPECT_EQ(c.phones[0].property_id, -kPhoneMobile);
    EXPECT_EQ(c.phones[1].property_id, kPhoneBusiness);
    EXPECT_EQ(c.current_phone, 0);
    // A date without a year is stored as month/day only, so --12-31 gives 12/31 with no year part.
    EXPECT_EQ(text(c.birthday), "12/31");
    EXPECT_EQ(text(c.anniversary), "07/04");
    EXPECT_EQ(text(c.group_letter), cp1251("О"));
}

// Numbers are not kept in card order. The first nine entries follow the slot order (mobile,
// business, home, second business, second home, car, radio, business fax, home fax), and numbers
// whose slot is already taken follow in card order. The second CELL number has no slot left and
// becomes the first extra. The untyped FAX number 11 holds the home fax slot, so 12 becomes an
// extra although it is typed HOME.
TEST_F(VcardRead, PhonesFillTheNineSlotsThenExtras) {
    folder.write("a.vcf", card(crlf({
                              "FN:X",
                              "TEL;TYPE=CELL:1",
                              "TEL;TYPE=CELL:2",
                              "TEL;TYPE=WORK:3",
                              "TEL;TYPE=WORK,VOICE:4",
                              "TEL;TYPE=WORK:5",
                              "TEL;TYPE=HOME:6",
                              "TEL;TYPE=HOME:7",
                              "TEL;TYPE=CAR:8",
                              "TEL;TYPE=PAGER:9",
                              "TEL;TYPE=WORK,FAX:10",
                              "TEL;TYPE=FAX:11",
                              "TEL;TYPE=HOME,FAX:12",
                              "TEL:",
                          })));
    LoadedCards cards = load_folder(folder);
    ASSERT_EQ(cards.size(), 1u);
    Contact& c = cards[0];
    struct Expected {
        const char* number;
        // Extras are told apart by steps of 0x10000 above kPhoneExtra: the second one is
        // kPhoneExtra + 0x10000, the third kPhoneExtra + 0x20000.
        int32_t id;
        // Several entries share a kind: both fax slots and the extra fax are 5. Only the
        // identifier tells which slot an entry fills.
        uint8_t kind;
    } expected[] = {
        {"1", kPhoneMobile, 0},
        {"3", kPhoneBusiness, 1},
        {"6", kPhoneHome, 2},
        {"4", kPhoneBusiness2, 1},
        {"7", kPhoneHome2, 2},
        {"8", kPhoneCar, 3},
        {"9", kPhoneRadio, 4},
        {"10", kPhoneBusinessFax, 5},
        {"11", kPhoneHomeFax, 5},
        {"2", kPhoneExtra, 0},
        {"5", kPhoneExtra + 0x10000, 1},
        {"12", kPhoneExtra + 0x20000, 5},
    };
    // The card has thirteen TEL lines and the table twelve rows, because the empty "TEL:" makes no
    // entry. The ASSERT also keeps the loop below inside the table.
    ASSERT_EQ(c.phone_count, int32_t(std::size(expected)));
    for (int32_t i = 0; i < c.phone_count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(text(c.phones[i].number), expected[i].number);
        EXPECT_EQ(c.phones[i].property_id, expected[i].id);
        EXPECT_EQ(c.phones[i].kind, expected[i].kind);
    }
    // No number is marked as preferred, so the current phone falls back to the first entry.
    EXPECT_EQ(c.current_phone, 0);
}

// Identifiers of extra numbers are positive and distinct however many a card
// holds; past the last identifier the numbers stay on the card only.
TEST_F(VcardRead, ExtraNumbersNeverRunOutOfIdentifiers) {
    std::string body = "FN:Many\r\n";
    // Untyped numbers take no slot: they all follow as extras.
    const int32_t tels = kPhoneExtraMax + 100;
    for (int32_t k = 0; k < tels; ++k) body += "TEL:" + std::to_string(k) + "\r\n";
    folder.write("a.vcf", card(body));
    LoadedCards cards = load_folder(folder);
    ASSERT_EQ(cards.size(), 1u);
    const Contact& c = cards[0];
    // The card has 100 numbers more than there are identifiers, and exactly those 100 are missing
    // from the record.
    ASSERT_EQ(c.phone_count, kPhoneExtraMax);
    std::set<int32_t> ids;
    for (int32_t i = 0; i < c.phone_count; ++i) {
        // Identifiers grow by 0x10000 each, so some 32767 steps use up an int32_t. One that
        // wrapped round would be negative and would read as a preferred number.
        ASSERT_GT(c.phones[i].property_id, 0) << i;
        // The set drops duplicates, so its size matches phone_count below only if every identifier
        // is distinct.
        ids.insert(c.phones[i].property_id);
    }
    EXPECT_EQ(ids.size(), size_t(c.phone_count));
}

// Versions 2.1, 3.0 and 4.0 mark preference with a bare PREF, a TYPE value and a ranked PREF=n,
// where the lowest n wins. The expected index counts entries after they are put in slot order, not
// lines of the card: in the first case the WORK number is written second but becomes entry 0.
TEST_F(VcardRead, PreferredNumberInEachVersionsForm) {
    struct Case {
        const char* version;
        const char* tels;
        int32_t preferred; // index into phones, -1 for none
    } cases[] = {
        {"3.0", "TEL;TYPE=HOME:1\r\nTEL;TYPE=WORK,pref:2\r\n", 0}, // work reads before home
        {"3.0", "TEL;TYPE=HOME:1\r\nTEL;TYPE=pref;TYPE=HOME:2\r\n", 1},
        {"4.0", "TEL;TYPE=home;PREF=3:1\r\nTEL;TYPE=home;PREF=2:2\r\n", 1},
        {"2.1", "TEL;HOME:1\r\nTEL;HOME;PREF:2\r\n", 1},
        {"3.0", "TEL;TYPE=HOME:1\r\nTEL;TYPE=HOME:2\r\n", -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.tels);
        TempFolder f;
        f.write("a.vcf", card(std::string("FN:X\r\n") + k.tels, k.version));
        LoadedCards cards = load_folder(f);
        ASSERT_EQ(cards.size(), 1u);
        Contact& c = cards[0];
        ASSERT_EQ(c.phone_count, 2);
        // Stays -1 when no entry is negated, which is what the last case expects.
        int32_t negative = -1;
        for (int32_t i = 0; i < 2; ++i)
            if (c.phones[i].property_id < 0) negative = i;
        EXPECT_EQ(negative, k.preferred);
        // With no preferred number the current phone is still 0, so only a negative property_id
        // distinguishes "first by choice" from "first by default".
        EXPECT_EQ(c.current_phone, k.preferred < 0 ? 0 : k.preferred);
        // Each case loads a folder of its own, so the store is closed before the next load and
        // before the TempFolder goes away.
        close_store();
    }
}

// The group prefix (item1, item2 and so on) ties a value to the X-ABLabel line that gives its
// meaning. The label comes after the value here, so the meaning of a line is not known until the
// rest of the card has been looked at.
TEST_F(VcardRead, AppleLabelsAndOmittedYear) {
    folder.write("a.vcf", card(crlf({
                              "N:A;B;;;",
                              "BDAY;X-APPLE-OMIT-YEAR=1604:1604-03-09",
                              "item1.X-ABDATE;type=pref:2005-06-07",
                              "item1.X-ABLabel:_$!<Anniversary>!$_",
                              "item2.X-ABRELATEDNAMES:Maria",
                              "item2.X-ABLabel:_$!<Spouse>!$_",
                              "item3.X-ABRELATEDNAMES:Kid",
                              "item3.X-ABLabel:_$!<Child>!$_",
                              "item4.X-ABRELATEDNAMES:Boss",
                              "item4.X-ABLabel:_$!<Manager>!$_",
                          })));
    LoadedCards cards = load_folder(folder);
    ASSERT_EQ(cards.size(), 1u);
    // X-APPLE-OMIT-YEAR names 1604 as the placeholder year; since the date uses that year, it is
    // stored without one.
    EXPECT_EQ(text(cards[0].birthday), "03/09");
    EXPECT_EQ(text(cards[0].anniversary), "06/07/05");
    EXPECT_EQ(text(cards[0].spouse), "Maria");
    // "Boss" is labelled Manager, which matches neither spouse nor child, so it must not show up
    // in either text.
    EXPECT_EQ(text(cards[0].children), "Kid");
}

TEST(VcardDate, ExportFormsParse) {
    struct Case {
        const char* text;
        // Year 0 stands for a date without a year, as in --0415. Month and day are compared only
        // when the text is readable.
        int32_t year, month, day; // -1: unreadable
    } cases[] = {
        {"1996-04-15", 1996, 4, 15},
        {"19960415", 1996, 4, 15},
        {"--0415", 0, 4, 15},
        {"--04-15", 0, 4, 15},
        {"1996-04-15T10:00:00Z", 1996, 4, 15},
        {"2000-02-29", 2000, 2, 29},
        {"1999-02-29", -1, 0, 0},
        {"1996-13-01", -1, 0, 0},
        {"circa 1800", -1, 0, 0},
        {"", -1, 0, 0},
        {"--0230", -1, 0, 0},
    };
    // The unreadable cases include days that the calendar lacks: 29 February of 1999, which is no
    // leap year, and 30 February even with no year given. A time after the date is ignored.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        VcardDate date;
        int32_t r = parse_vcard_date(k.text, int32_t(strlen(k.text)), date);
        if (k.year < 0) {
            EXPECT_LT(r, 0);
            continue;
        }
        EXPECT_EQ(r, 0);
        EXPECT_EQ(date.year, k.year);
        EXPECT_EQ(date.month, k.month);
        EXPECT_EQ(date.day, k.day);
    }
}

TEST_F(VcardRead, CategoriesSplitAtCommasSkippingFollowingSpaces) {
    folder.write("a.vcf", card(crlf({"FN:X", "CATEGORIES: One\\, Two,Three,,Four"})));
    LoadedCards cards = load_folder(folder);
    ASSERT_EQ(cards.size(), 1u);
    const char* expected[] = {" One", "Two", "Three", "", "Four"};
    // An escaped comma separates categories just like a bare one, so "One\, Two" gives two
    // entries. Spaces are skipped only after a comma, which leaves the one before "One" in place,
    // and the nothing between two commas counts as an empty category.
    ASSERT_EQ(cards[0].category_count, 5);
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(text(cards[0].categories[i]), expected[i]);
}

TEST_F(VcardRead, LimitsCutAtCharacterBoundaries) {
    std::string long_latin(300, 'a');
    std::string cyrillic = "a"; // then two bytes a character: 254 would split one
    // One byte plus two per letter puts every character end at an odd length. The 254th byte is
    // the first half of a letter, so the cut falls back to 1 + 126 * 2 = 253 bytes, the
    // kStoreTextLimit - 1 expected below.
    for (int32_t i = 0; i < 300; ++i) cyrillic += "Ж";
    std::string long_number(150, '7');
    folder.write("a.vcf",
                 card("N:" + long_latin + ";" + cyrillic + ";;;\r\nFN:\xF0\x9F\x98\x80 ok\r\n" +
                      "TEL:" + long_number + "\r\nEMAIL:" + std::string(120, 'e') + "\r\n"));
    LoadedCards cards = load_folder(folder);
    ASSERT_EQ(cards.size(), 1u);
    Contact& c = cards[0];
    EXPECT_EQ(c.last_name.length(), kStoreTextLimit);
    EXPECT_EQ(text(c.first_name), cyrillic.substr(0, size_t(kStoreTextLimit - 1)));
    EXPECT_EQ(text(c.file_as), "\xF0\x9F\x98\x80 ok");
    EXPECT_EQ(c.phones[0].number.length(), kStoreNumberLimit);
    // E-mail addresses are cut at the limit for numbers, not at the longer one for texts.
    EXPECT_EQ(c.emails[0].length(), kStoreNumberLimit);
}

// A record holds a card's UTF-8 as it is; bytes that are not UTF-8 become
// U+FFFD where they come in, one for each malformed piece, and a cut keeps
// whole characters.
TEST(VcardText, StoreTextIsRepairedUtf8) {
    const struct {
        const char* card;
        // Counts bytes of the repaired output: "ab" plus a three-byte character needs 5, so a
        // limit of 4 leaves only "ab".
        int32_t limit;
        const char* record;
    } cases[] = {
        {"Wei\xC3\x9F \xE6\x9D\x8E", 100, "Wei\xC3\x9F \xE6\x9D\x8E"},
        {"Caf\xE9!", 100, "Caf\xEF\xBF\xBD!"},
        {"\xE2\x82", 100, "\xEF\xBF\xBD"},             // cut short at the end
        {"\xC0\xAF", 100, "\xEF\xBF\xBD\xEF\xBF\xBD"}, // overlong
        {"ab\xE6\x9D\x8E", 4, "ab"},                   // the limit falls inside a character
        {"ab\xE6\x9D\x8E", 5, "ab\xE6\x9D\x8E"},
    };
    for (const auto& c : cases) {
        // The output starts out non-empty to show that the conversion replaces its contents
        // instead of appending.
        std::string out = "stale", back;
        utf8_to_store_text(c.card, c.limit, out);
        EXPECT_EQ(out, c.record) << c.card;
        store_text_to_utf8(out.data(), int32_t(out.size()), back);
        EXPECT_EQ(back, out);
    }
}

// Whether a text is well formed is told eight ASCII bytes and one two-byte
// character at a time; the full decoder of code_point.h is the reference,
// for a file (which decides how its unlabelled texts read) and for a text.
TEST(VcardText, WellFormedAsTheFullDecoderTellsIt) {
    const char* const texts[] = {
        "",
        "a",
        "abcdefg",
        "abcdefgh",
        "abcdefghi",
        "abcdefg\xD0\xAF",
        "abcdefgh\xD0\xAF",
        "abcdefghijklmno\xD0",
        "\xD0\xAF",
        "\xD0",
        "\xD0\x41", // a lead byte before ASCII
        "\xC1\xBF",
        "\xC2\x80",
        "\xDF\xBF",
        "\xE0\x9F\xBF",
        "\xE0\xA0\x80",
        "\xED\x9F\xBF",
        "\xED\xA0\x80",
        "\xEF\xBF\xBD",
        "\xF0\x8F\xBF\xBF",
        "\xF0\x90\x80\x80",
        "\xF4\x8F\xBF\xBF",
        "\xF4\x90\x80\x80",
        "\xF5\x80\x80\x80",
        "\x80",
        "\xBF\x80",
        "\xFF",
        "\xD0\xAF\xD0",
        "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2 \xD0\x9F\xD1\x91\xD1\x82\xD1\x80",
        "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2 \xD0\x9F\xD1\x91\xD1\x82\xD1",
        // Eight bytes of two-byte characters but for one byte of them.
        "\xD0\x98\xD0\xB2\xC1\xB0\xD0\xBD",
        "\xD0\x98\xD0\xB2\xD0\x30\xD0\xBD",
        "\xD0\x98\xD0\xB2\xE0\xB0\xD0\xBD",
        "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\xD0",
        "\xC2\x80\xDF\xBF\xD0\xB0\xD0\xBD\xD0\xAF",
        "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\xC0\x80",
    };
    for (const char* text : texts) {
        const std::string s = text;
        const uint8_t valid = is_valid_utf8(s.data(), int32_t(s.size()));
        // The limit of 1000 is above the length of every sample, so the answer depends on
        // well-formedness alone.
        EXPECT_EQ(utf8_is_store_text(s, 1000), valid) << s;
        VcardFile file;
        // Inside the file the sample starts at byte 15 and is followed by a line break, so the
        // file check meets it at another alignment, and a lead byte at its end is followed by
        // ASCII instead of the end of the data.
        const std::string card = "BEGIN:VCARD\nFN:" + s + "\nEND:VCARD\n";
        parse_vcard_bytes(card.data(), int64_t(card.size()), file);
        // A single malformed sequence switches the whole file to the Windows-1252 reading of texts
        // without a charset.
        EXPECT_EQ(file.cp1252, !valid) << s;
        // One byte short of the text forces a cut, the exact length must not cause one, and 254 is
        // the limit used for records. For the empty sample the first value is -1 and is skipped.
        for (int32_t limit : {int32_t(s.size()) - 1, int32_t(s.size()), 254}) {
            if (limit < 0) continue;
            std::string fast, full;
            utf8_to_store_text(s, limit, fast);
            repair_utf8(s.data(), int32_t(s.size()), limit, full);
            EXPECT_EQ(fast, full) << s << " " << limit;
        }
    }
}

TEST_F(VcardRead, SeveralCardsAFileInFileNameOrder) {
    // The files are written out of order, so the expected sequence can only come from their names.
    // The upper-case extension of a.VCF counts as well, and c.vcf has bare LF line ends.
    folder.write("b.vcf", card("FN:Second\r\nN:;Second;;;\r\n") + card("N:;Third;;;\r\n"));
    folder.write("a.VCF", card("N:;First;;;\r\n"));
    folder.write("c.vcf", "BEGIN:VCARD\nVERSION:3.0\nN:;Fourth;;;\nEND:VCARD\n");
    LoadedCards cards = load_folder(folder);
    ASSERT_EQ(cards.files, 3);
    ASSERT_EQ(cards.size(), 4u);
    const char* names[] = {"First", "Second", "Third", "Fourth"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(text(cards[i].first_name), names[i]);
        // Identifiers start at 1 and run on across files: the two cards of b.vcf get 2 and 3.
        EXPECT_EQ(cards[i].oid, uint32_t(i + 1));
    }
}

TEST_F(VcardRead, BadInputIsSkippedAndTheRestLoads) {
    folder.write("01-good.vcf", card("N:;Good;;;\r\n"));
    // Without END:VCARD the card is given up entirely, even though its name was complete.
    folder.write("02-unterminated.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;Lost;;;\r\n");
    // The length is passed explicitly because the data starts with a zero byte; taken as a C
    // string it would be empty.
    folder.write("03-binary.vcf", std::string("\0\xFF\xFE\x01garbage\n:\n;;;\n", 18));
    folder.write("04-empty.vcf", "");
    folder.write(".05-hidden.vcf", card("N:;Hidden;;;\r\n"));
    folder.write("06-other.txt", card("N:;Text;;;\r\n"));
    // A card with nothing to show is still a card: it loads as a record with empty fields, the ""
    // among the expected names.
    folder.write("07-no-text.vcf", card("NOTE:nothing to show\r\n"));
    folder.write("08-overlong.vcf",
                 card("N:;Long;;;\r\nX-JUNK:" + std::string(kVcardMaxLineBytes + 10, 'x') +
                      "\r\nTEL:1\r\n"));
    folder.write("09-colonless.vcf", card("this line has no colon\r\nN:;Colonless;;;\r\n"));
    mkdir(folder.at("10-folder.vcf").c_str(), 0755);
    // Opening a FIFO that has no writer for reading would normally block, so a loader that opened
    // every *.vcf entry the plain way could hang here.
    mkfifo(folder.at("11-fifo.vcf").c_str(), 0644);
    // The link points to a good card, so following it would make "Good" appear twice in the
    // result.
    symlink(folder.at("01-good.vcf").c_str(), folder.at("12-link.vcf").c_str());
    folder.write("13-end-only.vcf", "END:VCARD\r\n" + card("N:;After;;;\r\n"));
    LoadedCards cards = load_folder(folder);
    std::vector<std::string> firsts;
    for (size_t i = 0; i < cards.size(); ++i) firsts.push_back(text(cards[i].first_name));
    std::vector<std::string> expected = {"Good", "", "Long", "Colonless", "After"};
    // Compared before the size is asserted, so a failure shows which names are missing or extra.
    // The order is that of files 01, 07, 08, 09 and 13, which makes the cards checked below those
    // of 07 and 08.
    EXPECT_EQ(firsts, expected);
    ASSERT_EQ(cards.size(), 5u);
    EXPECT_EQ(text(cards[1].list_text), " "); // the template's own space, no field
    EXPECT_EQ(cards[2].phone_count, 1);       // the line after the overlong one still reads
}

TEST_F(VcardRead, PhotosInEachEncoding) {
    // Only the first bytes look like a JPEG. The store hands back photo bytes without decoding
    // them, so no real picture is needed.
    const std::string jpeg = "\xFF\xD8\xFF\xE0 fake jpeg bytes \x01\x02";
    std::string b64;
    base64_encode(jpeg.data(), int64_t(jpeg.size()), b64);
    folder.write("photo.jpg", jpeg);
    // The continuation starts with two spaces. Folding accounts for one of them, so the base64
    // decoder also has to cope with a space inside the data.
    std::string folded = b64.substr(0, 10) + "\r\n  " + b64.substr(10);
    struct Case {
        const char* version;
        std::string line;
        // Whether the bytes can be fetched. A web address, a file URI naming another host, a
        // device file and an empty value all count as no photo, yet the card itself must still
        // load.
        uint8_t present;
    } cases[] = {
        {"2.1", "PHOTO;ENCODING=BASE64;TYPE=JPEG:" + folded + "\r\n\r\n", 1},
        {"2.1", "PHOTO;JPEG;BASE64:" + b64 + "\r\n\r\n", 1},
        {"3.0", "PHOTO;ENCODING=b;TYPE=JPEG:" + folded + "\r\n", 1},
        {"4.0", "PHOTO:data:image/jpeg;base64," + b64 + "\r\n", 1},
        {"4.0", "PHOTO;MEDIATYPE=image/jpeg:file://" + folder.at("photo.jpg") + "\r\n", 1},
        {"3.0", "PHOTO;VALUE=uri:file:" + folder.at("photo.jpg") + "\r\n", 1},
        {"3.0", "PHOTO;VALUE=uri:http://example.com/p.jpg\r\n", 0},
        {"3.0", "PHOTO;VALUE=uri:file://example.com/p.jpg\r\n", 0},
        {"3.0", "PHOTO;VALUE=uri:file:///dev/zero\r\n", 0},
        {"3.0", "PHOTO;ENCODING=b;TYPE=JPEG:\r\n", 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.line.substr(0, 60));
        TempFolder f;
        f.write("a.vcf", card("N:;P;;;\r\n" + k.line, k.version));
        LoadedCards cards = load_folder(f);
        ASSERT_EQ(cards.size(), 1u);
        std::string bytes;
        int32_t r = store_photo_bytes(cards[0].oid, bytes);
        if (k.present) {
            EXPECT_EQ(r, kStoreOk);
            EXPECT_EQ(bytes, jpeg);
        } else {
            EXPECT_LT(r, 0);
            EXPECT_TRUE(bytes.empty());
        }
        close_store();
    }
}

TEST(VcardPhoto, PictureAboveSixteenMegabytesIsAbsent) {
    // Just small enough to be decoded, one byte too large once decoded.
    std::string big(size_t(kVcardMaxPhotoBytes) / 3 * 4 + 8, 'A');
    VcardFile file;
    std::string text = "BEGIN:VCARD\r\nVERSION:3.0\r\nPHOTO;ENCODING=b:";
    // The data is folded every 76 characters, as exporters do, and the last continuation line
    // holds nothing but its space. The whole property is far longer than an ordinary line may be,
    // which is allowed for PHOTO.
    for (size_t i = 0; i < big.size(); i += 76) text += big.substr(i, 76) + "\r\n ";
    text += "\r\nEND:VCARD\r\n";
    parse_vcard_bytes(text.data(), int64_t(text.size()), file);
    ASSERT_EQ(file.cards.size(), 1u);
    std::string bytes;
    // The picture is refused when its bytes are asked for; parsing keeps the card, as the ASSERT
    // above shows.
    EXPECT_LT(card_photo_bytes(file, file.cards[0], bytes), 0);
}

TEST(VcardParse, PropertiesKeepTheirLinesAndParameters) {
    std::string text = "BEGIN:VCARD\r\nVERSION:3.0\r\nitem1.TEL;TYPE=\"a:b;c\";X=1:12\r\n"
                       "NOTE:fold\r\n ed\r\n\tagain\r\nEND:VCARD\r\n";
    VcardFile file;
    parse_vcard_bytes(text.data(), int64_t(text.size()), file);
    ASSERT_EQ(file.cards.size(), 1u);
    // BEGIN, VERSION and END are not stored as properties; TEL and NOTE remain.
    ASSERT_EQ(file.cards[0].property_count, 2);
    const VcardProperty& tel = file.properties[0];
    EXPECT_EQ(std::string(span_text(file, tel.group), size_t(tel.group.length)), "item1");
    EXPECT_EQ(std::string(span_text(file, tel.value), size_t(tel.value.length)), "12");
    std::string x;
    // Parameter names match regardless of case: the card has X, the lookup asks for x.
    EXPECT_TRUE(property_param(file, tel, "x", x));
    EXPECT_EQ(x, "1");
    // Inside quotes a colon does not start the value and a semicolon does not start another
    // parameter.
    EXPECT_TRUE(property_has_type(file, tel, "a:b;c"));
    const VcardProperty& note = file.properties[1];
    // Each fold loses its line break and exactly one space or tab, so "fold", "ed" and "again"
    // join without gaps.
    EXPECT_EQ(std::string(span_text(file, note.value), size_t(note.value.length)), "foldedagain");
    // The value is unfolded, but line_begin and line_end still span the original bytes, folds and
    // final line break included, so a property can be copied out unchanged.
    EXPECT_EQ(text.substr(size_t(note.line_begin), size_t(note.line_end - note.line_begin)),
              "NOTE:fold\r\n ed\r\n\tagain\r\n");
}

} // namespace

namespace {

TEST_F(VcardRead, DemoFolderLoadsEveryCardAndItsPhotos) {
    LoadedCards cards = load_folder(TALV_SOURCE_DIR "/demo/contacts");
    // These totals, like the photo count at the end, describe the demo folder itself and have to
    // be updated whenever a card or photo is added or removed there.
    ASSERT_EQ(cards.files, 68);
    ASSERT_EQ(cards.size(), 68u);
    int32_t photos = 0, cyrillic = 0;
    for (size_t i = 0; i < cards.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(cards[i].phone_count, 0);
        EXPECT_FALSE(cards[i].file_as.empty());
        const uint8_t lead = uint8_t(cards[i].file_as.buffer[0]);
        if (lead == 0xD0 || lead == 0xD1) ++cyrillic; // UTF-8 of U+0400..U+047F
        std::string bytes;
        // A card without a photo is not a failure here; it is only left out of the count compared
        // with 23 below.
        if (store_photo_bytes(cards[i].oid, bytes) != kStoreOk) continue;
        ++photos;
        Image image;
        ASSERT_EQ(
            image_open_memory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &image),
            0);
        EXPECT_EQ(image.width, 96);
        image_close(&image);
    }
    EXPECT_EQ(photos, 23);
    EXPECT_GT(cyrillic, 20);
}

} // namespace
