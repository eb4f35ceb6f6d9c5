// Search matching: the folded texts of records in several scripts against a
// table of queries, numbers read as digits, and a real folder read through the
// store (Windows-1251 texts) found by Cyrillic and digit queries.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contacts/contact.h"
#include "contacts/search.h"
#include "store_test_folder.h"

namespace {

struct Person {
    const char* list_text;
    const char* file_as;
    const char* company;
    const char* email;
    const char* phone;
};

// UTF-8 records, as the store keeps them with keep_utf8.
const Person kPeople[] = {
    {"Weiß Jürgen", "", "Müller & Söhne", "jw@example.de", "+49 (30) 901820"},
    {"Łukasiewicz Zoë", "", "", "zoe.luk@example.pl", "+48 22 555-01-02"},
    {"Ёлкин Пётр", "", "ООО «Север»", "", "+7 (916) 123-45-67"},
    {"Παπαδόπουλος Νίκος", "", "", "", ""},
    {"李小龍", "", "", "bruce@example.com", "852-2345-6789"},
    {"O'Brien Siobhán", "Obrien", "Æther Ltd", "", "(01) 234 5678"},
    {"Adams Mark", "", "Acme", "mark@acme.example", ""},
};

std::vector<std::unique_ptr<Contact>> make_people() {
    std::vector<std::unique_ptr<Contact>> out;
    for (const Person& p : kPeople) {
        auto c = std::make_unique<Contact>();
        assign(c->list_text, p.list_text);
        assign(c->file_as, p.file_as);
        assign(c->company, p.company);
        if (*p.email) assign(allocate_emails(*c, 1)[0], p.email);
        if (*p.phone) assign(allocate_phones(*c, 1)[0].number, p.phone);
        prepare_search_text(*c);
        out.push_back(std::move(c));
    }
    return out;
}

// The indexes (into kPeople) of the records matching `typed`, as a string.
std::string matches(const std::vector<std::unique_ptr<Contact>>& people, const char* typed) {
    SearchQuery query;
    parse_search_query(typed, strlen(typed), query);
    std::string out;
    for (size_t i = 0; i < people.size(); ++i)
        if (search_matches(*people[i], query)) out += char('0' + i);
    return out;
}

// The file-as name is not folded when its blank-separated runs are all runs
// of the list text; a run that is only part of one, or differs in case or
// punctuation, is folded as any text.
TEST(Search, FileAsNamesOfTheListTextsRunsAddNothing) {
    const struct {
        const char* list;
        const char* file_as;
        const char* company;
        const char* prepared;
    } cases[] = {
        {"Annabel Lee", "Anna Lee", "", " annabel lee anna \n"},
        {"Lee Annabel", "Annabel  Lee", "Lee & Co", " lee annabel co \n"},
        {"O'Brien Pat", "Pat O'Brien", "", " o brien pat \n"},
        {"Ёлкин Пётр", "Пётр ЁЛКИН", "", " елкин петр \n"},
        {"Adams", "Adams Jr.", "", " adams jr \n"},
        {"", "Solo", "", " solo \n"},
        {"Doe\tJane", "Jane Doe", "", " doe jane \n"},
        {"Zoë Ng", "Ng Zoe\xCC\x88", "", " zoe ng \n"},
    };
    for (const auto& c : cases) {
        Contact contact;
        assign(contact.list_text, c.list);
        assign(contact.file_as, c.file_as);
        assign(contact.company, c.company);
        prepare_search_text(contact);
        EXPECT_STREQ(contact.search_text.c_str(), c.prepared) << c.list << " / " << c.file_as;
    }
}

} // namespace

TEST(Search, QueriesFindTheirContactsInEveryScript) {
    const auto people = make_people();
    struct Case {
        const char* typed;
        const char* rows;
    };
    const Case kCases[] = {
        {"", "0123456"},                     // nothing typed: everything
        {"   ", "0123456"},                  // blanks alone: everything
        {"jur", "0"},                        // accent dropped
        {"JÜR", "0"},                        // either case, either accent
        {"weiss", "0"},                      // ß folds to ss
        {"lukas", "1"},                      // Ł has no decomposition; still an L
        {"zoe", "1"},        {"елкин", "2"}, // ё and е alike
        {"ЁЛК пЁт", "2"},                    // every word, in any order of the text
        {"петр", "2"},       {"север", "2"}, // the company, inside quotation marks
        {"νικ", "3"},                        // Greek, accent dropped
        {"ΠΑΠΑ", "3"},       {"李", "4"},    // CJK: the word's first character
        {"小", ""},                          // not a word start
        {"brien", "5"},                      // an apostrophe splits words
        {"o'b", "5"},        {"obr", "5"},   // the file-as name
        {"aether", "5"},                     // æ spelt out
        {"example", "0146"},                 // e-mail addresses, split at dots
        {"acme mark", "6"},  {"mark acme", "6"}, {"mark zoe", ""}, // every word must match
        {"ark", ""},                                               // only word starts
        {"urgen", ""},       {"m", "06"},                          // Müller, Mark
    };
    for (const Case& c : kCases) EXPECT_EQ(matches(people, c.typed), c.rows) << c.typed;
}

TEST(Search, DigitsMatchNumbersWithoutTheirPunctuation) {
    const auto people = make_people();
    struct Case {
        const char* typed;
        const char* rows;
    };
    const Case kCases[] = {
        {"91612", "2"},                     // across blanks, brackets and a dash
        {"79161234567", "2"},               // the whole number without its "+"
        {"4567", "245"},                    // the end of one, inside others
        {"+7916", "2"},                     // a typed "+" is not part of the word
        {"916-123", "2"},                   // typed punctuation splits: both parts match
        {"2345", "245"},                    // across the groups of each
        {"55501", "1"},       {"0", "015"}, // a digit anywhere in a number
        {"9 елк", "2"},                     // digits and letters together
        {"9 mark", ""},       {"30901820", "0"},
    };
    for (const Case& c : kCases) EXPECT_EQ(matches(people, c.typed), c.rows) << c.typed;
}

TEST(Search, LongerQueriesNarrowShorterOnes) {
    struct Case {
        const char* wider;
        const char* narrower;
        uint8_t narrows;
    };
    const Case kCases[] = {
        {"", "a", 1},        {"j", "ju", 1},         {"ju", "j", 0},  {"jur", "jur p", 1},
        {"jur p", "jur", 0}, {"jur p", "jur pe", 1}, {"ab", "ac", 0}, {"9", "91", 1},
    };
    for (const Case& c : kCases) {
        SearchQuery wider, narrower;
        parse_search_query(c.wider, strlen(c.wider), wider);
        parse_search_query(c.narrower, strlen(c.narrower), narrower);
        EXPECT_EQ(search_narrows(wider, narrower), c.narrows) << c.wider << " -> " << c.narrower;
    }
}

TEST(Search, ARecordWithoutPreparedTextMatchesOnlyTheEmptyQuery) {
    Contact c;
    assign(c.list_text, "Adams");
    SearchQuery query;
    EXPECT_EQ(search_matches(c, query), 1);
    parse_search_query("ad", 2, query);
    EXPECT_EQ(search_matches(c, query), 0);
}

using SearchStore = StoreTest;

// Texts read through the store are Windows-1251 today; the prepared text is
// made while the folder is read.
TEST_F(SearchStore, ContactsReadFromAFolderAreFoundByNameAndNumber) {
    folder.write("a.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Ёлкин;Пётр;;;\r\nFN:Пётр Ёлкин\r\n"
                          "TEL;TYPE=CELL:+7 (916) 123-45-67\r\nEMAIL:petr@example.ru\r\n"
                          "ORG:Север\r\nEND:VCARD\r\n");
    folder.write("b.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Adams;Mark;;;\r\nFN:Mark Adams\r\n"
                          "TEL:555 0100\r\nEND:VCARD\r\n");
    LoadedCards cards = load_folder(folder);
    ASSERT_EQ(cards.size(), 2u);
    struct Case {
        const char* typed;
        uint8_t first, second;
    };
    const Case kCases[] = {
        {"петр", 1, 0},  {"ЕЛК", 1, 0},  {"север", 1, 0}, {"petr", 1, 0},
        {"91612", 1, 0}, {"mark", 0, 1}, {"5550", 0, 1},  {"ad ma", 0, 1},
    };
    for (const Case& c : kCases) {
        SearchQuery query;
        parse_search_query(c.typed, strlen(c.typed), query);
        EXPECT_EQ(search_matches(cards[0], query), c.first) << c.typed;
        EXPECT_EQ(search_matches(cards[1], query), c.second) << c.typed;
    }
}

// The fast finder against memmem: needles of one to five bytes at every place
// of texts shorter and longer than its sixteen-byte step, among places that
// start like them, and absent ones.
TEST(Search, FindAgreesWithMemmemEverywhere) {
    for (size_t total : {0u, 1u, 2u, 15u, 16u, 17u, 18u, 31u, 33u, 50u, 200u}) {
        for (size_t place = 0; place < total; ++place) {
            for (size_t length = 1; length <= 5 && place + length <= total; ++length) {
                std::string text(total, 'a');
                // Decoys: " x" every three bytes, so each block holds several
                // places that start like the needle and fail.
                for (size_t i = 0; i + 1 < total; i += 3) text[i] = ' ', text[i + 1] = 'x';
                const std::string needle = std::string(" xy\n9").substr(0, length);
                text.replace(place, length, needle);
                for (size_t from : {size_t(0), place, place + 1}) {
                    if (from > total) continue;
                    const void* want =
                        memmem(text.data() + from, total - from, needle.data(), length);
                    EXPECT_EQ(search_find(text.data(), from, total, needle.data(), length), want)
                        << total << " " << place << " " << length << " " << from;
                }
                const char* absent = " q";
                EXPECT_EQ(search_find(text.data(), 0, total, absent, 2),
                          memmem(text.data(), total, absent, 2));
            }
        }
    }
}

// A word the list text, the file-as name and the company share is kept once;
// every word and every start of one still matches, and only where it stands
// whole or at a word start.
TEST(Search, SharedWordsAreKeptOnce) {
    Contact c;
    assign(c.list_text, "Adams Anna");
    assign(c.file_as, "Anna Adams");
    assign(c.company, "Adams & Anna Annals");
    prepare_search_text(c);
    EXPECT_STREQ(c.search_text.c_str(), " adams anna annals \n");
    const struct {
        const char* typed;
        uint8_t found;
    } cases[] = {{"adams", 1}, {"ann", 1},   {"annals", 1}, {"anna adams", 1},
                 {"nna", 0},   {"annas", 0}, {"dams", 0}};
    for (const auto& q : cases) {
        SearchQuery query;
        parse_search_query(q.typed, strlen(q.typed), query);
        EXPECT_EQ(search_matches(c, query), q.found) << q.typed;
    }
}
