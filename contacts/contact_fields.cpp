/*
 * Maps contact texts and lists to vCard properties through one constant table, so that a field's
 * letter, property, component, length limit, way of reading and line heads for 2.1, 3.0 and 4.0
 * stand in a single row. Rows that share a property are told apart by a component index counted
 * from 0: company is ORG 0 and department ORG 1, while the N rows use 0, 1, 2 and 4. Two lookups
 * serve the table, one from a letter to its row and one from a row and a version to its line head.
 */
#include "contacts/contact_fields.h"

#include "contacts/contact_store.h"

namespace {
constexpr int32_t kText = kStoreTextLimit;
// Only the TEL and EMAIL rows take this limit; every other row takes kText.
constexpr int32_t kNumber = kStoreNumberLimit;
} // namespace

// Rows in the order a new card writes them. Fields with no line are read only.
// clang-format off
const ContactField kContactFields[kContactFieldCount] = {
    // member                letter property       comp limit    read                     2.1 line               3.0 line               4.0 line
    {&Contact::last_name,    'l',  "N",            0,   kText,   FieldRead::Component,   "N",                   "N",                   "N"},
    {&Contact::first_name,   'f',  "N",            1,   kText,   FieldRead::Component,   "N",                   "N",                   "N"},
    {&Contact::middle_name,  'm',  "N",            2,   kText,   FieldRead::Component,   "N",                   "N",                   "N"},
    {&Contact::suffix,       'x',  "N",            4,   kText,   FieldRead::Component,   "N",                   "N",                   "N"},
    {&Contact::file_as,      'F',  "FN",           -1,  kText,   FieldRead::FileAs,      "FN",                  "FN",                  "FN"},
    {&Contact::company,      'c',  "ORG",          0,   kText,   FieldRead::Component,   "ORG",                 "ORG",                 "ORG"},
    {&Contact::department,   'd',  "ORG",          1,   kText,   FieldRead::Component,   "ORG",                 "ORG",                 "ORG"},
    {&Contact::job_title,    'j',  "TITLE",        -1,  kText,   FieldRead::First,       "TITLE",               "TITLE",               "TITLE"},
    {&Contact::web_page,     'w',  "URL",          -1,  kText,   FieldRead::First,       "URL",                 "URL",                 "URL"},
    {nullptr,                'g',  "CATEGORIES",   -1,  kText,   FieldRead::Categories,  "CATEGORIES",          "CATEGORIES",          "CATEGORIES"},
    {nullptr,                'p',  "TEL",          -1,  kNumber, FieldRead::Phones,      "TEL",                 "TEL",                 "TEL"},
    {nullptr,                'e',  "EMAIL",        -1,  kNumber, FieldRead::Emails,      "EMAIL;TYPE=INTERNET", "EMAIL;TYPE=INTERNET", "EMAIL"},
    {&Contact::spouse,       's',  "X-SPOUSE",     -1,  kText,   FieldRead::Spouse,      "X-SPOUSE",            "X-SPOUSE",            "X-SPOUSE"},
    {&Contact::birthday,     'b',  "BDAY",         -1,  kText,   FieldRead::Date,        nullptr,               nullptr,               nullptr},
    {&Contact::anniversary,  'a',  "ANNIVERSARY",  -1,  kText,   FieldRead::Anniversary, nullptr,               nullptr,               nullptr},
    {&Contact::children,     'k',  "RELATED",      -1,  kText,   FieldRead::Children,    nullptr,               nullptr,               nullptr},
};
// clang-format on

const ContactField* text_field_of_letter(char letter) {
    // Case matters: 'f' finds first_name and 'F' file_as. The member test passes over 'g', 'p' and
    // 'e', whose rows have no single text to point at.
    for (const ContactField& field : kContactFields)
        if (field.letter == letter && field.member) return &field;
    // Reached for unknown letters and for the three list rows alike, so callers must test for
    // null.
    return nullptr;
}

// The result may be null, as for BDAY in every version.
const char* field_line_head(const ContactField& field, uint8_t version) {
    // Any version other than 21 or 40 gets the 3.0 head: for EMAIL, 40 gives the bare name, while
    // 30 gives EMAIL;TYPE=INTERNET.
    return version == 21 ? field.line_21 : version == 40 ? field.line_40 : field.line_30;
}
