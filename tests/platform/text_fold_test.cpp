// The search form of texts: case and accents dropped through ICU, letters
// without a decomposition spelt plain, everything else one blank.

#include <gtest/gtest.h>

#include <string>

#include "platform/text_fold.h"

TEST(TextFold, FoldsCaseAndAccentsAndSplitsWords) {
    struct Case {
        const char* text;
        const char* folded;
    };
    const Case kCases[] = {
        {"", ""},
        {"Adams", "adams"},
        {"O'Brien-Smith", "o brien smith"},
        {"  two   blanks  ", " two blanks "},
        {"Jürgen Weiß", "jurgen weiss"},
        {"Łukasiewicz Zoë", "lukasiewicz zoe"},
        {"Søren Ærø", "soren aero"},
        {"Ёлкин Пётр", "елкин петр"},
        {"ЁЖИК", "ежик"},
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
    for (const Case& c : kCases) {
        std::string out = "=";
        fold_for_search(c.text, strlen(c.text), out);
        EXPECT_EQ(out, std::string("=") + c.folded) << c.text;
    }
}
