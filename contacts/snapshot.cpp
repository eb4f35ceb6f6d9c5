#include "contacts/snapshot.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "config/settings.h"
#include "contacts/contact.h"
#include "contacts/contact_store.h"
#include "contacts/search.h"
#include "platform/collation.h"

namespace {

constexpr char kMagic[8] = {'T', 'A', 'L', 'V', 'S', 'N', 'A', 'P'};
// Goes up whenever the layout of the file changes; the record's own fields are
// covered by the shape hash.
constexpr uint32_t kFormat = 3;
// A record's empty text: a short head of no bytes, not lent (never a text's).
constexpr uint8_t kEmptyText = 1;
constexpr uint32_t kEndMark = 0xFFFFFFFFu;
constexpr size_t kBlockHead = 24; // length, book, payload checksum, head checksum

/*=== checksums ===*/

// Word at a time: the whole snapshot is checked on every start.
uint64_t checksum(const char* data, size_t size, uint64_t seed = 0x243F6A8885A308D3ull) {
    uint64_t h = seed ^ (uint64_t(size) * 0x9E3779B97F4A7C15ull);
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t w;
        memcpy(&w, data + i, 8);
        h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
    }
    uint64_t tail = 0;
    memcpy(&tail, data + i, size - i);
    h = (h ^ tail) * 0x94D049BB133111EBull;
    return h ^ (h >> 29);
}

uint64_t mix(uint64_t h, uint64_t v) {
    h = (h ^ v) * 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 31);
}

uint64_t head_check(uint32_t length, uint32_t book, uint64_t payload) {
    return mix(mix(mix(0x13198A2E03707344ull, length), book), payload);
}

/*=== writing and reading fields ===*/

template <typename Io> void walk(Io& io, TextString& text);
template <typename Io> void walk(Io& io, PhoneEntry& phone);

struct Out {
    std::string& bytes;
    void raw(const void* data, size_t size) { bytes.append(static_cast<const char*>(data), size); }
    void u8(uint8_t v) { raw(&v, 1); }
    void u32(uint32_t v) { raw(&v, 4); }
    void i32(int32_t v) { raw(&v, 4); }
    void u64(uint64_t v) { raw(&v, 8); }
    void i64(int64_t v) { raw(&v, 8); }
    // A record's text as a lent buffer is laid out (its head, its bytes, a
    // zero byte), so a load can lend it where the file is mapped; an empty
    // text is the byte kEmptyText alone.
    void text(const TextString& t) {
        if (!t.length()) {
            u8(kEmptyText);
            return;
        }
        char head[4];
        raw(head, size_t(lent_head(t.length(), head)));
        raw(t.c_str(), size_t(t.length()) + 1);
    }
    void text(const std::string& t) {
        u32(uint32_t(t.size()));
        raw(t.data(), t.size());
    }
    void uid(const StoreEntry& e) {
        u32(e.uid_length);
        raw(e.uid, e.uid_length);
    }
    // An array of the record: its count, then each entry.
    template <typename T, typename Allocate>
    void array(Contact&, T*& items, int32_t& count, Allocate) {
        i32(count);
        for (int32_t i = 0; i < count; ++i) walk(*this, items[i]);
    }
};

struct In {
    const char* at;
    const char* end;
    TextArena* pool = nullptr; // for the entries' texts
    uint8_t in_place = 0;      // records' texts lent where they are, not copied
    uint8_t bad = 0;
    uint8_t take(void* out, size_t size) {
        if (bad || size_t(end - at) < size) {
            bad = 1;
            memset(out, 0, size);
            return 0;
        }
        memcpy(out, at, size);
        at += size;
        return 1;
    }
    void u8(uint8_t& v) { take(&v, 1); }
    void u32(uint32_t& v) { take(&v, 4); }
    void i32(int32_t& v) { take(&v, 4); }
    void u64(uint64_t& v) { take(&v, 8); }
    void i64(int64_t& v) { take(&v, 8); }
    uint32_t length() {
        uint32_t n = 0;
        u32(n);
        if (n > uint32_t(end - at) || n > uint32_t(INT32_MAX)) bad = 1;
        return bad ? 0 : n;
    }
    void text(TextString& t) {
        if (!bad && at < end && uint8_t(*at) == kEmptyText) {
            ++at;
            clear(t);
            return;
        }
        int32_t length = 0;
        const int32_t head = bad ? 0 : read_lent_head(at, size_t(end - at), length);
        const size_t n = size_t(length);
        if (head == 0 || n >= size_t(end - at) - size_t(head) || at[size_t(head) + n] != 0) {
            bad = 1;
            clear(t);
            return;
        }
        at += head;
        if (in_place)
            lend_text(t, at);
        else
            assign_bytes(t, at, length);
        at += n + 1;
    }
    void text(std::string& t) {
        const uint32_t n = length();
        t.assign(at, n);
        at += n;
    }
    void uid(StoreEntry& e) {
        const uint32_t n = length();
        if (bad) return;
        const char* t = pool_text(*pool, at, n);
        if (!t) {
            bad = 1;
            return;
        }
        e.uid = t;
        e.uid_length = n;
        at += n;
    }
    template <typename T, typename Allocate>
    void array(Contact& record, T*&, int32_t&, Allocate allocate) {
        int32_t n = 0;
        i32(n);
        // Every entry takes at least a byte: no count can ask for more than is there.
        if (n < 0 || n > end - at) bad = 1;
        if (bad || n == 0) {
            allocate(record, 0);
            return;
        }
        T* made = allocate(record, n);
        for (int32_t i = 0; i < n && !bad; ++i) walk(*this, made[i]);
    }
};

// Stands for the record's layout: the kinds of its fields in order.
struct Shape {
    uint64_t hash = 0x452821E638D01377ull;
    void add(uint64_t tag) { hash = mix(hash, tag); }
    void u8(uint8_t) { add(1); }
    void i32(int32_t) { add(2); }
    void u64(uint64_t) { add(3); }
    void text(const TextString&) { add(4); }
    void text(const std::string&) { add(5); }
    void uid(const StoreEntry&) { add(9); }
    template <typename T, typename Allocate> void array(Contact&, T*& items, int32_t&, Allocate) {
        add(6);
        T item;
        walk(*this, item);
        add(7);
        (void)items;
    }
};

/*=== the fields ===*/

// Each record's fields, once, for writing, reading and the shape alike. A field
// added to the record is one line here; what the store sets itself (oid, links,
// layout, flags, photo) and what follows from other fields is left out.
template <typename Io> void walk(Io& io, TextString& text) {
    io.text(text);
}

template <typename Io> void walk(Io& io, PhoneEntry& phone) {
    io.u8(phone.kind);
    io.i32(phone.property_id);
    io.text(phone.number);
}

template <typename Io> void walk(Io& io, Contact& c) {
    io.text(c.group_letter);
    io.text(c.first_name);
    io.text(c.middle_name);
    io.text(c.last_name);
    io.text(c.file_as);
    io.text(c.list_text);
    io.text(c.phone_text);
    io.text(c.web_page);
    io.text(c.company);
    io.text(c.department);
    io.text(c.job_title);
    io.text(c.children);
    io.text(c.spouse);
    io.text(c.anniversary);
    io.text(c.birthday);
    io.text(c.suffix);
    io.i32(c.letter);
    io.text(c.sort_key);
    io.text(c.search_text);
    io.array(c, c.categories, c.category_count, allocate_categories);
    io.array(c, c.phones, c.phone_count, allocate_phones);
    io.i32(c.current_phone);
    io.array(c, c.emails, c.email_count, allocate_emails);
}

// The entry's own state; book, file, stamp, card index and alone follow from
// the block and the record.
template <typename Io> void walk(Io& io, StoreEntry& e) {
    io.uid(e);
    io.u64(e.content);
}

uint64_t record_shape() {
    Shape shape;
    Contact record;
    StoreEntry entry;
    walk(shape, record);
    walk(shape, entry);
    return shape.hash;
}

/*=== header ===*/

void header_body(const SnapshotKey& key, std::string& body) {
    Out out{body};
    out.text(key.version);
    out.u64(record_shape());
    out.u64(key.texts_hash);
    out.i64(key.load_start_ns);
    out.text(key.identity);
    out.u32(uint32_t(key.books.size()));
    for (const SnapshotBook& b : key.books) {
        out.u64(b.device);
        out.u64(b.inode);
        out.text(b.folder);
    }
}

// Room for the whole file in memory of the program's own, which the file is
// read into as the walk over its blocks goes (have_bytes). Records lend their
// texts from it for as long as they live, so it is a copy, never the file's
// own pages: another program cutting or rewriting the file in place cannot
// change it under them.
int32_t open_whole(const char* path, Snapshot& snapshot) {
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return -2;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > (int64_t(1) << 32)) {
        close(fd);
        return -3;
    }
    if (st.st_size <= 0) {
        close(fd);
        return -4; // nothing to read: a cache cut short
    }
    void* room = mmap(nullptr, size_t(st.st_size), PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (room == MAP_FAILED) {
        close(fd);
        return -3;
    }
    // Large pages where the system has them: far fewer faults as it fills.
    madvise(room, size_t(st.st_size), MADV_HUGEPAGE);
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    snapshot.bytes = static_cast<const char*>(room);
    snapshot.size = size_t(st.st_size);
    snapshot.fd = fd;
    snapshot.have = 0;
    return 0;
}

constexpr size_t kReadChunk = size_t(256) << 10;

// 1 once the file's first `upto` bytes are in; 0 when it has fewer (cut
// short, or shortened while it is read).
uint8_t have_bytes(Snapshot& snapshot, size_t upto) {
    if (upto > snapshot.size) return 0;
    char* room = const_cast<char*>(snapshot.bytes);
    while (snapshot.have < upto) {
        if (snapshot.fd < 0) return 0;
        const size_t want =
            std::min(snapshot.size, std::max(upto, snapshot.have + kReadChunk)) - snapshot.have;
        const ssize_t n = read(snapshot.fd, room + snapshot.have, want);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 0;
        snapshot.have += size_t(n);
    }
    return 1;
}

// The file is in, or will not be: its descriptor goes, and the copy is made
// read-only, as the lent texts' bytes are never written.
void end_reading(Snapshot& snapshot) {
    if (snapshot.fd >= 0) close(snapshot.fd);
    snapshot.fd = -1;
    if (snapshot.bytes) mprotect(const_cast<char*>(snapshot.bytes), snapshot.size, PROT_READ);
}

} // namespace

void snapshot_path(const char* folder, const std::string& identity, std::string& out) {
    char name[40];
    snprintf(name, sizeof name, "%016llx.snapshot",
             static_cast<unsigned long long>(checksum(identity.data(), identity.size())));
    out = folder;
    if (!out.empty() && out.back() != '/') out.push_back('/');
    out += name;
}

uint64_t record_texts_hash(const RecordTexts& texts) {
    uint64_t h = 0x082EFA98EC4E6C89ull;
    auto add = [&h](const char* t) {
        const size_t n = t ? strlen(t) : 0;
        h = mix(h, checksum(t ? t : "", n));
    };
    add(texts.list_format);
    add(texts.phone_format);
    add(texts.templates.phone_mask);
    for (int32_t i = 0; i < kPhoneKindCount; ++i)
        add(texts.templates.phone_kinds ? texts.templates.phone_kinds[i].c_str() : nullptr);
    // The letters, sort keys and search texts kept follow from the collation.
    std::string collation;
    collation_identity(collation);
    add(collation.c_str());
    return h;
}

namespace {

/*=== early stats ===*/

constexpr uint8_t kEarlyNone = 0;
constexpr uint8_t kEarlyTaking = 1;
constexpr uint8_t kEarlyTaken = 2;
constexpr uint8_t kEarlyLeft = 3; // the reader came first
// Enough stats in flight for a cold cache, as the readers have.
constexpr int32_t kEarlyThreads = 16;
constexpr size_t kEarlyRun = 32;

// 0 once block `i` is read (and may be used), 1 when it never will be.
uint8_t wait_for_block(EarlyStats& early, size_t i) {
    uint32_t known = early.known.load(std::memory_order_acquire);
    while ((known >> 1) <= i) {
        if ((known & 1) || early.stop.load(std::memory_order_relaxed)) return 1;
        early.known.wait(known, std::memory_order_acquire);
        known = early.known.load(std::memory_order_acquire);
    }
    return 0;
}

void* take_early_stats(void* context) {
    EarlyStats& early = *static_cast<EarlyStats*>(context);
    char name[256];
    for (;;) {
        const size_t first = early.next.fetch_add(kEarlyRun, std::memory_order_relaxed);
        if (first >= early.count) return nullptr;
        const size_t end = std::min(first + kEarlyRun, early.count);
        for (size_t i = first; i < end; ++i) {
            if (early.stop.load(std::memory_order_relaxed) || wait_for_block(early, i))
                return nullptr;
            const SnapshotBlock& b = early.blocks[i];
            const int fd = early.dir_fds[b.book];
            if (fd < 0 || b.name_length == 0 || b.name_length >= sizeof name) continue;
            EarlyStat& e = early.stats[i];
            uint8_t none = kEarlyNone;
            if (!e.state.compare_exchange_strong(none, kEarlyTaking, std::memory_order_acquire))
                continue;
            memcpy(name, b.name, b.name_length);
            name[b.name_length] = 0;
            struct stat st;
            e.regular = fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
            if (e.regular) stamp_of_file(st, e.stamp);
            e.state.store(kEarlyTaken, std::memory_order_release);
        }
    }
}

// Opens each book the snapshot names where it was, if it is still that
// folder, and starts the threads for the `count` blocks the snapshot's
// blocks have room for, which they take as the read publishes them
// (publish_blocks), each book's folder handed to `before_stats` first.
// Without them the readers take every stat.
void start_early_stats(Snapshot& snapshot, size_t count, void (*before_stats)(const char*)) {
    if (count == 0 || snapshot.block_room < count) return;
    std::unique_ptr<EarlyStats> early(new (std::nothrow) EarlyStats);
    if (!early) return;
    early->stats.reset(new (std::nothrow) EarlyStat[count]);
    if (!early->stats) return;
    early->blocks = snapshot.blocks.data();
    early->count = count;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    early->started_ns = int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
    uint8_t any = 0;
    for (const SnapshotBook& book : snapshot.books) {
        int fd = book.folder.empty()
                     ? -1
                     : open(book.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat st;
        if (fd >= 0 && (fstat(fd, &st) != 0 || uint64_t(st.st_dev) != book.device ||
                        uint64_t(st.st_ino) != book.inode)) {
            close(fd);
            fd = -1;
        }
        any |= fd >= 0;
        early->dir_fds.push_back(fd);
    }
    if (!any) return;
    // A watch set up there sees what changes after these stats.
    for (size_t b = 0; before_stats && b < snapshot.books.size(); ++b)
        if (early->dir_fds[b] >= 0) before_stats(snapshot.books[b].folder.c_str());
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return;
    pthread_attr_setstacksize(&attr, size_t(64) << 10);
    early->threads.reserve(kEarlyThreads);
    for (int32_t t = 0; t < kEarlyThreads; ++t) {
        pthread_t thread;
        if (pthread_create(&thread, &attr, take_early_stats, early.get()) == 0)
            early->threads.push_back(thread);
    }
    pthread_attr_destroy(&attr);
    if (!early->threads.empty()) snapshot.early = std::move(early);
}

// The blocks read so far are there for the early stats; with `last`, no
// more will come.
void publish_blocks(const Snapshot& snapshot, uint8_t last) {
    if (!snapshot.early) return;
    EarlyStats& early = *snapshot.early;
    early.known.store(uint32_t(snapshot.blocks.size() << 1) | last, std::memory_order_release);
    early.known.notify_all();
}

// The stat of block `block`'s file: the early one when it was taken, else
// taken now (and the early threads leave it). 0 when it is not a regular file.
uint8_t file_stamp(const Snapshot& snapshot, int32_t block, int dir_fd, const char* name,
                   VcardFileStamp& stamp) {
    if (snapshot.early) {
        EarlyStat& e = snapshot.early->stats[size_t(block)];
        uint8_t state = kEarlyNone;
        if (!e.state.compare_exchange_strong(state, kEarlyLeft, std::memory_order_acquire) &&
            state == kEarlyTaken) {
            stamp = e.stamp;
            return e.regular;
        }
    }
    struct stat st;
    if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return 0;
    stamp_of_file(st, stamp);
    return 1;
}

// The blocks' heads, up to the trailer, and the trailer; never more blocks
// than room was made for, so the early stats' view of them stays where it is.
int32_t read_block_heads(In& in, Snapshot& snapshot, uint32_t book_count) {
    const char* bytes = snapshot.bytes;
    uint64_t heads = 0;
    // Each book is one run of blocks in name order (match_snapshot merges
    // them with the listing), checked while each name is at hand.
    snapshot.book_first.assign(book_count, 0);
    snapshot.book_end.assign(book_count, 0);
    for (;;) {
        uint32_t length = 0, book = 0;
        // A block's head, or the end mark and the trailer (shorter).
        const size_t at_head = size_t(in.at - bytes);
        if (!have_bytes(snapshot, std::min(snapshot.size, at_head + kBlockHead))) return -8;
        in.u32(length);
        if (in.bad) return -8;
        if (length == kEndMark) break;
        uint64_t payload_check = 0, check = 0;
        in.u32(book);
        in.u64(payload_check);
        in.u64(check);
        if (in.bad || check != head_check(length, book, payload_check) || book >= book_count ||
            length > size_t(in.end - in.at) ||
            !have_bytes(snapshot, size_t(in.at - bytes) + length))
            return -8;
        SnapshotBlock block;
        block.offset = size_t(in.at - bytes) - kBlockHead;
        block.length = length;
        block.book = book;
        In payload{in.at, in.at + length};
        block.name_length = payload.length();
        block.name = payload.at;
        if (payload.bad || snapshot.blocks.size() == snapshot.block_room) return -8;
        const size_t at = snapshot.blocks.size();
        if (at == 0 || snapshot.blocks.back().book != book) {
            if (snapshot.book_end[book] != 0) return -8; // a book's second run
            snapshot.book_first[book] = uint32_t(at);
        } else {
            const SnapshotBlock& a = snapshot.blocks.back();
            const int c = memcmp(a.name, block.name, std::min(a.name_length, block.name_length));
            if (c > 0 || (c == 0 && a.name_length >= block.name_length)) return -8;
        }
        snapshot.book_end[book] = uint32_t(at + 1);
        snapshot.blocks.push_back(block);
        if (snapshot.blocks.size() % kEarlyRun == 0) publish_blocks(snapshot, 0);
        heads = mix(heads, check);
        in.at += length;
    }
    uint32_t count = 0;
    uint64_t trailer = 0;
    if (!have_bytes(snapshot, snapshot.size)) return -8;
    in.u32(count);
    in.u64(trailer);
    if (in.bad || in.at != in.end || count != snapshot.blocks.size() || trailer != heads) return -8;
    return 0;
}

// The header body's fields up to the identity, which every format so far
// begins with (header_body).
void read_header_start(In& header, Snapshot& snapshot) {
    header.text(snapshot.version);
    header.u64(snapshot.shape);
    header.u64(snapshot.texts_hash);
    header.i64(snapshot.trusted_before_ns);
    header.text(snapshot.identity);
}

// The header, the block heads and the trailer of an opened snapshot, read in
// as they are walked; `expected` is the block count the trailer gives.
int32_t read_snapshot_bytes(Snapshot& snapshot, uint8_t early, uint32_t expected,
                            void (*before_stats)(const char*)) {
    const char* bytes = snapshot.bytes;
    In in{bytes, bytes + snapshot.size};
    char magic[8];
    uint32_t format = 0;
    if (!have_bytes(snapshot, std::min<size_t>(snapshot.size, 16))) return -8;
    in.take(magic, 8);
    in.u32(format);
    if (in.bad || memcmp(magic, kMagic, 8) != 0 || format != kFormat) return -5;
    const uint32_t body_length = in.length();
    if (in.bad || !have_bytes(snapshot, size_t(in.at - bytes) + body_length + 8)) return -6;
    const char* body = in.at;
    in.at += body_length;
    uint64_t body_check = 0;
    in.u64(body_check);
    if (in.bad || body_check != checksum(body, body_length)) return -6;
    In header{body, body + body_length};
    read_header_start(header, snapshot);
    uint32_t book_count = 0;
    header.u32(book_count);
    if (header.bad || book_count > body_length / 16) return -6;
    snapshot.books.resize(book_count);
    for (SnapshotBook& b : snapshot.books) {
        header.u64(b.device);
        header.u64(b.inode);
        header.text(b.folder);
    }
    if (header.bad || header.at != header.end) return -6;
    if (expected > size_t(in.end - in.at) / kBlockHead) expected = 0;
    snapshot.blocks.reserve(expected);
    snapshot.block_room = expected;
    if (early) start_early_stats(snapshot, expected, before_stats);
    const int32_t r = read_block_heads(in, snapshot, book_count);
    publish_blocks(snapshot, 1);
    if (r == 0) snapshot.read = 1;
    return r;
}

// Reads the snapshot at `path` and what needs no key: its header (kept in
// `snapshot` for check_snapshot_key), its block heads and its trailer; with
// `early`, the early stats go on behind the block heads. Returns 0, or a
// negative code with the snapshot left unusable.
int32_t read_snapshot_file(const char* path, Snapshot& snapshot, uint8_t early,
                           void (*before_stats)(const char*) = nullptr) {
    release_snapshot(snapshot);
    int32_t r = open_whole(path, snapshot);
    if (r < 0) return r;
    // The count the trailer gives, to make room for the blocks at once.
    uint32_t expected = 0;
    if (snapshot.size < 16 || pread(snapshot.fd, &expected, 4, off_t(snapshot.size - 12)) != 4)
        expected = 0;
    r = read_snapshot_bytes(snapshot, early, expected, before_stats);
    end_reading(snapshot);
    return r;
}

// A snapshot read must be the key's, load start aside, to be used.
int32_t check_snapshot_key(const SnapshotKey& key, int64_t granule_ns, Snapshot& snapshot) {
    snapshot.granule_ns = granule_ns;
    if (!snapshot.read || snapshot.version != key.version || snapshot.shape != record_shape() ||
        snapshot.texts_hash != key.texts_hash || snapshot.identity != key.identity)
        return -7;
    snapshot.usable = 1;
    return 0;
}

void* read_ahead(void* context) {
    SnapshotReadAhead& ahead = *static_cast<SnapshotReadAhead*>(context);
    ahead.result = read_snapshot_file(ahead.path.c_str(), ahead.snapshot, 1, ahead.before_stats);
    return nullptr;
}

} // namespace

void start_snapshot_read(SnapshotReadAhead& ahead, const char* path,
                         void (*before_stats)(const char* folder)) {
    drop_snapshot_read(ahead);
    ahead.path = path;
    ahead.before_stats = before_stats;
    ahead.result = -2;
    ahead.running = pthread_create(&ahead.thread, nullptr, read_ahead, &ahead) == 0;
    if (!ahead.running) ahead.path.clear(); // the load reads it itself
}

void finish_snapshot_read(SnapshotReadAhead& ahead) {
    if (!ahead.running) return;
    pthread_join(ahead.thread, nullptr);
    ahead.running = 0;
}

void drop_snapshot_read(SnapshotReadAhead& ahead) {
    finish_snapshot_read(ahead);
    release_snapshot(ahead.snapshot);
    ahead.path.clear();
}

int32_t load_snapshot(const char* path, const SnapshotKey& key, int64_t granule_ns,
                      Snapshot& snapshot, SnapshotReadAhead* ahead) {
    int32_t r;
    if (ahead && !ahead->path.empty() && ahead->path == path) {
        finish_snapshot_read(*ahead);
        release_snapshot(snapshot);
        snapshot = std::move(ahead->snapshot);
        ahead->snapshot = Snapshot();
        r = ahead->result;
        ahead->path.clear();
    } else {
        // A read ahead of another snapshot is of no use: its copy goes now.
        if (ahead) drop_snapshot_read(*ahead);
        r = read_snapshot_file(path, snapshot, 0);
    }
    if (r < 0) {
        release_snapshot(snapshot);
        return r;
    }
    r = check_snapshot_key(key, granule_ns, snapshot);
    if (r < 0) release_snapshot(snapshot);
    return r;
}

EarlyStats::~EarlyStats() {
    stop = 1;
    known.fetch_or(1);
    known.notify_all();
    for (pthread_t thread : threads) pthread_join(thread, nullptr);
    for (int fd : dir_fds)
        if (fd >= 0) close(fd);
}

void release_snapshot(Snapshot& snapshot) {
    snapshot.early.reset(); // its threads read the names where they are mapped
    if (snapshot.fd >= 0) close(snapshot.fd);
    if (snapshot.bytes) munmap(const_cast<char*>(snapshot.bytes), snapshot.size);
    snapshot = Snapshot();
}

void match_snapshot(Snapshot& snapshot, const SnapshotKey& key, const CardNames& names,
                    const std::vector<int32_t>& book_of, std::vector<int32_t>& block_of) {
    block_of.assign(names.size(), -1);
    if (!snapshot.usable) return;
    const size_t book_count = snapshot.books.size();
    const std::vector<SnapshotBlock>& blocks = snapshot.blocks;
    size_t i = 0;
    while (i < names.size()) {
        const int32_t book = book_of[i];
        size_t stop = i;
        while (stop < names.size() && book_of[stop] == book) ++stop;
        int64_t cached = -1;
        for (size_t k = 0; k < book_count && book >= 0 && size_t(book) < key.books.size(); ++k)
            if (snapshot.book_end[k] != 0 &&
                snapshot.books[k].device == key.books[size_t(book)].device &&
                snapshot.books[k].inode == key.books[size_t(book)].inode)
                cached = int64_t(k);
        if (cached >= 0) {
            size_t at = snapshot.book_first[size_t(cached)];
            const size_t end = snapshot.book_end[size_t(cached)];
            for (size_t f = i; f < stop && at < end; ++f) {
                const char* name = names.name(f);
                const size_t length = strlen(name);
                for (; at < end; ++at) {
                    const SnapshotBlock& b = blocks[at];
                    const int c = memcmp(b.name, name, std::min<size_t>(b.name_length, length));
                    if (c > 0 || (c == 0 && b.name_length > length)) break;
                    if (c == 0 && b.name_length == length) {
                        block_of[f] = int32_t(at++);
                        break;
                    }
                }
            }
        }
        i = stop;
    }
}

uint8_t cards_from_snapshot(const Snapshot& snapshot, int32_t block, int dir_fd, const char* name,
                            FileCards& cards, TextArena& scratch, TextArena& pool, uint8_t in_place,
                            VcardFileStamp& stamp, uint8_t& malformed) {
    if (!snapshot.usable || block < 0 || size_t(block) >= snapshot.blocks.size()) return 0;
    const SnapshotBlock& b = snapshot.blocks[size_t(block)];
    const char* head = snapshot.bytes + b.offset;
    uint64_t payload_check = 0;
    memcpy(&payload_check, head + 8, 8);
    const char* payload = head + kBlockHead;
    In in{payload, payload + b.length, &pool, in_place};
    // The name was checked against the listing when matched; skipped here.
    const uint32_t name_length = in.length();
    in.at += name_length;
    VcardFileStamp was;
    in.i64(was.size);
    in.i64(was.mtime_ns);
    in.i64(was.ctime_ns);
    in.u64(was.inode);
    uint8_t was_malformed = 0;
    in.u8(was_malformed);
    uint32_t count = 0;
    in.u32(count);
    if (in.bad || count > b.length) return 0;
    VcardFileStamp now;
    if (!file_stamp(snapshot, block, dir_fd, name, now)) return 0;
    if (now.size != was.size || now.mtime_ns != was.mtime_ns || now.ctime_ns != was.ctime_ns ||
        now.inode != was.inode)
        return 0;
    // A later change within the same timestamp tick would have kept the stamp.
    const int64_t changed = std::max(now.mtime_ns, now.ctime_ns);
    if (changed >= snapshot.trusted_before_ns - snapshot.granule_ns) return 0;
    if (checksum(payload, b.length) != payload_check) return 0;
    if (!allocate_cards(cards, count, scratch)) return 0;
    for (uint32_t c = 0; c < count && !in.bad; ++c) {
        Contact* record = new_contact();
        if (!record) {
            in.bad = 1;
            break;
        }
        cards.records[c] = record;
        StoreEntry& entry = cards.entries[c];
        walk(in, entry);
        walk(in, *record);
        entry.card_index = int32_t(c);
        entry.alone = count == 1;
    }
    if (in.bad || in.at != in.end) {
        release_cards(cards);
        return 0;
    }
    stamp = now;
    malformed = was_malformed;
    return 1;
}

void snapshot_block(const char* name, const VcardFileStamp& stamp, uint8_t malformed,
                    Contact* const* records, const StoreEntry* entries, size_t count,
                    std::string& out) {
    out.assign(kBlockHead, '\0');
    Out o{out};
    o.text(std::string(name));
    o.i64(stamp.size);
    o.i64(stamp.mtime_ns);
    o.i64(stamp.ctime_ns);
    o.u64(stamp.inode);
    o.u8(malformed);
    o.u32(uint32_t(count));
    for (size_t c = 0; c < count; ++c) {
        walk(o, const_cast<StoreEntry&>(entries[c]));
        walk(o, *records[c]);
    }
    const uint32_t length = uint32_t(out.size() - kBlockHead);
    const uint64_t payload_check = checksum(out.data() + kBlockHead, length);
    memcpy(&out[0], &length, 4);
    memcpy(&out[8], &payload_check, 8);
}

void snapshot_block_bytes(const Snapshot& snapshot, int32_t block, const char** data,
                          size_t* length) {
    const SnapshotBlock& b = snapshot.blocks[size_t(block)];
    *data = snapshot.bytes + b.offset;
    *length = kBlockHead + b.length;
}

namespace {

constexpr size_t kWriteChunk = size_t(1) << 20;

void flush_writer(SnapshotWriter& w) {
    size_t done = 0;
    while (!w.failed && done < w.buffer.size()) {
        ssize_t n = write(w.fd, w.buffer.data() + done, w.buffer.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            w.failed = 1;
        else
            done += size_t(n);
    }
    w.buffer.clear();
}

// Makes each missing folder of `path` (a folder ending in "/"), private.
void make_folders(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0700);
}

} // namespace

int32_t begin_snapshot(SnapshotWriter& w, const char* path, const SnapshotKey& key) {
    abandon_snapshot(w);
    w = SnapshotWriter();
    w.path = path;
    const size_t slash = w.path.rfind('/');
    if (slash == std::string::npos) return kStoreFail;
    make_folders(w.path.substr(0, slash + 1));
    uint64_t random = 0;
    if (getrandom(&random, sizeof random, 0) != sizeof random) random = uint64_t(getpid());
    char suffix[40];
    snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(random));
    w.temp = w.path + suffix;
    // The cards are private: so is their snapshot.
    w.fd = open(w.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (w.fd < 0) return kStoreIoError;
    std::string body;
    header_body(key, body);
    Out out{w.buffer};
    out.raw(kMagic, 8);
    out.u32(kFormat);
    out.text(body);
    out.u64(checksum(body.data(), body.size()));
    return kStoreOk;
}

void add_snapshot_block(SnapshotWriter& w, uint32_t book, const char* block, size_t length) {
    if (w.fd < 0 || length < kBlockHead) return;
    const size_t at = w.buffer.size();
    w.buffer.append(block, length);
    uint32_t payload_length = 0;
    uint64_t payload_check = 0;
    memcpy(&payload_length, block, 4);
    memcpy(&payload_check, block + 8, 8);
    const uint64_t check = head_check(payload_length, book, payload_check);
    memcpy(&w.buffer[at + 4], &book, 4);
    memcpy(&w.buffer[at + 16], &check, 8);
    w.heads = mix(w.heads, check);
    ++w.blocks;
    if (w.buffer.size() >= kWriteChunk) flush_writer(w);
}

int32_t finish_snapshot(SnapshotWriter& w) {
    if (w.fd < 0) return kStoreFail;
    Out out{w.buffer};
    out.u32(kEndMark);
    out.u32(w.blocks);
    out.u64(w.heads);
    flush_writer(w);
    const int fd = w.fd;
    w.fd = -1;
    if (close(fd) != 0) w.failed = 1;
    if (w.failed || rename(w.temp.c_str(), w.path.c_str()) != 0) {
        unlink(w.temp.c_str());
        return kStoreIoError;
    }
    return kStoreOk;
}

void abandon_snapshot(SnapshotWriter& w) {
    if (w.fd < 0) return;
    close(w.fd);
    w.fd = -1;
    unlink(w.temp.c_str());
}

/*=== pruning ===*/

namespace {

// A writer's temporary file this old was left by a writer that was killed.
constexpr int64_t kLeftoverWriteAge = 600;

// The identity in the header of the snapshot open on `fd`: 1 when it reads as
// one of this format or an earlier one (which begin alike).
uint8_t snapshot_identity(int fd, std::string& identity) {
    char head[16];
    if (pread(fd, head, sizeof head, 0) != ssize_t(sizeof head)) return 0;
    uint32_t format = 0, body_length = 0;
    memcpy(&format, head + 8, 4);
    memcpy(&body_length, head + 12, 4);
    if (memcmp(head, kMagic, 8) != 0 || format == 0 || format > kFormat || body_length > (1u << 20))
        return 0;
    std::string body(size_t(body_length) + 8, '\0');
    if (pread(fd, body.data(), body.size(), 16) != ssize_t(body.size())) return 0;
    uint64_t check = 0;
    memcpy(&check, body.data() + body_length, 8);
    if (check != checksum(body.data(), body_length)) return 0;
    In in{body.data(), body.data() + body_length};
    Snapshot header;
    read_header_start(in, header);
    identity.swap(header.identity);
    return !in.bad;
}

// 1 when a folder the identity names (one a line) is gone.
uint8_t names_a_lost_folder(const std::string& identity) {
    for (size_t at = 0; at < identity.size();) {
        size_t end = identity.find('\n', at);
        if (end == std::string::npos) end = identity.size();
        const std::string folder = identity.substr(at, end - at);
        struct stat st;
        if (!folder.empty() && stat(folder.c_str(), &st) != 0 &&
            (errno == ENOENT || errno == ENOTDIR))
            return 1;
        at = end + 1;
    }
    return 0;
}

uint8_t ends_with(const char* name, const char* suffix) {
    const size_t n = strlen(name), k = strlen(suffix);
    return n > k && memcmp(name + n - k, suffix, k) == 0;
}

} // namespace

int32_t prune_snapshots(const char* folder) {
    if (!folder || !*folder) return 0;
    const int dir_fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return 0;
    DIR* dir = fdopendir(dir_fd);
    if (!dir) {
        close(dir_fd);
        return 0;
    }
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    int32_t removed = 0;
    while (const dirent* e = readdir(dir)) {
        const char* name = e->d_name;
        uint8_t lost = 0;
        if (ends_with(name, ".tmp") && strstr(name, ".snapshot.")) {
            struct stat st;
            lost = fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
                   now.tv_sec - st.st_mtim.tv_sec > kLeftoverWriteAge;
        } else if (ends_with(name, ".snapshot")) {
            const int fd = openat(dir_fd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            if (fd < 0) continue;
            std::string identity;
            lost = snapshot_identity(fd, identity) && names_a_lost_folder(identity);
            close(fd);
        }
        if (lost && unlinkat(dir_fd, name, 0) == 0) ++removed;
    }
    closedir(dir);
    return removed;
}
