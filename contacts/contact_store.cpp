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
#include <sched.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "config/platform_settings.h"
#include "config/settings.h"
#include "contacts/contact.h"
#include "contacts/store_internal.h"
#include "contacts/vcard.h"

/*=== the oid table ===*/

namespace {

// Where a card lives: its file, its place among the file's cards and its UID
// (which finds it again when a sync rewrote the file), and the file's stamp
// when it was last read or written by us.
struct StoreEntry {
    std::string file;
    std::string uid;
    int32_t card_index = 0;
    VcardFileStamp stamp;
    uint8_t gone = 0;
};

struct StoreState {
    std::string folder;
    std::string program_folder; // base of a relative Contacts.folder
    int dir_fd = -1;
    std::vector<StoreEntry> entries; // oid n is entries[n - 1]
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

uint8_t ends_with_vcf(const char* name) {
    size_t n = strlen(name);
    if (n < 4) return 0;
    const char* e = name + n - 4;
    return e[0] == '.' && (e[1] | 32) == 'v' && (e[2] | 32) == 'c' && (e[3] | 32) == 'f';
}

} // namespace

/*=== the folder ===*/

int32_t open_store_folder(const char* folder) {
    close_store();
    if (!folder || !*folder) return kStoreNoFolder;
    int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return kStoreNoFolder;
    g_store.folder = folder;
    g_store.dir_fd = fd;
    return kStoreOk;
}

void set_store_program_folder(const char* folder) {
    g_store.program_folder = folder ? folder : "";
}

void configured_store_folder(std::string& path) {
    const char* configured = g_platform.contacts_folder.c_str();
    path = configured && *configured ? configured : "contacts";
    if (path[0] != '/') {
        std::string joined = g_store.program_folder;
        if (!joined.empty() && joined.back() != '/') joined.push_back('/');
        path = joined + path;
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
    std::string path;
    configured_store_folder(path);
    return open_store_folder(path.c_str());
}

void close_store() {
    if (g_store.dir_fd >= 0) close(g_store.dir_fd);
    g_store.dir_fd = -1;
    g_store.folder.clear();
    g_store.entries.clear();
}

const char* store_folder() {
    return g_store.folder.c_str();
}

int32_t store_oid_count() {
    return int32_t(g_store.entries.size());
}

/*=== reading ===*/

int32_t list_card_files(int dir_fd, std::vector<std::string>& names) {
    names.clear();
    int fd = dup(dir_fd);
    if (fd < 0) return kStoreNoFolder;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return kStoreNoFolder;
    }
    while (struct dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.' || !ends_with_vcf(e->d_name)) continue;
        if (e->d_type != DT_REG && e->d_type != DT_UNKNOWN) continue;
        names.emplace_back(e->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return kStoreOk;
}

namespace {

// Reads the entry's file and finds its card: by place while the file is as we
// left it, else by UID (or by place for a card without one). *changed tells
// that the file is not the one we read or wrote last.
int32_t locate_card(StoreEntry& entry, VcardFile& file, VcardFileStamp& stamp, int32_t* card,
                    uint8_t* changed) {
    int32_t r = read_vcard_file(g_store.dir_fd, entry.file.c_str(), file, &stamp);
    if (r == -2) entry.gone = 1;
    if (r < 0) return r == -2 ? kStoreNotFound : kStoreFail;
    *changed = !same_stamp(stamp, entry.stamp);
    int32_t count = int32_t(file.cards.size());
    std::string uid;
    if (entry.card_index < count) {
        card_uid(file, file.cards[size_t(entry.card_index)], uid);
        if (uid == entry.uid) {
            *card = entry.card_index;
            return kStoreOk;
        }
    }
    if (!entry.uid.empty()) {
        for (int32_t i = 0; i < count; ++i) {
            card_uid(file, file.cards[size_t(i)], uid);
            if (uid == entry.uid) {
                *card = i;
                return kStoreOk;
            }
        }
    }
    return kStoreNotFound;
}

} // namespace

namespace {

// What a worker leaves for one file: its cards' records and where they are.
struct FileResult {
    std::vector<Contact*> records;
    std::vector<std::string> uids;
    VcardFileStamp stamp;
    uint8_t done = 0; // guarded by ReadQueue::lock
};

struct ReadQueue {
    const std::vector<std::string>* names = nullptr;
    FileResult* results = nullptr;
    int32_t count = 0;
    int dir_fd = -1;
    std::atomic<int32_t> next{0};
    std::mutex lock;
    std::condition_variable file_done;
};

// Files are taken in small runs in file order, so the reader of the results
// (the calling thread) can go on while later files are still being read.
constexpr int32_t kFilesPerTake = 32;

void read_files(ReadQueue* queue) {
    VcardFile file;
    for (;;) {
        int32_t start = queue->next.fetch_add(kFilesPerTake);
        if (start >= queue->count) return;
        int32_t stop = std::min(start + kFilesPerTake, queue->count);
        for (int32_t i = start; i < stop; ++i) {
            FileResult& result = queue->results[i];
            const char* name = (*queue->names)[size_t(i)].c_str();
            if (read_vcard_file(queue->dir_fd, name, file, &result.stamp) == 0) {
                result.records.reserve(file.cards.size());
                result.uids.resize(file.cards.size());
                for (size_t c = 0; c < file.cards.size(); ++c) {
                    Contact* record = new Contact;
                    fill_contact(file, file.cards[c], 0, *record);
                    result.records.push_back(record);
                    card_uid(file, file.cards[c], result.uids[c]);
                }
            }
        }
        // One wake-up a run: the reader waits for whole runs, not single files.
        {
            std::lock_guard<std::mutex> hold(queue->lock);
            for (int32_t i = start; i < stop; ++i) queue->results[i].done = 1;
        }
        queue->file_done.notify_all();
    }
}

int32_t reader_threads(int32_t files) {
    if (files < 256) return 0; // not worth a thread: read on the calling thread
    // The cores this process may run on, not those of the machine.
    cpu_set_t cpus;
    int32_t n = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
    return std::max(1, std::min(n, 4));
}

} // namespace

int32_t read_all_contacts(void* context, StoreFileVisitor visit_file, StoreCardVisitor visit_card) {
    if (g_store.dir_fd < 0) return kStoreNoFolder;
    std::vector<std::string> names;
    int32_t r = list_card_files(g_store.dir_fd, names);
    if (r < 0) return r;
    g_store.entries.clear(); // a new read of the whole folder gives out oids from 1
    int32_t count = int32_t(names.size());
    std::unique_ptr<FileResult[]> results(new FileResult[size_t(count)]);
    ReadQueue queue;
    queue.names = &names;
    queue.results = results.get();
    queue.count = count;
    queue.dir_fd = g_store.dir_fd;
    std::vector<std::thread> workers;
    int32_t threads = reader_threads(count);
    for (int32_t t = 0; t < threads; ++t) workers.emplace_back(read_files, &queue);
    if (threads == 0) read_files(&queue);

    for (int32_t i = 0; i < count; ++i) {
        FileResult& result = results[size_t(i)];
        {
            std::unique_lock<std::mutex> hold(queue.lock);
            queue.file_done.wait(hold, [&] { return result.done != 0; });
        }
        for (size_t c = 0; c < result.records.size(); ++c) {
            StoreEntry entry;
            entry.file = names[size_t(i)];
            entry.uid = std::move(result.uids[c]);
            entry.card_index = int32_t(c);
            entry.stamp = result.stamp;
            g_store.entries.push_back(std::move(entry));
            Contact* record = result.records[c];
            record->oid = uint32_t(g_store.entries.size());
            if (visit_card)
                visit_card(context, record);
            else
                delete record;
        }
        std::vector<Contact*>().swap(result.records);
        std::vector<std::string>().swap(result.uids);
        if (visit_file) visit_file(context, i, count);
    }
    for (std::thread& worker : workers) worker.join();
    return count;
}

namespace {

int32_t read_record(uint32_t oid, Contact& record, uint8_t keep_utf8) {
    StoreEntry* entry = entry_of(oid);
    if (!entry) return kStoreNotFound;
    VcardFile file;
    VcardFileStamp stamp;
    int32_t card = 0;
    uint8_t changed = 0;
    int32_t r = locate_card(*entry, file, stamp, &card, &changed);
    if (r < 0) return r;
    if (changed) {
        entry->card_index = card;
        entry->stamp = stamp;
    }
    fill_contact(file, file.cards[size_t(card)], oid, record, keep_utf8);
    return kStoreOk;
}

} // namespace

int32_t read_contact(uint32_t oid, Contact& record) {
    return read_record(oid, record, 0);
}

int32_t read_contact_utf8(uint32_t oid, Contact& record) {
    return read_record(oid, record, 1);
}

int32_t store_photo_bytes(uint32_t oid, std::string& bytes) {
    bytes.clear();
    StoreEntry* entry = entry_of(oid);
    if (!entry) return kStoreNotFound;
    VcardFile file;
    VcardFileStamp stamp;
    int32_t card = 0;
    uint8_t changed = 0;
    int32_t r = locate_card(*entry, file, stamp, &card, &changed);
    if (r < 0) return r;
    return card_photo_bytes(file, file.cards[size_t(card)], bytes) < 0 ? kStoreNotFound : kStoreOk;
}

int32_t store_card_path(uint32_t oid, std::string& path) {
    path.clear();
    StoreEntry* entry = entry_of(oid);
    if (!entry) return kStoreNotFound;
    path = g_store.folder;
    if (!path.empty() && path.back() != '/') path.push_back('/');
    path += entry->file;
    return kStoreOk;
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
    stamp.mtime_ns = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.inode = uint64_t(st.st_ino);
    stamp.size = int64_t(st.st_size);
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

StoreFileCalls g_store_file_calls = {system_open_at, system_write, fsync,           renameat,
                                     linkat,         fsync,        system_unlink_at};

void reset_store_file_calls() {
    g_store_file_calls = {system_open_at, system_write, fsync,           renameat,
                          linkat,         fsync,        system_unlink_at};
}

int32_t write_card_file(int dir_fd, const char* name, const std::string& bytes,
                        const VcardFileStamp* expected, VcardFileStamp* written) {
    const StoreFileCalls& calls = g_store_file_calls;
    std::string temp, backup;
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
    if (close(fd) != 0 && r == kStoreOk) r = kStoreIoError;
    uint8_t have_backup = 0;
    if (r == kStoreOk && expected) {
        VcardFileStamp now;
        if (stat_name(dir_fd, name, now, nullptr) < 0)
            r = kStoreNotFound;
        else if (!same_stamp(now, *expected))
            r = kChangedMeanwhile;
        if (r == kStoreOk) {
            // Without hard links (some card file systems) there is no way back
            // after the rename, but the write still goes ahead.
            hidden_name(name, backup);
            have_backup = calls.link_at(dir_fd, name, dir_fd, backup.c_str(), 0) == 0;
            if (calls.rename_at(dir_fd, temp.c_str(), dir_fd, name) != 0) r = kStoreIoError;
        }
    } else if (r == kStoreOk) {
        if (calls.link_at(dir_fd, temp.c_str(), dir_fd, name, 0) != 0)
            r = errno == EEXIST ? kStoreExists : kStoreIoError;
    }
    if (r != kStoreOk || !expected) calls.unlink_at(dir_fd, temp.c_str(), 0);
    if (r == kStoreOk && flush_folder(dir_fd) != 0) {
        // The new entry may not survive: the old state comes back, and the
        // caller hears of a failure, never of a success the disk may not keep.
        if (!expected)
            calls.unlink_at(dir_fd, name, 0);
        else if (have_backup)
            calls.rename_at(dir_fd, backup.c_str(), dir_fd, name);
        r = kStoreIoError;
    }
    if (have_backup) calls.unlink_at(dir_fd, backup.c_str(), 0);
    if (r != kStoreOk) return r;
    if (written) stat_name(dir_fd, name, *written, nullptr);
    return kStoreOk;
}

int32_t remove_card_file(int dir_fd, const char* name, const VcardFileStamp& expected) {
    const StoreFileCalls& calls = g_store_file_calls;
    VcardFileStamp now;
    if (stat_name(dir_fd, name, now, nullptr) < 0) return kStoreNotFound;
    if (!same_stamp(now, expected)) return kChangedMeanwhile;
    std::string backup;
    hidden_name(name, backup);
    uint8_t have_backup = calls.link_at(dir_fd, name, dir_fd, backup.c_str(), 0) == 0;
    int32_t r = kStoreOk;
    if (calls.unlink_at(dir_fd, name, 0) != 0) {
        r = kStoreIoError;
    } else if (flush_folder(dir_fd) != 0) {
        // Put the card back unless another program made a file of that name meanwhile.
        if (have_backup) calls.link_at(dir_fd, backup.c_str(), dir_fd, name, 0);
        r = kStoreIoError;
    }
    if (have_backup) calls.unlink_at(dir_fd, backup.c_str(), 0);
    return r;
}

/*=== writing cards ===*/

namespace {

// Builds a card's new bytes from its current content; empty `out` with
// `remove` set deletes the card. Returns negative to refuse.
typedef int32_t (*CardEdit)(void* context, const VcardFile& file, const VcardCard& card,
                            std::string& out);

// After a write: every oid of the file gets the new stamp and its card's new place.
void refresh_entries(const std::string& name, const VcardFile& file, const VcardFileStamp& stamp,
                     uint32_t edited_oid, int32_t edited_card, uint8_t removed) {
    std::string uid;
    for (size_t i = 0; i < g_store.entries.size(); ++i) {
        StoreEntry& e = g_store.entries[i];
        if (e.gone || e.file != name) continue;
        if (i + 1 == edited_oid) {
            if (removed) {
                e.gone = 1;
                continue;
            }
            e.card_index = edited_card;
        } else if (removed && e.card_index > edited_card) {
            --e.card_index;
        }
        e.stamp = stamp;
        if (!removed && i + 1 == edited_oid && size_t(e.card_index) < file.cards.size()) {
            card_uid(file, file.cards[size_t(e.card_index)], uid);
            e.uid = uid;
        }
    }
}

int32_t edit_card(uint32_t oid, CardEdit edit, void* context) {
    StoreEntry* entry = entry_of(oid);
    if (!entry) return kStoreNotFound;
    uint8_t changed_any = 0;
    for (int32_t attempt = 0; attempt < 4; ++attempt) {
        VcardFile file;
        VcardFileStamp stamp;
        int32_t card_index = 0;
        uint8_t changed = 0;
        int32_t r = locate_card(*entry, file, stamp, &card_index, &changed);
        if (r < 0) return r;
        changed_any |= changed;
        if (file.skipped_line || file.malformed) return kStoreUnwritable;
        const VcardCard& card = file.cards[size_t(card_index)];
        std::string card_bytes;
        r = edit(context, file, card, card_bytes);
        if (r < 0) return r;
        uint8_t removed = card_bytes.empty();
        if (!removed && card_bytes.size() == size_t(card.end - card.begin) &&
            memcmp(card_bytes.data(), file.raw.data() + card.begin, card_bytes.size()) == 0) {
            entry->card_index = card_index;
            entry->stamp = stamp;
            return changed_any ? kStoreReread : kStoreOk; // nothing to write
        }
        VcardFileStamp written;
        if (removed && file.cards.size() == 1) {
            // The file held this card alone: it goes.
            r = remove_card_file(g_store.dir_fd, entry->file.c_str(), stamp);
            if (r == kChangedMeanwhile) {
                changed_any = 1;
                continue;
            }
            if (r < 0) return r;
            entry->gone = 1;
            return changed_any ? kStoreReread : kStoreOk;
        }
        std::string bytes;
        bytes.reserve(file.raw.size() + card_bytes.size());
        bytes.append(file.raw, 0, size_t(card.begin));
        bytes += card_bytes;
        bytes.append(file.raw, size_t(card.end), std::string::npos);
        r = write_card_file(g_store.dir_fd, entry->file.c_str(), bytes, &stamp, &written);
        if (r == kChangedMeanwhile) {
            changed_any = 1;
            continue;
        }
        if (r < 0) return r;
        VcardFile after;
        parse_vcard_bytes(bytes.data(), int64_t(bytes.size()), after);
        refresh_entries(entry->file, after, written, oid, card_index, removed);
        return changed_any ? kStoreReread : kStoreOk;
    }
    return kStoreIoError; // the file kept changing under us
}

int32_t edit_preferred(void* context, const VcardFile& file, const VcardCard& card,
                       std::string& out) {
    int32_t property_id = *static_cast<int32_t*>(context);
    std::vector<PhoneSlot> slots;
    assign_phone_slots(file, card, slots);
    for (const PhoneSlot& slot : slots) {
        if (slot.property_id != property_id) continue;
        card_with_preferred_tel(file, card, slot.property_index, out);
        return kStoreOk;
    }
    return kStoreInvalid;
}

struct PhotoEdit {
    const std::string* bytes;
    const char* mime;
};

int32_t edit_photo(void* context, const VcardFile& file, const VcardCard& card, std::string& out) {
    PhotoEdit* edit = static_cast<PhotoEdit*>(context);
    card_with_photo(file, card, *edit->bytes, edit->mime, out);
    return kStoreOk;
}

int32_t edit_remove(void*, const VcardFile&, const VcardCard&, std::string& out) {
    out.clear();
    return kStoreOk;
}

struct FieldsEdit {
    const Contact* before;
    const Contact* after;
    uint8_t utf8_texts;
};

int32_t edit_fields(void* context, const VcardFile& file, const VcardCard& card, std::string& out) {
    FieldsEdit* edit = static_cast<FieldsEdit*>(context);
    card_with_fields(file, card, *edit->before, *edit->after, out, edit->utf8_texts);
    return kStoreOk;
}

const char* picture_mime(const std::string& bytes) {
    if (bytes.size() >= 3 && memcmp(bytes.data(), "\xFF\xD8\xFF", 3) == 0) return "image/jpeg";
    if (bytes.size() >= 8 && memcmp(bytes.data(), "\x89PNG\r\n\x1A\n", 8) == 0) return "image/png";
    return nullptr;
}

} // namespace

int32_t store_set_preferred_phone(uint32_t oid, int32_t property_id) {
    if (property_id <= 0) return kStoreInvalid;
    return edit_card(oid, edit_preferred, &property_id);
}

int32_t store_set_photo_bytes(uint32_t oid, const std::string& bytes) {
    const char* mime = picture_mime(bytes);
    if (!mime || int64_t(bytes.size()) > kVcardMaxPhotoBytes) return kStoreInvalid;
    PhotoEdit edit = {&bytes, mime};
    return edit_card(oid, edit_photo, &edit);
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
    return edit_card(oid, edit_photo, &edit);
}

int32_t store_save_contact(uint32_t oid, const Contact& before, const Contact& after,
                           uint8_t utf8_texts) {
    FieldsEdit edit = {&before, &after, utf8_texts};
    return edit_card(oid, edit_fields, &edit);
}

int32_t store_delete_contact(uint32_t oid) {
    return edit_card(oid, edit_remove, nullptr);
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

void new_uid(std::string& out) {
    char hex[33];
    random_hex(hex, 16);
    hex[12] = '4'; // a version 4 UUID
    hex[16] = "89ab"[hex[16] % 4];
    out.assign(hex, 8);
    out += '-';
    out.append(hex + 8, 4);
    out += '-';
    out.append(hex + 12, 4);
    out += '-';
    out.append(hex + 16, 4);
    out += '-';
    out.append(hex + 20, 12);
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
        if (own && !e.gone && e.uid == card_id) own = 0;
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
    StoreEntry entry;
    entry.file = name;
    entry.uid = card_id;
    entry.stamp = written;
    g_store.entries.push_back(std::move(entry));
    if (oid) *oid = uint32_t(g_store.entries.size());
    return kStoreOk;
}
