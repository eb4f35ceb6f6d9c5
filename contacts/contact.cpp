#include "contacts/contact.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <pthread.h>

#include "config/code_point.h"
#include "graphics/picture.h"
#include "platform/collation.h"

/*=== contact records ===*/

namespace {

// Every text field of a record, for copying and emptying them together.
TextString Contact::*const k_text_fields[] = {
    &Contact::group_letter, &Contact::first_name,  &Contact::middle_name, &Contact::last_name,
    &Contact::file_as,      &Contact::list_text,   &Contact::phone_text,  &Contact::web_page,
    &Contact::company,      &Contact::department,  &Contact::job_title,   &Contact::children,
    &Contact::spouse,       &Contact::anniversary, &Contact::birthday,    &Contact::suffix,
    &Contact::search_text,  &Contact::sort_key,
};

} // namespace

Contact::~Contact() {
    release_parts(*this);
}

void Contact::operator delete(Contact* record, std::destroying_delete_t) {
    const uint8_t lent = record->lent_record;
    record->~Contact();
    if (!lent) ::operator delete(record);
}

void* Contact::operator new(size_t size) {
    return ::operator new(size);
}

void* Contact::operator new(size_t size, const std::nothrow_t& n) noexcept {
    return ::operator new(size, n);
}

Contact* new_contact() {
    if (TextArena* arena = text_arena_in_use()) {
        if (void* room = arena_allocate(*arena, sizeof(Contact), alignof(Contact))) {
            Contact* record = new (room) Contact;
            record->lent_record = 1;
            return record;
        }
    }
    return new (std::nothrow) Contact;
}

namespace {

// Arrays come from the thread's arena when it has one in use (their elements
// built and destroyed one by one), else from new[].
template <typename T> void free_array(T*& array, int32_t& count, uint8_t& lent, uint8_t bit) {
    if (lent & bit) {
        for (int32_t i = 0; i < count; ++i) array[i].~T();
        lent &= uint8_t(~bit);
    } else {
        delete[] array;
    }
    array = nullptr;
    count = 0;
}

template <typename T>
T* allocate_array(T*& array, int32_t& array_count, uint8_t& lent, uint8_t bit, int32_t count) {
    free_array(array, array_count, lent, bit);
    if (count <= 0) return nullptr;
    TextArena* arena = text_arena_in_use();
    void* room = arena ? arena_allocate(*arena, sizeof(T) * size_t(count), alignof(T)) : nullptr;
    if (room) {
        array = static_cast<T*>(room);
        for (int32_t i = 0; i < count; ++i) new (&array[i]) T();
        lent |= bit;
    } else {
        array = new T[size_t(count)];
    }
    array_count = count;
    return array;
}

} // namespace

void release_parts(Contact& contact) {
    free_array(contact.categories, contact.category_count, contact.lent_arrays, kLentCategories);
    free_array(contact.phones, contact.phone_count, contact.lent_arrays, kLentPhones);
    free_array(contact.emails, contact.email_count, contact.lent_arrays, kLentEmails);
    picture_destroy(contact.list_photo);
    contact.list_photo = nullptr;
}

void destroy(Contact& contact) {
    release_parts(contact);
    for (TextString Contact::*field : k_text_fields) clear(contact.*field);
}

void clear(Contact& contact) {
    destroy(contact);
    contact.next = nullptr;
    contact.prev = nullptr;
    contact.row_left = contact.row_top = contact.row_right = contact.row_bottom = 0;
    contact.oid = 0;
    contact.visible = 0;
    contact.starts_group = 0;
    contact.letter = 1;
    contact.current_phone = 0;
}

void take_over(Contact& destination, Contact& source) {
    if (&destination == &source) return;
    release_parts(destination);
    destination.next = source.next;
    destination.prev = source.prev;
    destination.row_left = source.row_left;
    destination.row_top = source.row_top;
    destination.row_right = source.row_right;
    destination.row_bottom = source.row_bottom;
    destination.oid = source.oid;
    destination.visible = source.visible;
    destination.starts_group = source.starts_group;
    destination.letter = source.letter;
    for (TextString Contact::*field : k_text_fields) assign(destination.*field, source.*field);

    destination.category_count = source.category_count;
    destination.categories = source.categories;
    destination.phone_count = source.phone_count;
    destination.phones = source.phones;
    destination.email_count = source.email_count;
    destination.emails = source.emails;
    destination.current_phone = source.current_phone;
    destination.list_photo = source.list_photo;
    destination.lent_arrays = source.lent_arrays;
    source.lent_arrays = 0;
    source.category_count = 0;
    source.categories = nullptr;
    source.phone_count = 0;
    source.phones = nullptr;
    source.email_count = 0;
    source.emails = nullptr;
    source.list_photo = nullptr;
}

PhoneEntry* allocate_phones(Contact& contact, int32_t count) {
    return allocate_array(contact.phones, contact.phone_count, contact.lent_arrays, kLentPhones,
                          count);
}

TextString* allocate_categories(Contact& contact, int32_t count) {
    return allocate_array(contact.categories, contact.category_count, contact.lent_arrays,
                          kLentCategories, count);
}

TextString* allocate_emails(Contact& contact, int32_t count) {
    return allocate_array(contact.emails, contact.email_count, contact.lent_arrays, kLentEmails,
                          count);
}

namespace {

// The text in well-formed UTF-8 for ICU: itself, or a repaired copy in `spare`.
const char* well_formed(const char* text, int32_t* length, std::string& spare) {
    if (is_valid_utf8(text, *length)) return text;
    text_to_utf8(text, *length, spare);
    *length = int32_t(spare.size());
    return spare.data();
}

} // namespace

namespace {

// group_letter and letter of list_text (`text`, made well formed), found
// through `key` (its collation part) when given.
void set_letter(Contact& contact, const char* text, int32_t length, const char* key,
                int32_t key_length) {
    thread_local std::string label;
    contact.letter = index_letter_keyed(text, length, key, key_length, label);
    assign_bytes(contact.group_letter, label.data(), int32_t(label.size()));
}

// name_sort_key of text already well formed.
void well_formed_sort_key(const char* utf8, int32_t length, std::string& key) {
    key.clear();
    if (!utf8 || length <= 0) return;
    collation_sort_key(utf8, length, key);
    if (key.empty() || key.back() != 0) key.push_back(0);
    append_folded_utf8(utf8, length, key);
}

} // namespace

void derive_group_letter(Contact& contact) {
    thread_local std::string spare;
    int32_t length = contact.list_text.length();
    const char* text = well_formed(contact.list_text.c_str(), &length, spare);
    set_letter(contact, text, length, nullptr, 0);
}

void derive_sort_key_and_letter(Contact& contact) {
    // The list text is made well formed once for both.
    thread_local std::string spare, key;
    int32_t length = contact.list_text.length();
    const char* text = well_formed(contact.list_text.c_str(), &length, spare);
    well_formed_sort_key(text, length, key);
    assign_bytes(contact.sort_key, key.data(), int32_t(key.size()));
    // The key's collation part ends at its first zero byte.
    set_letter(contact, text, length, key.data(), int32_t(strnlen(key.data(), key.size())));
}

void name_sort_key(const char* text, int32_t length, std::string& key) {
    key.clear();
    if (!text || length <= 0) return;
    thread_local std::string spare;
    const char* utf8 = well_formed(text, &length, spare);
    well_formed_sort_key(utf8, length, key);
}

void derive_sort_key(Contact& contact) {
    thread_local std::string key;
    name_sort_key(contact.list_text.c_str(), contact.list_text.length(), key);
    assign_bytes(contact.sort_key, key.data(), int32_t(key.size()));
}

namespace {

int32_t compare_keys(const char* a, int32_t a_length, const char* b, int32_t b_length) {
    const int32_t common = a_length < b_length ? a_length : b_length;
    const int c = common > 0 ? std::memcmp(a, b, size_t(common)) : 0;
    if (c != 0) return c < 0 ? -1 : 1;
    return a_length < b_length ? -1 : a_length > b_length ? 1 : 0;
}

// A linked record made by hand may not have been keyed yet.
const TextString& key_of(Contact& contact) {
    if (contact.sort_key.empty() && !contact.list_text.empty()) derive_sort_key(contact);
    return contact.sort_key;
}

} // namespace

int32_t compare_names(const char* a, const char* b) {
    thread_local std::string ka, kb;
    name_sort_key(a, a ? int32_t(std::strlen(a)) : 0, ka);
    name_sort_key(b, b ? int32_t(std::strlen(b)) : 0, kb);
    return compare_keys(ka.data(), int32_t(ka.size()), kb.data(), int32_t(kb.size()));
}

/*=== contact list ===*/

namespace {

// The record before which `text` goes: the first one that is neither the
// new-contact row nor below the text.
Contact* find_insert_point(const ContactList& list, const TextString& key, Contact** last_skipped) {
    Contact* skipped = nullptr;
    Contact* at = list.head;
    while (at && (at->oid == 0 || compare_keys(key_of(*at).c_str(), key_of(*at).length(),
                                               key.c_str(), key.length()) < 0)) {
        skipped = at;
        at = at->next;
    }
    *last_skipped = skipped;
    return at;
}

void link_between(ContactList& list, Contact* record, Contact* before, Contact* after) {
    record->prev = before;
    record->next = after;
    if (after) after->prev = record;
    if (before)
        before->next = record;
    else
        list.head = record;
}

} // namespace

Contact* insert_sorted(ContactList& list, Contact* record, uint8_t copy) {
    if (!record) return nullptr;
    if (copy) {
        Contact* fresh = new Contact;
        take_over(*fresh, *record);
        record = fresh;
    }
    derive_sort_key(*record);
    Contact* skipped = nullptr;
    Contact* stop = find_insert_point(list, record->sort_key, &skipped);
    link_between(list, record, skipped, stop);
    ++list.changes;
    return record;
}

namespace {

// A record of a bulk insert with its key, one cache line: the first 40 bytes
// of the key (zero padded, big-endian in words) settle most comparisons
// without touching the key's own block, even among names alike for their
// first dozen letters or more, which are common.
constexpr int32_t kPrefixWords = 5;
constexpr int32_t kPrefixBytes = kPrefixWords * 8;

struct Keyed {
    uint64_t prefix[kPrefixWords];
    const char* key;
    int32_t length;
    int32_t index;
    Contact* record;
};

// By key, and among equal keys by falling index (see insert_sorted_bulk).
bool keyed_before(const Keyed& a, const Keyed& b) {
    for (int32_t w = 0; w < kPrefixWords; ++w)
        if (a.prefix[w] != b.prefix[w]) return a.prefix[w] < b.prefix[w];
    if (a.length > kPrefixBytes || b.length > kPrefixBytes) {
        const int32_t c = compare_keys(a.key, a.length, b.key, b.length);
        if (c != 0) return c < 0;
    } else if (a.length != b.length) {
        return a.length < b.length;
    }
    return a.index > b.index;
}

// Keys records [from, to) into `out` (the new-contact row left out) and
// sorts them; `made` is how many.
struct SortPart {
    Contact** records;
    int32_t from, to;
    Keyed* out;
    int32_t made;
};

void* key_and_sort(void* context) {
    SortPart& part = *static_cast<SortPart*>(context);
    // The records lie all over the heap: fetching a few ahead keeps this
    // pass from waiting on each one in turn.
    constexpr int32_t ahead = 16;
    int32_t n = 0;
    for (int32_t i = part.from; i < part.to; ++i) {
        // The record well ahead (its first line and its numbers' line), and
        // the key of one fetched before.
        if (i + ahead < part.to && part.records[i + ahead]) {
            __builtin_prefetch(part.records[i + ahead]);
            __builtin_prefetch(&part.records[i + ahead]->oid);
        }
        if (i + ahead / 2 < part.to && part.records[i + ahead / 2])
            __builtin_prefetch(part.records[i + ahead / 2]->sort_key.c_str());
        Contact* r = part.records[i];
        if (!r || r->oid == 0) continue;
        const TextString& key = key_of(*r);
        Keyed& k = part.out[n++];
        k = Keyed{{}, key.c_str(), key.length(), i, r};
        const auto* bytes = reinterpret_cast<const uint8_t*>(key.c_str());
        const int32_t head = key.length() < kPrefixBytes ? key.length() : kPrefixBytes;
        for (int32_t b = 0; b < head; ++b)
            k.prefix[b / 8] |= uint64_t(bytes[b]) << (56 - 8 * (b % 8));
    }
    std::sort(part.out, part.out + n, keyed_before);
    part.made = n;
    return nullptr;
}

// Below this many records the second thread costs more than it saves.
constexpr int32_t kSortApart = 4096;

} // namespace

void insert_sorted_bulk(ContactList& list, Contact** records, int32_t count) {
    if (!records || count <= 0) return;
    ++list.changes;
    // Inserting one by one puts a record before every equal one already there,
    // so the batch is ordered by key and, among equal keys, by falling index;
    // all of them go before equal records that were in the list earlier. The
    // readers made the keys. A large batch is keyed and sorted in two halves
    // at once, merged as it is linked.
    Keyed* keyed = new Keyed[size_t(count)];
    const int32_t half = count >= kSortApart ? count / 2 : count;
    SortPart first{records, 0, half, keyed, 0};
    SortPart second{records, half, count, keyed + half, 0};
    pthread_t helper;
    const uint8_t apart =
        half < count && pthread_create(&helper, nullptr, key_and_sort, &second) == 0;
    key_and_sort(&first);
    if (apart)
        pthread_join(helper, nullptr);
    else if (half < count)
        key_and_sort(&second);
    constexpr int32_t ahead = 8;

    // The two sorted halves are merged as the records are linked: `next` is
    // the batch's next record in order (null when all are in).
    const Keyed* a = first.out;
    const Keyed* b = second.out;
    const int32_t na = first.made, nb = second.made;
    int32_t ia = 0, ib = 0;
    const Keyed* next = nullptr;
    uint8_t next_in_a = 0; // the halves lie end to end: which one `next` is of
    auto pick = [&] {
        next_in_a = ia < na && (ib >= nb || keyed_before(a[ia], b[ib]));
        if (next_in_a)
            next = &a[ia];
        else
            next = ib < nb ? &b[ib] : nullptr;
    };
    pick();

    // Merge with the list: a new record goes before the first existing record
    // that is not the new-contact row and does not compare below it.
    Contact* tail = nullptr;
    Contact* at = list.head;
    list.head = nullptr;
    list.order_hint.clear();
    list.order_hint.reserve(size_t(na + nb) + 1);
    auto append = [&](Contact* record) {
        list.order_hint.push_back(reinterpret_cast<uintptr_t>(record));
        record->prev = tail;
        record->next = nullptr;
        if (tail)
            tail->next = record;
        else
            list.head = record;
        tail = record;
    };
    auto take = [&] {
        Contact* record = next->record;
        if (next_in_a) {
            if (++ia + ahead < na) __builtin_prefetch(a[ia + ahead].record, 1);
        } else if (++ib + ahead < nb) {
            __builtin_prefetch(b[ib + ahead].record, 1);
        }
        append(record);
        pick();
    };
    while (at) {
        Contact* following = at->next;
        if (at->oid != 0) {
            const TextString& key = key_of(*at);
            while (next && compare_keys(key.c_str(), key.length(), next->key, next->length) >= 0)
                take();
        }
        append(at);
        at = following;
    }
    while (next) take();
    delete[] keyed;

    for (int32_t i = 0; i < count; ++i)
        if (records[i] && records[i]->oid == 0) insert_sorted(list, records[i], 0);
}

Contact* push_front_copy(ContactList& list, Contact& record) {
    Contact* fresh = new Contact;
    take_over(*fresh, record);
    link_between(list, fresh, nullptr, list.head);
    ++list.changes;
    return fresh;
}

void unlink(ContactList& list, Contact* record) {
    if (!record) return;
    ++list.changes;
    if (record->prev)
        record->prev->next = record->next;
    else if (list.head == record)
        list.head = record->next;
    if (record->next) record->next->prev = record->prev;
    record->next = nullptr;
    record->prev = nullptr;
}

void teardown(ContactList& list) {
    Contact* at = list.head;
    list.head = nullptr;
    ++list.changes;
    size_t step = 0;
    while (at) {
        fetch_ahead(list, at, step, 16);
        Contact* following = at->next;
        delete at;
        at = following;
    }
    free_arena(list.arena);
    std::vector<uintptr_t>().swap(list.order_hint);
}

/*=== cursor ===*/

Contact* first(ContactCursor& cursor) {
    cursor.current = cursor.list ? cursor.list->head : nullptr;
    return cursor.current;
}

Contact* next(ContactCursor& cursor) {
    if (cursor.current) cursor.current = cursor.current->next;
    if (!cursor.current) {
        cursor.current = cursor.list ? cursor.list->head : nullptr;
        return nullptr;
    }
    return cursor.current;
}

/*=== selector lists ===*/

GroupNode* insert_sorted_unique(GroupList& list, const char* name, uint8_t kind) {
    if (name && !*name) name = nullptr; // an empty text has no buffer
    // Most names are there already (many contacts share a company): the cheap
    // comparison finds them, and only a new name is keyed.
    for (GroupNode* at = list.head; at; at = at->next)
        if (compare_text(at->name.c_str(), name) == 0) return nullptr;
    thread_local std::string key;
    name_sort_key(name, name ? int32_t(std::strlen(name)) : 0, key);
    GroupNode* before = nullptr;
    GroupNode* at = list.head;
    while (at) {
        if (at->sort_key.empty() && !at->name.empty()) {
            thread_local std::string other;
            name_sort_key(at->name.c_str(), at->name.length(), other);
            assign_bytes(at->sort_key, other.data(), int32_t(other.size()));
        }
        if (compare_keys(at->sort_key.c_str(), at->sort_key.length(), key.data(),
                         int32_t(key.size())) >= 0)
            break;
        before = at;
        at = at->next;
    }
    GroupNode* node = new GroupNode;
    assign(node->name, name ? name : "");
    assign_bytes(node->sort_key, key.data(), int32_t(key.size()));
    node->kind = kind;
    node->prev = before;
    node->next = at;
    if (at) at->prev = node;
    if (before)
        before->next = node;
    else
        list.head = node;
    ++list.count;
    return node;
}

GroupNode* push_front(GroupList& list, const char* name, uint8_t kind) {
    if (!name || !*name) return nullptr;
    GroupNode* node = new GroupNode;
    assign(node->name, name);
    node->kind = kind;
    node->next = list.head;
    if (list.head) list.head->prev = node;
    list.head = node;
    ++list.count;
    return node;
}

void clear(GroupList& list) {
    GroupNode* at = list.head;
    while (at) {
        GroupNode* following = at->next;
        delete at;
        at = following;
    }
    list.head = nullptr;
    list.count = 0;
}
