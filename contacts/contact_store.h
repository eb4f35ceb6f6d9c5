#pragma once
// The contact store: a folder of vCard files (one or more cards a file, the
// layout CardDAV sync tools keep in step with a server). It owns the table
// that gives every card an object id (oid) for the run, reading a card into a
// Contact, the start-up load with its progress, and every write back: the
// preferred number, the photo, new, edited and deleted cards. Writes replace a
// file atomically, change only the lines they must and never overwrite a change
// a sync made meanwhile. Touched by the UI thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "contacts/template.h"

struct Contact;
struct PhoneEntry;
struct Language;
struct Settings;

// What a record's list and phone texts are made from: the two templates and
// what they take besides the contact.
struct RecordTexts {
    const char* list_format = nullptr;
    const char* phone_format = nullptr;
    TemplateTexts templates;
};
// The contact templates of these settings and language.
RecordTexts record_texts(const Settings& settings, const Language& language);

// Result codes: negative is failure.
constexpr int32_t kStoreOk = 0;
constexpr int32_t kStoreReread = 1; // done, but the card had changed on disk: read it again
constexpr int32_t kStoreFail = -1;
constexpr int32_t kStoreNoFolder = -2;   // the folder cannot be opened
constexpr int32_t kStoreNotFound = -3;   // no such oid, or the card is gone from its file
constexpr int32_t kStoreUnwritable = -4; // the file did not read cleanly: never rewritten
constexpr int32_t kStoreIoError = -5;    // writing failed; the old file is intact
constexpr int32_t kStoreInvalid = -6;    // a bad argument (no such phone, not a picture)
constexpr int32_t kStoreExists = -7;     // a new file would replace an existing one
constexpr int32_t kStoreAmbiguous = -8;  // the card or number is not found again unambiguously
constexpr int32_t kStoreBusy = -9;       // the file kept changing under the write: nothing written
constexpr int32_t kStoreUnsafe =
    -10; // the change would make the file read differently: not written

// A sentence for the user about a write's result code.
const char* store_result_text(int32_t code);

// Property identifiers of the nine phone slots, in the order they are read.
constexpr int32_t kPhoneMobile = 0x0096001F;
constexpr int32_t kPhoneBusiness = 0x0097001F;
constexpr int32_t kPhoneBusiness2 = 0x0098001F;
constexpr int32_t kPhoneHome = 0x0099001F;
constexpr int32_t kPhoneHome2 = 0x009A001F;
constexpr int32_t kPhoneBusinessFax = 0x009B001F;
constexpr int32_t kPhoneHomeFax = 0x009C001F;
constexpr int32_t kPhoneCar = 0x009E001F;
constexpr int32_t kPhoneRadio = 0x009F001F;
// Numbers that find no free slot follow the nine with identifiers of their own:
// kPhoneExtra + 0x10000 * k for the k-th of them (all positive and distinct).
// Past kPhoneExtraMax of them the identifiers would run out, and later numbers
// stay on the card but not in the record.
constexpr int32_t kPhoneExtra = 0x0100001F;
constexpr int32_t kPhoneExtraMax = (INT32_MAX - kPhoneExtra) / 0x10000 + 1;

// Text limits, in bytes of the stored (Windows-1251) text.
constexpr int32_t kStoreTextLimit = 254;
constexpr int32_t kStoreNumberLimit = 99;

/*=== the folder ===*/

// The store may span several address books: each folder named and each of
// its sub-folders (not hidden; vdirsyncer keeps one a collection) is a book,
// and all their cards are listed together. New cards go to the `new_in` folder
// (opened as a book too) or else to the first book: the first folder named,
// or when it holds books in sub-folders, the first of those by name.

// Opens the contacts folders of the platform settings (Contacts.folder split
// at ":", relative paths from the program folder, "contacts" when unset; and
// Contacts.new_in), unless the store is open already.
int32_t open_store();
// The folders open_store opens, and the new-card folder ("" when unset).
void configured_store_folders(std::vector<std::string>& folders, std::string& new_in);
// The same, joined with ":" for a message.
void configured_store_folder(std::string& path);
// Opens `folders` (each with its sub-folders) as the store, forgetting every
// oid given out before; kStoreNoFolder when one cannot be opened.
int32_t open_store_folders(const std::vector<std::string>& folders, const char* new_in);
// The folders to watch for other programs' changes (a watch covers the
// sub-folders one level down itself).
void store_watched_folders(std::vector<std::string>& folders);
// The card files each book held at the last read, by book (store_book_folder):
// their names, each once and ending in a zero byte, in listing order
// (watch_sort_names's: platform/watch.h).
void store_listed_files(std::vector<std::string>& names_by_book);
// Of the card files of the last whole read that held no card, then of those
// behind the entries, from place `next` on, up to `files` files: those no
// longer as the store last read or wrote them (written in place, replaced or
// gone), each as its book's folder and its name. Returns the place to go on
// from, store_check_end() once every one is checked.
struct StoreFileName {
    std::string folder;
    std::string name;
};
size_t store_check_stamps(size_t next, int32_t files, std::vector<StoreFileName>& changed);
size_t store_check_end();
int32_t store_book_count();
const char* store_book_folder(int32_t index); // null past the count
// The program folder a relative Contacts.folder is taken from; set at start-up.
void set_store_program_folder(const char* folder);
// One line on standard error: the folder open_store could not open, why (from
// errno), and `advice`.
void report_unopened_store(const char* advice);
// Opens `folder` (with its sub-folders) as the store, forgetting every oid
// given out before.
int32_t open_store_folder(const char* folder);
// Called with each book's folder when the store opens it, before anything in
// it is listed or stated (on the thread opening the store, or the one reading
// its snapshot ahead), or with none: a watch started then sees every change
// the listing could miss.
void set_store_before_listing(void (*before_listing)(const char* folder));
void close_store();
// The folder new cards go to (empty when none is open).
const char* store_folder();

/*=== reading ===*/

// Where read_all_contacts keeps its parsed snapshot of the store (contacts/
// snapshot.h), one file per store in `folder`; null or empty: none is read or
// written. `version` is the program's: a snapshot of another is not used.
// `granule_ns`: files changed closer than this before the snapshot's load began
// are read again (their stamp could survive a second change).
void set_store_snapshot(const char* folder, const char* version,
                        int64_t granule_ns = int64_t(2) * 1000000000);
// Removes the snapshots of stores whose folders are gone from the snapshot
// folder (prune_snapshots, contacts/snapshot.h); returns how many went.
int32_t prune_store_snapshots();
// How many files the last read_all_contacts took from the snapshot.
int32_t store_snapshot_file_count();

// Reads every card file of the folder in file-name order and registers its
// cards (oids given out before are forgotten). Files are read and parsed on worker threads; both
// visitors run on the calling thread, in file order: `visit_card` (may be null) with each card's
// new record (allocated with new; the visitor owns it), `visit_file` (may be
// null) after each file with its index and the number of files. The records'
// texts come from `texts`, of which the readers take their own copy.
// With `arena`, the records' texts and arrays are lent by blocks that end up
// in it (a ContactList's: the records must be freed before it).
// Returns the number of files, or a negative code.
typedef void (*StoreFileVisitor)(void* context, int32_t file_index, int32_t file_count);
typedef void (*StoreCardVisitor)(void* context, Contact* record);
int32_t read_all_contacts(void* context, StoreFileVisitor visit_file, StoreCardVisitor visit_card,
                          const RecordTexts& texts, TextArena* arena = nullptr);
// The card files the last read_all_contacts could not read (no descriptors
// left, no permission, out of memory, not a regular file): each was named on
// standard error; the count is for the end of the loading screen.
int32_t store_unread_file_count();
const char* store_unread_file(int32_t index); // null past the count
// Fills the record from the store's card `oid` (oid, list photo, names,
// phones, e-mail addresses, dates, the preferred number, list and phone texts,
// group letter).
int32_t read_contact(uint32_t oid, Contact& record, const RecordTexts& texts);
// The same with the card's texts kept in UTF-8, whole, for the editor; no photo.
int32_t read_contact_utf8(uint32_t oid, Contact& record, const RecordTexts& texts);
// After another program made, changed or removed file `name` of `folder` (a
// book, or a new sub-folder of a folder named): the file is read again, alone.
// Its cards still there keep their oids (found by UID, or by content without
// one) and are `kept` (read them again), new ones get new oids (`added`), the
// rest are `removed`. A file that cannot be read now changes nothing
// (kStoreFail); a folder that is no book gives kStoreNotFound.
struct StoreFileChange {
    std::vector<uint32_t> kept;
    std::vector<uint32_t> added;
    std::vector<uint32_t> removed;
};
int32_t reread_card_file(const char* folder, const char* name, StoreFileChange& change);
// The UID card `oid` had when last read (also once it is gone); empty without one.
int32_t store_card_uid(uint32_t oid, std::string& uid);
// The card with that UID now, or 0.
uint32_t store_find_uid(const std::string& uid);
// The card's picture as stored (JPEG, PNG, ...); negative when it has none.
int32_t store_photo_bytes(uint32_t oid, std::string& bytes);
// The path of the file that holds card `oid` (for a viewer); negative when gone.
int32_t store_card_path(uint32_t oid, std::string& path);
// Number of oids given out since the folder was opened (deleted cards included).
int32_t store_oid_count();

/*=== leftovers ===*/

// Removes the store's own temporary files (".<card>.<16 hex>.tmp") of the
// folder older than a minute: what a write killed midway left. Nothing else.
// read_all_contacts does it first. Returns how many went.
int32_t remove_store_leftovers(int dir_fd);
// Removes the editor's copies ("talvenodrick-card-XXXXXX.vcf") in
// `temp_folder` older than a day. Nothing else.
int32_t remove_old_editor_copies(const char* temp_folder);

/*=== writing ===*/

// Makes the number the caller was shown as `shown` the card's preferred one:
// its slot identifier (positive, not the preferred one already) while the
// file is as read; after a sync changed the file, its digits and kind.
int32_t store_set_preferred_phone(uint32_t oid, const PhoneEntry& shown);
// Replaces the card's photo with the picture file at `path` (JPEG or PNG).
int32_t store_set_photo(uint32_t oid, const char* path);
int32_t store_set_photo_bytes(uint32_t oid, const std::string& bytes);
// Removes the card's photo lines.
int32_t store_delete_photo(uint32_t oid);
// Removes the card (and its file when it held that card alone).
int32_t store_delete_contact(uint32_t oid);
// The editor's save: the fields that differ between `before` (the record as
// read) and `after` (as edited) are written into card `oid`, rewriting only the
// properties whose values changed; a sync's change to other fields stays.
// With `utf8_texts`, both records were read from the editor's cards with their
// texts kept in UTF-8 (fill_contact's keep_utf8), so nothing the user typed is
// lost to Windows-1251 or the limits.
int32_t store_save_contact(uint32_t oid, const Contact& before, const Contact& after,
                           uint8_t utf8_texts = 0);
// Writes a new card from the record's texts, phones and e-mail addresses, in a
// file of its own (through store_create_card); *oid receives the new card's oid.
int32_t store_create_contact(const Contact& record, uint32_t* oid);
// Writes the card the editor saved (one card, as it stands) in a file of its
// own, with `uid` added when it has no UID; *oid receives the new card's oid.
int32_t store_create_card(const std::string& card, const std::string& uid, uint32_t* oid);

/*=== start-up ===*/

/*=== import ===*/

// Splits a multi-card export into `folder` (null: the store's folder), one file
// a card, adding a UID where one is missing and never overwriting a file.
// Prints how many cards it imported and skipped, and names each card it could
// not take on standard error. Returns the number imported, or a negative code
// when the export or the folder cannot be opened.
struct ImportOutcome {
    int32_t imported = 0;
    int32_t present = 0;  // already in the folder (by UID)
    int32_t refused = 0;  // could not be taken; each named on standard error
    uint8_t lost_all = 0; // the file has bytes, yet none of it is in the folder
};
int32_t import_vcards(const char* export_path, const char* folder,
                      ImportOutcome* outcome = nullptr);
