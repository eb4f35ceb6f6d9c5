#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "config/settings.h"
#include "contacts/contact.h"
#include "contacts/contact_fields.h"
#include "contacts/contact_store.h"
#include "contacts/search.h"
#include "contacts/store_internal.h"
#include "contacts/template.h"

/*=== values ===*/

namespace {

// The property names the mapping reads. Each name is classified once per
// property instead of being compared against every name in turn.
enum class Prop : uint8_t {
    Other,
    N,
    Fn,
    Tel,
    Org,
    Url,
    Bday,
    Email,
    Title,
    Related,
    XSpouse,
    XAbDate,
    XAbLabel,
    Categories,
    Anniversary,
    XAnniversary,
    XAbRelatedNames,
    XEvolutionSpouse,
    XEvolutionFileAs,
    XEvolutionAnniversary,
};

// `upper` is upper case; letters of `text` compare without case, as vCard names do.
uint8_t same_upper(const char* text, const char* upper, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        uint8_t c = uint8_t(text[i]);
        if (c >= 'a' && c <= 'z') c = uint8_t(c - 32);
        if (c != uint8_t(upper[i])) return 0;
    }
    return 1;
}

struct PropName {
    const char* name;
    int32_t length;
    Prop kind;
};
// In order of length: a name is compared only with those of its own length.
constexpr PropName kPropNames[] = {
    {"N", 1, Prop::N},
    {"FN", 2, Prop::Fn},
    {"TEL", 3, Prop::Tel},
    {"ORG", 3, Prop::Org},
    {"URL", 3, Prop::Url},
    {"BDAY", 4, Prop::Bday},
    {"EMAIL", 5, Prop::Email},
    {"TITLE", 5, Prop::Title},
    {"RELATED", 7, Prop::Related},
    {"X-SPOUSE", 8, Prop::XSpouse},
    {"X-ABDATE", 8, Prop::XAbDate},
    {"X-ABLABEL", 9, Prop::XAbLabel},
    {"CATEGORIES", 10, Prop::Categories},
    {"ANNIVERSARY", 11, Prop::Anniversary},
    {"X-ANNIVERSARY", 13, Prop::XAnniversary},
    {"X-ABRELATEDNAMES", 16, Prop::XAbRelatedNames},
    {"X-EVOLUTION-SPOUSE", 18, Prop::XEvolutionSpouse},
    {"X-EVOLUTION-FILE-AS", 19, Prop::XEvolutionFileAs},
    {"X-EVOLUTION-ANNIVERSARY", 23, Prop::XEvolutionAnniversary},
};

constexpr int32_t kLongestPropName = 23;
constexpr int32_t kPropNameCount = int32_t(sizeof kPropNames / sizeof kPropNames[0]);

// kPropNames[kFirstOfLength[n]] is the first name of n bytes or more.
struct LengthStarts {
    uint8_t at[kLongestPropName + 2];
};
constexpr LengthStarts first_of_length() {
    LengthStarts starts{};
    int32_t k = 0;
    for (int32_t n = 0; n <= kLongestPropName + 1; ++n) {
        while (k < kPropNameCount && kPropNames[k].length < n) ++k;
        starts.at[n] = uint8_t(k);
    }
    return starts;
}
constexpr LengthStarts kFirstOfLength = first_of_length();

constexpr bool names_in_length_order() {
    for (int32_t k = 1; k < kPropNameCount; ++k)
        if (kPropNames[k].length < kPropNames[k - 1].length) return false;
    return kPropNames[kPropNameCount - 1].length == kLongestPropName;
}
static_assert(names_in_length_order(), "kPropNames must stay in order of length");

Prop classify_name(const char* text, int32_t n) {
    if (n < 1 || n > kLongestPropName) return Prop::Other;
    uint8_t first = uint8_t(text[0]);
    if (first >= 'a' && first <= 'z') first = uint8_t(first - 32);
    for (int32_t k = kFirstOfLength.at[n]; k < kFirstOfLength.at[n + 1]; ++k) {
        const PropName& e = kPropNames[k];
        if (uint8_t(e.name[0]) == first && same_upper(text, e.name, n)) return e.kind;
    }
    return Prop::Other;
}

Prop classify(const VcardFile& file, const VcardProperty& property) {
    return classify_name(span_text(file, property.name), property.name.length);
}

constexpr int32_t kPropCount = int32_t(Prop::XEvolutionAnniversary) + 1;

// The rows of the field table read from each property, in table order.
struct PropRows {
    uint8_t count[kPropCount];
    uint8_t rows[kPropCount][kContactFieldCount];
};

const PropRows& rows_of_props() {
    static const PropRows table = [] {
        PropRows t{};
        for (int32_t row = 0; row < kContactFieldCount; ++row) {
            const char* name = kContactFields[row].property;
            const int32_t p = int32_t(classify_name(name, int32_t(strlen(name))));
            t.rows[p][t.count[p]++] = uint8_t(row);
        }
        return t;
    }();
    return table;
}

// Scratch texts are per thread: cards are read on worker threads, and reusing
// the buffers saves several allocations a property.
// With `keep_utf8` the record takes the card's UTF-8 text as it is, whole (for
// comparing and writing back an edit); otherwise Windows-1251, cut to `limit`.
void record_text(const std::string& utf8, int32_t limit, uint8_t keep_utf8, std::string& out) {
    if (keep_utf8)
        out = utf8;
    else
        utf8_to_store_text(utf8, limit, out);
}

// `well_formed`: the text is known to be valid UTF-8 (see plain_value).
void assign_store_text(TextString& text, std::string_view utf8, int32_t limit, uint8_t keep_utf8,
                       uint8_t well_formed = 0) {
    if (utf8.empty() && !text.buffer) return; // already the empty text: most fields are unused
    // The usual text, well formed and short enough, is stored as it is.
    if (keep_utf8 ||
        (well_formed ? int64_t(utf8.size()) <= int64_t(limit) : utf8_is_store_text(utf8, limit))) {
        assign_bytes(text, utf8.data(), int32_t(utf8.size()));
        return;
    }
    thread_local std::string converted;
    utf8_to_store_text(utf8, limit, converted);
    assign_bytes(text, converted.data(), int32_t(converted.size()));
}

// The property's value as plain UTF-8 text (decoded and unescaped). Returns 1
// when the text is known to be valid UTF-8: a value as written in a file of
// valid UTF-8 (unescaping drops only ASCII bytes); 0 when it may not be.
uint8_t plain_value(const VcardFile& file, const VcardProperty& property, std::string& out) {
    if (property_value_as_written(file, property)) {
        unescape_value(span_text(file, property.value), property.value.length, out);
        return 1;
    }
    thread_local std::string utf8;
    property_value_utf8(file, property, utf8);
    unescape_value(utf8.data(), int32_t(utf8.size()), out);
    return 0;
}

// The property's text as plain_value gives it: a view of the value as written
// when it needs no unescaping, else of `scratch`. *well_formed as plain_value returns.
std::string_view plain_view(const VcardFile& file, const VcardProperty& property,
                            std::string& scratch, uint8_t* well_formed) {
    const char* value = span_text(file, property.value);
    const size_t length = size_t(property.value.length);
    if (!memchr(value, '\\', length) && property_value_as_written(file, property)) {
        *well_formed = 1;
        return std::string_view(value, length);
    }
    *well_formed = plain_value(file, property, scratch);
    return scratch;
}

// As split_value, into views: of the value itself where a component has no
// escape, else of its unescaped text in `unescaped` (room for all of the
// value is made first, so no view moves).
void split_views(const char* value, size_t length, char separator, std::string& unescaped,
                 std::vector<std::string_view>& pieces) {
    pieces.clear();
    unescaped.clear();
    unescaped.reserve(length);
    thread_local std::string one;
    for (size_t start = 0;;) {
        uint8_t escaped;
        const size_t end = piece_end(value, length, start, separator, &escaped);
        if (escaped) {
            unescape_value(value + start, int32_t(end - start), one);
            const size_t at = unescaped.size();
            unescaped += one;
            pieces.emplace_back(unescaped.data() + at, one.size());
        } else {
            pieces.emplace_back(value + start, end - start);
        }
        if (end >= length) break;
        start = end + 1;
    }
}

// The value's components, unescaped, as views valid until the next call;
// returns as plain_value does.
uint8_t components(const VcardFile& file, const VcardProperty& property,
                   std::vector<std::string_view>& pieces) {
    thread_local std::string utf8, unescaped;
    if (property_value_as_written(file, property)) {
        split_views(span_text(file, property.value), size_t(property.value.length), ';', unescaped,
                    pieces);
        return 1;
    }
    property_value_utf8(file, property, utf8);
    split_views(utf8.data(), utf8.size(), ';', unescaped, pieces);
    return 0;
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

// The index in file.properties of the X-ABLabel of the property's group, or -1.
int32_t group_label_index(const VcardFile& file, const VcardCard& card,
                          const VcardProperty& property) {
    if (property.group.length == 0) return -1;
    for (int32_t i = 0; i < card.property_count; ++i) {
        const VcardProperty& p = file.properties[size_t(card.first_property + i)];
        if (p.group.length == property.group.length &&
            strncasecmp(span_text(file, p.group), span_text(file, property.group),
                        size_t(p.group.length)) == 0 &&
            classify(file, p) == Prop::XAbLabel)
            return card.first_property + i;
    }
    return -1;
}

// The X-ABLabel of the property's group ("_$!<Spouse>!$_" and the like).
void group_label(const VcardFile& file, const VcardCard& card, const VcardProperty& property,
                 std::string& out) {
    out.clear();
    const int32_t label = group_label_index(file, card, property);
    if (label >= 0) plain_value(file, file.properties[size_t(label)], out);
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

// The TEL types the slots depend on, read from one pass over the parameters.
enum TelType : uint32_t {
    kTypeFax = 1u << 0,
    kTypeWork = 1u << 1,
    kTypeCell = 1u << 2,
    kTypeMobile = 1u << 3,
    kTypeIphone = 1u << 4,
    kTypePager = 1u << 5,
    kTypeCar = 1u << 6,
    kTypeHome = 1u << 7,
    kTypePref = 1u << 8,
};

uint32_t tel_type_bit(std::string_view item) {
    static const struct {
        const char* name;
        int32_t length;
        uint32_t bit;
    } kTypes[] = {{"FAX", 3, kTypeFax},       {"WORK", 4, kTypeWork},     {"CELL", 4, kTypeCell},
                  {"MOBILE", 6, kTypeMobile}, {"IPHONE", 6, kTypeIphone}, {"PAGER", 5, kTypePager},
                  {"CAR", 3, kTypeCar},       {"HOME", 4, kTypeHome},     {"PREF", 4, kTypePref}};
    int32_t n = int32_t(item.size());
    if (n < 3 || n > 6) return 0;
    for (const auto& t : kTypes)
        if (t.length == n && same_upper(item.data(), t.name, n)) return t.bit;
    return 0;
}

// The bits of a comma list of types, quoted as a whole ("home,fax") or item
// by item ("home","fax"): quotes at either end of an item are not part of it.
uint32_t tel_type_bits(std::string_view list) {
    uint32_t bits = 0;
    size_t from = 0;
    while (from <= list.size()) {
        size_t comma = list.find(',', from);
        if (comma == std::string_view::npos) comma = list.size();
        std::string_view item = list.substr(from, comma - from);
        if (!item.empty() && item.front() == '"') item.remove_prefix(1);
        if (!item.empty() && item.back() == '"') item.remove_suffix(1);
        bits |= tel_type_bit(item);
        from = comma + 1;
    }
    return bits;
}

// Types of the TEL (bare 2.1 values and lists, TYPE lists, quoted or not) and
// its preference rank: 0 for no mark, else PREF=n (4.0) gives n, TYPE=pref
// (3.0) or a bare PREF (2.1) gives 1. The first PREF= parameter counts.
void read_tel_params(const VcardFile& file, const VcardProperty& tel, uint32_t& types,
                     int32_t& rank) {
    types = 0;
    rank = 0;
    uint8_t have_pref_param = 0;
    std::string_view params(span_text(file, tel.params), size_t(tel.params.length));
    size_t pos = 0;
    VcardParam param;
    while (next_param(params, &pos, &param)) {
        const std::string_view name = param.name;
        if (name.empty() || (name.size() == 4 && same_upper(name.data(), "TYPE", 4))) {
            types |= tel_type_bits(param.value);
        } else if (!have_pref_param && name.size() == 4 && same_upper(name.data(), "PREF", 4)) {
            have_pref_param = 1;
            thread_local std::string number;
            number.assign(unquote(param.value));
            int32_t n = atoi(number.c_str());
            rank = n >= 1 ? n : 1;
        }
    }
    if (!have_pref_param && (types & kTypePref)) rank = 1;
}

// The slots a TEL of these types may take, best first (-1 for none), and the
// kind it shows as an extra. No usable type (none, VOICE, MAIN, OTHER or an
// unknown label) takes no slot: such a number follows as a neutral extra.
PhoneKind tel_slot_choices(uint32_t types, int32_t choices[2]) {
    choices[0] = choices[1] = -1;
    auto has = [&](uint32_t bit) { return (types & bit) != 0; };
    if (has(kTypeFax)) {
        choices[0] = has(kTypeWork) ? kSlotBusinessFax : kSlotHomeFax;
        return PhoneKind::Fax;
    }
    if (has(kTypeCell) || has(kTypeMobile) || has(kTypeIphone)) {
        choices[0] = kSlotMobile;
        return PhoneKind::Mobile;
    }
    if (has(kTypePager)) {
        choices[0] = kSlotRadio;
        return PhoneKind::Radio;
    }
    if (has(kTypeCar)) {
        choices[0] = kSlotCar;
        return PhoneKind::Car;
    }
    if (has(kTypeWork)) {
        choices[0] = kSlotBusiness, choices[1] = kSlotBusiness2;
        return PhoneKind::Business;
    }
    if (has(kTypeHome)) {
        choices[0] = kSlotHome, choices[1] = kSlotHome2;
        return PhoneKind::Home;
    }
    return PhoneKind::Phone;
}

} // namespace

namespace {

// A PhoneSlot whose number lies in a buffer shared by the card's phones.
struct FoundPhone {
    int32_t property_index = 0;
    int32_t property_id = 0;
    uint8_t kind = 0;
    int32_t pref_rank = 0;
    uint32_t number_at = 0;
    uint32_t number_length = 0;
};

// The card's phones in assign_phone_slots' order, their numbers in `numbers`.
// Per thread, reused between cards.
struct FoundPhones {
    std::vector<FoundPhone> slotted; // by slot, kSlotCount of them
    std::vector<FoundPhone> extras;
    std::vector<FoundPhone> ordered;
    std::string numbers;
};

void find_phones(const VcardFile& file, const VcardCard& card, uint8_t keep_utf8,
                 FoundPhones& found) {
    found.slotted.resize(kSlotCount);
    found.extras.clear();
    found.ordered.clear();
    found.numbers.clear();
    uint8_t taken[kSlotCount] = {};
    thread_local std::string value;
    for (int32_t i = 0; i < card.property_count; ++i) {
        const int32_t index = card.first_property + i;
        const VcardProperty& tel = file.properties[size_t(index)];
        if (tel.name.length != 3 || !same_upper(span_text(file, tel.name), "TEL", 3)) continue;
        uint8_t well_formed = 0;
        std::string_view text = plain_view(file, tel, value, &well_formed);
        if (text.size() >= 4 && same_upper(text.data(), "TEL:", 4)) text.remove_prefix(4);
        FoundPhone phone;
        phone.number_at = uint32_t(found.numbers.size());
        if (keep_utf8 || (well_formed ? text.size() <= size_t(kStoreNumberLimit)
                                      : utf8_is_store_text(text, kStoreNumberLimit))) {
            found.numbers += text;
        } else {
            thread_local std::string converted;
            utf8_to_store_text(text, kStoreNumberLimit, converted);
            found.numbers += converted;
        }
        phone.number_length = uint32_t(found.numbers.size()) - phone.number_at;
        if (phone.number_length == 0) continue;
        phone.property_index = index;
        uint32_t types = 0;
        read_tel_params(file, tel, types, phone.pref_rank);

        int32_t choices[2];
        const PhoneKind kind = tel_slot_choices(types, choices);
        int32_t chosen = -1;
        for (int32_t s : choices)
            if (s >= 0 && !taken[s]) {
                chosen = s;
                break;
            }
        if (chosen >= 0) {
            taken[chosen] = 1;
            phone.property_id = kSlots[chosen].id;
            phone.kind = uint8_t(kSlots[chosen].kind);
            found.slotted[size_t(chosen)] = phone;
        } else if (int32_t(found.extras.size()) < kPhoneExtraMax) {
            phone.property_id = kPhoneExtra + 0x10000 * int32_t(found.extras.size());
            phone.kind = uint8_t(kind);
            found.extras.push_back(phone);
        }
    }
    for (int32_t s = 0; s < kSlotCount; ++s)
        if (taken[s]) found.ordered.push_back(found.slotted[size_t(s)]);
    found.ordered.insert(found.ordered.end(), found.extras.begin(), found.extras.end());
}

} // namespace

void assign_phone_slots(const VcardFile& file, const VcardCard& card, std::vector<PhoneSlot>& slots,
                        uint8_t keep_utf8) {
    thread_local FoundPhones found;
    find_phones(file, card, keep_utf8, found);
    slots.resize(found.ordered.size());
    for (size_t k = 0; k < found.ordered.size(); ++k) {
        const FoundPhone& f = found.ordered[k];
        PhoneSlot& slot = slots[k];
        slot.property_index = f.property_index;
        slot.property_id = f.property_id;
        slot.kind = f.kind;
        slot.pref_rank = f.pref_rank;
        slot.number.assign(found.numbers, f.number_at, f.number_length);
    }
}

/*=== card to contact ===*/

namespace {

// What a card gives beyond the fields read straight into the record, gathered
// over its lines. Kept per thread between cards for its capacity.
struct CardReading {
    uint8_t keep_utf8 = 0;
    std::string value, label, fn, file_as, anniversary, spouse, children, categories, joined;
    std::vector<std::string> pieces;
    std::vector<std::string_view> components; // of the N or ORG line being read
    std::vector<std::string> category_pieces; // each as written, for an edit
    std::vector<std::string> emails = std::vector<std::string>(3);
    std::vector<uint8_t> emails_well_formed = std::vector<uint8_t>(3);
    // As plain_value returns for the texts that most cards have.
    uint8_t pieces_well_formed = 0, fn_well_formed = 0, file_as_well_formed = 0;
    int32_t email_count = 0;
    int32_t email_cap = 3;        // a record for showing holds three addresses; one for an edit all
    uint32_t structured_seen = 0; // bit by Prop: only the first N and ORG count
};

void start_reading(CardReading& r, uint8_t keep_utf8) {
    r.keep_utf8 = keep_utf8;
    for (std::string* t : {&r.value, &r.label, &r.fn, &r.file_as, &r.anniversary, &r.spouse,
                           &r.children, &r.categories, &r.joined})
        t->clear();
    r.category_pieces.clear();
    r.email_count = 0;
    r.email_cap = keep_utf8 ? INT32_MAX : 3;
    r.structured_seen = 0;
    r.pieces_well_formed = r.fn_well_formed = r.file_as_well_formed = 0;
}

// The rows of the field table read from this property alone: components of
// the first N or ORG, the first TITLE or URL with a value, the first readable BDAY.
void read_table_fields(const VcardFile& file, const VcardProperty& p, Prop prop, CardReading& r,
                       Contact& record) {
    const uint32_t bit = 1u << uint32_t(prop);
    uint8_t split = 0;
    const PropRows& table = rows_of_props();
    for (int32_t k = 0; k < table.count[size_t(prop)]; ++k) {
        const ContactField& field = kContactFields[table.rows[size_t(prop)][k]];
        TextString* text = field.member ? &(record.*field.member) : nullptr;
        switch (field.read) {
        case FieldRead::Component:
            if (!split) {
                if (r.structured_seen & bit) return;
                r.pieces_well_formed = components(file, p, r.components);
                split = 1;
            }
            assign_store_text(*text,
                              size_t(field.component) < r.components.size()
                                  ? r.components[size_t(field.component)]
                                  : std::string_view(),
                              field.limit, r.keep_utf8, r.pieces_well_formed);
            break;
        case FieldRead::First: {
            if (!text->empty()) break;
            const uint8_t well_formed = plain_value(file, p, r.value);
            assign_store_text(*text, r.value, field.limit, r.keep_utf8, well_formed);
            break;
        }
        case FieldRead::Date:
            if (!text->empty()) break;
            date_text(file, p, r.value);
            assign_store_text(*text, r.value, field.limit, r.keep_utf8);
            break;
        default:
            break;
        }
    }
    if (split) r.structured_seen |= bit;
}

void add_joined(std::string& list, const std::string& item) {
    if (item.empty()) return;
    if (!list.empty()) list += ", ";
    list += item;
}

// Spouse and children: RELATED by type, X-ABRelatedNames by their group's label.
void read_relation(const VcardFile& file, const VcardCard& card, const VcardProperty& p, Prop prop,
                   CardReading& r) {
    uint8_t spouse = 0, child = 0;
    if (prop == Prop::Related) {
        spouse = property_has_type(file, p, "SPOUSE");
        child = !spouse && property_has_type(file, p, "CHILD");
    } else if (prop == Prop::XAbRelatedNames) {
        group_label(file, card, p, r.label);
        spouse = contains_nocase(r.label, "spouse");
        child = !spouse && contains_nocase(r.label, "child");
    } else {
        spouse = 1; // X-SPOUSE, X-EVOLUTION-SPOUSE
    }
    if (spouse && r.spouse.empty()) plain_value(file, p, r.spouse);
    if (child) {
        plain_value(file, p, r.value);
        add_joined(r.children, r.value);
    }
}

// The properties whose values are gathered over the card before they are stored.
void read_gathered(const VcardFile& file, const VcardCard& card, const VcardProperty& p, Prop prop,
                   CardReading& r) {
    switch (prop) {
    case Prop::Fn:
        if (r.fn.empty()) r.fn_well_formed = plain_value(file, p, r.fn);
        break;
    case Prop::XEvolutionFileAs:
        if (r.file_as.empty()) r.file_as_well_formed = plain_value(file, p, r.file_as);
        break;
    case Prop::Anniversary:
    case Prop::XAnniversary:
    case Prop::XEvolutionAnniversary:
        if (r.anniversary.empty()) date_text(file, p, r.anniversary);
        break;
    case Prop::XAbDate:
        group_label(file, card, p, r.label);
        if (r.anniversary.empty() && contains_nocase(r.label, "anniversary"))
            date_text(file, p, r.anniversary);
        break;
    case Prop::Related:
    case Prop::XSpouse:
    case Prop::XEvolutionSpouse:
    case Prop::XAbRelatedNames:
        read_relation(file, card, p, prop, r);
        break;
    case Prop::Categories:
        property_value_utf8(file, p, r.value);
        split_value(r.value, ',', r.pieces);
        for (const std::string& c : r.pieces) {
            if (!r.categories.empty()) r.categories += ", ";
            r.categories += c;
            if (r.keep_utf8) r.category_pieces.push_back(c);
        }
        break;
    case Prop::Email:
        if (r.email_count < r.email_cap) {
            if (size_t(r.email_count) == r.emails.size()) {
                r.emails.emplace_back();
                r.emails_well_formed.push_back(0);
            }
            r.emails_well_formed[size_t(r.email_count)] =
                plain_value(file, p, r.emails[size_t(r.email_count)]);
            if (!r.emails[size_t(r.email_count)].empty()) ++r.email_count;
        }
        break;
    default:
        break;
    }
}

const std::string* gathered_text(const CardReading& r, FieldRead read) {
    switch (read) {
    case FieldRead::FileAs:
        return r.file_as.empty() ? &r.fn : &r.file_as;
    case FieldRead::Anniversary:
        return &r.anniversary;
    case FieldRead::Spouse:
        return &r.spouse;
    case FieldRead::Children:
        return &r.children;
    default:
        return nullptr;
    }
}

// Categories: one text joined with ", ", then split at every comma with the
// spaces after it skipped; empty entries stay. For an edit each category as
// written, since a name may hold a comma.
void store_categories(CardReading& r, int32_t limit, Contact& record) {
    if (r.keep_utf8) {
        if (r.category_pieces.empty()) return;
        TextString* entries = allocate_categories(record, int32_t(r.category_pieces.size()));
        for (size_t k = 0; k < r.category_pieces.size(); ++k)
            assign_bytes(entries[k], r.category_pieces[k].data(),
                         int32_t(r.category_pieces[k].size()));
        return;
    }
    record_text(r.categories, limit, 0, r.joined);
    if (r.joined.empty()) return;
    const std::string& joined = r.joined;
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

void store_emails(const CardReading& r, int32_t limit, Contact& record) {
    if (r.email_count <= 0) return;
    TextString* entries = allocate_emails(record, r.email_count);
    for (int32_t k = 0; k < r.email_count; ++k)
        assign_store_text(entries[k], r.emails[size_t(k)], limit, r.keep_utf8,
                          r.emails_well_formed[size_t(k)]);
}

// The phones in slot order; the best-ranked preferred one is marked and current.
void store_phones(const VcardFile& file, const VcardCard& card, uint8_t keep_utf8,
                  Contact& record) {
    thread_local FoundPhones found;
    find_phones(file, card, keep_utf8, found);
    const std::vector<FoundPhone>& slots = found.ordered;
    if (slots.empty()) return;
    PhoneEntry* phones = allocate_phones(record, int32_t(slots.size()));
    int32_t best = -1, best_rank = 0;
    for (size_t k = 0; k < slots.size(); ++k) {
        phones[k].kind = slots[k].kind;
        phones[k].property_id = slots[k].property_id;
        assign_bytes(phones[k].number, found.numbers.data() + slots[k].number_at,
                     int32_t(slots[k].number_length));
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

// The gathered texts and lists into the record, each as its row says.
void store_gathered(const VcardFile& file, const VcardCard& card, CardReading& r, Contact& record) {
    for (const ContactField& field : kContactFields) {
        if (const std::string* text = gathered_text(r, field.read))
            assign_store_text(record.*field.member, *text, field.limit, r.keep_utf8,
                              (text == &r.fn && r.fn_well_formed) ||
                                  (text == &r.file_as && r.file_as_well_formed));
        else if (field.read == FieldRead::Categories)
            store_categories(r, field.limit, record);
        else if (field.read == FieldRead::Emails)
            store_emails(r, field.limit, record);
        else if (field.read == FieldRead::Phones)
            store_phones(file, card, r.keep_utf8, record);
    }
}

} // namespace

void fill_contact(const VcardFile& file, const VcardCard& card, uint32_t oid, Contact& record,
                  const RecordTexts& texts, uint8_t keep_utf8) {
    release_parts(record);
    clear(record);
    record.oid = oid;
    thread_local CardReading reading;
    start_reading(reading, keep_utf8);
    for (int32_t i = 0; i < card.property_count; ++i) {
        const VcardProperty& p = file.properties[size_t(card.first_property + i)];
        const Prop prop = classify(file, p);
        if (prop == Prop::Other) continue;
        read_table_fields(file, p, prop, reading, record);
        read_gathered(file, card, p, prop, reading);
    }
    store_gathered(file, card, reading, record);
    expand_template(texts.list_format, record, texts.templates, record.list_text);
    expand_template(texts.phone_format, record, texts.templates, record.phone_text);
    prepare_search_text(record);
    derive_sort_key_and_letter(record);
}

/*=== contact to card ===*/

namespace {

void add_line(std::string& out, const std::string& line) {
    append_folded(out, line, "\r\n");
}

// A record's text as a card value (UTF-8, escaped): with `utf8_texts` the text
// is UTF-8 already (read with keep_utf8), else Windows-1251.
std::string card_value(const TextString& text, uint8_t utf8_texts) {
    std::string utf8, escaped;
    if (utf8_texts)
        utf8.assign(text.c_str() ? text.c_str() : "", size_t(text.length()));
    else
        store_text_to_utf8(text.c_str(), text.length(), utf8);
    escape_value(utf8, escaped);
    return escaped;
}

// The TEL types that read back into the same slot; a number beyond the nine
// slots gets the types of its kind, so that read again it follows the others
// of its kind, in order, as an extra again.
const char* tel_types(int32_t property_id, uint8_t kind) {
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
        break;
    }
    static const char* const k_kind_types[6] = {"CELL", "WORK,VOICE", "HOME,VOICE",
                                                "CAR",  "PAGER",      "FAX"};
    return kind < 6 ? k_kind_types[kind] : "VOICE";
}

} // namespace

namespace {

// The rows of one structured property joined as its value, trailing empty
// components left out; N keeps all five.
std::string structured_value(const Contact& record, const char* property, uint8_t utf8_texts) {
    std::vector<std::string> pieces;
    for (const ContactField& field : kContactFields) {
        if (field.read != FieldRead::Component || strcmp(field.property, property) != 0) continue;
        if (pieces.size() <= size_t(field.component)) pieces.resize(size_t(field.component) + 1);
        pieces[size_t(field.component)] = card_value(record.*field.member, utf8_texts);
    }
    while (!pieces.empty() && pieces.back().empty()) pieces.pop_back();
    if (strcmp(property, "N") == 0) pieces.resize(std::max<size_t>(pieces.size(), 5));
    std::string value;
    for (size_t k = 0; k < pieces.size(); ++k) value += (k ? ";" : "") + pieces[k];
    return value;
}

// FN: the file-as text, else the names, else the company.
std::string formatted_name(const Contact& record, uint8_t utf8_texts) {
    std::string fn = card_value(record.file_as, utf8_texts);
    if (!fn.empty()) return fn;
    const TextString* parts[3] = {&record.first_name, &record.middle_name, &record.last_name};
    for (const TextString* part : parts) {
        if (part->empty()) continue;
        if (!fn.empty()) fn += ' ';
        fn += card_value(*part, utf8_texts);
    }
    return fn.empty() ? card_value(record.company, utf8_texts) : fn;
}

void add_new_phones(const Contact& record, const char* head, uint8_t utf8_texts, std::string& out) {
    uint8_t has_home_fax = 0;
    for (int32_t i = 0; i < record.phone_count; ++i)
        has_home_fax |= std::abs(record.phones[i].property_id) == kPhoneHomeFax &&
                        !record.phones[i].number.empty();
    for (int32_t i = 0; i < record.phone_count; ++i) {
        const PhoneEntry& phone = record.phones[i];
        if (phone.number.empty()) continue;
        std::string types = tel_types(phone.property_id, phone.kind);
        // An extra fax: with the home fax slot free it was a work fax, and
        // reads back as an extra only as one; otherwise HOME,FAX finds the slot
        // taken too.
        if (types == "FAX") types = has_home_fax ? "HOME,FAX" : "WORK,FAX";
        if (phone.property_id < 0) types += ",pref";
        add_line(out,
                 std::string(head) + ";TYPE=" + types + ":" + card_value(phone.number, utf8_texts));
    }
}

// The lines of one row of the field table in a new card.
void add_new_field(const Contact& record, int32_t row, uint8_t utf8_texts, std::string& out) {
    const ContactField& field = kContactFields[row];
    const char* head = field_line_head(field, 30);
    if (!head) return;
    const std::string prefix = std::string(head) + ":";
    switch (field.read) {
    case FieldRead::Component:
        if (row > 0 && strcmp(kContactFields[row - 1].property, field.property) == 0) return;
        if (std::string value = structured_value(record, field.property, utf8_texts);
            !value.empty())
            add_line(out, prefix + value);
        return;
    case FieldRead::FileAs:
        add_line(out, prefix + formatted_name(record, utf8_texts));
        return;
    case FieldRead::Categories:
        if (record.category_count > 0) {
            std::string line = prefix;
            for (int32_t i = 0; i < record.category_count; ++i) {
                if (i) line += ',';
                line += card_value(record.categories[i], utf8_texts);
            }
            add_line(out, line);
        }
        return;
    case FieldRead::Phones:
        add_new_phones(record, head, utf8_texts, out);
        return;
    case FieldRead::Emails:
        for (int32_t i = 0; i < record.email_count; ++i)
            if (!record.emails[i].empty())
                add_line(out, prefix + card_value(record.emails[i], utf8_texts));
        return;
    default:
        if (!(record.*field.member).empty())
            add_line(out, prefix + card_value(record.*field.member, utf8_texts));
        return;
    }
}

} // namespace

void card_from_contact(const Contact& record, const std::string& uid, std::string& out,
                       uint8_t utf8_texts) {
    out = "BEGIN:VCARD\r\nVERSION:3.0\r\n";
    std::string uid_escaped;
    escape_value(uid, uid_escaped);
    add_line(out, "UID:" + uid_escaped);
    for (int32_t row = 0; row < kContactFieldCount; ++row)
        add_new_field(record, row, utf8_texts, out);
    out += "END:VCARD\r\n";
}

/*=== edited contact to card ===*/

namespace {

uint8_t same_text(const TextString& a, const TextString& b) {
    return a.length() == b.length() &&
           (a.length() == 0 || memcmp(a.buffer, b.buffer, size_t(a.length())) == 0);
}

// TEL types of a slot, in the card version's own form. (Built by appending:
// GCC 12 warns wrongly about `literal + string` here at -O3.)
void append_tel_params(std::string& out, int32_t property_id, uint8_t kind, uint8_t version) {
    std::string types = tel_types(property_id, kind);
    if (version == 21) {
        for (char& c : types)
            if (c == ',') c = ';';
        out.push_back(';');
        out.append(types);
        return;
    }
    out.append(";TYPE=");
    if (version == 40) {
        for (char& c : types) c = char(tolower(uint8_t(c)));
        out.push_back('"');
        out.append(types);
        out.push_back('"');
        return;
    }
    out.append(types);
}

struct CardEdits {
    std::vector<std::string> replacement; // by property of the card; "" keeps it
    std::vector<uint8_t> replaced;
    std::string additions; // lines added before END
    uint8_t utf8 = 0;      // the records' texts are UTF-8
};

void replace_property(CardEdits& edits, int32_t index, const std::string& text) {
    edits.replacement[size_t(index)] = text;
    edits.replaced[size_t(index)] = 1;
}

// A new line before END. In a 2.1 card a value that is not ASCII says
// CHARSET=UTF-8, as a rewritten line does: a 2.1 reader would take it for the
// file's 8-bit charset otherwise.
void add_card_line(CardEdits& edits, uint8_t version, const std::string& head,
                   const std::string& value, const char* ending) {
    uint8_t ascii = 1;
    for (char c : value) ascii &= uint8_t(c) < 0x80;
    std::string line = head;
    if (version == 21 && !ascii) line += ";CHARSET=UTF-8";
    line.push_back(':');
    line += value;
    append_folded(edits.additions, line, ending);
}

// The head of a new line of the table's field read as `read`, in this version.
const char* line_head_of(FieldRead read, uint8_t version) {
    for (const ContactField& field : kContactFields)
        if (field.read == read) return field_line_head(field, version);
    return nullptr;
}

// Rewrites the changed components of a structured property, keeping the
// others exactly as written.
void edit_components(const VcardFile& file, const VcardCard& card, CardEdits& edits,
                     const char* name, const int32_t* slots, const TextString* const* now,
                     const TextString* const* edited, int32_t count, const char* ending) {
    uint8_t changed = 0;
    for (int32_t k = 0; k < count; ++k) changed |= !same_text(*now[k], *edited[k]);
    if (!changed) return;
    for (int32_t i = 0; i < card.property_count; ++i) {
        const VcardProperty& p = file.properties[size_t(card.first_property + i)];
        if (!property_is(file, p, name)) continue;
        std::string utf8;
        property_value_utf8(file, p, utf8);
        std::vector<std::string> pieces;
        split_raw(utf8, ';', pieces);
        for (int32_t k = 0; k < count; ++k) {
            if (same_text(*now[k], *edited[k])) continue;
            if (int32_t(pieces.size()) <= slots[k]) pieces.resize(size_t(slots[k]) + 1);
            pieces[size_t(slots[k])] = card_value(*edited[k], edits.utf8);
        }
        while (!pieces.empty() && pieces.back().empty()) pieces.pop_back();
        std::string value;
        for (size_t k = 0; k < pieces.size(); ++k) value += (k ? ";" : "") + pieces[k];
        uint8_t empty = value.empty();
        if (std::string(name) == "N") {
            // N keeps all five components.
            while (pieces.size() < 5) pieces.emplace_back();
            value.clear();
            for (size_t k = 0; k < pieces.size(); ++k) value += (k ? ";" : "") + pieces[k];
            empty = 0;
        }
        std::string line;
        if (!empty) property_with_value(file, p, card.version, value, ending, line);
        replace_property(edits, card.first_property + i, line);
        return;
    }
    std::string value;
    int32_t last = std::string(name) == "N" ? 4 : slots[count - 1];
    std::vector<std::string> pieces(size_t(last) + 1);
    for (int32_t k = 0; k < count; ++k)
        pieces[size_t(slots[k])] = card_value(*edited[k], edits.utf8);
    for (size_t k = 0; k < pieces.size(); ++k) value += (k ? ";" : "") + pieces[k];
    add_card_line(edits, card.version, name, value, ending);
}

// One text property (TITLE, URL, FN, ...): rewritten, removed or added.
void edit_single(const VcardFile& file, const VcardCard& card, CardEdits& edits, const char* name,
                 const TextString& now, const TextString& edited, const char* ending) {
    if (same_text(now, edited)) return;
    const std::string value = card_value(edited, edits.utf8);
    for (int32_t i = 0; i < card.property_count; ++i) {
        const VcardProperty& p = file.properties[size_t(card.first_property + i)];
        if (!property_is(file, p, name)) continue;
        std::string line;
        if (!edited.empty()) property_with_value(file, p, card.version, value, ending, line);
        replace_property(edits, card.first_property + i, line);
        return;
    }
    if (!edited.empty()) add_card_line(edits, card.version, name, value, ending);
}

// The properties the spouse is read from, as the reader takes them.
uint8_t gives_spouse(const VcardFile& file, const VcardCard& card, const VcardProperty& p) {
    switch (classify(file, p)) {
    case Prop::Related:
        return property_has_type(file, p, "SPOUSE");
    case Prop::XSpouse:
    case Prop::XEvolutionSpouse:
        return 1;
    case Prop::XAbRelatedNames: {
        std::string label;
        group_label(file, card, p, label);
        return contains_nocase(label, "spouse");
    }
    default:
        return 0;
    }
}

// The spouse: the line it is read from rewritten, or every line it could be
// read from removed, or an X-SPOUSE line added.
void edit_spouse(const VcardFile& file, const VcardCard& card, CardEdits& edits,
                 const TextString& now, const TextString& edited, const char* ending) {
    if (same_text(now, edited)) return;
    std::vector<int32_t> lines;
    for (int32_t i = 0; i < card.property_count; ++i)
        if (gives_spouse(file, card, file.properties[size_t(card.first_property + i)]))
            lines.push_back(card.first_property + i);
    if (edited.empty()) {
        for (int32_t index : lines) {
            replace_property(edits, index, "");
            // A labelled line's label goes with it.
            const int32_t label = group_label_index(file, card, file.properties[size_t(index)]);
            if (label >= 0) replace_property(edits, label, "");
        }
        return;
    }
    const std::string value = card_value(edited, edits.utf8);
    if (lines.empty()) {
        add_card_line(edits, card.version, line_head_of(FieldRead::Spouse, card.version), value,
                      ending);
        return;
    }
    const VcardProperty& p = file.properties[size_t(lines[0])];
    std::string line;
    // A RELATED value is a URI unless it says otherwise: a name needs VALUE=text.
    property_with_value(file, p, card.version, value, ending, line,
                        classify(file, p) == Prop::Related ? "text" : nullptr);
    replace_property(edits, lines[0], line);
}

// The texts of the field table onto the card: each structured property once
// with all its rows, the others line by line.
void edit_texts(const VcardFile& file, const VcardCard& card, const Contact& now,
                const Contact& edited, CardEdits& edits, const char* ending) {
    for (int32_t row = 0; row < kContactFieldCount; ++row) {
        const ContactField& field = kContactFields[row];
        if (!field.member || !field.line_30) continue;
        if (field.read == FieldRead::Component) {
            if (row > 0 && strcmp(kContactFields[row - 1].property, field.property) == 0) continue;
            int32_t slots[kContactFieldCount];
            const TextString* now_texts[kContactFieldCount];
            const TextString* new_texts[kContactFieldCount];
            int32_t count = 0;
            for (int32_t r = row;
                 r < kContactFieldCount && strcmp(kContactFields[r].property, field.property) == 0;
                 ++r, ++count) {
                slots[count] = kContactFields[r].component;
                now_texts[count] = &(now.*kContactFields[r].member);
                new_texts[count] = &(edited.*kContactFields[r].member);
            }
            edit_components(file, card, edits, field.property, slots, now_texts, new_texts, count,
                            ending);
        } else if (field.read == FieldRead::FileAs) {
            // An Evolution card keeps its file-as text apart from FN.
            uint8_t evolution_file_as = 0;
            for (int32_t i = 0; i < card.property_count; ++i)
                evolution_file_as |=
                    classify(file, file.properties[size_t(card.first_property + i)]) ==
                    Prop::XEvolutionFileAs;
            edit_single(file, card, edits,
                        evolution_file_as ? "X-EVOLUTION-FILE-AS" : field.property,
                        now.*field.member, edited.*field.member, ending);
        } else if (field.read == FieldRead::Spouse) {
            edit_spouse(file, card, edits, now.*field.member, edited.*field.member, ending);
        } else {
            edit_single(file, card, edits, field.property, now.*field.member, edited.*field.member,
                        ending);
        }
    }
}

} // namespace

namespace {

void copy_texts(TextString* to, const TextString* from, int32_t count) {
    for (int32_t k = 0; k < count; ++k) assign(to[k], from[k]);
}

uint8_t same_texts(const TextString* a, int32_t a_count, const TextString* b, int32_t b_count) {
    if (a_count != b_count) return 0;
    for (int32_t k = 0; k < a_count; ++k)
        if (!same_text(a[k], b[k])) return 0;
    return 1;
}

uint8_t same_phones(const Contact& a, const Contact& b) {
    if (a.phone_count != b.phone_count) return 0;
    for (int32_t k = 0; k < a.phone_count; ++k)
        if (std::abs(a.phones[k].property_id) != std::abs(b.phones[k].property_id) ||
            !same_text(a.phones[k].number, b.phones[k].number))
            return 0;
    return 1;
}

// What the card should hold: the user's changes (before -> after) on top of
// the card as it is now, so a change a sync made to another field stays.
void merge_edit(const Contact& now, const Contact& before, const Contact& after, Contact& target) {
    for (const ContactField& field : kContactFields) {
        if (!field.member || !field.line_30) continue; // lists below; read-only texts
        TextString Contact::*t = field.member;
        assign(target.*t, same_text(before.*t, after.*t) ? now.*t : after.*t);
    }
    const Contact& emails =
        same_texts(before.emails, before.email_count, after.emails, after.email_count) ? now
                                                                                       : after;
    copy_texts(allocate_emails(target, emails.email_count), emails.emails, emails.email_count);
    const Contact& categories =
        same_texts(before.categories, before.category_count, after.categories, after.category_count)
            ? now
            : after;
    copy_texts(allocate_categories(target, categories.category_count), categories.categories,
               categories.category_count);
    const Contact& phones = same_phones(before, after) ? now : after;
    PhoneEntry* entries = allocate_phones(target, phones.phone_count);
    for (int32_t k = 0; k < phones.phone_count; ++k) {
        entries[k].kind = phones.phones[k].kind;
        entries[k].property_id = phones.phones[k].property_id;
        assign(entries[k].number, phones.phones[k].number);
    }
}

} // namespace

namespace {

// E-mail addresses: the k-th kept address stands for the k-th EMAIL line with
// a value; a changed one is rewritten, a dropped one removed, a new one added.
void edit_emails(const VcardFile& file, const VcardCard& card, const Contact& now,
                 const Contact& edited, CardEdits& edits, const char* ending) {
    std::vector<int32_t> email_lines;
    for (int32_t i = 0; i < card.property_count && email_lines.size() < size_t(now.email_count);
         ++i) {
        const VcardProperty& p = file.properties[size_t(card.first_property + i)];
        if (!property_is(file, p, "EMAIL")) continue;
        std::string v;
        plain_value(file, p, v);
        if (!v.empty()) email_lines.push_back(card.first_property + i);
    }
    for (int32_t k = 0; k < std::max(now.email_count, edited.email_count); ++k) {
        if (k < now.email_count && k < edited.email_count) {
            if (same_text(now.emails[k], edited.emails[k])) continue;
            std::string line;
            const VcardProperty& p = file.properties[size_t(email_lines[size_t(k)])];
            if (!edited.emails[k].empty())
                property_with_value(file, p, card.version, card_value(edited.emails[k], edits.utf8),
                                    ending, line);
            replace_property(edits, email_lines[size_t(k)], line);
        } else if (k < now.email_count) {
            replace_property(edits, email_lines[size_t(k)], "");
        } else if (!edited.emails[k].empty()) {
            add_card_line(edits, card.version, line_head_of(FieldRead::Emails, card.version),
                          card_value(edited.emails[k], edits.utf8), ending);
        }
    }
}

// The edited number of the card's phone slot, or null when the edit dropped it.
const PhoneEntry* edited_phone_of_slot(const Contact& edited, const PhoneSlot& slot) {
    const PhoneEntry* match = nullptr;
    for (int32_t k = 0; k < edited.phone_count; ++k)
        if (std::abs(edited.phones[k].property_id) == slot.property_id) match = &edited.phones[k];
    return match && !match->number.empty() ? match : nullptr;
}

// Phones by slot identifier: a changed number keeps its line's parameters and
// its tel: form, a dropped one loses its line, a number of a new slot is added.
void edit_phones(const VcardFile& file, const VcardCard& card, const Contact& edited,
                 CardEdits& edits, const char* ending) {
    std::vector<PhoneSlot> slots;
    assign_phone_slots(file, card, slots, edits.utf8);
    for (const PhoneSlot& slot : slots) {
        const PhoneEntry* match = edited_phone_of_slot(edited, slot);
        if (match && match->number.length() == int32_t(slot.number.size()) &&
            memcmp(match->number.buffer, slot.number.data(), slot.number.size()) == 0)
            continue;
        std::string line;
        const VcardProperty& p = file.properties[size_t(slot.property_index)];
        if (match) {
            std::string value = card_value(match->number, edits.utf8);
            std::string_view old(span_text(file, p.value), size_t(p.value.length));
            if (old.size() >= 4 && strncasecmp(old.data(), "tel:", 4) == 0) value = "tel:" + value;
            property_with_value(file, p, card.version, value, ending, line);
        }
        replace_property(edits, slot.property_index, line);
    }
    for (int32_t k = 0; k < edited.phone_count; ++k) {
        const PhoneEntry& phone = edited.phones[k];
        if (phone.number.empty()) continue;
        uint8_t known = 0;
        for (const PhoneSlot& slot : slots)
            known |= std::abs(phone.property_id) == slot.property_id;
        if (known) continue;
        std::string head = line_head_of(FieldRead::Phones, card.version);
        append_tel_params(head, phone.property_id, phone.kind, card.version);
        add_card_line(edits, card.version, head, card_value(phone.number, edits.utf8), ending);
    }
}

// Categories: all of them in one line at the place of the first, the other
// CATEGORIES lines removed.
void edit_categories(const VcardFile& file, const VcardCard& card, const Contact& now,
                     const Contact& edited, CardEdits& edits, const char* ending) {
    if (same_texts(now.categories, now.category_count, edited.categories, edited.category_count))
        return;
    std::string value;
    for (int32_t k = 0; k < edited.category_count; ++k) {
        if (k) value.push_back(',');
        value.append(card_value(edited.categories[k], edits.utf8));
    }
    uint8_t placed = 0;
    for (int32_t i = 0; i < card.property_count; ++i) {
        const VcardProperty& p = file.properties[size_t(card.first_property + i)];
        if (!property_is(file, p, "CATEGORIES")) continue;
        std::string line;
        if (!placed && !value.empty())
            property_with_value(file, p, card.version, value, ending, line);
        placed = 1;
        replace_property(edits, card.first_property + i, line);
    }
    if (!placed && !value.empty())
        add_card_line(edits, card.version, line_head_of(FieldRead::Categories, card.version), value,
                      ending);
}

// The card's bytes with the replaced lines swapped in and the additions
// before END; every other byte as it was.
void assemble_card(const VcardFile& file, const VcardCard& card, const CardEdits& edits,
                   std::string& out) {
    out.clear();
    size_t copied = size_t(card.begin), written = 0;
    for (int32_t i = 0; i < card.property_count; ++i) {
        int32_t index = card.first_property + i;
        if (!edits.replaced[size_t(index)]) continue;
        const VcardProperty& p = file.properties[size_t(index)];
        append_after_written(out, &written, file.raw.data() + copied,
                             size_t(p.line_begin) - copied);
        out += edits.replacement[size_t(index)];
        copied = size_t(p.line_end);
    }
    size_t end_line = size_t(card_end_line(file, card));
    if (end_line < copied) end_line = copied;
    append_after_written(out, &written, file.raw.data() + copied, end_line - copied);
    out += edits.additions;
    append_after_written(out, &written, file.raw.data() + end_line, size_t(card.end) - end_line);
}

} // namespace

void card_with_fields(const VcardFile& file, const VcardCard& card, const Contact& before,
                      const Contact& after, std::string& out, uint8_t utf8_texts) {
    Contact now;
    fill_contact(file, card, 0, now, RecordTexts{}, utf8_texts); // its texts are not needed
    Contact edited;
    merge_edit(now, before, after, edited);
    const char* ending = card_line_ending(file, card);
    CardEdits edits;
    edits.utf8 = utf8_texts;
    edits.replacement.resize(file.properties.size());
    edits.replaced.resize(file.properties.size());
    edit_texts(file, card, now, edited, edits, ending);
    edit_emails(file, card, now, edited, edits, ending);
    edit_phones(file, card, edited, edits, ending);
    edit_categories(file, card, now, edited, edits, ending);
    assemble_card(file, card, edits, out);
}
