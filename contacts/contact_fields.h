#pragma once
// What each field of a contact is on a card: the one table that the reader,
// the editor's save, new cards and the text templates all go by.

#include <cstdint>

#include "config/text_string.h"
#include "contacts/contact.h"

// How a field's value comes out of the card's lines.
enum class FieldRead : uint8_t {
    Component,   // one component of the first line of a structured property
    First,       // the first line with a value
    Date,        // the first readable date, as the short-date text
    FileAs,      // the first X-EVOLUTION-FILE-AS with a value, else the first FN
    Anniversary, // the first readable of the anniversary properties
    Spouse,      // the first of RELATED;TYPE=spouse, X-SPOUSE and labelled related names
    Children,    // every RELATED;TYPE=child and labelled child, joined with ", "
    Categories,  // every CATEGORIES line, split at commas
    Phones,      // every TEL, by the slot its types give
    Emails,      // every EMAIL with a value
};

struct ContactField {
    TextString Contact::*member; // null for the lists
    char letter;                 // template placeholder after '%'; 0 for none
    const char* property;        // the property it is read from and written to
    int8_t component;            // of a structured value, or -1 for the whole value
    int32_t limit;               // bytes the record keeps of each text (Windows-1251)
    FieldRead read;
    // Name and parameters of the line a card of version 2.1, 3.0 or 4.0 gets
    // when it has none; null where the field is never written.
    const char* line_21;
    const char* line_30;
    const char* line_40;
};

constexpr int32_t kContactFieldCount = 16;
extern const ContactField kContactFields[kContactFieldCount];

// The text field a template letter stands for; none for other letters and the lists.
const ContactField* text_field_of_letter(char letter);
// The name and parameters a new line of the field gets in a card of `version`.
const char* field_line_head(const ContactField& field, uint8_t version);
