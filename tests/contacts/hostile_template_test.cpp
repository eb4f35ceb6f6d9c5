// Templates that expand past their cap: the text is cut at exactly the cap,
// in both forms, whatever straddles the cut.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/settings.h"
#include "contacts/contact.h"
#include "contacts/template.h"

// Each format is expanded through both overloads, one filling a caller's buffer and one returning
// a TextString, and the two texts must agree byte for byte. The contact and the phone mask hold
// long values, so short formats grow past the cap.
TEST(HostileTemplates, ExpansionsPastTheCapAreCutAtTheCap) {
    Contact contact;
    const std::string name(254, 'n');
    assign(contact.first_name, name.c_str());
    PhoneEntry* phones = allocate_phones(contact, 2);
    assign(phones[0].number, std::string(99, '5').c_str());
    assign(phones[1].number, std::string(99, '6').c_str());
    assign(g_settings.contact_phone_mask, std::string(255, '?').c_str());

    // Twenty names of 254 bytes make 5080 and the literal alone 5000, so the exact length check
    // below needs k_template_capacity to be no larger than 5000.
    std::string many_fields, literal(5000, 'x'), groups, phones_repeated;
    for (int32_t i = 0; i < 20; ++i) many_fields += "%f";
    for (int32_t i = 0; i < 40; ++i) groups += "[%f %m]"; // the groups vanish: %m is empty
    groups += "[" + literal + "]";
    for (int32_t i = 0; i < 40; ++i) phones_repeated += "[%P %p]";
    struct Case {
        const char* name;
        std::string format;
        char last; // the byte at the cut
    } cases[] = {{"fields", many_fields, 'n'},
                 {"literal", literal, 'x'},
                 {"groups", groups, 'x'},
                 {"phones", phones_repeated, 0}};
    for (const Case& c : cases) {
        char buffer[k_template_capacity + 1];
        // The fill is nonzero, so a zero found at buffer[length] must have been written by
        // expand_template.
        std::memset(buffer, 0x7f, sizeof buffer);
        const int32_t length = expand_template(c.format.c_str(), contact,
                                               template_texts(g_settings, g_language), buffer);
        TextString owned =
            expand_template(c.format.c_str(), contact, template_texts(g_settings, g_language));
        // The phones case has 0 here: its exact length stays open, and it is held to the upper
        // bound, the terminator and the match of both forms.
        if (c.last) {
            EXPECT_EQ(length, k_template_capacity) << c.name;
            EXPECT_EQ(buffer[length - 1], c.last) << c.name;
        }
        EXPECT_LE(length, k_template_capacity) << c.name;
        EXPECT_EQ(buffer[length], 0) << c.name;
        EXPECT_EQ(owned.length(), length) << c.name;
        EXPECT_EQ(std::string(owned.c_str() ? owned.c_str() : ""),
                  std::string(buffer, size_t(length)))
            << c.name;
    }
    // g_settings is global, so the mask would otherwise reach later tests.
    clear(g_settings.contact_phone_mask);
}
