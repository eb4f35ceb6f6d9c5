#include "contacts/template.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/settings.h"
#include "contacts/contact.h"

namespace {

std::string str(const TextString& t) {
    return t.c_str() ? std::string(t.c_str(), t.length()) : "";
}

class TemplateTest : public ::testing::Test {
  protected:
    Contact petrov;
    Settings saved_settings = g_settings;
    Language saved_language = g_language;

    void SetUp() override {
        assign(petrov.last_name, "Petrov");
        assign(petrov.first_name, "Ivan");
        assign(petrov.job_title, "Engineer");
        TextString* emails = allocate_emails(petrov, 2);
        assign(emails[0], "a@x");
        assign(emails[1], "b@y");
        TextString* categories = allocate_categories(petrov, 2);
        assign(categories[0], "Work");
        assign(categories[1], "Family");
        PhoneEntry* phones = allocate_phones(petrov, 3);
        const char* numbers[] = {"111", "222", "333"};
        const PhoneKind kinds[] = {PhoneKind::Mobile, PhoneKind::Home, PhoneKind::Car};
        for (int32_t i = 0; i < 3; ++i) {
            phones[i].kind = static_cast<uint8_t>(kinds[i]);
            assign(phones[i].number, numbers[i]);
        }
        petrov.current_phone = 1;
        assign(g_language.phone_kind[0], "Mobile");
        assign(g_language.phone_kind[2], "Home");
        clear(g_language.phone_kind[3]);
        clear(g_settings.contact_phone_mask);
    }
    void TearDown() override {
        g_settings = saved_settings;
        g_language = saved_language;
    }
    TemplateTexts texts() const { return template_texts(g_settings, g_language); }
    std::string expand(const char* format) { return str(expand_template(format, petrov, texts())); }
};

TEST_F(TemplateTest, PlaceholdersAndOptionalGroups) {
    const struct {
        const char* format;
        const char* expected;
    } cases[] = {
        {"%l %f", "Petrov Ivan"},
        {"%l[, %c]", "Petrov"},
        {"[%c, ]%l", "Petrov"},
        {"[(%j %d)]", ""},
        {"[(%j)]", "(Engineer)"},
        {"[a[b%c]c", "ac"}, // a second "[" moves the group start
        {"[%c%l]x", "x"},   // everything up to "]" is skipped once cut
        {"%e[; %e][; %e]", "a@x; b@y"},
        {"%g, %g[, %g]", "Work, Family"},
        {"%e %g %e %g", "a@x Work b@y Family"},
        {"%q", ""},
        {"abc%", "abc"},
        {"%%x", "x"},
        {"100%]", "100"},
        {"", ""},
    };
    for (const auto& tc : cases) EXPECT_EQ(expand(tc.format), tc.expected) << tc.format;
}

TEST_F(TemplateTest, EveryFieldLetterReadsItsOwnField) {
    Contact c;
    TextString Contact::*fields[] = {
        &Contact::first_name, &Contact::middle_name, &Contact::last_name,   &Contact::file_as,
        &Contact::web_page,   &Contact::company,     &Contact::department,  &Contact::job_title,
        &Contact::children,   &Contact::spouse,      &Contact::anniversary, &Contact::birthday,
        &Contact::suffix,
    };
    for (int32_t i = 0; i < 13; ++i) assign(c.*fields[i], std::to_string(i).c_str());
    EXPECT_EQ(str(expand_template("%f|%m|%l|%F|%w|%c|%d|%j|%k|%s|%a|%b|%x", c, texts())),
              "0|1|2|3|4|5|6|7|8|9|10|11|12");
    Contact empty;
    EXPECT_EQ(str(expand_template("%l %f", empty, texts())), " ");
    EXPECT_TRUE(expand_template(static_cast<const char*>(nullptr), c, texts()).empty());
}

TEST_F(TemplateTest, PhonesAreVisitedCurrentFirst) {
    assign(g_settings.contact_phone_mask, R"((??)?)");
    const struct {
        int32_t current;
        const char* format;
        const char* expected;
    } cases[] = {
        {1, "%p[ %p][ %p]", "222 111 333"},
        {0, "%p[ %p][ %p]", "111 222 333"},
        {2, "%p[ %p][ %p]", "333 111 222"},
        {1, "%p[ %p][ %p][ %p]", "222 111 333"},
        {1, "%t %p", "Home 222"},
        {1, "%p %t", "222 Home"},
        {1, "%t: %p[, %t: %p]", "Home: 222, Mobile: 111"},
        {1, "%p %P", "222 (11)1"}, // a second number moves on to the next entry
        {1, "%t %t", "Home Home"}, // a kind alone does not move on
        {1, "%t %p %t", "Home 222 Mobile"},
        {2, "[%t]%p", "333"}, // an empty kind text is not a missing value
        {1, "%P", "(22)2"},
        {7, "[%p]-", "-"}, // a current phone beyond the entries gives no number
        {-1, "[%p]-[%t]", "-"},
    };
    for (const auto& tc : cases) {
        petrov.current_phone = tc.current;
        EXPECT_EQ(expand(tc.format), tc.expected) << tc.format << " current " << tc.current;
    }
}

TEST_F(TemplateTest, AnEmptyMaskMakesMaskedNumbersEmpty) {
    EXPECT_EQ(expand("%P"), "");
    EXPECT_EQ(expand("[%P ]%l"), "Petrov");
}

TEST_F(TemplateTest, OutputStopsAt2048Bytes) {
    std::string long_text(3000, 'x');
    EXPECT_EQ(expand(long_text.c_str()), std::string(2048, 'x'));
    char buffer[k_template_capacity + 1];
    EXPECT_EQ(expand_template(long_text.c_str(), petrov, texts(), buffer), 2048);
    EXPECT_EQ(buffer[2048], 0);

    assign(petrov.company, long_text.c_str());
    EXPECT_EQ(expand("ab%c"), "ab" + std::string(2046, 'x'));

    // A group that is cut back gives its room back.
    std::string format = "[" + std::string(2000, 'a') + "%d]" + std::string(3000, 'b');
    EXPECT_EQ(expand(format.c_str()), std::string(2048, 'b'));
}

TEST(PhoneMask, DigitsFillTheMaskFromTheRight) {
    const std::string k255(255, 'x');
    const std::string long_placeholders(300, '?');
    const std::string long_text(300, 'x');
    const struct {
        const char* number;
        const char* mask;
        std::string expected;
    } cases[] = {
        {"8 916 123-45-67", R"(+? (???) ???-??-??)", "+8 (916) 123-45-67"},
        {"123-45-67", R"(+? (???) ???-??-??)", "123-45-67"},
        {"1234567890123", R"(+? (???) ???-??-??)", "+3 (456) 789-01-23"},
        {"12", R"(??-??)", "12"},
        {"123", R"(??-??)", "1-23"},
        {"5551234", "N/A", "N/A"},
        {"5551234", "", ""},
        {"5551234", nullptr, ""},
        {"no digits", R"(??-??)", ""},
        {"", R"(??-??)", ""},
        {nullptr, R"(??)", ""},
        {nullptr, "mask", "mask"},
        {"12", long_placeholders.c_str(), "12"},
        {"1", long_text.c_str(), k255},
    };
    for (const auto& tc : cases) {
        char out[k_phone_mask_size];
        std::memset(out, '#', sizeof(out));
        EXPECT_EQ(std::string(apply_phone_mask(tc.number, tc.mask, out)), tc.expected)
            << (tc.number ? tc.number : "(none)") << " / " << (tc.mask ? tc.mask : "(none)");
    }
}

// Texts are UTF-8: a cut at the 2048-byte capacity or the mask size never
// leaves half a character, whether the character comes from a field or from
// the format itself.
TEST_F(TemplateTest, CutsAtTheCapacityKeepWholeCharacters) {
    const std::string two = "\xC5\x81"; // Ł
    std::string name;
    while (name.size() < 3000) name += two;
    for (int32_t shift = 0; shift < 2; ++shift) {
        const std::string format = std::string(size_t(shift), 'x') + "%l";
        assign(petrov.last_name, name.c_str());
        const std::string from_field = expand(format.c_str());
        EXPECT_EQ(from_field.size(), size_t(k_template_capacity - shift % 2)) << shift;
        EXPECT_EQ(from_field.substr(from_field.size() - 2), two) << shift;
        const std::string literal = std::string(size_t(shift), 'x') + name;
        const std::string from_format = expand(literal.c_str());
        EXPECT_EQ(from_format.size(), size_t(k_template_capacity - shift % 2)) << shift;
        EXPECT_EQ(from_format.substr(from_format.size() - 2), two) << shift;
    }
    std::string mask;
    while (mask.size() < size_t(k_phone_mask_size) + 10) mask += two;
    char out[k_phone_mask_size];
    const std::string masked = apply_phone_mask("1", mask.c_str(), out);
    EXPECT_EQ(masked.size(), size_t(k_phone_mask_size - 2)); // 255 bytes hold 127 Ł and a half
    EXPECT_EQ(masked.substr(masked.size() - 2), two);
}

} // namespace
