// The ICU services: name order by locale, letters, folding.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/collation.h"

#include <unicode/uchar.h>

namespace {

std::vector<std::string> sorted_by_keys(std::vector<std::string> names) {
    std::vector<std::pair<std::string, std::string>> keyed;
    for (const std::string& n : names) {
        std::string key;
        collation_sort_key(n.data(), int32_t(n.size()), key);
        keyed.push_back({key, n});
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    for (const auto& k : keyed) out.push_back(k.second);
    return out;
}

std::string letter(const char* text) {
    std::string label;
    index_letter(text, int32_t(std::strlen(text)), label);
    return label;
}

class Collation : public ::testing::Test {
  protected:
    void TearDown() override { collation_set_locale("en"); }
};

TEST_F(Collation, EnglishOrdersLatinThenGreekCyrillicCjkAndKeysAgreeWithCompare) {
    ASSERT_EQ(collation_set_locale("en_GB.UTF-8"), 0);
    EXPECT_STREQ(collation_locale(), "en_GB");
    const std::vector<std::string> expected = {"Adams",
                                               "\xC3\x89ric",
                                               "Lars",
                                               "\xC5\x81ukasz",
                                               "Mark",
                                               "Wei\xC3\x9F",
                                               "Zo\xC3\xAB",
                                               "\xCE\x91\xCE\xBB\xCE\xAD\xCE\xBE\xCE\xB7\xCF\x82",
                                               "\xD0\x96\xD0\xB0\xD0\xBD\xD0\xBD\xD0\xB0",
                                               "\xE6\x9D\x8E\xE5\xB0\x8F\xE9\xBE\x8D"};
    std::vector<std::string> shuffled(expected.rbegin(), expected.rend());
    std::rotate(shuffled.begin(), shuffled.begin() + 3, shuffled.end());
    EXPECT_EQ(sorted_by_keys(shuffled), expected);
    for (size_t i = 1; i < expected.size(); ++i)
        EXPECT_LT(collation_compare(expected[i - 1].data(), int32_t(expected[i - 1].size()),
                                    expected[i].data(), int32_t(expected[i].size())),
                  0)
            << expected[i];
}

TEST_F(Collation, PrimaryStrengthTiesCaseAccentsAndCyrillicIo) {
    collation_set_locale("en");
    const struct {
        const char* a;
        const char* b;
    } ties[] = {
        {"eric", "\xC3\x89RIC"},
        {"\xD0\x81\xD0\xBB\xD0\xBA\xD0\xB0", "\xD0\xB5\xD0\xBB\xD0\xBA\xD0\xB0"}, // Ёлка / елка
        {"anna", "ANNA"}};
    for (const auto& t : ties) {
        std::string ka, kb;
        collation_sort_key(t.a, int32_t(std::strlen(t.a)), ka);
        collation_sort_key(t.b, int32_t(std::strlen(t.b)), kb);
        EXPECT_EQ(ka, kb) << t.a;
        EXPECT_EQ(ka.back(), '\0');
        EXPECT_EQ(ka.find('\0'), ka.size() - 1) << "one zero byte, at the end";
    }
}

TEST_F(Collation, LettersFollowTheLocalesIndex) {
    const struct {
        const char* locale;
        const char* name;
        const char* letter;
    } cases[] = {
        {"en", "\xC3\x89ric", "E"},
        {"en", "\xC5\x81ukasz", "L"},
        {"en", "\xD0\x96\xD0\xB0\xD0\xBD\xD0\xBD\xD0\xB0", "\xD0\x96"},         // Жанна: Ж
        {"en", "\xD1\x91\xD0\xB6", "\xD0\x95"},                                 // ёж: Е
        {"en", "\xCE\xB1\xCE\xBB\xCE\xAD\xCE\xBE\xCE\xB7\xCF\x82", "\xCE\x91"}, // αλέξης: Α
        {"en", "7 Dwarfs", "7"},
        {"en", "", ""},
        {"pl", "\xC5\x81ukasz", "\xC5\x81"},
        {"pl", "Lars", "L"},
        {"sv", "\xC3\x85sa", "\xC3\x85"},
        {"sv", "\xC3\x96rjan", "\xC3\x96"},
    };
    for (const auto& c : cases) {
        collation_set_locale(c.locale);
        EXPECT_EQ(letter(c.name), c.letter) << c.locale << " " << c.name;
    }
}

// Letters found through a text's sort key, and kept per key start, are the
// letters the index gives the text itself, in locales with letters of two
// characters (Czech "Ch") and letters after Z (Swedish).
TEST_F(Collation, LettersThroughTheKeyAreTheIndexsOwn) {
    const char* starts[] = {"A",
                            "a",
                            "\xC3\x81",
                            "C",
                            "Ch",
                            "CH",
                            "ch",
                            "Cz",
                            "H",
                            "I",
                            "V",
                            "W",
                            "Z",
                            "\xC3\x85",
                            "\xC3\x84",
                            "\xC3\x96",
                            "\xC3\x98",
                            "\xC3\x9E",
                            "\xC5\x81",
                            "\xD0\x81",
                            "\xD0\x95",
                            "\xD0\x96",
                            "\xD0\xAF",
                            "\xCE\xA9",
                            "\xD7\x90",
                            "\xE6\x9D\x8E",
                            "\xE3\x81\x82",
                            "1",
                            "'",
                            "\xC3\x9F",
                            "Ij",
                            "IJ",
                            "Ll",
                            "\xC3\x91"};
    const char* rests[] = {"",   "a",      "hmel",       "yril",
                           "zz", " Smith", "\xC3\xB6rn", "\xD0\xBB\xD0\xBA\xD0\xB0"};
    for (const char* locale : {"en", "cs", "sv", "ru", "de", "es", "ja"}) {
        ASSERT_GE(collation_set_locale(locale), -1);
        for (int pass = 0; pass < 2; ++pass) // the second pass takes what the first kept
            for (const char* s : starts)
                for (const char* r : rests) {
                    const std::string name = std::string(s) + r;
                    std::string key, direct, keyed;
                    collation_sort_key(name.data(), int32_t(name.size()), key);
                    const int32_t key_length = int32_t(strnlen(key.data(), key.size()));
                    const int32_t a = index_letter(name.data(), int32_t(name.size()), direct);
                    const int32_t b = index_letter_keyed(name.data(), int32_t(name.size()),
                                                         key.data(), key_length, keyed);
                    EXPECT_EQ(a, b) << locale << ": " << name;
                    EXPECT_EQ(direct, keyed) << locale << ": " << name;
                }
    }
}

TEST_F(Collation, SwedishPutsRingAndUmlautsAfterZ) {
    collation_set_locale("sv");
    const std::vector<std::string> expected = {"Zo\xC3\xAB", "\xC3\x85sa", "\xC3\x84rla",
                                               "\xC3\x96rjan"};
    EXPECT_EQ(sorted_by_keys({expected[3], expected[1], expected[0], expected[2]}), expected);
    std::string z, a_ring;
    const int32_t zc = index_letter("Zoe", 3, z);
    const int32_t ac = index_letter("\xC3\x85sa", 4, a_ring);
    EXPECT_LT(zc, ac);
    collation_set_locale("pl");
    std::string l, l_stroke;
    EXPECT_LT(index_letter("Lars", 4, l), index_letter("\xC5\x81ukasz", 7, l_stroke));
    EXPECT_EQ(sorted_by_keys({"\xC5\x81ukasz", "Lzy", "Mark", "Lars"}),
              (std::vector<std::string>{"Lars", "Lzy", "\xC5\x81ukasz", "Mark"}));
}

// Case and accents dropped, letters without a decomposition spelt plain,
// every run of other characters one blank; the fold is appended to `out`.
TEST_F(Collation, FoldingForMatching) {
    const struct {
        const char* text;
        const char* folded;
    } cases[] = {
        {"", ""},
        {"Adams", "adams"},
        {"O'Brien-Smith", "o brien smith"},
        {"  two   blanks  ", " two blanks "},
        {"Wei\xC3\x9F J\xC3\xBCrgen", "weiss jurgen"},
        {"Jürgen Weiß", "jurgen weiss"},
        {"\xC3\x89RIC", "eric"},
        {"Łukasiewicz Zoë", "lukasiewicz zoe"},
        {"Søren Ærø", "soren aero"},
        {"\xD0\x81\xD0\xBB\xD0\xBA\xD0\xB0", "\xD0\xB5\xD0\xBB\xD0\xBA\xD0\xB0"}, // Ёлка: елка
        {"ЁЖИК", "ежик"},
        {"\xCE\xA3\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1",
         "\xCF\x83\xCE\xBF\xCF\x86\xCE\xB9\xCE\xB1"}, // Σοφία: σοφια
        {"Ёлкин Пётр", "елкин петр"},
        {"Παπαδόπουλος Νίκος", "παπαδοπουλοσ νικοσ"}, // final sigma folds to sigma
        {"李小龍", "李小龍"},
        {"Émilie «Ça va»", "emilie ca va "},
        {"+7 (916) 123-45-67", " 7 916 123 45 67"},
        {"e\xCC\x81t\xC3\xA9", "ete"}, // a combining accent and a composed one
        {"ab\xFF"
         "cd",
         "ab cd"}, // a malformed byte splits like punctuation
        {"user@example.org", "user example org"},
    };
    for (const auto& c : cases) {
        std::string out = "=";
        fold_for_matching(c.text, int32_t(std::strlen(c.text)), out);
        EXPECT_EQ(out, std::string("=") + c.folded) << c.text;
    }
    EXPECT_EQ(fold_code_point('a'), uint32_t('A'));
    EXPECT_EQ(fold_code_point(0x0451), 0x0415u); // ё as Е
    EXPECT_EQ(fold_code_point(0x03C2), 0x03A3u); // final sigma as Σ
}

// Texts of one- and two-byte characters fold one character at a time; the
// same text with a three-byte symbol after it (a blank at the end) goes
// through ICU whole. Both must agree for every such character, alone and
// between letters, blanks and combining marks.
TEST_F(Collation, FoldingOneCharacterAtATimeMatchesTheWholeText) {
    auto fold = [](const std::string& text) {
        std::string out;
        fold_for_matching(text.data(), int32_t(text.size()), out);
        return out;
    };
    const char* euro = "\xE2\x82\xAC"; // a symbol: a blank, and ICU for the whole text
    for (uint32_t cp = 0x80; cp < 0x800; ++cp) {
        const std::string ch{char(0xC0 | (cp >> 6)), char(0x80 | (cp & 0x3F))};
        for (const std::string& text :
             {ch, "A" + ch + "b", ch + ch, "x " + ch + ".", "e" + ch + "\xCC\x81" + ch}) {
            std::string alone = fold(text);
            if (alone.empty() || alone.back() != ' ') alone += ' ';
            EXPECT_EQ(alone, fold(text + euro)) << "U+" << std::hex << cp;
        }
    }
}

// Two-byte characters fold through a table each thread fills from ICU; asked
// again, each still gives ICU's own fold.
TEST_F(Collation, TwoByteFoldsAreIcusOwn) {
    for (int32_t round = 0; round < 2; ++round)
        for (uint32_t cp = 0x80; cp < 0x800; ++cp) {
            uint32_t icu = uint32_t(u_toupper(u_foldCase(UChar32(cp), U_FOLD_CASE_DEFAULT)));
            if (icu == 0x0401) icu = 0x0415; // Ё as Е
            EXPECT_EQ(fold_code_point(cp), icu) << "U+" << std::hex << cp;
        }
}

// Texts of ASCII and two-byte characters reach the collator without ICU's
// converter; one that turns out otherwise part-way goes through it from its
// start, so that what follows still counts.
TEST_F(Collation, TextsLeftPartWayKeyEveryCharacter) {
    const struct {
        const char* text;
        const char* start; // the part before the quick conversion stops
    } cases[] = {
        {"\xD0\x98\xD0\xB2\xE6\x9D\x8E", "\xD0\x98\xD0\xB2"},
        {"\xD0\x98\xD0\xB2\xFF\xD0\xB0\xD0\xBD", "\xD0\x98\xD0\xB2"},
        {"Adams\x80x", "Adams"},
        {"Zo\xC3\xAB\xE6\x9D\x8E", "Zo\xC3\xAB"},
    };
    for (const auto& c : cases) {
        std::string key, start;
        collation_sort_key(c.text, int32_t(std::strlen(c.text)), key);
        collation_sort_key(c.start, int32_t(std::strlen(c.start)), start);
        EXPECT_GT(key, start) << c.text;
        EXPECT_GT(collation_compare(c.text, int32_t(std::strlen(c.text)), c.start,
                                    int32_t(std::strlen(c.start))),
                  0)
            << c.text;
    }
}

std::string utf8_of(uint32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | cp >> 6);
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | cp >> 12);
        out += char(0x80 | (cp >> 6 & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | cp >> 18);
        out += char(0x80 | (cp >> 12 & 0x3F));
        out += char(0x80 | (cp >> 6 & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
    return out;
}

// A text folded whole is its characters folded one by one, in one and two
// bytes (through the thread's table), three and four (through ICU), alone and
// between others; what was there before stays.
TEST_F(Collation, TextsFoldAsTheirCodePoints) {
    std::vector<uint32_t> points;
    for (uint32_t cp = 1; cp < 0x800; ++cp) points.push_back(cp);
    for (uint32_t cp :
         {0x0800u, 0x1E9Eu, 0x2C6Fu, 0x5C0Fu, 0xFB00u, 0xFFFDu, 0x10400u, 0x1F600u, 0x10FFFFu})
        points.push_back(cp);
    std::string text, want;
    for (uint32_t cp : points) {
        std::string out = "k";
        const std::string ch = utf8_of(cp);
        append_folded_utf8(ch.data(), int32_t(ch.size()), out);
        EXPECT_EQ(out, "k" + utf8_of(fold_code_point(cp))) << "U+" << std::hex << cp;
        text += ch + "a";
        want += utf8_of(fold_code_point(cp)) + "A";
    }
    std::string out;
    append_folded_utf8(text.data(), int32_t(text.size()), out);
    EXPECT_EQ(out, want);
}

} // namespace
