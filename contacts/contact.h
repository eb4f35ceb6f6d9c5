#pragma once
// The contacts layer (contacts/): the record and its lists, the vCard reader
// and writer, the store, import, grouping and the text templates, as plain
// functions over what they are handed. It may use graphics/, config/ and
// platform/, and names no process-wide view record. This is its chief header.
//
// Contacts in memory: the contact record and its phones, the ordered contact
// list that owns the records, the cursor that walks it, and the entries of the
// three selector lists (letters, groups, info menu).
//
// Ownership: a ContactList owns its records (allocated with new, freed with
// delete, whose destructor releases everything); a record owns its texts, its
// three arrays and its list photo. Arrays are made by allocate_phones,
// allocate_categories and allocate_emails so that release_parts can free them.
// Records built while a thread has a TextArena in use (config/text_string.h)
// take their texts and arrays from it; such an arena goes to the list, which
// frees it after its records, so those records must stay in that list.

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "config/text_string.h"

struct Picture;

/*=== records ===*/

constexpr uint8_t kLentCategories = 1;
constexpr uint8_t kLentPhones = 2;
constexpr uint8_t kLentEmails = 4;

// One phone number. property_id is stored negated while the number is the
// contact's preferred one, so at most one entry of a contact is negative.
struct PhoneEntry {
    uint8_t kind = 0; // PhoneKind (config/settings.h)
    int32_t property_id = 0;
    TextString number;
};

struct Contact {
    // The fields every walk of the list reads or writes (links, sort key,
    // letter, row, flags) come first, in the record's first 64 bytes; then the
    // rest, without holes.
    Contact* next = nullptr;
    Contact* prev = nullptr;
    TextString sort_key;     // the order of list_text (derive_sort_key)
    TextString group_letter; // the letter list_text is listed under (derive_group_letter)
    uint32_t oid = 0;        // store object id; 0 marks the new-contact row
    int32_t letter = 1;      // group_letter's number from index_letter (platform/collation.h)
    // Row rectangle in list content coordinates (written by the layout).
    int32_t row_left = 0;
    int32_t row_top = 0;
    int32_t row_right = 0;
    int32_t row_bottom = 0;
    uint8_t visible = 0;      // passes the group filter in force
    uint8_t starts_group = 0; // a letter header is drawn above this row
    uint8_t lent_arrays = 0;  // kLent* bits: the arrays an arena lent
    uint8_t lent_record = 0;  // the record itself is in an arena (new_contact)
    int32_t category_count = 0;
    Picture* list_photo = nullptr;    // owned, or none
    TextString* categories = nullptr; // owned, category_count entries, store order
    PhoneEntry* phones = nullptr;     // owned, phone_count entries
    TextString* emails = nullptr;     // owned, email_count entries (0 to 3)
    TextString first_name;
    TextString middle_name;
    TextString last_name;
    TextString file_as;
    TextString list_text;  // the expanded list template; the sort key
    TextString phone_text; // the expanded phone template of the row
    TextString web_page;
    TextString company;
    TextString department;
    TextString job_title;
    TextString children;
    TextString spouse;
    TextString anniversary; // short-date text, or empty
    TextString birthday;    // short-date text, or empty
    TextString suffix;
    TextString search_text; // prepare_search_text's folded words and numbers (contacts/search.h)
    int32_t phone_count = 0;
    int32_t current_phone = 0; // index into phones used by calls and the phone line
    int32_t email_count = 0;

    // delete of a record an arena holds runs its destructor and leaves the
    // memory to the arena.
    static void operator delete(Contact* record, std::destroying_delete_t);
    static void* operator new(size_t size);
    static void* operator new(size_t size, const std::nothrow_t&) noexcept;
    static void* operator new(size_t, void* room) noexcept { return room; }

    Contact() = default;
    Contact(const Contact&) = delete; // arrays and photo have one owner: use take_over
    Contact& operator=(const Contact&) = delete;
    ~Contact(); // destroy()
};

// The head of the doubly linked list of contacts, ordered by list_text under
// compare_names with the new-contact row (oid 0) first. Owns its records.
// `changes` goes up with every operation below that links, unlinks or frees
// records, so that anything holding record pointers taken from the list can
// tell they may be stale.
struct ContactList {
    Contact* head = nullptr;
    uint32_t changes = 0;
    TextArena arena; // lends the texts and arrays of records read in bulk
    // The records' addresses in list order as the last bulk insert left them,
    // so a walk of the whole list can fetch ahead while what it finds matches
    // them. Only a hint: a record linked or freed since ends the match there.
    std::vector<uintptr_t> order_hint;
};

// Fetches the record `ahead` places after `at` by the list's order hint while
// the walk is in step with it; `step` is the walk's place in the hint.
inline void fetch_ahead(const ContactList& list, const Contact* at, size_t& step, size_t ahead) {
    const std::vector<uintptr_t>& hint = list.order_hint;
    if (step >= hint.size() || hint[step] != reinterpret_cast<uintptr_t>(at)) return;
    if (step + ahead < hint.size())
        __builtin_prefetch(reinterpret_cast<const void*>(hint[step + ahead]), 1);
    ++step;
}

// Walks a ContactList: the list and the current record.
struct ContactCursor {
    ContactList* list = nullptr;
    Contact* current = nullptr;
};

// Kinds of group_list entries.
enum class GroupKind : uint8_t { Name = 0, AllContacts = 1, NoGroup = 2, SwitchMode = 3 };

// One entry of a selector list. The rectangle is in selector content
// coordinates; list_y (letters only) is the list y of the letter's header.
struct GroupNode {
    int32_t list_y = 0;
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    uint8_t kind = 0; // 0 for letters, GroupKind for groups, MenuItem for the menu
    TextString name;
    TextString sort_key; // name_sort_key of name, made by insert_sorted_unique
    GroupNode* next = nullptr;
    GroupNode* prev = nullptr;
};

// A selector list: head and number of entries; owns its entries.
struct GroupList {
    GroupNode* head = nullptr;
    int32_t count = 0;
};

/*=== contact records ===*/

// A new empty record: in the thread's arena when it has one in use, else
// with new (null when memory ran out). Either is freed with delete.
Contact* new_contact();

// Makes the record empty: texts empty, counts and numbers 0, no arrays, no
// photo, no links. Arrays and photo it still held are released first.
void clear(Contact& contact);
// Frees the three arrays (with their texts) and the list photo.
void release_parts(Contact& contact);
// release_parts, then empties every text. The record itself stays.
void destroy(Contact& contact);
// Copies scalars, links and flags, gives the destination its own copies of the
// texts, and moves the arrays, their counts, current_phone and the list photo;
// the source keeps no array and no photo. Parts the destination held are
// released first.
void take_over(Contact& destination, Contact& source);
// Replaces an array with `count` empty entries (none for 0) and sets its count.
PhoneEntry* allocate_phones(Contact& contact, int32_t count);
TextString* allocate_categories(Contact& contact, int32_t count);
TextString* allocate_emails(Contact& contact, int32_t count);
// group_letter and letter := the alphabetic-index letter of list_text, empty
// and 1 for an empty list_text (index_letter, platform/collation.h). Any thread.
void derive_group_letter(Contact& contact);
// sort_key := the key of list_text under compare_names. Any thread (the
// readers key the records they make, so the bulk load only sorts).
void derive_sort_key(Contact& contact);
// derive_sort_key, then derive_group_letter's letter found through the new
// key (texts keyed alike are lettered alike without asking the index again).
void derive_sort_key_and_letter(Contact& contact);
// The order of list texts: the collation at primary strength (case and
// accents alone do not order), ties broken by compare_text; 0 only when
// compare_text is 0. Either text may be null (as an empty text, below all).
int32_t compare_names(const char* a, const char* b);
// The key of a text under compare_names: its collation key (ending in a zero
// byte), then its compare_text fold in UTF-8; keys order as unsigned bytes.
void name_sort_key(const char* text, int32_t length, std::string& key);

/*=== contact list ===*/

// Links a record at its place: after the new-contact row and every record whose
// list_text compares below it, before the first other record (so equal texts
// end up in the reverse of their insertion order). With `copy` a new record
// takes over the given one and is linked; otherwise the given record (allocated
// with new) is linked and owned by the list. Returns the linked record.
Contact* insert_sorted(ContactList& list, Contact* record, uint8_t copy);
// Links `count` records (allocated with new; the list owns them afterwards) in
// exactly the order that calling insert_sorted without copy on records[0],
// records[1], ... gives, in O(n log n) plus one pass over the list. Records
// with oid 0 are not sorted in bulk: they go through insert_sorted afterwards.
void insert_sorted_bulk(ContactList& list, Contact** records, int32_t count);
// Links before the head a new record that takes over the given one.
Contact* push_front_copy(ContactList& list, Contact& record);
// Removes the record, joining its neighbours; the record is not freed and its
// links are cleared.
void unlink(ContactList& list, Contact* record);
// Frees every record from the head onward, then the list's arena; the list
// ends empty.
void teardown(ContactList& list);

/*=== cursor ===*/

// current := head; returns it (none for an empty list).
Contact* first(ContactCursor& cursor);
// current := current's next and returns it; after the last record it goes back
// to the head and returns none.
Contact* next(ContactCursor& cursor);

/*=== selector lists ===*/

// Links a new entry in ascending compare_names order and returns it, or returns
// none (nothing inserted) when an entry with an equal name is present.
GroupNode* insert_sorted_unique(GroupList& list, const char* name, uint8_t kind);
// Prepends a new entry and returns it; an empty name inserts nothing (none).
GroupNode* push_front(GroupList& list, const char* name, uint8_t kind);
// Frees all entries; count 0.
void clear(GroupList& list);
