#include <cstdlib>
#include <cstring>

#include "config/settings.h"
#include "contacts/contact.h"
#include "contacts/contact_store.h"
#include "contacts/store_internal.h"
#include "graphics/template.h"

/*=== values ===*/

namespace {

// Scratch texts are per thread: cards are read on worker threads, and reusing
// the buffers saves several allocations a property.
void assign_store_text(TextString& text, const std::string& utf8, int32_t limit) {
    thread_local std::string converted;
    utf8_to_store_text(utf8, limit, converted);
    assign_bytes(text, converted.data(), int32_t(converted.size()));
}

// The property's value as plain UTF-8 text (decoded and unescaped).
void plain_value(const VcardFile& file, const VcardProperty& property, std::string& out) {
    thread_local std::string utf8;
    property_value_utf8(file, property, utf8);
    unescape_value(utf8.data(), int32_t(utf8.size()), out);
}

void components(const VcardFile& file, const VcardProperty& property,
                std::vector<std::string>& pieces) {
    thread_local std::string utf8;
    property_value_utf8(file, property, utf8);
    split_value(utf8, ';', pieces);
}

uint8_t contains_nocase(const std::string& text, const char* word) {
    size_t n = strlen(word);
    for (size_t i = 0; i + n <= text.size(); ++i) {
        size_t k = 0;
        while (k < n && (text[i + k] | 32) == (word[k] | 32)) ++k;
        if (k == n) return 1;
    }
    return 0;
}

// The X-ABLabel of the property's group ("_$!<Spouse>!$_" and the like).
void group_label(const VcardFile& file, const VcardCard& card, const VcardProperty& property,
                 std::string& out) {
    out.clear();
    if (property.group.length == 0) return;
    for (int32_t i = 0; i < card.property_count; ++i) {
        const VcardProperty& p = file.properties[size_t(card.first_property + i)];
        if (p.group.length == property.group.length &&
            strncasecmp(span_text(file, p.group), span_text(file, property.group),
                        size_t(p.group.length)) == 0 &&
            property_is(file, p, "X-ABLABEL")) {
            plain_value(file, p, out);
            return;
        }
    }
}

// A date property as the short-date text; empty when unreadable.
void date_text(const VcardFile& file, const VcardProperty& property, std::string& out) {
    out.clear();
    std::string value;
    plain_value(file, property, value);
    VcardDate date;
    if (parse_vcard_date(value.data(), int32_t(value.size()), date) < 0) return;
    std::string omit;
    if (date.year == 1604 || (property_param(file, property, "X-APPLE-OMIT-YEAR", omit) &&
                              atoi(omit.c_str()) == date.year))
        date.year = 0; // the year Apple writes for a date without one
    format_short_date(date, out);
}

} // namespace

/*=== phones ===*/

namespace {

enum SlotIndex : int32_t {
    kSlotMobile,
    kSlotBusiness,
    kSlotHome,
    kSlotBusiness2,
    kSlotHome2,
    kSlotCar,
    kSlotRadio,
    kSlotBusinessFax,
    kSlotHomeFax,
    kSlotCount
};

// The nine slots in reading order: identifier and kind.
const struct {
    int32_t id;
    PhoneKind kind;
} kSlots[kSlotCount] = {
    {kPhoneMobile, PhoneKind::Mobile}, {kPhoneBusiness, PhoneKind::Business},
    {kPhoneHome, PhoneKind::Home},     {kPhoneBusiness2, PhoneKind::Business},
    {kPhoneHome2, PhoneKind::Home},    {kPhoneCar, PhoneKind::Car},
    {kPhoneRadio, PhoneKind::Radio},   {kPhoneBusinessFax, PhoneKind::Fax},
    {kPhoneHomeFax, PhoneKind::Fax},
};

// 0 for no mark, else the rank: PREF=n (4.0) gives n, TYPE=pref (3.0) or a
// bare PREF (2.1) gives 1.
int32_t pref_rank(const VcardFile& file, const VcardProperty& tel) {
    std::string value;
    if (property_param(file, tel, "PREF", value)) {
        int32_t n = atoi(value.c_str());
        return n >= 1 ? n : 1;
    }
    return property_has_type(file, tel, "PREF") ? 1 : 0;
}

} // namespace

void assign_phone_slots(const VcardFile& file, const VcardCard& card,
                        std::vector<PhoneSlot>& slots) {
    slots.clear();
    PhoneSlot slot[kSlotCount];
    uint8_t taken[kSlotCount] = {};
    thread_local std::vector<PhoneSlot> extras;
    thread_local std::string value;
    extras.clear();
    for (int32_t i = 0; i < card.property_count; ++i) {
        int32_t index = card.first_property + i;
        const VcardProperty& tel = file.properties[size_t(index)];
        if (!property_is(file, tel, "TEL")) continue;
        plain_value(file, tel, value);
        if (value.size() >= 4 && strncasecmp(value.c_str(), "tel:", 4) == 0) value.erase(0, 4);
        PhoneSlot phone;
        phone.property_index = index;
        phone.pref_rank = pref_rank(file, tel);
        utf8_to_store_text(value, kStoreNumberLimit, phone.number);
        if (phone.number.empty()) continue;

        auto has = [&](const char* t) { return property_has_type(file, tel, t); };
        int32_t choices[2] = {-1, -1};
        PhoneKind kind;
        uint8_t voice_any = 0;
        if (has("FAX")) {
            choices[0] = has("WORK") ? kSlotBusinessFax : kSlotHomeFax;
            kind = PhoneKind::Fax;
        } else if (has("CELL") || has("MOBILE") || has("IPHONE")) {
            choices[0] = kSlotMobile;
            kind = PhoneKind::Mobile;
        } else if (has("PAGER")) {
            choices[0] = kSlotRadio;
            kind = PhoneKind::Radio;
        } else if (has("CAR")) {
            choices[0] = kSlotCar;
            kind = PhoneKind::Car;
        } else if (has("WORK")) {
            choices[0] = kSlotBusiness, choices[1] = kSlotBusiness2;
            kind = PhoneKind::Business;
        } else if (has("HOME")) {
            choices[0] = kSlotHome, choices[1] = kSlotHome2;
            kind = PhoneKind::Home;
        } else {
            voice_any = 1; // untyped: the first free voice slot
            kind = PhoneKind::Mobile;
        }
        int32_t chosen = -1;
        if (voice_any) {
            static const int32_t kVoice[5] = {kSlotMobile, kSlotBusiness, kSlotHome, kSlotBusiness2,
                                              kSlotHome2};
            for (int32_t s : kVoice)
                if (!taken[s]) {
                    chosen = s;
                    break;
                }
        } else {
            for (int32_t s : choices)
                if (s >= 0 && !taken[s]) {
                    chosen = s;
                    break;
                }
        }
        if (chosen >= 0) {
            taken[chosen] = 1;
            phone.property_id = kSlots[chosen].id;
            phone.kind = uint8_t(kSlots[chosen].kind);
            slot[chosen] = std::move(phone);
        } else {
            phone.property_id = kPhoneExtra + 0x10000 * int32_t(extras.size());
            phone.kind = uint8_t(kind);
            extras.push_back(std::move(phone));
        }
    }
    for (int32_t s = 0; s < kSlotCount; ++s)
        if (taken[s]) slots.push_back(std::move(slot[s]));
    for (PhoneSlot& e : extras) slots.push_back(std::move(e));
}

/*=== card to contact ===*/

void fill_contact(const VcardFile& file, const VcardCard& card, uint32_t oid, Contact& record) {
    release_parts(record);
    clear(record);
    record.oid = oid;

    thread_local std::string value, fn, file_as, categories, label;
    thread_local std::string anniversary, spouse, children, joined;
    thread_local std::vector<std::string> pieces, emails;
    thread_local std::vector<PhoneSlot> slots;
    for (std::string* t :
         {&value, &fn, &file_as, &categories, &label, &anniversary, &spouse, &children, &joined})
        t->clear();
    emails.clear();
    uint8_t have_birthday = 0;
    for (int32_t i = 0; i < card.property_count; ++i) {
        const VcardProperty& p = file.properties[size_t(card.first_property + i)];
        if (property_is(file, p, "N")) {
            components(file, p, pieces);
            pieces.resize(5);
            assign_store_text(record.last_name, pieces[0], kStoreTextLimit);
            assign_store_text(record.first_name, pieces[1], kStoreTextLimit);
            assign_store_text(record.middle_name, pieces[2], kStoreTextLimit);
            assign_store_text(record.suffix, pieces[4], kStoreTextLimit);
        } else if (property_is(file, p, "FN")) {
            if (fn.empty()) plain_value(file, p, fn);
        } else if (property_is(file, p, "X-EVOLUTION-FILE-AS")) {
            if (file_as.empty()) plain_value(file, p, file_as);
        } else if (property_is(file, p, "ORG")) {
            components(file, p, pieces);
            pieces.resize(2);
            assign_store_text(record.company, pieces[0], kStoreTextLimit);
            assign_store_text(record.department, pieces[1], kStoreTextLimit);
        } else if (property_is(file, p, "TITLE")) {
            if (record.job_title.empty()) {
                plain_value(file, p, value);
                assign_store_text(record.job_title, value, kStoreTextLimit);
            }
        } else if (property_is(file, p, "URL")) {
            if (record.web_page.empty()) {
                plain_value(file, p, value);
                assign_store_text(record.web_page, value, kStoreTextLimit);
            }
        } else if (property_is(file, p, "CATEGORIES")) {
            property_value_utf8(file, p, value);
            split_value(value, ',', pieces);
            for (const std::string& c : pieces) {
                if (!categories.empty()) categories += ", ";
                categories += c;
            }
        } else if (property_is(file, p, "BDAY")) {
            if (!have_birthday) {
                date_text(file, p, value);
                assign_store_text(record.birthday, value, kStoreTextLimit);
                have_birthday = !value.empty();
            }
        } else if (property_is(file, p, "ANNIVERSARY") || property_is(file, p, "X-ANNIVERSARY") ||
                   property_is(file, p, "X-EVOLUTION-ANNIVERSARY")) {
            if (anniversary.empty()) date_text(file, p, anniversary);
        } else if (property_is(file, p, "X-ABDATE")) {
            group_label(file, card, p, label);
            if (anniversary.empty() && contains_nocase(label, "anniversary"))
                date_text(file, p, anniversary);
        } else if (property_is(file, p, "RELATED")) {
            plain_value(file, p, value);
            if (property_has_type(file, p, "SPOUSE")) {
                if (spouse.empty()) spouse = value;
            } else if (property_has_type(file, p, "CHILD") && !value.empty()) {
                if (!children.empty()) children += ", ";
                children += value;
            }
        } else if (property_is(file, p, "X-SPOUSE") || property_is(file, p, "X-EVOLUTION-SPOUSE")) {
            if (spouse.empty()) plain_value(file, p, spouse);
        } else if (property_is(file, p, "X-ABRELATEDNAMES")) {
            group_label(file, card, p, label);
            plain_value(file, p, value);
            if (contains_nocase(label, "spouse")) {
                if (spouse.empty()) spouse = value;
            } else if (contains_nocase(label, "child") && !value.empty()) {
                if (!children.empty()) children += ", ";
                children += value;
            }
        } else if (property_is(file, p, "EMAIL")) {
            if (emails.size() < 3) {
                plain_value(file, p, value);
                if (!value.empty()) emails.push_back(value);
            }
        }
    }
    assign_store_text(record.file_as, file_as.empty() ? fn : file_as, kStoreTextLimit);
    assign_store_text(record.anniversary, anniversary, kStoreTextLimit);
    assign_store_text(record.spouse, spouse, kStoreTextLimit);
    assign_store_text(record.children, children, kStoreTextLimit);

    // Categories: one text joined with ", ", then split at every comma with the
    // spaces after it skipped; empty entries stay.
    utf8_to_store_text(categories, kStoreTextLimit, joined);
    if (!joined.empty()) {
        int32_t count = 1;
        for (char c : joined) count += c == ',';
        TextString* entries = allocate_categories(record, count);
        size_t start = 0;
        for (int32_t k = 0; k < count; ++k) {
            size_t comma = joined.find(',', start);
            if (comma == std::string::npos) comma = joined.size();
            assign_bytes(entries[k], joined.data() + start, int32_t(comma - start));
            start = comma + 1;
            while (start < joined.size() && joined[start] == ' ') ++start;
        }
    }

    if (!emails.empty()) {
        TextString* entries = allocate_emails(record, int32_t(emails.size()));
        for (size_t k = 0; k < emails.size(); ++k)
            assign_store_text(entries[k], emails[k], kStoreNumberLimit);
    }

    assign_phone_slots(file, card, slots);
    if (!slots.empty()) {
        PhoneEntry* phones = allocate_phones(record, int32_t(slots.size()));
        int32_t best = -1, best_rank = 0;
        for (size_t k = 0; k < slots.size(); ++k) {
            phones[k].kind = slots[k].kind;
            phones[k].property_id = slots[k].property_id;
            assign_bytes(phones[k].number, slots[k].number.data(), int32_t(slots[k].number.size()));
            if (slots[k].pref_rank > 0 && (best < 0 || slots[k].pref_rank < best_rank)) {
                best = int32_t(k);
                best_rank = slots[k].pref_rank;
            }
        }
        if (best >= 0) {
            phones[best].property_id = -phones[best].property_id;
            record.current_phone = best;
        }
    }

    expand_template(g_settings.contact_text_format.c_str(), record, record.list_text);
    expand_template(g_settings.contact_phone_format.c_str(), record, record.phone_text);
    derive_group_letter(record);
}

/*=== contact to card ===*/

namespace {

void add_line(std::string& out, const std::string& line) {
    append_folded(out, line, "\r\n");
}

std::string utf8_escaped(const TextString& text) {
    std::string utf8, escaped;
    store_text_to_utf8(text.c_str(), text.length, utf8);
    escape_value(utf8, escaped);
    return escaped;
}

const char* tel_types(int32_t property_id) {
    switch (property_id < 0 ? -property_id : property_id) {
    case kPhoneMobile:
        return "CELL";
    case kPhoneBusiness:
    case kPhoneBusiness2:
        return "WORK,VOICE";
    case kPhoneHome:
    case kPhoneHome2:
        return "HOME,VOICE";
    case kPhoneCar:
        return "CAR";
    case kPhoneRadio:
        return "PAGER";
    case kPhoneBusinessFax:
        return "WORK,FAX";
    case kPhoneHomeFax:
        return "HOME,FAX";
    default:
        return "VOICE";
    }
}

} // namespace

void card_from_contact(const Contact& record, const std::string& uid, std::string& out) {
    out = "BEGIN:VCARD\r\nVERSION:3.0\r\n";
    std::string uid_escaped;
    escape_value(uid, uid_escaped);
    add_line(out, "UID:" + uid_escaped);
    add_line(out, "N:" + utf8_escaped(record.last_name) + ";" + utf8_escaped(record.first_name) +
                      ";" + utf8_escaped(record.middle_name) + ";;" + utf8_escaped(record.suffix));
    std::string fn = utf8_escaped(record.file_as);
    if (fn.empty()) {
        const TextString* parts[3] = {&record.first_name, &record.middle_name, &record.last_name};
        for (const TextString* part : parts) {
            if (part->empty()) continue;
            if (!fn.empty()) fn += ' ';
            fn += utf8_escaped(*part);
        }
        if (fn.empty()) fn = utf8_escaped(record.company);
    }
    add_line(out, "FN:" + fn);
    if (!record.company.empty() || !record.department.empty())
        add_line(out, "ORG:" + utf8_escaped(record.company) +
                          (record.department.empty() ? "" : ";" + utf8_escaped(record.department)));
    if (!record.job_title.empty()) add_line(out, "TITLE:" + utf8_escaped(record.job_title));
    if (!record.web_page.empty()) add_line(out, "URL:" + utf8_escaped(record.web_page));
    if (record.category_count > 0) {
        std::string line = "CATEGORIES:";
        for (int32_t i = 0; i < record.category_count; ++i) {
            if (i) line += ',';
            line += utf8_escaped(record.categories[i]);
        }
        add_line(out, line);
    }
    for (int32_t i = 0; i < record.phone_count; ++i) {
        const PhoneEntry& phone = record.phones[i];
        if (phone.number.empty()) continue;
        std::string types = tel_types(phone.property_id);
        if (phone.property_id < 0) types += ",pref";
        add_line(out, "TEL;TYPE=" + types + ":" + utf8_escaped(phone.number));
    }
    for (int32_t i = 0; i < record.email_count; ++i)
        if (!record.emails[i].empty())
            add_line(out, "EMAIL;TYPE=INTERNET:" + utf8_escaped(record.emails[i]));
    if (!record.spouse.empty()) add_line(out, "X-SPOUSE:" + utf8_escaped(record.spouse));
    out += "END:VCARD\r\n";
}
