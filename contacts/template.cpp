#include "contacts/template.h"

#include <cstring>

#include "config/code_point.h"
#include "config/settings.h"
#include "contacts/contact.h"
#include "contacts/contact_fields.h"

/*=== phone mask ===*/

char* apply_phone_mask(const char* number, const char* mask, char output[k_phone_mask_size]) {
    char work[k_phone_mask_size];
    int32_t length = 0;
    if (mask)
        while (length < k_phone_mask_size - 1 && mask[length]) {
            work[length] = mask[length];
            ++length;
        }
    if (mask && mask[length])
        length = utf8_cut_length(mask, length + 1, length); // whole characters

    // Digits fill the placeholders from the right; `search` is one past the
    // last "?" that may still be free, `start` the leftmost filled one.
    int32_t search = length;
    int32_t start = -1;
    int32_t digits = number ? static_cast<int32_t>(std::strlen(number)) : 0;
    for (int32_t i = digits - 1; i >= 0; --i) {
        char c = number[i];
        if (c < '0' || c > '9') continue;
        while (search > 0 && work[search - 1] != '?') --search;
        if (search == 0) break;
        --search;
        work[search] = c;
        start = search;
    }

    int32_t from = 0;
    if (std::memchr(work, '?', static_cast<size_t>(length))) {
        // No digit at all gives no start: the number has nothing to show.
        if (start < 0) {
            output[0] = 0;
            return output;
        }
        from = start;
    }
    int32_t out = 0;
    for (int32_t i = from; i < length; ++i)
        if (work[i] != '?') output[out++] = work[i];
    output[out] = 0;
    return output;
}

/*=== templates ===*/

namespace {

// The text field of each template letter, looked up once.
struct LetterFields {
    TextString Contact::*member[128];
};

const TextString* field_for(const Contact& contact, char letter) {
    static const LetterFields fields = [] {
        LetterFields f{};
        for (int32_t c = 1; c < 128; ++c)
            if (const ContactField* field = text_field_of_letter(char(c)))
                f.member[c] = field->member;
        return f;
    }();
    const uint8_t c = uint8_t(letter);
    if (c >= 128 || !fields.member[c]) return nullptr;
    return &(contact.*fields.member[c]);
}

constexpr uint8_t k_given_kind = 1;
constexpr uint8_t k_given_number = 2;

// The phone entries in visiting order: the current one, then the others.
struct PhoneWalk {
    const Contact* contact;
    int32_t index;
    uint8_t first_move;
    uint8_t given;
};

void move_to_next_phone(PhoneWalk& walk) {
    walk.given = 0;
    if (walk.first_move) {
        walk.first_move = 0;
        walk.index = walk.contact->current_phone == 0 ? 1 : 0;
        return;
    }
    ++walk.index;
    if (walk.index == walk.contact->current_phone) ++walk.index;
}

const PhoneEntry* visited_phone(const PhoneWalk& walk) {
    const Contact& c = *walk.contact;
    if (walk.index < 0 || walk.index >= c.phone_count || !c.phones) return nullptr;
    return &c.phones[walk.index];
}

// The output buffer; the room left is always capacity minus the length, so an
// optional group that is cut back gives its room back.
struct Output {
    char* text; // k_template_capacity bytes and a zero byte
    int32_t length;
};

void put(Output& out, const char* text, int32_t length) {
    int32_t room = k_template_capacity - out.length;
    if (length > room) length = utf8_cut_length(text, length, room);
    if (length <= 0) return;
    std::memcpy(out.text + out.length, text, static_cast<size_t>(length));
    out.length += length;
}

} // namespace

TemplateTexts template_texts(const Settings& settings, const Language& language) {
    return TemplateTexts{settings.contact_phone_mask.c_str(), language.phone_kind};
}

int32_t expand_template(const char* format, const Contact& contact, const TemplateTexts& texts,
                        char out_text[k_template_capacity + 1]) {
    Output out{out_text, 0};
    if (!format) {
        out_text[0] = 0;
        return 0;
    }
    uint8_t in_group = 0;
    uint8_t skipping = 0;
    int32_t group_start = 0;
    PhoneWalk walk{&contact, contact.current_phone, 1, 0};
    int32_t email_index = 0;
    int32_t category_index = 0;
    char masked[k_phone_mask_size];

    for (const char* at = format; *at && out.length < k_template_capacity; ++at) {
        char c = *at;
        if (skipping && c != ']') continue;
        if (c == '[') {
            in_group = 1;
            group_start = out.length;
            continue;
        }
        if (c == ']') {
            in_group = 0;
            skipping = 0;
            continue;
        }
        if (c != '%') {
            if (out.length < k_template_capacity && uint8_t(c) < 0x80)
                out.text[out.length++] = c;
            else
                put(out, &c, 1);
            continue;
        }
        char letter = *++at;
        if (!letter) break;

        // `value` stays null for "no value"; an empty text is a value of
        // length 0, which empties an optional group.
        const char* value = nullptr;
        int32_t value_length = 0;
        uint8_t has_value = 1;
        if (const TextString* field = field_for(contact, letter)) {
            value = field->c_str();
            value_length = field->length();
        } else if (letter == 'e' || letter == 'g') {
            int32_t& index = letter == 'e' ? email_index : category_index;
            int32_t count = letter == 'e' ? contact.email_count : contact.category_count;
            const TextString* entries = letter == 'e' ? contact.emails : contact.categories;
            if (entries && index < count) {
                value = entries[index].c_str();
                value_length = entries[index].length();
                ++index;
            }
        } else if (letter == 'p' || letter == 'P') {
            if (walk.given & k_given_number) move_to_next_phone(walk);
            if (const PhoneEntry* phone = visited_phone(walk)) {
                if (letter == 'p') {
                    value = phone->number.c_str();
                    value_length = phone->number.length();
                } else {
                    value = apply_phone_mask(phone->number.c_str(), texts.phone_mask, masked);
                    value_length = static_cast<int32_t>(std::strlen(masked));
                }
                walk.given |= k_given_number;
            }
        } else if (letter == 't') {
            if ((walk.given & (k_given_kind | k_given_number)) == (k_given_kind | k_given_number))
                move_to_next_phone(walk);
            if (const PhoneEntry* phone = visited_phone(walk)) {
                // The kind's text is appended as it is; an empty one is not a
                // missing value.
                if (phone->kind < kPhoneKindCount && texts.phone_kinds)
                    put(out, texts.phone_kinds[phone->kind].c_str(),
                        texts.phone_kinds[phone->kind].length());
                walk.given |= k_given_kind;
                continue;
            }
        } else {
            has_value = 0; // unknown letters drop the pair
        }
        if (!has_value) continue;
        if (value_length > 0) {
            put(out, value, value_length);
        } else if (in_group) {
            out.length = group_start;
            skipping = 1;
        }
    }
    // A format's own character may have been cut at the capacity.
    if (out.length >= k_template_capacity) out.length = utf8_whole_length(out_text, out.length);
    out_text[out.length] = 0;
    return out.length;
}

void expand_template(const char* format, const Contact& contact, const TemplateTexts& texts,
                     TextString& result) {
    char text[k_template_capacity + 1];
    int32_t length = expand_template(format, contact, texts, text);
    assign_bytes(result, text, length);
}

TextString expand_template(const char* format, const Contact& contact, const TemplateTexts& texts) {
    TextString result;
    expand_template(format, contact, texts, result);
    return result;
}

TextString expand_template(const TextString& format, const Contact& contact,
                           const TemplateTexts& texts) {
    return expand_template(format.c_str(), contact, texts);
}
