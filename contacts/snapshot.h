#pragma once
// The parsed snapshot of a store: the records and entries of every card file
// as the last load made them, kept in one cache file per store, so that a
// start reads again only the files that changed since. A file's cards come
// from the snapshot only when the file still has the size, mtime, ctime and
// inode it had, in a folder with the same device and inode, and when it was
// last changed well before the snapshot's load began (a change within the
// file system's timestamp granule could leave the stamp as it was). Anything
// else (another version or record shape, other list templates, another store,
// a damaged or truncated file) is read from the card files. So a snapshot
// never changes what is shown.
//
// File layout (integers little-endian as the machine writes them; the file is
// only ever read back by the machine that wrote it):
//   header:  "TALVSNAP", format, body length, body, checksum of the body
//            body: version, record shape, texts hash, load start, identity,
//            books (device, inode, folder)
//   blocks:  one a card file, in listing order (book by book, names sorted):
//            length, book, payload checksum, head checksum, payload
//            payload: name, stamp, malformed flag, cards (entry, record); a
//            record's texts laid out as lent buffers (head, bytes, zero
//            byte), which a load lends where the file is mapped
//   trailer: end mark, block count, checksum of all head checksums

#include <atomic>
#include <cstdint>
#include <memory>
#include <pthread.h>
#include <string>
#include <vector>

#include "contacts/store_internal.h"
#include "contacts/vcard.h"

struct Contact;

struct SnapshotBook {
    uint64_t device = 0;
    uint64_t inode = 0;
    std::string folder; // as the store opened it: where the early stats look
};

// What a snapshot is for: the store, its books, the program and the texts.
struct SnapshotKey {
    std::string identity; // the store's folders by their real paths
    std::vector<SnapshotBook> books;
    std::string version;
    uint64_t texts_hash = 0;
    int64_t load_start_ns = 0; // CLOCK_REALTIME when the listing began
};

// One file block found in a loaded snapshot.
struct SnapshotBlock {
    size_t offset = 0; // of the block's head in the bytes
    uint32_t length = 0;
    uint32_t book = 0; // index into the snapshot's books
    const char* name = nullptr;
    uint32_t name_length = 0;
};

// One file's stat taken early, while the folders are still being listed.
struct EarlyStat {
    std::atomic<uint8_t> state{0}; // kEarly* (snapshot.cpp): none, being taken, taken, left
    uint8_t regular = 0;           // taken, and a regular file
    VcardFileStamp stamp;
};

// Threads that stat the files a snapshot names, in its order, while the
// load lists the folders; the load's readers take each stat they find
// taken and take the others themselves. Stopped and joined when freed.
struct EarlyStats {
    std::unique_ptr<EarlyStat[]> stats;    // one a block the trailer counts
    const SnapshotBlock* blocks = nullptr; // the snapshot's, read while the stats run
    size_t count = 0;
    std::vector<int> dir_fds; // a snapshot book's folder when it is that book, else -1
    // Blocks read so far, times two, plus one once no more will come (the
    // read ended, or the stats are stopped).
    std::atomic<uint32_t> known{0};
    std::atomic<size_t> next{0};
    std::atomic<uint8_t> stop{0};
    int64_t started_ns = 0; // CLOCK_REALTIME before the first stat
    std::vector<pthread_t> threads;
    EarlyStats() = default;
    EarlyStats(const EarlyStats&) = delete;
    EarlyStats& operator=(const EarlyStats&) = delete;
    ~EarlyStats();
};

struct Snapshot {
    // A copy of the cache file in memory of its own (anonymous, read-only once
    // read), which release_snapshot unmaps, or an arena keeps while records
    // lend their texts from it.
    const char* bytes = nullptr;
    size_t size = 0;
    int fd = -1;     // the file, while it is being read into `bytes`
    size_t have = 0; // bytes read in so far
    std::vector<SnapshotBook> books;
    std::vector<SnapshotBlock> blocks;
    // The blocks room was made for (the trailer's count): never more are read,
    // so the early stats' view of them never moves.
    size_t block_room = 0;
    // Each book's run of blocks: [book_first, book_end), empty when it has none.
    std::vector<uint32_t> book_first, book_end;
    std::unique_ptr<EarlyStats> early; // of a snapshot read ahead, while they run
    int64_t trusted_before_ns = 0;     // the load start of the snapshot
    int64_t granule_ns = 0;            // files changed within this before it are read again
    // What its header says it is for, checked against the load's key.
    std::string version;
    std::string identity;
    uint64_t shape = 0;
    uint64_t texts_hash = 0;
    uint8_t read = 0; // mapped and whole, its key not yet checked
    uint8_t usable = 0;
};

// A snapshot mapped and read on a thread of its own while the folders are
// listed, for the load that follows; what needs the load's key is checked
// then (load_snapshot).
struct SnapshotReadAhead {
    pthread_t thread;
    uint8_t running = 0;
    std::string path; // of the read asked and not yet taken; empty for none
    Snapshot snapshot;
    int32_t result = -2; // of the read: -2 for none there
    void (*before_stats)(const char* folder) = nullptr;
};

// The cache file of a store: `folder` (ending in "/") and a hash of the identity.
void snapshot_path(const char* folder, const std::string& identity, std::string& out);
// Hash of the texts the records' list and phone texts are made from.
uint64_t record_texts_hash(const RecordTexts& texts);

// Starts mapping and reading the snapshot at `path` on a thread (a read
// begun before is finished and dropped first), with the early stats of the
// files it names going on behind it (a load that takes it trusts nothing
// changed after EarlyStats::started_ns). Each book folder whose files are
// stated early is handed to `before_stats` (on the read's thread) first.
void start_snapshot_read(SnapshotReadAhead& ahead, const char* path,
                         void (*before_stats)(const char* folder) = nullptr);
// Waits for a read start_snapshot_read began, if any; its snapshot stays in `ahead`.
void finish_snapshot_read(SnapshotReadAhead& ahead);
// Waits for the read, if any, and drops what it mapped.
void drop_snapshot_read(SnapshotReadAhead& ahead);
// Maps the snapshot at `path` (releasing what `snapshot` held; files changed within `granule_ns`
// before its load start are never served from it), or takes the one `ahead` read of that
// path, and checks its header, block heads and trailer against `key`. Returns 0 with
// `snapshot.usable` set, or a negative code (none there, damaged, truncated, of another
// version, store or texts), which leaves it released.
int32_t load_snapshot(const char* path, const SnapshotKey& key, int64_t granule_ns,
                      Snapshot& snapshot, SnapshotReadAhead* ahead = nullptr);
// Unmaps the snapshot's file and leaves it unusable.
void release_snapshot(Snapshot& snapshot);
// For each listed file (its book index in the key, its name) the index of its
// block, or -1. (Blocks out of order leave a snapshot unread.)
void match_snapshot(Snapshot& snapshot, const SnapshotKey& key, const CardNames& names,
                    const std::vector<int32_t>& book_of, std::vector<int32_t>& block_of);
// Serves file `name` of `dir_fd` from block `block` when the file is provably
// the one the block was made from: fills `cards` (arrays from `scratch`;
// records from new_contact, oids 0; entries with uid, content, card_index,
// alone, their texts from `pool`), the stamp and the malformed flag, and
// returns 1. Otherwise returns 0 and leaves `cards` empty.
// With `in_place` the records' texts are lent where the snapshot maps them
// (lend_text), so the mapping must outlast the records (arena_keep_mapping);
// else they are copies. Safe on several threads at once, each with a pool of
// its own.
uint8_t cards_from_snapshot(const Snapshot& snapshot, int32_t block, int dir_fd, const char* name,
                            FileCards& cards, TextArena& scratch, TextArena& pool, uint8_t in_place,
                            VcardFileStamp& stamp, uint8_t& malformed);
// The block of a file just read (book index filled in by the writer).
void snapshot_block(const char* name, const VcardFileStamp& stamp, uint8_t malformed,
                    Contact* const* records, const StoreEntry* entries, size_t count,
                    std::string& out);

// Writes a snapshot into a temporary file of the folder, renamed over the
// cache file at the end, so a reader sees the old one or the new one whole.
struct SnapshotWriter {
    int fd = -1;
    std::string path;
    std::string temp;
    std::string buffer;
    uint64_t heads = 0; // running checksum of the head checksums
    uint32_t blocks = 0;
    uint8_t failed = 0;
};
int32_t begin_snapshot(SnapshotWriter& writer, const char* path, const SnapshotKey& key);
// Appends a block (from snapshot_block, or one of a loaded snapshot) for `book`.
void add_snapshot_block(SnapshotWriter& writer, uint32_t book, const char* block, size_t length);
// The block bytes `block` of a loaded snapshot (head included).
void snapshot_block_bytes(const Snapshot& snapshot, int32_t block, const char** data,
                          size_t* length);
// Writes the trailer and renames the file into place; on any failure the
// temporary file goes and the old snapshot stays.
int32_t finish_snapshot(SnapshotWriter& writer);
void abandon_snapshot(SnapshotWriter& writer);

// Removes from the cache folder `folder` the snapshots of stores whose folders
// are gone (a temporary folder, a deleted one), which nothing would ever read
// or replace, and the temporary files of writers killed long ago. Snapshots
// it cannot read as this program's (damaged, or of a later format) stay.
// Returns how many files went.
int32_t prune_snapshots(const char* folder);
