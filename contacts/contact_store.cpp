#include "contacts/contact_store.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "config/platform_settings.h"
#include "config/settings.h"
#include "contacts/contact.h"
#include "contacts/snapshot.h"
#include "contacts/store_internal.h"
#include "contacts/vcard.h"
#include "platform/watch.h"

/*=== the oid table ===*/

namespace {

// The last file read, kept while its stamp holds: the photo pass and the card
// photo of a many-card file then parse it once, not once for every card.
struct ParsedFile {
    int32_t book = 0;
    std::string name;
    VcardFileStamp stamp;
    VcardFile file;
    uint8_t valid = 0;
};

// One address book: a folder whose card files are listed.
// A listing of a book taken when the store opened it, for the first full read
// to use while the folder has not changed since.
struct BookListing {
    uint8_t valid = 0;
    int64_t folder_mtime_ns = 0;
    int64_t folder_ctime_ns = 0;
    CardNames cards;
    std::vector<std::string> temps;
};

struct StoreBook {
    std::string folder; // without a trailing "/"
    int dir_fd = -1;
    BookListing listing;
};

struct StoreState {
    std::string folder;         // where new cards go: books[new_book]
    std::string program_folder; // base of a relative Contacts.folder
    void (*before_listing)(const char* folder) = nullptr;
    int dir_fd = -1; // books[new_book].dir_fd
    std::vector<StoreBook> books;
    std::vector<std::string> named; // the folders opened, whose sub-folders are books too
    int32_t new_book = 0;
    std::vector<StoreEntry> entries; // oid n is entries[n - 1]
    CardNames listing;               // of the last whole read: the entries' file names
    // Of the last whole read: the files read that held no card (emptied or cut
    // by a write at that moment, say), named in the listing.
    std::vector<StoreEntry> cardless;
    TextArena pool; // the entries' other texts, until the next whole read
    ParsedFile parsed;
    std::vector<std::string> unread_files; // of the last read_all_contacts
    std::string snapshot_folder;           // empty: no snapshot
    std::string version;                   // of the program, for the snapshot
    int64_t snapshot_granule_ns = 0;
    int32_t snapshot_files = 0;       // served by the snapshot in the last read_all_contacts
    SnapshotReadAhead snapshot_ahead; // started when the store opens its folders
};

// The open store. Touched by the UI thread only.
StoreState g_store;

StoreEntry* entry_of(uint32_t oid) {
    if (oid == 0 || oid > g_store.entries.size()) return nullptr;
    StoreEntry* entry = &g_store.entries[oid - 1];
    return entry->gone ? nullptr : entry;
}

uint8_t same_stamp(const VcardFileStamp& a, const VcardFileStamp& b) {
    return a.mtime_ns == b.mtime_ns && a.inode == b.inode && a.size == b.size;
}

// FNV-1a over the card's bytes without their last line ending (a sync that
// appends a card after a last card without one does not change it).
uint64_t card_content_hash(const VcardFile& file, const VcardCard& card) {
    size_t begin = size_t(card.begin), end = size_t(card.end);
    while (end > begin && (file.raw[end - 1] == '\n' || file.raw[end - 1] == '\r')) --end;
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = begin; i < end; ++i) {
        h ^= uint8_t(file.raw[i]);
        h *= 0x100000001b3ull;
    }
    return h;
}

uint8_t ends_with_vcf(const char* name) {
    size_t n = strlen(name);
    if (n < 4) return 0;
    const char* e = name + n - 4;
    return e[0] == '.' && (e[1] | 32) == 'v' && (e[2] | 32) == 'c' && (e[3] | 32) == 'f';
}

// A hash of a number's digits and its leading "+": numbers written with other
// spaces or dashes hash alike.
uint64_t number_digits_hash(const char* number, size_t length) {
    // Each digit (and the leading "+") a nibble of 1 to 11, sixteen to a word,
    // each full word mixed in.
    uint64_t h = 0xcbf29ce484222325ull, packed = 0;
    uint32_t symbols = 0;
    for (size_t i = 0; i < length; ++i) {
        const uint32_t c = uint8_t(number[i]);
        uint32_t nibble;
        if (c - '0' < 10u)
            nibble = c - '0' + 1;
        else if (c == '+' && symbols == 0)
            nibble = 11;
        else
            continue;
        packed = packed << 4 | nibble;
        if (++symbols % 16 == 0) {
            h = (h ^ packed) * 0x100000001b3ull;
            packed = 0;
        }
    }
    return (h ^ packed ^ uint64_t(symbols) << 56) * 0x9E3779B97F4A7C15ull;
}

} // namespace

const char* pool_text(TextArena& pool, const char* text, size_t length) {
    if (length == 0) return "";
    char* copy = static_cast<char*>(arena_allocate(pool, length + 1, 1));
    if (!copy) return nullptr;
    memcpy(copy, text, length);
    copy[length] = 0;
    return copy;
}

void set_pool_text(TextArena& pool, const char*& field, const std::string& text) {
    if (text == field) return;
    const char* copy = pool_text(pool, text.data(), text.size());
    field = copy ? copy : "";
}

void set_entry_uid(TextArena& pool, StoreEntry& entry, const char* uid, size_t length) {
    if (length == entry.uid_length && (length == 0 || memcmp(uid, entry.uid, length) == 0)) return;
    const char* copy = pool_text(pool, uid, length);
    entry.uid = copy ? copy : "";
    entry.uid_length = copy ? uint32_t(length) : 0;
}

uint8_t allocate_cards(FileCards& cards, uint32_t count, TextArena& scratch) {
    cards = FileCards();
    if (count == 0) return 1;
    void* records = arena_allocate(scratch, sizeof(Contact*) * count, alignof(Contact*));
    void* entries = arena_allocate(scratch, sizeof(StoreEntry) * count, alignof(StoreEntry));
    if (!records || !entries) return 0;
    cards.records = static_cast<Contact**>(records);
    cards.entries = static_cast<StoreEntry*>(entries);
    for (uint32_t c = 0; c < count; ++c) {
        cards.records[c] = nullptr;
        new (&cards.entries[c]) StoreEntry();
    }
    cards.count = count;
    return 1;
}

void release_cards(FileCards& cards) {
    for (uint32_t c = 0; c < cards.count; ++c) {
        delete cards.records[c];
        cards.entries[c].~StoreEntry();
    }
    cards = FileCards();
}

/*=== the folder ===*/

namespace {

void trim_slashes(std::string& path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
}

// The index of the book for `folder`, opened now when it is not one yet; -1
// when it cannot be opened.
int32_t add_book(const std::string& folder) {
    for (size_t i = 0; i < g_store.books.size(); ++i)
        if (g_store.books[i].folder == folder) return int32_t(i);
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    if (g_store.before_listing) g_store.before_listing(folder.c_str());
    g_store.books.push_back(StoreBook{folder, fd, BookListing()});
    return int32_t(g_store.books.size() - 1);
}

int64_t stamp_ns(const struct timespec& at) {
    return int64_t(at.tv_sec) * 1000000000 + at.tv_nsec;
}

int64_t clock_ns(clockid_t clock) {
    struct timespec now;
    clock_gettime(clock, &now);
    return stamp_ns(now);
}

int64_t realtime_ns() {
    return clock_ns(CLOCK_REALTIME);
}

// The folder's change times, or 0 when it cannot be asked.
uint8_t folder_times(int dir_fd, int64_t* mtime_ns, int64_t* ctime_ns) {
    struct stat st;
    if (fstat(dir_fd, &st) != 0) return 0;
    *mtime_ns = stamp_ns(st.st_mtim);
    *ctime_ns = stamp_ns(st.st_ctim);
    return 1;
}

// A folder changed closer than this before a listing may change again within
// the same timestamp tick, unseen: such a listing is not kept.
constexpr int64_t kFolderGranuleNs = int64_t(50) * 1000000;

// The sub-folders of a folder that are address books (not hidden, in name
// order), from the same pass as its card files, which are kept in `listing`
// for the first full read.
void list_sub_books(int dir_fd, std::vector<std::string>& names, BookListing& listing) {
    names.clear();
    listing = BookListing();
    int64_t mtime = 0, ctime = 0;
    const int64_t started = realtime_ns();
    const uint8_t keep =
        folder_times(dir_fd, &mtime, &ctime) && std::max(mtime, ctime) + kFolderGranuleNs < started;
    // A listing that failed (out of descriptors, say) is no empty folder:
    // the read lists again.
    if (list_card_names(dir_fd, listing.cards, &listing.temps, &names) != kStoreOk || !keep) {
        listing = BookListing();
        return;
    }
    listing.folder_mtime_ns = mtime;
    listing.folder_ctime_ns = ctime;
    listing.valid = 1;
}

// The card files of a book as list_card_names gives them: the listing the
// store took when it opened the book while the folder kept its times, else a
// new one. A kept listing serves once.
int32_t take_card_names(StoreBook& book, CardNames& names, std::vector<std::string>& temps) {
    BookListing& kept = book.listing;
    int64_t mtime = 0, ctime = 0;
    if (kept.valid && folder_times(book.dir_fd, &mtime, &ctime) && mtime == kept.folder_mtime_ns &&
        ctime == kept.folder_ctime_ns) {
        if (names.size() == 0) {
            names = std::move(kept.cards);
        } else {
            const uint32_t base = uint32_t(names.text.size());
            names.text += kept.cards.text;
            for (uint32_t at : kept.cards.at) names.at.push_back(base + at);
        }
        temps = std::move(kept.temps);
        kept = BookListing();
        return kStoreOk;
    }
    kept = BookListing();
    return list_card_names(book.dir_fd, names, &temps);
}

// The book of a watched folder: one opened, or a sub-folder of a named folder
// that appeared since (a collection the sync discovered). -1 when neither.
int32_t book_of_folder(const char* folder) {
    std::string path = folder ? folder : "";
    trim_slashes(path);
    for (size_t i = 0; i < g_store.books.size(); ++i)
        if (g_store.books[i].folder == path) return int32_t(i);
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || path[slash + 1] == '.') return -1;
    const std::string parent = path.substr(0, slash);
    for (const std::string& named : g_store.named)
        if (named == parent) return add_book(path);
    return -1;
}

} // namespace

namespace {

// What a snapshot is of: the folders opened, by their real paths.
void store_identity(const std::vector<std::string>& named, std::string& out) {
    out.clear();
    for (const std::string& folder : named) {
        char* real = realpath(folder.c_str(), nullptr);
        out += real ? real : folder.c_str();
        out += '\n';
        free(real);
    }
}

// The snapshot of these folders is mapped and read while they are listed.
void prefetch_store_snapshot(const std::vector<std::string>& folders, const char* new_in) {
    if (g_store.snapshot_folder.empty()) return;
    std::vector<std::string> named;
    for (std::string folder : folders) {
        trim_slashes(folder);
        if (!folder.empty()) named.push_back(folder);
    }
    if (new_in && *new_in) {
        std::string folder = new_in;
        trim_slashes(folder);
        // As open_store_folders names it: not when it is one of the folders or
        // one of their address books (a sub-folder, not hidden), which the
        // store opens anyway.
        const size_t slash = folder.rfind('/');
        const uint8_t sub_book =
            slash != std::string::npos && slash + 1 < folder.size() && folder[slash + 1] != '.' &&
            std::find(named.begin(), named.end(), folder.substr(0, slash)) != named.end();
        if (!sub_book && std::find(named.begin(), named.end(), folder) == named.end())
            named.push_back(folder);
    }
    std::string identity, path;
    store_identity(named, identity);
    snapshot_path(g_store.snapshot_folder.c_str(), identity, path);
    // The early stats look at the books' files before the books are opened.
    start_snapshot_read(g_store.snapshot_ahead, path.c_str(), g_store.before_listing);
    // A program that ends before its load lets the read finish first.
    static std::once_flag once;
    std::call_once(once, [] { atexit([] { finish_snapshot_read(g_store.snapshot_ahead); }); });
}

} // namespace

int32_t open_store_folders(const std::vector<std::string>& folders, const char* new_in) {
    close_store();
    prefetch_store_snapshot(folders, new_in);
    int32_t first_new = -1;
    std::vector<std::string> subs;
    for (std::string folder : folders) {
        if (folder.empty()) continue;
        trim_slashes(folder);
        const int32_t book = add_book(folder);
        if (book < 0) {
            const int error = errno;
            close_store();
            errno = error;
            return kStoreNoFolder;
        }
        g_store.named.push_back(folder);
        list_sub_books(g_store.books[size_t(book)].dir_fd, subs,
                       g_store.books[size_t(book)].listing);
        int32_t first_sub = -1;
        for (const std::string& sub : subs) {
            const int32_t b = add_book(folder + "/" + sub);
            if (first_sub < 0) first_sub = b;
        }
        // A folder of address books takes new cards in its first one.
        if (first_new < 0) first_new = first_sub >= 0 ? first_sub : book;
    }
    if (new_in && *new_in) {
        std::string folder = new_in;
        trim_slashes(folder);
        const size_t known = g_store.books.size();
        first_new = add_book(folder);
        if (first_new >= 0 && size_t(first_new) == known) g_store.named.push_back(folder);
    }
    if (g_store.books.empty() || first_new < 0) {
        const int error = errno;
        close_store();
        errno = error;
        return kStoreNoFolder;
    }
    g_store.new_book = first_new;
    g_store.folder = g_store.books[size_t(first_new)].folder;
    g_store.dir_fd = g_store.books[size_t(first_new)].dir_fd;
    return kStoreOk;
}

int32_t open_store_folder(const char* folder) {
    if (!folder || !*folder) {
        close_store();
        return kStoreNoFolder;
    }
    return open_store_folders(std::vector<std::string>{folder}, nullptr);
}

void set_store_before_listing(void (*before_listing)(const char* folder)) {
    g_store.before_listing = before_listing;
}

void set_store_program_folder(const char* folder) {
    g_store.program_folder = folder ? folder : "";
}

namespace {

void from_program_folder(std::string& path) {
    if (path.empty() || path[0] == '/') return;
    std::string joined = g_store.program_folder;
    if (!joined.empty() && joined.back() != '/') joined.push_back('/');
    path = joined + path;
}

} // namespace

void configured_store_folders(std::vector<std::string>& folders, std::string& new_in) {
    folders.clear();
    const char* configured = g_platform.contacts_folder.c_str();
    std::string text = configured && *configured ? configured : "contacts";
    size_t start = 0;
    for (;;) {
        const size_t colon = text.find(':', start);
        std::string path = text.substr(start, colon == std::string::npos ? colon : colon - start);
        if (!path.empty()) {
            from_program_folder(path);
            folders.push_back(path);
        }
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    if (folders.empty()) {
        folders.emplace_back("contacts");
        from_program_folder(folders.back());
    }
    const char* in = g_platform.contacts_new_in.c_str();
    new_in = in ? in : "";
    from_program_folder(new_in);
}

void configured_store_folder(std::string& path) {
    std::vector<std::string> folders;
    std::string new_in;
    configured_store_folders(folders, new_in);
    path.clear();
    for (size_t i = 0; i < folders.size(); ++i) {
        if (i) path += ":";
        path += folders[i];
    }
}

void report_unopened_store(const char* advice) {
    const int error = errno;
    std::string path;
    configured_store_folder(path);
    fprintf(stderr, "talvenodrick: cannot open the contacts folder %s: %s%s\n", path.c_str(),
            strerror(error), advice);
}

int32_t open_store() {
    if (g_store.dir_fd >= 0) return kStoreOk;
    std::vector<std::string> folders;
    std::string new_in;
    configured_store_folders(folders, new_in);
    return open_store_folders(folders, new_in.c_str());
}

void close_store() {
    for (StoreBook& book : g_store.books)
        if (book.dir_fd >= 0) close(book.dir_fd);
    g_store.books.clear();
    g_store.named.clear();
    g_store.new_book = 0;
    g_store.dir_fd = -1;
    g_store.folder.clear();
    g_store.entries.clear();
    g_store.cardless.clear();
    g_store.listing = CardNames();
    free_arena(g_store.pool);
    drop_snapshot_read(g_store.snapshot_ahead);
    g_store.parsed = ParsedFile();
    g_store.unread_files.clear();
}

int32_t prune_store_snapshots() {
    return prune_snapshots(g_store.snapshot_folder.c_str());
}

void store_watched_folders(std::vector<std::string>& folders) {
    folders = g_store.named;
}

void store_listed_files(std::vector<std::string>& names_by_book) {
    names_by_book.assign(g_store.books.size(), std::string());
    const char* last = nullptr;
    for (const StoreEntry& e : g_store.entries) {
        if (e.gone || size_t(e.book) >= names_by_book.size()) continue;
        // A file's cards are neighbours.
        if (last && strcmp(e.file, last) == 0) continue;
        last = e.file;
        std::string& names = names_by_book[size_t(e.book)];
        names.append(e.file, strlen(e.file) + 1);
    }
}

int32_t store_book_count() {
    return int32_t(g_store.books.size());
}

const char* store_book_folder(int32_t index) {
    if (index < 0 || size_t(index) >= g_store.books.size()) return nullptr;
    return g_store.books[size_t(index)].folder.c_str();
}

const char* store_folder() {
    return g_store.folder.c_str();
}

int32_t store_oid_count() {
    return int32_t(g_store.entries.size());
}

/*=== reading ===*/

// A minute: no write of ours takes that long, so a temporary file older is a killed one's.
constexpr int64_t kLeftoverAge = 60;

int32_t list_card_files(int dir_fd, std::vector<std::string>& names) {
    names.clear();
    CardNames listed;
    int32_t r = list_card_names(dir_fd, listed, nullptr);
    if (r < 0) return r;
    names.reserve(listed.size());
    for (size_t i = 0; i < listed.size(); ++i) names.emplace_back(listed.name(i));
    return kStoreOk;
}

namespace {

// Sorts the offsets from `first` on by the names they point at.
void sort_names(CardNames& names, size_t first) {
    if (names.size() > first)
        watch_sort_names(names.text.data(), names.at.data() + first, names.size() - first);
}

} // namespace

int32_t list_card_names(int dir_fd, CardNames& names, std::vector<std::string>* temp_names,
                        std::vector<std::string>* sub_folders) {
    const size_t first = names.size();
    int fd = dup(dir_fd);
    if (fd < 0) return kStoreNoFolder;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return kStoreNoFolder;
    }
    rewinddir(dir); // a dup shares its offset with the store's descriptor
    while (struct dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') {
            if (temp_names && is_store_temp_name(e->d_name)) temp_names->emplace_back(e->d_name);
            continue;
        }
        if (ends_with_vcf(e->d_name) && (e->d_type == DT_REG || e->d_type == DT_UNKNOWN)) {
            names.at.push_back(uint32_t(names.text.size()));
            names.text.append(e->d_name, strlen(e->d_name) + 1);
        }
        struct stat st;
        if (sub_folders &&
            (e->d_type == DT_DIR ||
             (e->d_type == DT_UNKNOWN &&
              fstatat(dir_fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))))
            sub_folders->emplace_back(e->d_name);
    }
    closedir(dir);
    sort_names(names, first);
    if (sub_folders) std::sort(sub_folders->begin(), sub_folders->end());
    return kStoreOk;
}

namespace {

int32_t stat_name(int dir_fd, const char* name, VcardFileStamp& stamp, mode_t* mode);

// The entry's file, parsed: the kept one while its stamp holds, else read.
int32_t read_parsed(int32_t book, const std::string& name, const VcardFile** file,
                    VcardFileStamp& stamp) {
    ParsedFile& kept = g_store.parsed;
    VcardFileStamp now;
    const int dir_fd = g_store.books[size_t(book)].dir_fd;
    if (kept.valid && kept.book == book && kept.name == name &&
        stat_name(dir_fd, name.c_str(), now, nullptr) == 0 && same_stamp(now, kept.stamp)) {
        *file = &kept.file;
        stamp = kept.stamp;
        return 0;
    }
    kept.valid = 0;
    kept.book = book;
    kept.name = name;
    int32_t r = read_vcard_file(dir_fd, name.c_str(), kept.file, &kept.stamp);
    if (r < 0) return r;
    kept.valid = 1;
    *file = &kept.file;
    stamp = kept.stamp;
    return 0;
}

// 1 when card `i` of the file is the entry's card by what it holds.
uint8_t is_entry_card(const StoreEntry& entry, const VcardFile& file, int32_t i, std::string& uid) {
    const VcardCard& card = file.cards[size_t(i)];
    card_uid(file, card, uid);
    if (!entry_uid_is(entry, uid)) return 0;
    return entry.uid_length > 0 || card_content_hash(file, card) == entry.content;
}

// Where card `oid` is now, in its file as parsed.
struct CardAt {
    StoreEntry* entry = nullptr;
    const VcardFile* file = nullptr;
    VcardFileStamp stamp;
    int32_t card = 0;
    uint8_t changed = 0; // the file is not the one we read or wrote last
    const VcardCard& parsed() const { return file->cards[size_t(card)]; }
};

// Finds the card again by what it holds, never by its place alone: at its
// place when that card is still it, else the one card with its UID (or, for
// a card without UID, with its content as read). None: kStoreNotFound; more
// than one: kStoreAmbiguous.
int32_t find_card(uint32_t oid, CardAt& at) {
    at.entry = entry_of(oid);
    if (!at.entry) return kStoreNotFound;
    StoreEntry& entry = *at.entry;
    int32_t r = read_parsed(entry.book, entry.file, &at.file, at.stamp);
    if (r == -2) entry.gone = 1;
    if (r < 0) return r == -2 ? kStoreNotFound : kStoreFail;
    at.changed = !same_stamp(at.stamp, entry.stamp);
    const VcardFile& file = *at.file;
    int32_t count = int32_t(file.cards.size());
    std::string uid;
    // A file of one card, then and now, is that card whatever a sync changed in it.
    if (entry.alone && count == 1) {
        card_uid(file, file.cards[0], uid);
        if (entry_uid_is(entry, uid) || entry.uid_length == 0) {
            at.card = 0;
            return kStoreOk;
        }
    }
    // A changed file may hold a copy of a card without UID in front of it.
    uint8_t place_is_enough = !at.changed || entry.uid_length > 0;
    if (place_is_enough && entry.card_index < count &&
        is_entry_card(entry, file, entry.card_index, uid)) {
        at.card = entry.card_index;
        return kStoreOk;
    }
    int32_t found = -1;
    for (int32_t i = 0; i < count; ++i) {
        if (!is_entry_card(entry, file, i, uid)) continue;
        if (found >= 0) return kStoreAmbiguous;
        found = i;
    }
    if (found < 0) return kStoreNotFound;
    at.card = found;
    return kStoreOk;
}

} // namespace

size_t store_check_end() {
    return g_store.cardless.size() + g_store.entries.size();
}

size_t store_check_stamps(size_t next, int32_t files, std::vector<StoreFileName>& changed) {
    const char* last = nullptr;
    int32_t checked = 0;
    // The files that held no card first: the entries may grow meanwhile.
    const size_t cardless = g_store.cardless.size();
    for (; next < store_check_end(); ++next) {
        const StoreEntry& e =
            next < cardless ? g_store.cardless[next] : g_store.entries[next - cardless];
        if (e.gone || size_t(e.book) >= g_store.books.size()) continue;
        // A file's cards are neighbours: one look a file.
        if (last && strcmp(e.file, last) == 0) continue;
        if (checked == files) break;
        last = e.file;
        ++checked;
        const StoreBook& book = g_store.books[size_t(e.book)];
        VcardFileStamp now;
        if (stat_name(book.dir_fd, e.file, now, nullptr) == 0 && same_stamp(now, e.stamp)) continue;
        changed.push_back(StoreFileName{book.folder, e.file});
    }
    return next;
}

namespace {

// What a worker leaves for one file: its cards' records and their entries
// (without file and stamp, which the calling thread adds).
struct FileResult {
    FileCards cards;
    VcardFileStamp stamp;
    int32_t read = 0; // read_vcard_file's result
    int error = 0;    // errno of a failed open or read
    uint8_t from_snapshot = 0;
    uint8_t malformed = 0;
    uint8_t short_of_memory = 0;  // not read: memory ran out
    std::atomic<uint8_t> done{0}; // set under ReadQueue::lock, so a wait on it sees it
};

// The files' results, in stretches the calling thread frees as it passes
// them: a load's peak comes at its end, with every record made, and by then
// the results are gone. A stretch is large enough to be a mapping of its own,
// which freeing gives back to the system.
constexpr int32_t kResultStretch = 2048;
struct FileResults {
    std::unique_ptr<std::unique_ptr<FileResult[]>[]> stretches;
    int32_t count = 0;
};

uint8_t make_file_results(FileResults& results, int32_t count) {
    const int32_t stretches = (count + kResultStretch - 1) / kResultStretch;
    results.stretches.reset(new (std::nothrow) std::unique_ptr<FileResult[]>[size_t(stretches)]);
    if (!results.stretches) return 0;
    for (int32_t k = 0; k < stretches; ++k) {
        const int32_t size = std::min(kResultStretch, count - k * kResultStretch);
        results.stretches[size_t(k)].reset(new (std::nothrow) FileResult[size_t(size)]);
        if (!results.stretches[size_t(k)]) return 0;
    }
    results.count = count;
    return 1;
}

inline FileResult& result_of(const FileResults& results, int32_t i) {
    return results.stretches[size_t(i / kResultStretch)][size_t(i % kResultStretch)];
}

// File `i`'s result has been taken: its stretch goes once it was the last.
void passed_file_result(FileResults& results, int32_t i) {
    if ((i + 1) % kResultStretch == 0 || i + 1 == results.count)
        results.stretches[size_t(i / kResultStretch)].reset();
}

struct ReadQueue {
    const CardNames* names = nullptr;
    const RecordTexts* texts = nullptr;
    FileResults* results = nullptr;
    const int* dir_fds = nullptr; // the folder of each file
    const Snapshot* snapshot = nullptr;
    const int32_t* block_of = nullptr; // each file's snapshot block, or -1
    std::string* blocks = nullptr;     // each file's new snapshot block, when it was read
    int32_t count = 0;
    std::atomic<int32_t> next{0};
    // A reader found its files slow to come (waiting on the disk, not the
    // processor): more readers, more reads in flight.
    std::atomic<uint8_t> slow{0};
    // Pauses for a descriptor since a reader last had one, all readers
    // together: under a limit that leaves none free, the files fail at once
    // once these are spent.
    std::atomic<int32_t> descriptor_pauses{0};
    std::mutex lock;
    std::condition_variable file_done;
    // With `lend`, each reader makes its records' texts and arrays in an arena
    // of its own and leaves it here when it ends (guarded by `lock`).
    uint8_t lend = 0;
    TextArena arena;
    TextArena entry_pool; // the readers' entry pools, for the store's (guarded by `lock`)
    // Each run's scratch (its files' arrays of cards), freed by the calling
    // thread once it has taken the run's last file.
    TextArena* run_scratch = nullptr;
};

// A reader's arena for the records it makes, given to the queue at its end.
struct ReaderArena {
    ReadQueue* queue;
    TextArena own;
    TextArena entry_pool; // the entries' texts, for the store's pool
    TextArena* before;
    explicit ReaderArena(ReadQueue* q) : queue(q), before(text_arena_in_use()) {
        if (queue->lend) use_text_arena(&own);
    }
    ~ReaderArena() {
        use_text_arena(before);
        std::lock_guard<std::mutex> hold(queue->lock);
        move_arena(queue->arena, own);
        move_arena(queue->entry_pool, entry_pool);
    }
};

// Files are taken in small runs in file order, so the reader of the results
// (the calling thread) can go on while later files are still being read.
constexpr int32_t kFilesPerTake = 32;

// When an allocation fails during the read, the new-handler gives back a
// reserve so the allocation at hand succeeds, and the readers stop holding
// more cards: the program goes on with those it has instead of ending.
constexpr size_t kMemoryReserve = size_t(4) << 20;
std::atomic<char*> g_memory_reserve{nullptr};
std::atomic<uint8_t> g_memory_short{0};

void give_back_reserve() {
    g_memory_short = 1;
    char* reserve = g_memory_reserve.exchange(nullptr);
    if (reserve) {
        free(reserve);
        return;
    }
    // Spent already: the other readers are stopping and freeing; wait for them
    // a while before the default (the end of the program).
    static std::atomic<int32_t> waits{0};
    if (waits.fetch_add(1) < 2000) {
        struct timespec pause = {0, 1000000};
        nanosleep(&pause, nullptr);
        return;
    }
    std::set_new_handler(nullptr);
}

// 0.5 ms each: a quarter of a second with no reader finding a descriptor.
constexpr int32_t kDescriptorPauses = 500;

void read_one_file(ReadQueue* queue, int32_t i, VcardFile& file, TextArena& pool) {
    TextArena& scratch = queue->run_scratch[i / kFilesPerTake];
    FileResult& result = result_of(*queue->results, i);
    const char* name = queue->names->name(size_t(i));
    if (g_memory_short) {
        result.short_of_memory = 1;
        return;
    }
    if (queue->snapshot && cards_from_snapshot(*queue->snapshot, queue->block_of[i],
                                               queue->dir_fds[i], name, result.cards, scratch, pool,
                                               queue->lend, result.stamp, result.malformed)) {
        result.from_snapshot = 1;
        return;
    }
    // Out of descriptors: the other readers give theirs back within moments.
    for (int32_t tries = 0;; ++tries) {
        errno = 0;
        result.read = read_vcard_file(queue->dir_fds[i], name, file, &result.stamp);
        result.error = errno;
        if (result.read != -6 || (errno != EMFILE && errno != ENFILE) || tries == 20 ||
            queue->descriptor_pauses.fetch_add(1, std::memory_order_relaxed) >= kDescriptorPauses)
            break;
        struct timespec pause = {0, 500000};
        nanosleep(&pause, nullptr);
    }
    if (result.read != -6 && queue->descriptor_pauses.load(std::memory_order_relaxed) != 0)
        queue->descriptor_pauses.store(0, std::memory_order_relaxed);
    if (result.read != 0) return;
    result.malformed = file.malformed;
    FileCards& cards = result.cards;
    if (!allocate_cards(cards, uint32_t(file.cards.size()), scratch)) {
        result.short_of_memory = 1;
        return;
    }
    uint32_t made = 0;
    std::string uid;
    for (size_t c = 0; c < file.cards.size() && !g_memory_short; ++c) {
        Contact* record = new_contact();
        if (!record) break;
        fill_contact(file, file.cards[c], 0, *record, *queue->texts);
        StoreEntry& entry = cards.entries[c];
        card_uid(file, file.cards[c], uid);
        set_entry_uid(pool, entry, uid.data(), uid.size());
        if (uid.empty()) entry.content = card_content_hash(file, file.cards[c]);
        entry.card_index = int32_t(c);
        entry.alone = file.cards.size() == 1;
        cards.records[c] = record;
        made = uint32_t(c + 1);
    }
    if (made < cards.count) {
        // The cards not made are left out; the ones made are kept.
        for (uint32_t c = made; c < cards.count; ++c) cards.entries[c].~StoreEntry();
        cards.count = made;
        result.short_of_memory = 1;
    } else if (queue->snapshot) {
        snapshot_block(name, result.stamp, file.malformed, cards.records, cards.entries,
                       cards.count, queue->blocks[i]);
    }
}

// A run that took longer than twice the processor time it got, and this much
// more, waited on the disk.
constexpr int64_t kSlowRunNs = 1000000;

void* read_files(void* context) {
    ReadQueue* queue = static_cast<ReadQueue*>(context);
    VcardFile file;
    ReaderArena arena(queue);
    for (;;) {
        int32_t start = queue->next.fetch_add(kFilesPerTake);
        if (start >= queue->count) return nullptr;
        int32_t stop = std::min(start + kFilesPerTake, queue->count);
        const uint8_t timing = !queue->slow.load(std::memory_order_relaxed);
        const int64_t wall = timing ? clock_ns(CLOCK_MONOTONIC) : 0;
        const int64_t own = timing ? clock_ns(CLOCK_THREAD_CPUTIME_ID) : 0;
        for (int32_t i = start; i < stop; ++i) read_one_file(queue, i, file, arena.entry_pool);
        if (timing && clock_ns(CLOCK_MONOTONIC) - wall >
                          2 * (clock_ns(CLOCK_THREAD_CPUTIME_ID) - own) + kSlowRunNs)
            queue->slow.store(1, std::memory_order_relaxed);
        // One wake-up a run: the reader waits for whole runs, not single files.
        {
            std::lock_guard<std::mutex> hold(queue->lock);
            for (int32_t i = start; i < stop; ++i)
                result_of(*queue->results, i).done.store(1, std::memory_order_release);
        }
        queue->file_done.notify_all();
    }
}

constexpr int32_t kMinReaders = 16;
constexpr int32_t kMaxReaders = 32;
// A load starts with a reader a processor it may run on (at least two), which
// keep up with a warm cache; the rest start once a file is slow to come (a
// cold cache, a slow disk), where more reads in flight are what helps.
constexpr int32_t kFirstReaders = 2;

int32_t usable_processors() {
    cpu_set_t cpus;
    return sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
}

int32_t reader_threads(int32_t files) {
    if (files < 256) return 0; // not worth a thread: read on the calling thread
    // Each reader gets a malloc arena that takes 64 MB of address space: under
    // a tight address-space limit the arenas alone would use up what the cards
    // need, so the calling thread reads alone.
    struct rlimit space;
    if (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY &&
        space.rlim_cur < (rlim_t(1) << 30))
        return 0;
    // Enough reads in flight for a cold cache (a reader waiting on the disk
    // costs no processor), and one a core this process may run on beyond that.
    return std::max(kMinReaders, std::min(usable_processors(), kMaxReaders));
}

// Starts up to `wanted` readers; a thread that cannot start (no memory for its
// stack, a process limit) is one fewer. Returns how many run.
int32_t start_readers(ReadQueue& queue, int32_t wanted, pthread_t* threads) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return 0;
    // The parse is shallow: a small stack leaves address space for the cards.
    pthread_attr_setstacksize(&attr, size_t(1) << 20);
    int32_t started = 0;
    for (int32_t t = 0; t < wanted; ++t)
        if (pthread_create(&threads[started], &attr, read_files, &queue) == 0) ++started;
    pthread_attr_destroy(&attr);
    return started;
}

const char* read_failure(const FileResult& result) {
    if (result.short_of_memory) return "out of memory";
    if (result.read == -3) return "not a regular file, or too large";
    if (result.error) return strerror(result.error);
    return "cannot be read";
}

// One line for each file not read (EMFILE, EACCES, out of memory), the first
// few by name; the rest are counted.
void report_unread(const std::vector<std::string>& names, const std::vector<const char*>& why) {
    constexpr size_t kNamed = 20;
    for (size_t i = 0; i < names.size() && i < kNamed; ++i)
        fprintf(stderr, "talvenodrick: skipped %s: %s\n", names[i].c_str(), why[i]);
    if (names.size() > kNamed)
        fprintf(stderr, "talvenodrick: skipped %zu more card files\n", names.size() - kNamed);
}

// The readers' own copy of the record texts, so that no worker reads a record
// the calling thread owns.
struct OwnedRecordTexts {
    TextString list_format, phone_format, phone_mask, phone_kinds[kPhoneKindCount];
    RecordTexts view;

    explicit OwnedRecordTexts(const RecordTexts& texts)
        : list_format(texts.list_format), phone_format(texts.phone_format),
          phone_mask(texts.templates.phone_mask) {
        if (texts.templates.phone_kinds)
            for (int32_t i = 0; i < kPhoneKindCount; ++i)
                phone_kinds[i] = texts.templates.phone_kinds[i];
        view = {list_format.c_str(), phone_format.c_str(), {phone_mask.c_str(), phone_kinds}};
    }
};

// The snapshot of this load: its key, the one found (if usable) and the one
// being written, which starts at the first file the old one could not serve.
struct LoadSnapshot {
    SnapshotKey key;
    std::string path;
    Snapshot old;
    std::vector<int32_t> block_of;
    std::unique_ptr<std::string[]> blocks; // each file's block, when it was read
    std::vector<uint8_t> served;           // each file passed: served by the old snapshot
    SnapshotWriter writer;
    uint8_t writing = 0;
};

constexpr int64_t kEarlyStatsAgeNs = int64_t(1000) * 1000000;

void prepare_snapshot(LoadSnapshot& s, const CardNames& names, const std::vector<int32_t>& book_of,
                      const RecordTexts& texts) {
    store_identity(g_store.named, s.key.identity);
    for (const StoreBook& book : g_store.books) {
        struct stat st;
        SnapshotBook b;
        if (fstat(book.dir_fd, &st) == 0) b = {uint64_t(st.st_dev), uint64_t(st.st_ino), {}};
        b.folder = book.folder;
        s.key.books.push_back(b);
    }
    s.key.version = g_store.version;
    s.key.texts_hash = record_texts_hash(texts);
    snapshot_path(g_store.snapshot_folder.c_str(), s.key.identity, s.path);
    load_snapshot(s.path.c_str(), s.key, g_store.snapshot_granule_ns, s.old,
                  &g_store.snapshot_ahead);
    // Stats taken long before this load (the store opened well before it was
    // read) are not used; the readers take their own.
    if (s.old.early && s.key.load_start_ns - s.old.early->started_ns > kEarlyStatsAgeNs)
        s.old.early.reset();
    // Files the early stats found unchanged may have changed since; the new
    // snapshot trusts nothing changed after the first of them.
    if (s.old.early) s.key.load_start_ns = std::min(s.key.load_start_ns, s.old.early->started_ns);
    match_snapshot(s.old, s.key, names, book_of, s.block_of);
    size_t matched = 0;
    for (int32_t b : s.block_of) matched += b >= 0;
    // Files gone or renamed since: the snapshot is written again without them.
    if (!s.old.usable || matched != s.old.blocks.size()) s.writing = 1;
    if (s.writing && begin_snapshot(s.writer, s.path.c_str(), s.key) != kStoreOk) {
        s.writing = 0;
        s.writer.failed = 1;
    }
}

void add_cached_block(LoadSnapshot& s, int32_t file, uint32_t book) {
    const char* data;
    size_t length;
    snapshot_block_bytes(s.old, s.block_of[size_t(file)], &data, &length);
    add_snapshot_block(s.writer, book, data, length);
}

// File `i` is done: its block goes into the new snapshot, which starts (with
// every file before it from the old one) when this one was not served.
void keep_snapshot_block(LoadSnapshot& s, const FileResult& r, int32_t i,
                         const std::vector<int32_t>& book_of) {
    s.served[size_t(i)] = r.from_snapshot;
    const std::string& block = s.blocks[size_t(i)];
    const uint8_t changed = !r.from_snapshot && (!block.empty() || s.block_of[size_t(i)] >= 0);
    if (!s.writing && changed && !s.writer.failed) {
        if (begin_snapshot(s.writer, s.path.c_str(), s.key) != kStoreOk) {
            s.writer.failed = 1;
            return;
        }
        s.writing = 1;
        for (int32_t j = 0; j < i; ++j)
            if (s.served[size_t(j)]) add_cached_block(s, j, uint32_t(book_of[size_t(j)]));
    }
    if (!s.writing) return;
    if (r.from_snapshot)
        add_cached_block(s, i, uint32_t(book_of[size_t(i)]));
    else if (!block.empty())
        add_snapshot_block(s.writer, uint32_t(book_of[size_t(i)]), block.data(), block.size());
}

} // namespace

void set_store_snapshot(const char* folder, const char* version, int64_t granule_ns) {
    g_store.snapshot_folder = folder ? folder : "";
    g_store.version = version ? version : "";
    g_store.snapshot_granule_ns = granule_ns;
}

int32_t store_snapshot_file_count() {
    return g_store.snapshot_files;
}

RecordTexts record_texts(const Settings& settings, const Language& language) {
    return RecordTexts{settings.contact_text_format.c_str(), settings.contact_phone_format.c_str(),
                       template_texts(settings, language)};
}

int32_t read_all_contacts(void* context, StoreFileVisitor visit_file, StoreCardVisitor visit_card,
                          const RecordTexts& texts, TextArena* arena) {
    if (g_store.dir_fd < 0) return kStoreNoFolder;
    const int64_t load_start = realtime_ns();
    g_store.snapshot_files = 0;
    // Every book's files, book after book; a book that cannot be listed now
    // has none, and is named among the files not read. The entries name their
    // files in this listing, which the store keeps; the last one lasts until
    // its entries go.
    CardNames last_listing = std::move(g_store.listing);
    g_store.listing = CardNames();
    CardNames& names = g_store.listing;
    std::vector<int32_t> book_of;
    std::vector<int> fds;
    std::vector<std::string> leftovers;
    std::vector<std::pair<size_t, int>> unlisted; // book, errno
    for (size_t b = 0; b < g_store.books.size(); ++b) {
        const int dir_fd = g_store.books[b].dir_fd;
        leftovers.clear();
        if (take_card_names(g_store.books[b], names, leftovers) != kStoreOk) {
            unlisted.emplace_back(b, errno);
            continue;
        }
        // The leftover sweep takes its names from the same listing.
        remove_old_named(dir_fd, leftovers, kLeftoverAge);
        book_of.resize(names.size(), int32_t(b));
        fds.resize(names.size(), dir_fd);
    }
    g_store.entries.clear(); // a new read of the whole folder gives out oids from 1
    g_store.cardless.clear();
    last_listing = CardNames();
    free_arena(g_store.pool);
    g_store.unread_files.clear();
    int32_t count = int32_t(names.size());
    FileResults results;
    const int32_t runs = (count + kFilesPerTake - 1) / kFilesPerTake;
    std::unique_ptr<TextArena[]> run_scratch(new (std::nothrow) TextArena[size_t(runs) + 1]);
    if (!make_file_results(results, count) || !run_scratch) {
        fprintf(stderr, "talvenodrick: out of memory for %d card files\n", count);
        return kStoreFail;
    }
    // A run's arrays of cards: 32 files of one card take about 5 KB.
    for (int32_t r = 0; r <= runs; ++r) run_scratch[size_t(r)].block_size = 8 * 1024;
    // Room for a card a file up front: growing the list while memory runs
    // short would need the old and the new list at once.
    g_store.entries.reserve(size_t(count));
    g_memory_short = 0;
    g_memory_reserve = static_cast<char*>(malloc(kMemoryReserve));
    std::new_handler previous_handler = std::set_new_handler(give_back_reserve);
    const OwnedRecordTexts own_texts(texts);
    ReadQueue queue;
    queue.names = &names;
    queue.texts = &own_texts.view;
    queue.results = &results;
    queue.count = count;
    queue.dir_fds = fds.data();
    queue.lend = arena != nullptr;
    queue.run_scratch = run_scratch.get();
    std::unique_ptr<LoadSnapshot> snapshot;
    if (!g_store.snapshot_folder.empty()) {
        snapshot.reset(new LoadSnapshot);
        snapshot->blocks.reset(new (std::nothrow) std::string[size_t(count)]);
        snapshot->served.assign(size_t(count), 0);
        if (!snapshot->blocks) snapshot.reset(); // no room: a load without the snapshot
    }
    if (snapshot) {
        snapshot->key.load_start_ns = load_start;
        prepare_snapshot(*snapshot, names, book_of, texts);
        queue.snapshot = &snapshot->old;
        queue.block_of = snapshot->block_of.data();
        queue.blocks = snapshot->blocks.get();
    }
    pthread_t threads[kMaxReaders];
    int32_t wanted = reader_threads(count);
    int32_t running = start_readers(
        queue, std::min(wanted, std::max(usable_processors(), kFirstReaders)), threads);
    if (running == 0) read_files(&queue);
    // Once: threads that could not start (a process limit) are not asked for again.
    auto start_the_rest = [&] {
        running += start_readers(queue, wanted - running, threads + running);
        wanted = running;
    };

    std::vector<const char*> why;
    for (const auto& [book, error] : unlisted) {
        g_store.unread_files.push_back(g_store.books[book].folder);
        why.push_back(strerror(error));
    }
    VcardFile retry;
    for (int32_t i = 0; i < count; ++i) {
        FileResult& result = result_of(results, i);
        if (running > 0 && running < wanted && queue.slow.load(std::memory_order_relaxed))
            start_the_rest();
        // Most files are done by the time they are reached: the lock only to wait.
        if (!result.done.load(std::memory_order_acquire)) {
            std::unique_lock<std::mutex> hold(queue.lock);
            auto is_done = [&] { return result.done.load() != 0; };
            if (running > 0 && running < wanted) {
                // A reader finding the disk slow wakes this thread to start the rest.
                queue.file_done.wait(hold, [&] { return is_done() || queue.slow.load() != 0; });
                if (!is_done()) {
                    hold.unlock();
                    start_the_rest();
                    hold.lock();
                }
            }
            queue.file_done.wait(hold, is_done);
        }
        // Out of descriptors on a reader: once more here, where fewer are open.
        if (result.read == -6 && (result.error == EMFILE || result.error == ENFILE)) {
            ReaderArena here(&queue);
            read_one_file(&queue, i, retry, here.entry_pool);
        }
        if (result.read < 0 && result.read != -2) {
            g_store.unread_files.emplace_back(names.name(size_t(i)));
            why.push_back(read_failure(result));
        } else if (result.short_of_memory) {
            g_store.unread_files.emplace_back(names.name(size_t(i)));
            why.push_back("out of memory");
        } else if (result.malformed) {
            fprintf(stderr, "talvenodrick: %s: a card without its END, or text outside any card\n",
                    names.name(size_t(i)));
        }
        FileCards& cards = result.cards;
        if (cards.count == 0 && result.read >= 0 && !result.short_of_memory) {
            StoreEntry& file = g_store.cardless.emplace_back();
            file.book = book_of[size_t(i)];
            file.file = names.name(size_t(i));
            file.stamp = result.stamp;
        }
        for (uint32_t c = 0; c < cards.count; ++c) {
            StoreEntry& entry = cards.entries[c];
            entry.book = book_of[size_t(i)];
            entry.file = names.name(size_t(i));
            entry.stamp = result.stamp;
            g_store.entries.push_back(std::move(entry));
            Contact* record = cards.records[c];
            cards.records[c] = nullptr;
            record->oid = uint32_t(g_store.entries.size());
            if (visit_card)
                visit_card(context, record);
            else
                delete record;
        }
        if (snapshot) keep_snapshot_block(*snapshot, result, i, book_of);
        g_store.snapshot_files += result.from_snapshot;
        release_cards(cards);
        passed_file_result(results, i);
        if (snapshot) std::string().swap(snapshot->blocks[size_t(i)]);
        if ((i + 1) % kFilesPerTake == 0 || i + 1 == count)
            free_arena(queue.run_scratch[i / kFilesPerTake]);
        if (visit_file) visit_file(context, i, count);
    }
    for (int32_t t = 0; t < running; ++t) pthread_join(threads[t], nullptr);
    if (arena) move_arena(*arena, queue.arena);
    move_arena(g_store.pool, queue.entry_pool);
    if (snapshot && snapshot->writing) finish_snapshot(snapshot->writer);
    if (snapshot && arena && g_store.snapshot_files > 0 && snapshot->old.bytes) {
        // The records' texts lent from the mapping: it lasts as long as they do.
        // Without room to note that, it stays mapped for the run.
        arena_keep_mapping(*arena, snapshot->old.bytes, snapshot->old.size);
        snapshot->old.bytes = nullptr;
    }
    if (snapshot) release_snapshot(snapshot->old);
    std::set_new_handler(previous_handler);
    free(g_memory_reserve.exchange(nullptr));
    report_unread(g_store.unread_files, why);
    return count;
}

/*=== reading one file again ===*/

namespace {

// 1 when the entry was card `card` of the file as it was, by what it holds.
uint8_t same_card(const StoreEntry& entry, const std::string& uid, uint64_t content) {
    if (entry.uid_length > 0) return entry_uid_is(entry, uid);
    return uid.empty() && entry.content == content;
}

} // namespace

int32_t reread_card_file(const char* folder, const char* name, StoreFileChange& change) {
    if (g_store.dir_fd < 0) return kStoreNoFolder;
    const int32_t book = book_of_folder(folder);
    if (book < 0 || !name) return kStoreNotFound;
    const std::string file_name = name;
    std::vector<size_t> old; // the live entries of the file
    for (size_t i = 0; i < g_store.entries.size(); ++i) {
        const StoreEntry& e = g_store.entries[i];
        if (!e.gone && e.book == book && e.file == file_name) old.push_back(i);
    }
    ParsedFile& kept = g_store.parsed;
    if (kept.valid && kept.book == book && kept.name == file_name) kept.valid = 0;
    VcardFile file;
    VcardFileStamp stamp;
    int32_t r = read_vcard_file(g_store.books[size_t(book)].dir_fd, name, file, &stamp);
    if (r < 0 && r != -2) return kStoreFail; // unreadable now: the cards shown stay
    if (r == -2) file = VcardFile();         // gone: every card of it goes
    std::vector<uint8_t> matched(old.size(), 0);
    std::string uid;
    for (size_t c = 0; c < file.cards.size(); ++c) {
        const VcardCard& card = file.cards[c];
        card_uid(file, card, uid);
        const uint64_t content = uid.empty() ? card_content_hash(file, card) : 0;
        size_t at = old.size();
        for (size_t k = 0; k < old.size() && at == old.size(); ++k)
            if (!matched[k] && same_card(g_store.entries[old[k]], uid, content)) at = k;
        // A file of one card, then and now, is that card (edited without a UID).
        if (at == old.size() && old.size() == 1 && file.cards.size() == 1 && !matched[0] &&
            entry_uid_is(g_store.entries[old[0]], uid))
            at = 0;
        StoreEntry* entry;
        if (at < old.size()) {
            matched[at] = 1;
            entry = &g_store.entries[old[at]];
            change.kept.push_back(uint32_t(old[at] + 1));
        } else {
            g_store.entries.emplace_back();
            entry = &g_store.entries.back();
            entry->book = book;
            set_pool_text(g_store.pool, entry->file, file_name);
            change.added.push_back(uint32_t(g_store.entries.size()));
        }
        set_entry_uid(g_store.pool, *entry, uid.data(), uid.size());
        entry->content = content;
        entry->card_index = int32_t(c);
        entry->alone = file.cards.size() == 1;
        entry->stamp = stamp;
    }
    for (size_t k = 0; k < old.size(); ++k) {
        if (matched[k]) continue;
        g_store.entries[old[k]].gone = 1;
        change.removed.push_back(uint32_t(old[k] + 1));
    }
    if (r == 0) { // the next reads of its cards take it as parsed here
        kept.book = book;
        kept.name = file_name;
        kept.stamp = stamp;
        kept.file = std::move(file);
        kept.valid = 1;
    }
    return kStoreOk;
}

int32_t store_card_uid(uint32_t oid, std::string& uid) {
    uid.clear();
    if (oid == 0 || oid > g_store.entries.size()) return kStoreNotFound;
    uid.assign(g_store.entries[oid - 1].uid, g_store.entries[oid - 1].uid_length);
    return kStoreOk;
}

uint32_t store_find_uid(const std::string& uid) {
    if (uid.empty()) return 0;
    for (size_t i = 0; i < g_store.entries.size(); ++i)
        if (!g_store.entries[i].gone && entry_uid_is(g_store.entries[i], uid))
            return uint32_t(i + 1);
    return 0;
}

int32_t store_unread_file_count() {
    return int32_t(g_store.unread_files.size());
}

const char* store_unread_file(int32_t index) {
    if (index < 0 || size_t(index) >= g_store.unread_files.size()) return nullptr;
    return g_store.unread_files[size_t(index)].c_str();
}

namespace {

int32_t read_record(uint32_t oid, Contact& record, const RecordTexts& texts, uint8_t keep_utf8) {
    CardAt at;
    int32_t r = find_card(oid, at);
    if (r < 0) return r;
    // What the caller is shown now is what a later write finds again.
    StoreEntry& entry = *at.entry;
    if (at.changed || entry.card_index != at.card) {
        entry.card_index = at.card;
        entry.stamp = at.stamp;
    }
    fill_contact(*at.file, at.parsed(), oid, record, texts, keep_utf8);
    return kStoreOk;
}

} // namespace

int32_t read_contact(uint32_t oid, Contact& record, const RecordTexts& texts) {
    return read_record(oid, record, texts, 0);
}

int32_t read_contact_utf8(uint32_t oid, Contact& record, const RecordTexts& texts) {
    return read_record(oid, record, texts, 1);
}

int32_t store_photo_bytes(uint32_t oid, std::string& bytes) {
    bytes.clear();
    CardAt at;
    int32_t r = find_card(oid, at);
    if (r < 0) return r;
    return card_photo_bytes(*at.file, at.parsed(), bytes) < 0 ? kStoreNotFound : kStoreOk;
}

int32_t store_card_path(uint32_t oid, std::string& path) {
    path.clear();
    StoreEntry* entry = entry_of(oid);
    if (!entry) return kStoreNotFound;
    path = g_store.books[size_t(entry->book)].folder;
    if (!path.empty() && path.back() != '/') path.push_back('/');
    path += entry->file;
    return kStoreOk;
}

const char* store_result_text(int32_t code) {
    switch (code) {
    case kStoreOk:
        return "Saved.";
    case kStoreReread:
        return "Saved. The card had changed meanwhile and is shown as it is now.";
    case kStoreNoFolder:
        return "The contacts folder cannot be opened.";
    case kStoreNotFound:
        return "The card is no longer there: another program removed or changed it.";
    case kStoreUnwritable:
        return "The card's file did not read cleanly, so it is never rewritten.";
    case kStoreUnsafe:
        return "The card's file is written in a way this change would alter elsewhere, so it "
               "was not changed.";
    case kStoreIoError:
        return "The card could not be written (disk full, read-only or failing); the old card is "
               "unchanged.";
    case kStoreInvalid:
        return "That change cannot be made to this card.";
    case kStoreExists:
        return "A card file of that name exists already.";
    case kStoreAmbiguous:
        return "The card or number changed meanwhile and cannot be told apart from another: "
               "nothing was changed.";
    case kStoreBusy:
        return "The card kept changing while it was written (a sync is running?): nothing was "
               "changed.";
    default:
        return "The change failed.";
    }
}

/*=== leftovers ===*/

uint8_t is_store_temp_name(const char* name) {
    // ".<card>.<16 hex>.tmp", or ".<16 hex>.tmp" for a long card name.
    const size_t n = strlen(name);
    if (n < 1 + 16 + 4 || name[0] != '.' || strcmp(name + n - 4, ".tmp") != 0) return 0;
    const char* hex = name + n - 4 - 16;
    for (int32_t i = 0; i < 16; ++i)
        if (!((hex[i] >= '0' && hex[i] <= '9') || (hex[i] >= 'a' && hex[i] <= 'f'))) return 0;
    return hex == name + 1 || (hex > name + 2 && hex[-1] == '.');
}

namespace {

// Removes the regular files of `dir_fd` whose names `match` and whose last
// change is older than `age` seconds. Returns how many went.
int32_t remove_old_files(int dir_fd, uint8_t (*match)(const char*), int64_t age) {
    int fd = dup(dir_fd);
    if (fd < 0) return 0;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return 0;
    }
    rewinddir(dir); // a dup shares its offset with the store's descriptor
    std::vector<std::string> named;
    while (struct dirent* e = readdir(dir))
        if (match(e->d_name)) named.emplace_back(e->d_name);
    closedir(dir);
    return remove_old_named(dir_fd, named, age);
}

// "talvenodrick-card-XXXXXX.vcf", as the editor's copies are made (mkstemps).
uint8_t is_editor_copy_name(const char* name) {
    static const char kPrefix[] = "talvenodrick-card-";
    const size_t prefix = sizeof kPrefix - 1;
    if (strlen(name) != prefix + 6 + 4 || strncmp(name, kPrefix, prefix) != 0) return 0;
    if (strcmp(name + prefix + 6, ".vcf") != 0) return 0;
    for (size_t i = prefix; i < prefix + 6; ++i) {
        const char c = name[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return 0;
    }
    return 1;
}

} // namespace

int32_t remove_old_named(int dir_fd, const std::vector<std::string>& names, int64_t age) {
    const int64_t now = int64_t(time(nullptr));
    int32_t removed = 0;
    for (const std::string& name : names) {
        struct stat st;
        if (fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (now - int64_t(st.st_mtime) > age) removed += unlinkat(dir_fd, name.c_str(), 0) == 0;
    }
    return removed;
}

int32_t remove_store_leftovers(int dir_fd) {
    return remove_old_files(dir_fd, is_store_temp_name, kLeftoverAge);
}

int32_t remove_old_editor_copies(const char* temp_folder) {
    int fd = open(temp_folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    // A day: an editor may stay open a long while on a copy.
    const int32_t removed = remove_old_files(fd, is_editor_copy_name, 24 * 60 * 60);
    close(fd);
    return removed;
}

/*=== atomic file replacement ===*/

namespace {

void random_hex(char* out, int32_t bytes) {
    uint8_t buffer[32];
    if (bytes > 32) bytes = 32;
    ssize_t got = getrandom(buffer, size_t(bytes), 0);
    if (got != bytes) {
        // No entropy source: time and address still make a name unlikely to repeat.
        uint64_t seed = uint64_t(time(nullptr)) ^ uint64_t(uintptr_t(out)) ^ uint64_t(getpid());
        for (int32_t i = 0; i < bytes; ++i) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            buffer[i] = uint8_t(seed >> 56);
        }
    }
    static const char kHex[] = "0123456789abcdef";
    for (int32_t i = 0; i < bytes; ++i) {
        out[2 * i] = kHex[buffer[i] >> 4];
        out[2 * i + 1] = kHex[buffer[i] & 15];
    }
    out[2 * bytes] = 0;
}

int32_t write_all(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = g_store_file_calls.write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return kStoreIoError;
        done += size_t(n);
    }
    return kStoreOk;
}

int32_t stat_name(int dir_fd, const char* name, VcardFileStamp& stamp, mode_t* mode) {
    struct stat st;
    if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return kStoreNotFound;
    stamp_of_file(st, stamp);
    if (mode) *mode = st.st_mode;
    return kStoreOk;
}

int system_open_at(int dir_fd, const char* name, int flags, mode_t mode) {
    return openat(dir_fd, name, flags, mode);
}

ssize_t system_write(int fd, const void* data, size_t size) {
    return write(fd, data, size);
}

int system_unlink_at(int dir_fd, const char* name, int flags) {
    return unlinkat(dir_fd, name, flags);
}

// Through the system call: older C libraries lack the wrapper.
int system_rename_at(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
    if (flags == 0) return renameat(from_dir, from, to_dir, to);
    return int(syscall(SYS_renameat2, from_dir, from, to_dir, to, flags));
}

// Set once a folder could not exchange two files: the older way is said once.
uint8_t g_told_no_exchange = 0;

// A hidden name of the folder for `name` that sync tools ignore.
void hidden_name(const char* name, std::string& out) {
    char random[17];
    random_hex(random, 8);
    out = ".";
    if (strlen(name) < 200) out += name, out += ".";
    out += random;
    out += ".tmp";
}

// 0 when the folder's entries are on disk. A file system that cannot flush a
// folder at all (EINVAL) keeps its entries as it writes them.
int flush_folder(int dir_fd) {
    if (g_store_file_calls.flush_folder(dir_fd) == 0) return 0;
    return errno == EINVAL || errno == EOPNOTSUPP ? 0 : -1;
}

} // namespace

StoreFileCalls g_store_file_calls = {
    system_open_at, system_write, fsync, system_rename_at, linkat, fsync, system_unlink_at};

void reset_store_file_calls() {
    g_store_file_calls = {system_open_at, system_write, fsync,           system_rename_at,
                          linkat,         fsync,        system_unlink_at};
}

namespace {

// Puts the card kept at `aside` back at `name` unless a new file of that name
// appeared meanwhile (that one is newer: it stays, and the old one goes).
void put_back(int dir_fd, const char* aside, const char* name) {
    const StoreFileCalls& calls = g_store_file_calls;
    if (calls.rename_at(dir_fd, aside, dir_fd, name, RENAME_NOREPLACE) == 0) return;
    if (errno == EINVAL || errno == ENOSYS) {
        if (calls.link_at(dir_fd, aside, dir_fd, name, 0) != 0 && errno != EEXIST) {
            calls.rename_at(dir_fd, aside, dir_fd, name, 0);
            return;
        }
    }
    calls.unlink_at(dir_fd, aside, 0);
}

// The older way, for file systems without the exchange: check the stamp, keep
// the old card under a hidden name, rename over it. A sync's rename between
// the check and ours is lost here.
int32_t rename_in(int dir_fd, const char* name, const std::string& temp,
                  const VcardFileStamp& expected) {
    const StoreFileCalls& calls = g_store_file_calls;
    if (!g_told_no_exchange) {
        g_told_no_exchange = 1;
        fprintf(stderr,
                "talvenodrick: the contacts folder cannot exchange files atomically; a sync's "
                "change made during a write may be lost\n");
    }
    VcardFileStamp now;
    int32_t r = kStoreOk;
    if (stat_name(dir_fd, name, now, nullptr) < 0)
        r = kStoreNotFound;
    else if (!same_stamp(now, expected))
        r = kChangedMeanwhile;
    if (r != kStoreOk) {
        calls.unlink_at(dir_fd, temp.c_str(), 0);
        return r;
    }
    // Without hard links (some card file systems) there is no way back after
    // the rename, but the write still goes ahead.
    std::string backup;
    hidden_name(name, backup);
    uint8_t have_backup = calls.link_at(dir_fd, name, dir_fd, backup.c_str(), 0) == 0;
    if (calls.rename_at(dir_fd, temp.c_str(), dir_fd, name, 0) != 0) {
        calls.unlink_at(dir_fd, temp.c_str(), 0);
        r = kStoreIoError;
    } else if (flush_folder(dir_fd) != 0) {
        if (have_backup) calls.rename_at(dir_fd, backup.c_str(), dir_fd, name, 0);
        r = kStoreIoError;
    }
    if (have_backup) calls.unlink_at(dir_fd, backup.c_str(), 0);
    return r;
}

// Exchanges the written `temp` with `name` and checks what came out: only
// the file of stamp `expected` may be replaced. Anything else (a sync's new
// file, a link, a directory) goes back where it was. `temp` is gone after.
int32_t exchange_in(int dir_fd, const char* name, const std::string& temp,
                    const VcardFileStamp& expected) {
    const StoreFileCalls& calls = g_store_file_calls;
    if (calls.rename_at(dir_fd, temp.c_str(), dir_fd, name, RENAME_EXCHANGE) != 0) {
        const int error = errno;
        if (error == EINVAL || error == ENOSYS) return rename_in(dir_fd, name, temp, expected);
        calls.unlink_at(dir_fd, temp.c_str(), 0);
        return error == ENOENT ? kStoreNotFound : kStoreIoError; // a vanished card stays gone
    }
    VcardFileStamp out;
    int32_t r = kStoreOk;
    if (stat_name(dir_fd, temp.c_str(), out, nullptr) < 0 || !same_stamp(out, expected))
        r = kChangedMeanwhile;
    else if (flush_folder(dir_fd) != 0)
        r = kStoreIoError;
    if (r != kStoreOk &&
        calls.rename_at(dir_fd, temp.c_str(), dir_fd, name, RENAME_EXCHANGE) != 0) {
        // Cannot swap back: the other file stays under the hidden name, never removed.
        fprintf(stderr, "talvenodrick: could not put back %s: it is kept as %s\n", name,
                temp.c_str());
        return kStoreIoError;
    }
    calls.unlink_at(dir_fd, temp.c_str(), 0);
    return r;
}

} // namespace

int32_t write_card_file(int dir_fd, const char* name, const std::string& bytes,
                        const VcardFileStamp* expected, VcardFileStamp* written) {
    const StoreFileCalls& calls = g_store_file_calls;
    std::string temp;
    hidden_name(name, temp);
    mode_t mode = 0666;
    struct stat old_st = {};
    if (expected) {
        VcardFileStamp now;
        if (stat_name(dir_fd, name, now, nullptr) < 0 ||
            fstatat(dir_fd, name, &old_st, AT_SYMLINK_NOFOLLOW) != 0)
            return kStoreNotFound;
        if (!same_stamp(now, *expected)) return kChangedMeanwhile;
        mode = old_st.st_mode & 07777;
    }
    int fd =
        calls.open_at(dir_fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                      expected ? 0600 : 0666);
    if (fd < 0) return kStoreIoError;
    // A file-size limit must fail the write, not end the program.
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    int32_t r = write_all(fd, bytes);
    sigaction(SIGXFSZ, &previous, nullptr);
    if (r == kStoreOk && expected) {
        // The replacement keeps the card's mode and, where we may, its owner, so
        // the sync tool that owns the folder can go on writing it.
        if (fchmod(fd, mode) != 0) r = kStoreIoError;
        if (fchown(fd, old_st.st_uid, old_st.st_gid) != 0) {
        }
    }
    if (r == kStoreOk && calls.flush_file(fd) != 0) r = kStoreIoError;
    // The stamp of what we wrote, from the file itself: a rename keeps it.
    struct stat mine = {};
    if (r == kStoreOk && fstat(fd, &mine) != 0) r = kStoreIoError;
    if (close(fd) != 0 && r == kStoreOk) r = kStoreIoError;
    if (r == kStoreOk && expected) {
        r = exchange_in(dir_fd, name, temp, *expected);
    } else if (r == kStoreOk) {
        if (calls.link_at(dir_fd, temp.c_str(), dir_fd, name, 0) != 0)
            r = errno == EEXIST ? kStoreExists : kStoreIoError;
        calls.unlink_at(dir_fd, temp.c_str(), 0);
        if (r == kStoreOk && flush_folder(dir_fd) != 0) {
            calls.unlink_at(dir_fd, name, 0);
            r = kStoreIoError;
        }
    } else {
        calls.unlink_at(dir_fd, temp.c_str(), 0);
    }
    if (r != kStoreOk) return r;
    if (written) {
        written->mtime_ns = int64_t(mine.st_mtim.tv_sec) * 1000000000 + mine.st_mtim.tv_nsec;
        written->inode = uint64_t(mine.st_ino);
        written->size = int64_t(mine.st_size);
    }
    return kStoreOk;
}

int32_t remove_card_file(int dir_fd, const char* name, const VcardFileStamp& expected) {
    const StoreFileCalls& calls = g_store_file_calls;
    VcardFileStamp now;
    if (stat_name(dir_fd, name, now, nullptr) < 0) return kStoreNotFound;
    if (!same_stamp(now, expected)) return kChangedMeanwhile;
    // Out of the way first, then checked: what a sync put there meanwhile is
    // seen and put back, never unlinked.
    std::string aside;
    hidden_name(name, aside);
    if (calls.rename_at(dir_fd, name, dir_fd, aside.c_str(), 0) != 0)
        return errno == ENOENT ? kStoreNotFound : kStoreIoError;
    int32_t r = kStoreOk;
    if (stat_name(dir_fd, aside.c_str(), now, nullptr) < 0 || !same_stamp(now, expected))
        r = kChangedMeanwhile;
    else if (flush_folder(dir_fd) != 0)
        r = kStoreIoError;
    if (r != kStoreOk) {
        put_back(dir_fd, aside.c_str(), name);
        return r;
    }
    if (calls.unlink_at(dir_fd, aside.c_str(), 0) != 0) {
        put_back(dir_fd, aside.c_str(), name);
        return kStoreIoError;
    }
    return kStoreOk;
}

/*=== writing cards ===*/

namespace {

// Builds a card's new bytes from its current content (`at` tells where it was
// found and whether the file changed since the caller read it); empty `out`
// deletes the card. Returns negative to refuse.
typedef int32_t (*CardEdit)(void* context, const CardAt& at, std::string& out);

// After a write: every oid of the file gets the new stamp and its card's new
// place; the edited card is remembered as written.
// Another card of the file keeps its stamp only while it was the file the
// caller read (`replaced`): after a sync's change it is found again by content.
void refresh_entries(int32_t book, const std::string& name, const VcardFile& file,
                     const VcardFileStamp& replaced, const VcardFileStamp& stamp,
                     uint32_t edited_oid, int32_t edited_card, uint8_t removed) {
    for (size_t i = 0; i < g_store.entries.size(); ++i) {
        StoreEntry& e = g_store.entries[i];
        if (e.gone || e.book != book || e.file != name) continue;
        if (i + 1 == edited_oid) {
            if (removed) {
                e.gone = 1;
                continue;
            }
            e.card_index = edited_card;
        } else if (removed && e.card_index > edited_card) {
            --e.card_index;
        }
        if (i + 1 == edited_oid || same_stamp(e.stamp, replaced)) e.stamp = stamp;
        e.alone = file.cards.size() == 1;
        if (!removed && i + 1 == edited_oid && size_t(e.card_index) < file.cards.size()) {
            const VcardCard& card = file.cards[size_t(e.card_index)];
            std::string uid;
            card_uid(file, card, uid);
            set_entry_uid(g_store.pool, e, uid.data(), uid.size());
            e.content = uid.empty() ? card_content_hash(file, card) : 0;
        }
    }
}

int32_t edit_card(uint32_t oid, CardEdit edit, void* context, uint8_t may) {
    uint8_t changed_any = 0;
    for (int32_t attempt = 0; attempt < 4; ++attempt) {
        CardAt at;
        int32_t r = find_card(oid, at);
        if (r < 0) return r;
        StoreEntry& entry = *at.entry;
        const VcardFile& file = *at.file;
        changed_any |= at.changed;
        if (file.skipped_line || file.malformed) return kStoreUnwritable;
        const VcardCard& card = at.parsed();
        std::string card_bytes;
        r = edit(context, at, card_bytes);
        if (r < 0) return r;
        uint8_t removed = card_bytes.empty();
        if (!removed && card_bytes.size() == size_t(card.end - card.begin) &&
            memcmp(card_bytes.data(), file.raw.data() + card.begin, card_bytes.size()) == 0) {
            return changed_any ? kStoreReread : kStoreOk; // nothing to write
        }
        const std::string name = entry.file;
        const int32_t book = entry.book;
        const StoreBook& folder = g_store.books[size_t(book)];
        if (removed && file.cards.size() == 1) {
            // The file held this card alone: it goes.
            r = remove_card_file(folder.dir_fd, name.c_str(), at.stamp);
            if (r == kStoreOk) watch_own_write(folder.folder.c_str(), name.c_str());
            if (r == kChangedMeanwhile) {
                changed_any = 1;
                continue;
            }
            if (r == kStoreNotFound) entry.gone = 1;
            if (r < 0) return r;
            entry.gone = 1;
            g_store.parsed.valid = 0;
            return changed_any ? kStoreReread : kStoreOk;
        }
        std::string bytes;
        bytes.reserve(file.raw.size() + card_bytes.size());
        bytes.append(file.raw, 0, size_t(card.begin));
        bytes += card_bytes;
        bytes.append(file.raw, size_t(card.end), std::string::npos);
        // With its first card gone the file's first line is another one.
        end_lines_as_read(file, bytes);
        const int32_t card_index = at.card;
        // Nothing is written that would read back other than the edit meant.
        VcardFile written_file;
        parse_vcard_bytes(bytes.data(), int64_t(bytes.size()), written_file);
        if (!edit_reads_back(file, written_file, card_index, may, removed)) return kStoreUnsafe;
        VcardFileStamp written;
        r = write_card_file(folder.dir_fd, name.c_str(), bytes, &at.stamp, &written);
        if (r == kStoreOk) watch_own_write(folder.folder.c_str(), name.c_str());
        if (r == kChangedMeanwhile) {
            changed_any = 1;
            continue;
        }
        if (r == kStoreNotFound) entry.gone = 1;
        if (r < 0) return r;
        // What we wrote is the file now: kept parsed for the next read.
        ParsedFile& kept = g_store.parsed;
        kept.file = std::move(written_file);
        kept.book = book;
        kept.name = name;
        kept.stamp = written;
        kept.valid = 1;
        refresh_entries(book, name, kept.file, at.stamp, written, oid, card_index, removed);
        return changed_any ? kStoreReread : kStoreOk;
    }
    return kStoreBusy; // the file kept changing under us
}

// The slot identifier names the number as the caller was shown it. While the
// file is as read, the slot is it; after a sync's change the number is found
// again by its digits and kind (digits alone when the kind changed), and a
// number that is gone or there twice is refused.
int32_t edit_preferred(void* context, const CardAt& at, std::string& out) {
    const PhoneEntry& shown = *static_cast<const PhoneEntry*>(context);
    const int32_t property_id = shown.property_id;
    const VcardFile& file = *at.file;
    const VcardCard& card = at.parsed();
    std::vector<PhoneSlot> slots;
    assign_phone_slots(file, card, slots);
    if (!at.changed) {
        for (const PhoneSlot& slot : slots) {
            if (slot.property_id != property_id) continue;
            card_with_preferred_tel(file, card, slot.property_index, out);
            return kStoreOk;
        }
        return kStoreInvalid;
    }
    const uint64_t digits = number_digits_hash(shown.number.c_str(), size_t(shown.number.length()));
    int32_t same_kind = -1, same_digits = -1, kinds = 0, matches = 0;
    for (size_t i = 0; i < slots.size(); ++i) {
        if (number_digits_hash(slots[i].number.data(), slots[i].number.size()) != digits) continue;
        ++matches;
        same_digits = int32_t(i);
        if (slots[i].kind == shown.kind) ++kinds, same_kind = int32_t(i);
    }
    int32_t pick = kinds == 1 ? same_kind : (kinds == 0 && matches == 1 ? same_digits : -1);
    if (pick < 0) return matches == 0 ? kStoreNotFound : kStoreAmbiguous;
    card_with_preferred_tel(file, card, slots[size_t(pick)].property_index, out);
    return kStoreOk;
}

struct PhotoEdit {
    const std::string* bytes;
    const char* mime;
};

int32_t edit_photo(void* context, const CardAt& at, std::string& out) {
    PhotoEdit* edit = static_cast<PhotoEdit*>(context);
    card_with_photo(*at.file, at.parsed(), *edit->bytes, edit->mime, out);
    return kStoreOk;
}

int32_t edit_remove(void*, const CardAt&, std::string& out) {
    out.clear();
    return kStoreOk;
}

struct FieldsEdit {
    const Contact* before;
    const Contact* after;
    uint8_t utf8_texts;
};

int32_t edit_fields(void* context, const CardAt& at, std::string& out) {
    FieldsEdit* edit = static_cast<FieldsEdit*>(context);
    card_with_fields(*at.file, at.parsed(), *edit->before, *edit->after, out, edit->utf8_texts);
    return kStoreOk;
}

const char* picture_mime(const std::string& bytes) {
    if (bytes.size() >= 3 && memcmp(bytes.data(), "\xFF\xD8\xFF", 3) == 0) return "image/jpeg";
    if (bytes.size() >= 8 && memcmp(bytes.data(), "\x89PNG\r\n\x1A\n", 8) == 0) return "image/png";
    return nullptr;
}

} // namespace

int32_t store_set_preferred_phone(uint32_t oid, const PhoneEntry& shown) {
    if (shown.property_id <= 0) return kStoreInvalid;
    return edit_card(oid, edit_preferred, const_cast<PhoneEntry*>(&shown), kEditTelParams);
}

int32_t store_set_photo_bytes(uint32_t oid, const std::string& bytes) {
    const char* mime = picture_mime(bytes);
    if (!mime || int64_t(bytes.size()) > kVcardMaxPhotoBytes) return kStoreInvalid;
    PhotoEdit edit = {&bytes, mime};
    return edit_card(oid, edit_photo, &edit, kEditPhoto);
}

int32_t store_set_photo(uint32_t oid, const char* path) {
    if (!path || !*path) return kStoreInvalid;
    std::string bytes;
    const int32_t read = read_picture_file(path, bytes);
    if (read == -4) return kStoreIoError;
    if (read < 0) return kStoreInvalid;
    return store_set_photo_bytes(oid, bytes);
}

int32_t store_delete_photo(uint32_t oid) {
    std::string none;
    PhotoEdit edit = {&none, "image/jpeg"};
    return edit_card(oid, edit_photo, &edit, kEditPhoto);
}

int32_t store_save_contact(uint32_t oid, const Contact& before, const Contact& after,
                           uint8_t utf8_texts) {
    FieldsEdit edit = {&before, &after, utf8_texts};
    return edit_card(oid, edit_fields, &edit, kEditAnything);
}

int32_t store_delete_contact(uint32_t oid) {
    return edit_card(oid, edit_remove, nullptr, 0);
}

/*=== new cards ===*/

uint8_t uid_is_file_name(const std::string& uid) {
    if (uid.empty() || uid.size() > 200 || uid[0] == '.') return 0;
    for (char c : uid) {
        uint8_t ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '.' || c == '_' || c == '-';
        if (!ok) return 0;
    }
    return 1;
}

void format_uuid(const char* hex, char version, std::string& out) {
    const char variant = hex[16];
    const int nibble = variant <= '9' ? variant - '0' : variant - 'a' + 10;
    out.assign(hex, 8);
    out += '-';
    out.append(hex + 8, 4);
    out += '-';
    out += version;
    out.append(hex + 13, 3);
    out += '-';
    out += "89ab"[nibble % 4];
    out.append(hex + 17, 3);
    out += '-';
    out.append(hex + 20, 12);
}

void new_uid(std::string& out) {
    char hex[33];
    random_hex(hex, 16);
    format_uuid(hex, '4', out);
}

int32_t store_create_contact(const Contact& record, uint32_t* oid) {
    if (oid) *oid = 0;
    if (g_store.dir_fd < 0) return kStoreNoFolder;
    std::string uid, bytes;
    new_uid(uid);
    card_from_contact(record, uid, bytes);
    return store_create_card(bytes, uid, oid);
}

int32_t store_create_card(const std::string& card, const std::string& uid, uint32_t* oid) {
    if (oid) *oid = 0;
    if (g_store.dir_fd < 0) return kStoreNoFolder;
    VcardFile file;
    parse_vcard_bytes(card.data(), int64_t(card.size()), file);
    if (file.cards.size() != 1 || file.malformed || file.skipped_line) return kStoreInvalid;
    const VcardCard& parsed = file.cards[0];
    std::string card_id;
    card_uid(file, parsed, card_id);
    // The card keeps a UID the user gave it only while no other card has it
    // (nor a file its name): one identity is one card.
    uint8_t own = !card_id.empty();
    for (const StoreEntry& e : g_store.entries)
        if (own && !e.gone && entry_uid_is(e, card_id)) own = 0;
    if (own && uid_is_file_name(card_id) &&
        faccessat(g_store.dir_fd, (card_id + ".vcf").c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0)
        own = 0;
    // One UID: the card's own when it may keep it, else `uid`.
    if (!own) card_id = uid;
    std::string original, bytes;
    card_bytes(file, parsed, original);
    card_with_uid(file, parsed, original, own ? nullptr : &uid, card_line_ending(file, parsed),
                  bytes);
    std::string name;
    if (uid_is_file_name(card_id)) {
        name = card_id + ".vcf";
    } else {
        new_uid(name);
        name += ".vcf";
    }
    VcardFileStamp written;
    int32_t r = write_card_file(g_store.dir_fd, name.c_str(), bytes, nullptr, &written);
    if (r < 0) return r;
    watch_own_write(g_store.folder.c_str(), name.c_str());
    StoreEntry entry;
    entry.book = g_store.new_book;
    set_pool_text(g_store.pool, entry.file, name);
    set_entry_uid(g_store.pool, entry, card_id.data(), card_id.size());
    entry.stamp = written;
    entry.alone = 1;
    g_store.entries.push_back(std::move(entry));
    if (oid) *oid = uint32_t(g_store.entries.size());
    return kStoreOk;
}
