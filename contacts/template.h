#pragma once
// Text templates: turn a template setting ("Contact.text.format" and the rest)
// into a contact's display or command-line text, the digit mask that reshapes
// phone numbers, and the conversion of a text for platform calls.
//
// Template syntax: "%" and a letter is a placeholder (f m l F w c d j k s a b x
// for the name and other fields, e and g for the next e-mail address and
// category, p and P for the visited phone number as stored and masked, t for
// its kind's language text); "[" ... "]" is an optional group that vanishes
// when a placeholder inside it has no value; every other byte is copied.

#include <cstdint>

#include "config/text_string.h"

struct Contact;
struct Language;
struct Settings;

// Most bytes an expansion holds; more is cut off silently.
constexpr int32_t k_template_capacity = 2048;
// Size of a phone mask output buffer (at most 255 bytes and the zero byte).
constexpr int32_t k_phone_mask_size = 256;

// What a template takes besides the contact: the digit mask for %P and the
// texts of the phone kinds for %t (kPhoneKindCount of them, by PhoneKind).
// Absent ones act as empty texts.
struct TemplateTexts {
    const char* phone_mask = nullptr;
    const TextString* phone_kinds = nullptr;
};
// The mask and kind texts of these settings and language.
TemplateTexts template_texts(const Settings& settings, const Language& language);

// Expands `format` (absent gives an empty text) for `contact`. Phone
// placeholders visit the current phone first, then the others in index order.
void expand_template(const char* format, const Contact& contact, const TemplateTexts& texts,
                     TextString& out);
// The same into a caller's buffer (no allocation, for painters); returns the
// length, the text ends in a zero byte.
int32_t expand_template(const char* format, const Contact& contact, const TemplateTexts& texts,
                        char out[k_template_capacity + 1]);
TextString expand_template(const char* format, const Contact& contact, const TemplateTexts& texts);
TextString expand_template(const TextString& format, const Contact& contact,
                           const TemplateTexts& texts);

// Fills the mask's "?" with the number's digits from the right and returns
// `output` without the unfilled part: leading mask text before the first filled
// "?" goes when some "?" stay empty. A mask without "?" gives the mask itself;
// an empty mask, or a number without digits under a mask with "?", gives an
// empty text. Non-digits of the number are ignored, surplus digits dropped.
char* apply_phone_mask(const char* number, const char* mask, char output[k_phone_mask_size]);

// A text for platform calls (file names, command lines, numbers, messages):
// the Windows-1251 text as UTF-8. An absent or empty text gives an empty text.
TextString to_utf8(const char* text);
TextString to_utf8(const TextString& text);
