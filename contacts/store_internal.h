#pragma once
// Inside the contact store: how a card's properties become a Contact (and a
// Contact a new card), and the file operations that store and import share.

#include <cstdint>
#include <cstring>
#include <string>
#include <sys/types.h>
#include <vector>

#include "contacts/vcard.h"

struct Contact;
struct RecordTexts;
struct TextArena;

/*=== the entry of a card ===*/

// Where a card lives: its file, its place among the file's cards and its UID
// (which finds it again when a sync rewrote the file), and the file's stamp
// when it was last read or written by us.
struct StoreEntry {
    VcardFileStamp stamp;
    uint64_t content = 0;  // hash of the card's bytes as read: finds a card without UID
    const char* file = ""; // in the store's listing of its last whole read, or its pool
    const char* uid = "";  // uid_length bytes (a zero byte among them), in the store's pool
    int32_t book = 0;      // the address book (folder) of the file
    int32_t card_index = 0;
    uint32_t uid_length = 0;
    uint8_t alone = 0; // the only card of its file: the file names it, as a sync's items
    uint8_t gone = 0;
};

// The entries' texts live in a pool that lasts until the store's
// next whole read: a copy of `text` with its zero byte ("" for none), null when
// memory ran out.
const char* pool_text(TextArena& pool, const char* text, size_t length);
// `field` := `text`, copied into `pool` unless it says so already ("" when
// memory ran out).
void set_pool_text(TextArena& pool, const char*& field, const std::string& text);
// The entry's UID := `uid`, every byte of it, as set_pool_text does.
void set_entry_uid(TextArena& pool, StoreEntry& entry, const char* uid, size_t length);
// 1 when the entry's UID is `uid`, byte for byte.
inline uint8_t entry_uid_is(const StoreEntry& entry, const std::string& uid) {
    return uid.size() == entry.uid_length &&
           (uid.empty() || std::memcmp(uid.data(), entry.uid, uid.size()) == 0);
}

// The cards of one file as a reader made them, in card order: the records and
// their entries, in arrays lent by the reader's scratch arena, which outlives
// them. The records belong to whoever takes them; the entries are moved out
// and then destroyed by release_cards.
struct FileCards {
    Contact** records = nullptr;
    StoreEntry* entries = nullptr;
    uint32_t count = 0;
};
// Room for `count` cards (records null, entries empty); 0 when memory ran out.
uint8_t allocate_cards(FileCards& cards, uint32_t count, TextArena& scratch);
// Destroys the entries and deletes the records still held; the arrays stay
// with the arena.
void release_cards(FileCards& cards);

/*=== mapping ===*/

// One TEL of a card with the slot it takes, in the contact's phone order.
struct PhoneSlot {
    int32_t property_index = 0; // index into VcardFile::properties
    int32_t property_id = 0;    // slot identifier (kPhoneMobile, ...), positive
    uint8_t kind = 0;           // PhoneKind
    int32_t pref_rank = 0;      // 0: not preferred; lower ranks win
    std::string number;         // Windows-1251, cut to the number limit
};

// The card's non-empty TELs in reading order: the nine slots, then the extras.
void assign_phone_slots(const VcardFile& file, const VcardCard& card, std::vector<PhoneSlot>& slots,
                        uint8_t keep_utf8 = 0);
// Fills `record` (parts released first) from the card, with its list text,
// phone text (made from `texts`) and group letter. With `keep_utf8` the texts are the card's own
// UTF-8, whole, for comparing and writing back an edit; the record is then not
// for showing.
void fill_contact(const VcardFile& file, const VcardCard& card, uint32_t oid, Contact& record,
                  const RecordTexts& texts, uint8_t keep_utf8 = 0);
// The card with the user's edit applied: every text, phone and address list
// that differs between `before` (the record as read) and `after` (as edited)
// is written over the card as it is now. Only properties whose values change
// are rewritten (unchanged components of N and ORG stay as written), removed
// values lose their lines, new ones are added before END. The preferred mark
// is not touched here.
// With `utf8_texts`, `before` and `after` were read with keep_utf8, so an edit
// is seen and written whole, whatever Windows-1251 can hold.
void card_with_fields(const VcardFile& file, const VcardCard& card, const Contact& before,
                      const Contact& after, std::string& out, uint8_t utf8_texts = 0);
// A 3.0 card (CRLF line endings) from the record's texts, phones and addresses.
// With `utf8_texts` the record's texts are UTF-8 (read with keep_utf8).
void card_from_contact(const Contact& record, const std::string& uid, std::string& out,
                       uint8_t utf8_texts = 0);

/*=== files ===*/

// Code for "the file changed between our read and the rename": the caller
// reads it again and reapplies its change.
constexpr int32_t kChangedMeanwhile = -100;

// Every call by which a write changes the folder goes through this table, so
// a test can make any one of them fail; the defaults are the system calls.
// Touched by the UI thread only.
struct StoreFileCalls {
    int (*open_at)(int dir_fd, const char* name, int flags, mode_t mode);
    ssize_t (*write)(int fd, const void* data, size_t size);
    int (*flush_file)(int fd);
    // renameat2: flags 0, RENAME_EXCHANGE or RENAME_NOREPLACE.
    int (*rename_at)(int from_dir, const char* from, int to_dir, const char* to, unsigned flags);
    int (*link_at)(int from_dir, const char* from, int to_dir, const char* to, int flags);
    int (*flush_folder)(int dir_fd);
    int (*unlink_at)(int dir_fd, const char* name, int flags);
};
extern StoreFileCalls g_store_file_calls;
// Puts the system calls back.
void reset_store_file_calls();

// Writes `bytes` to a hidden temporary file of the folder (".<name>.<random>.tmp")
// and flushes it. With `expected`, it is then exchanged atomically with `name`
// and what came out is checked: anything but the file of that stamp (changed,
// replaced, a link) is exchanged back (kChangedMeanwhile), a vanished `name`
// is never re-created (kStoreNotFound). Without `expected`, it is linked in
// under a new name that must not exist yet. The folder is flushed last; a
// failed flush puts the old card back. Any failure removes the temporary files
// and leaves `name` as it was. File systems without the exchange get the
// older check-then-rename (said once on standard error).
int32_t write_card_file(int dir_fd, const char* name, const std::string& bytes,
                        const VcardFileStamp* expected, VcardFileStamp* written);
// Removes `name` (only while it still has the stamp `expected`): renamed to a
// hidden name first, checked there, then unlinked; the folder is flushed, and
// when the flush fails the file is put back. kChangedMeanwhile (file put back)
// when the stamp differs, kStoreNotFound when it is gone.
int32_t remove_card_file(int dir_fd, const char* name, const VcardFileStamp& expected);
// The card files of the folder in file-name (byte) order: regular files whose
// names end in ".vcf" in any case and do not start with a dot.
int32_t list_card_files(int dir_fd, std::vector<std::string>& names);
// Names of a listing in one buffer: each name ends in a NUL and starts at its
// offset in `at`, so a folder of many cards costs no allocation a name.
struct CardNames {
    std::string text;
    std::vector<uint32_t> at;
    size_t size() const { return at.size(); }
    const char* name(size_t i) const { return text.data() + at[i]; }
};
// As list_card_files, appending to `names` (sorted within this folder's run);
// the names of the store's own temporary files go to `temp_names`.
// With `sub_folders`, the visible sub-folders' names too, from the same pass,
// in name order.
int32_t list_card_names(int dir_fd, CardNames& names, std::vector<std::string>* temp_names,
                        std::vector<std::string>* sub_folders = nullptr);
// Of `names` (file names in `dir_fd`), removes the regular files last changed
// more than `age` seconds ago. Returns how many went.
int32_t remove_old_named(int dir_fd, const std::vector<std::string>& names, int64_t age);
// 1 when the UID can be a file name: only A-Z a-z 0-9 . _ -, not starting with
// a dot, at most 200 bytes; so no name can lead out of the folder.
uint8_t uid_is_file_name(const std::string& uid);
// A fresh random (version 4) UUID.
void new_uid(std::string& out);
// The UUID text of 32 hex digits (8-4-4-4-12), with its version digit and
// variant bits set.
void format_uuid(const char* hex, char version, std::string& out);
// True when `name` is exactly one of the store's own temporary names
// (hidden_name's pattern): ".<card>.<16 hex>.tmp" or ".<16 hex>.tmp".
uint8_t is_store_temp_name(const char* name);
// The card's bytes from its BEGIN line to its END line, that line ended: the
// last card of a file may end without a line ending, or in a bare "\r".
void card_bytes(const VcardFile& file, const VcardCard& card, std::string& out);
// The card's bytes (from card_bytes) with one UID line: `uid` (escaped) in
// place of its first UID line, any other UID line removed, or added before its
// first property as the reader found it (after BEGIN and VERSION, never inside
// a folded or embedded card) when it has none; with no `uid`, the first UID
// line stays as written and only the others go. Its lines end so that it
// reads alone as it read in `file` (end_lines_as_read).
void card_with_uid(const VcardFile& file, const VcardCard& card, const std::string& bytes,
                   const std::string* uid, const char* ending, std::string& out);
