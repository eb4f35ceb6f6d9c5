#include "contacts/contact.h"

#include <algorithm>
#include <cstring>

#include "graphics/picture.h"

/*=== contact records ===*/

namespace {

// Every text field of a record, for copying and emptying them together.
TextString Contact::*const k_text_fields[] = {
    &Contact::group_letter, &Contact::first_name,  &Contact::middle_name, &Contact::last_name,
    &Contact::file_as,      &Contact::list_text,   &Contact::phone_text,  &Contact::web_page,
    &Contact::company,      &Contact::department,  &Contact::job_title,   &Contact::children,
    &Contact::spouse,       &Contact::anniversary, &Contact::birthday,    &Contact::suffix,
    &Contact::search_text,
};

} // namespace

Contact::~Contact() {
    release_parts(*this);
}

void release_parts(Contact& contact) {
    delete[] contact.categories;
    contact.categories = nullptr;
    contact.category_count = 0;
    delete[] contact.phones;
    contact.phones = nullptr;
    contact.phone_count = 0;
    delete[] contact.emails;
    contact.emails = nullptr;
    contact.email_count = 0;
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
    for (TextString Contact::*field : k_text_fields) assign(destination.*field, source.*field);

    destination.category_count = source.category_count;
    destination.categories = source.categories;
    destination.phone_count = source.phone_count;
    destination.phones = source.phones;
    destination.email_count = source.email_count;
    destination.emails = source.emails;
    destination.current_phone = source.current_phone;
    destination.list_photo = source.list_photo;
    source.category_count = 0;
    source.categories = nullptr;
    source.phone_count = 0;
    source.phones = nullptr;
    source.email_count = 0;
    source.emails = nullptr;
    source.list_photo = nullptr;
}

PhoneEntry* allocate_phones(Contact& contact, int32_t count) {
    delete[] contact.phones;
    contact.phones = count > 0 ? new PhoneEntry[count] : nullptr;
    contact.phone_count = count > 0 ? count : 0;
    return contact.phones;
}

TextString* allocate_categories(Contact& contact, int32_t count) {
    delete[] contact.categories;
    contact.categories = count > 0 ? new TextString[count] : nullptr;
    contact.category_count = count > 0 ? count : 0;
    return contact.categories;
}

TextString* allocate_emails(Contact& contact, int32_t count) {
    delete[] contact.emails;
    contact.emails = count > 0 ? new TextString[count] : nullptr;
    contact.email_count = count > 0 ? count : 0;
    return contact.emails;
}

void derive_group_letter(Contact& contact) {
    if (contact.list_text.empty()) {
        clear(contact.group_letter);
        return;
    }
    assign_char(contact.group_letter,
                static_cast<char>(fold_char(static_cast<uint8_t>(contact.list_text.buffer[0]))));
}

/*=== contact list ===*/

namespace {

// The record before which `text` goes: the first one that is neither the
// new-contact row nor below the text.
Contact* find_insert_point(const ContactList& list, const char* text, Contact** last_skipped) {
    Contact* skipped = nullptr;
    Contact* at = list.head;
    while (at && (at->oid == 0 || compare_text(at->list_text.c_str(), text) < 0)) {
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
    Contact* skipped = nullptr;
    Contact* stop = find_insert_point(list, record->list_text.c_str(), &skipped);
    link_between(list, record, skipped, stop);
    ++list.changes;
    return record;
}

void insert_sorted_bulk(ContactList& list, Contact** records, int32_t count) {
    if (!records || count <= 0) return;
    ++list.changes;
    // Inserting one by one puts a record before every equal one already there,
    // so the batch is ordered by text and, among equal texts, by falling index;
    // all of them go before equal records that were in the list earlier.
    // Sorting works on folded copies of the texts in one block, so comparing
    // never touches the records: folded bytes compared as unsigned bytes, a
    // prefix first, is exactly the order of compare_text. The first 16 folded
    // bytes (zero padded; a folded byte is never 0) settle most comparisons.
    struct Keyed {
        uint64_t prefix[2];
        int64_t offset; // of the folded text in `folded`
        int32_t length;
        int32_t index;
        Contact* record;
        uint8_t present; // an empty text has no buffer and sorts below every text
    };
    uint8_t fold[256];
    for (int32_t c = 0; c < 256; ++c) fold[c] = fold_char(static_cast<uint8_t>(c));
    Keyed* keyed = new Keyed[count];
    int64_t total = 0;
    // The records lie all over the heap: fetching a few ahead keeps these
    // passes from waiting on each one in turn.
    constexpr int32_t ahead = 8;
    for (int32_t i = 0; i < count; ++i) {
        if (i + ahead < count && records[i + ahead]) __builtin_prefetch(records[i + ahead]);
        if (records[i]) total += records[i]->list_text.length;
    }
    uint8_t* folded = new uint8_t[total > 0 ? total : 1];
    int32_t n = 0;
    int64_t used = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (i + ahead < count && records[i + ahead])
            __builtin_prefetch(records[i + ahead]->list_text.buffer);
        Contact* r = records[i];
        if (!r || r->oid == 0) continue;
        const auto* text = reinterpret_cast<const uint8_t*>(r->list_text.buffer);
        Keyed& key = keyed[n++];
        key = Keyed{{0, 0}, used, r->list_text.length, i, r, text != nullptr};
        for (int32_t k = 0; k < r->list_text.length; ++k) {
            uint8_t c = fold[text[k]];
            if (c == 0) { // compare_text ends a text at its first zero byte
                key.length = k;
                break;
            }
            folded[used + k] = c;
            if (k < 16) key.prefix[k / 8] |= uint64_t(c) << (56 - 8 * (k % 8));
        }
        used += key.length;
    }
    std::sort(keyed, keyed + n, [folded](const Keyed& a, const Keyed& b) {
        if (a.present != b.present) return a.present < b.present;
        if (a.prefix[0] != b.prefix[0]) return a.prefix[0] < b.prefix[0];
        if (a.prefix[1] != b.prefix[1]) return a.prefix[1] < b.prefix[1];
        int32_t common = a.length < b.length ? a.length : b.length;
        if (common > 16) {
            int c = std::memcmp(folded + a.offset + 16, folded + b.offset + 16,
                                static_cast<size_t>(common - 16));
            if (c != 0) return c < 0;
        }
        if (a.length != b.length) return a.length < b.length;
        return a.index > b.index;
    });
    delete[] folded;

    // Merge with the list: a new record goes before the first existing record
    // that is not the new-contact row and does not compare below it.
    Contact* tail = nullptr;
    Contact* at = list.head;
    list.head = nullptr;
    int32_t k = 0;
    auto append = [&](Contact* record) {
        if (k + ahead < n) __builtin_prefetch(keyed[k + ahead].record, 1);
        record->prev = tail;
        record->next = nullptr;
        if (tail)
            tail->next = record;
        else
            list.head = record;
        tail = record;
    };
    while (at) {
        Contact* following = at->next;
        if (at->oid != 0) {
            while (k < n &&
                   compare_text(at->list_text.c_str(), keyed[k].record->list_text.c_str()) >= 0)
                append(keyed[k++].record);
        }
        append(at);
        at = following;
    }
    while (k < n) append(keyed[k++].record);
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
    while (at) {
        Contact* following = at->next;
        delete at;
        at = following;
    }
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
    GroupNode* before = nullptr;
    GroupNode* at = list.head;
    int32_t order = 0;
    while (at && (order = compare_text(at->name.c_str(), name)) < 0) {
        before = at;
        at = at->next;
    }
    if (at && order == 0) return nullptr;
    GroupNode* node = new GroupNode;
    assign(node->name, name ? name : "");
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
