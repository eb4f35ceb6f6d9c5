// The folder watch on Linux's inotify: one watch per folder and per address-book
// sub-folder, a table of files waiting to settle, and the set of card files
// last reported per folder (what "created", "changed" and "removed" are
// measured against).

#include "platform/watch.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <dirent.h>
#include <map>
#include <mutex>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

/*=== state ===*/

struct WatchedFolder {
    std::string path;
    uint8_t top = 0; // one of the folders given (its sub-folders are watched too)
};

struct Pending {
    uint32_t last = 0;   // time of the file's last event
    uint8_t writing = 0; // created or written, not yet closed
    // Changed before the known names were taken, so they cannot tell what
    // changed: reported whatever it came to, even a file that came and went.
    uint8_t unsure = 0;
};

// A file's state, to tell the program's own write from a later one.
struct Stamp {
    uint8_t exists = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modified_ns = 0;
};

using FileKey = std::pair<std::string, std::string>; // folder, name

// The card file names of one folder in name order, in one buffer, so a
// folder of many cards costs no allocation a name.
struct NameSet {
    std::string text;         // the names, each ending in a zero byte
    std::vector<uint32_t> at; // their offsets, in name order
    size_t unused = 0;        // bytes of names erased since the last compaction
    const char* name(size_t i) const { return text.data() + at[i]; }
};

// The place of `name` in the order; *found when it is there.
size_t place_of(const NameSet& s, const char* name, uint8_t* found) {
    size_t lo = 0, hi = s.at.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (strcmp(s.name(mid), name) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    *found = lo < s.at.size() && strcmp(s.name(lo), name) == 0;
    return lo;
}

uint8_t contains(const NameSet& s, const std::string& name) {
    uint8_t found = 0;
    place_of(s, name.c_str(), &found);
    return found;
}

void insert(NameSet& s, const std::string& name) {
    uint8_t found = 0;
    const size_t i = place_of(s, name.c_str(), &found);
    if (found) return;
    s.at.insert(s.at.begin() + std::ptrdiff_t(i), uint32_t(s.text.size()));
    s.text.append(name.c_str(), name.size() + 1);
}

void erase(NameSet& s, const std::string& name) {
    uint8_t found = 0;
    const size_t i = place_of(s, name.c_str(), &found);
    if (!found) return;
    s.unused += name.size() + 1;
    s.at.erase(s.at.begin() + std::ptrdiff_t(i));
    if (s.unused * 2 <= s.text.size()) return;
    NameSet kept;
    kept.text.reserve(s.text.size() - s.unused);
    for (size_t k = 0; k < s.at.size(); ++k) {
        kept.at.push_back(uint32_t(kept.text.size()));
        kept.text.append(s.name(k), strlen(s.name(k)) + 1);
    }
    s = std::move(kept);
}

struct WatchState {
    int fd = -1;
    int32_t settle_ms = 0;
    std::vector<std::string> tops;
    std::map<int, WatchedFolder> folders; // by watch descriptor
    std::map<std::string, NameSet> known; // folder -> card files reported
    std::map<FileKey, Pending> pending;
    std::map<FileKey, Stamp> own;
    uint8_t everything = 0; // an overflow (or a lost folder) not yet reported
    // Events from folders watched early are queued, not read yet: each may
    // be of a change before the known names were taken, or after.
    uint8_t early_events = 0;
};

// Touched by the UI thread only.
WatchState g_watch;

// The watch of folders about to be listed, taken before the watch starts
// (from any thread); watch_start takes it over, and calls while a watch runs
// do nothing.
struct EarlyWatch {
    std::mutex lock;
    int fd = -1;
    uint8_t running = 0; // a watch started and not stopped since
};
EarlyWatch g_early;

constexpr uint32_t kFolderEvents = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                   IN_MOVED_TO | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF |
                                   IN_ONLYDIR | IN_EXCL_UNLINK;
// Until the watch starts, only the folder's own entries: a file made, renamed
// into place or deleted. Events on the files themselves (a write in place)
// would make the kernel mark every file of the folder and look at the watch
// on each open, read and close of the start-up's readers, a cost that grows
// with the folder. The watch's start widens the mask to kFolderEvents.
constexpr uint32_t kEarlyEvents = IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE |
                                  IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

/*=== helpers ===*/

// Folder names are kept without trailing "/", so a change and a mark of the
// program's own write name the same folder the same way.
std::string trimmed(const char* folder) {
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string join(const std::string& folder, const char* name) {
    std::string path = folder;
    if (!path.empty() && path.back() != '/') path += '/';
    return path + name;
}

uint8_t ends_with(const char* s, size_t n, const char* suffix) {
    const size_t m = strlen(suffix);
    if (n < m) return 0;
    for (size_t i = 0; i < m; ++i) {
        char c = s[n - m + i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != suffix[i]) return 0;
    }
    return 1;
}

Stamp stamp_of(const std::string& path) {
    Stamp s;
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return s;
    s.exists = 1;
    s.inode = st.st_ino;
    s.size = st.st_size;
    s.modified_ns = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return s;
}

uint8_t same_stamp(const Stamp& a, const Stamp& b) {
    if (a.exists != b.exists) return 0;
    return !a.exists || (a.inode == b.inode && a.size == b.size && a.modified_ns == b.modified_ns);
}

int32_t code_of(int error) {
    switch (error) {
    case ENOSPC:
        return k_watch_limit;
    case ENOENT:
    case ENOTDIR:
        return k_watch_no_folder;
    default:
        return k_watch_unsupported;
    }
}

// Adds the watch of one folder (the kernel hands back the same descriptor for
// a folder already watched).
int32_t add_folder(const std::string& path, uint8_t top) {
    const int wd = inotify_add_watch(g_watch.fd, path.c_str(), kFolderEvents);
    if (wd < 0) return code_of(errno);
    WatchedFolder& f = g_watch.folders[wd];
    f.path = path;
    f.top = f.top || top;
    return k_watch_ok;
}

// A name's first eight bytes as a number that orders as the bytes do.
uint64_t name_prefix(const char* name) {
    uint64_t key = 0;
    int32_t i = 0;
    for (; i < 8 && name[i]; ++i) key = (key << 8) | uint8_t(name[i]);
    return i == 0 ? 0 : key << (8 * (8 - i));
}

// The card files in `path` now, and with `subs` its visible sub-folders (in
// name order) from the same pass; with `mark_at` non-null each card also waits
// to settle as if it had just appeared (a sub-folder moved in whole).
NameSet scan_cards(const std::string& path, const uint32_t* mark_at,
                   std::vector<std::string>* subs = nullptr) {
    NameSet names;
    DIR* dir = opendir(path.c_str());
    if (!dir) return names;
    while (const dirent* e = readdir(dir)) {
        if (subs && e->d_name[0] != '.' &&
            (e->d_type == DT_DIR || e->d_type == DT_LNK || e->d_type == DT_UNKNOWN)) {
            const std::string sub = join(path, e->d_name);
            struct stat st;
            if (stat(sub.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                subs->push_back(sub);
                continue;
            }
        }
        if (!watch_is_card_name(e->d_name)) continue;
        // The listing's type says "regular file" without a stat; links and
        // file systems that do not say are asked.
        if (e->d_type != DT_REG && !stamp_of(join(path, e->d_name)).exists) continue;
        names.at.push_back(uint32_t(names.text.size()));
        names.text.append(e->d_name, strlen(e->d_name) + 1);
        if (mark_at) g_watch.pending[{path, e->d_name}] = Pending{*mark_at, 0};
    }
    closedir(dir);
    watch_sort_names(names.text.data(), names.at.data(), names.at.size());
    if (subs) std::sort(subs->begin(), subs->end());
    return names;
}

// Watches a sub-folder that appeared after the start; the cards already in it
// wait to settle as new ones.
void add_sub_folder(const std::string& path, uint32_t now) {
    if (add_folder(path, 0) != k_watch_ok) {
        // Its cards would go unseen: let the caller re-read everything.
        g_watch.everything = 1;
        return;
    }
    scan_cards(path, &now);
}

// A sub-folder deleted or moved away: its cards are reported removed once
// they settle, and its watch (which would follow a move) is dropped.
void drop_sub_folder(const std::string& path, uint32_t now) {
    for (auto it = g_watch.folders.begin(); it != g_watch.folders.end(); ++it) {
        if (it->second.path != path || it->second.top) continue;
        inotify_rm_watch(g_watch.fd, it->first);
        g_watch.folders.erase(it);
        break;
    }
    auto known = g_watch.known.find(path);
    if (known == g_watch.known.end()) return;
    const NameSet& names = known->second;
    for (size_t i = 0; i < names.at.size(); ++i)
        g_watch.pending[{path, names.name(i)}] = Pending{now, 0};
}

// Watches every folder and sub-folder and takes their card files as known.
// Goes on past a folder that fails; returns the first failure.
int32_t watch_all() {
    int32_t first = k_watch_ok;
    for (const std::string& top : g_watch.tops) {
        int32_t r = add_folder(top, 1);
        if (r != k_watch_ok) {
            if (first == k_watch_ok) first = r;
            continue;
        }
        std::vector<std::string> subs;
        g_watch.known[top] = scan_cards(top, nullptr, &subs);
        for (const std::string& sub : subs) {
            r = add_folder(sub, 0);
            if (r != k_watch_ok && first == k_watch_ok) first = r;
            if (r == k_watch_ok) g_watch.known[sub] = scan_cards(sub, nullptr);
        }
    }
    return first;
}

// Watches every folder and those `known` names, taking the names as their
// card files. Goes on past a folder that fails; returns the first failure.
int32_t watch_known(const std::vector<WatchKnownFolder>& known) {
    int32_t first = k_watch_ok;
    for (const std::string& top : g_watch.tops) {
        const int32_t r = add_folder(top, 1);
        if (r != k_watch_ok && first == k_watch_ok) first = r;
    }
    for (const WatchKnownFolder& k : known) {
        const std::string path = trimmed(k.folder.c_str());
        if (std::find(g_watch.tops.begin(), g_watch.tops.end(), path) == g_watch.tops.end() &&
            add_folder(path, 0) != k_watch_ok) {
            // A book the store read and cannot be watched now (gone since,
            // say): its cards would stay as they were read.
            g_watch.everything = 1;
            continue;
        }
        NameSet& names = g_watch.known[path];
        for (size_t at = 0; at < k.names.size();) {
            const char* name = k.names.c_str() + at;
            const size_t length = strlen(name);
            if (watch_is_card_name(name)) {
                names.at.push_back(uint32_t(names.text.size()));
                names.text.append(name, length + 1);
            }
            at += length + 1;
        }
    }
    return first;
}

void handle_event(const inotify_event* e, uint32_t now) {
    if (e->mask & IN_Q_OVERFLOW) {
        g_watch.everything = 1;
        return;
    }
    auto it = g_watch.folders.find(e->wd);
    if (it == g_watch.folders.end()) {
        // A folder watched early that the start found gone (or another in
        // its place): what the store read of it is known nowhere here.
        if (g_watch.early_events) g_watch.everything = 1;
        return;
    }
    const WatchedFolder folder = it->second;
    if (e->mask & IN_IGNORED) {
        g_watch.folders.erase(it);
        if (folder.top) g_watch.everything = 1;
        return;
    }
    if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
        // A sub-folder's loss is seen from its parent; a given folder's is not.
        if (folder.top) g_watch.everything = 1;
        return;
    }
    if (e->len == 0) return;
    const char* name = e->name;
    if (e->mask & IN_ISDIR) {
        if (!folder.top || name[0] == '.') return;
        const std::string sub = join(folder.path, name);
        if (e->mask & (IN_CREATE | IN_MOVED_TO)) add_sub_folder(sub, now);
        if (e->mask & (IN_DELETE | IN_MOVED_FROM)) drop_sub_folder(sub, now);
        return;
    }
    if (!watch_is_card_name(name)) return;
    Pending& p = g_watch.pending[{folder.path, name}];
    p.last = now;
    if (e->mask & (IN_CREATE | IN_MODIFY)) p.writing = 1;
    if (e->mask & (IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE)) p.writing = 0;
}

void read_events(uint32_t now) {
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t n = read(g_watch.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return; // EAGAIN: the queue is empty
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
            const inotify_event* e = reinterpret_cast<const inotify_event*>(buffer + at);
            handle_event(e, now);
            at += ssize_t(sizeof(inotify_event)) + e->len;
        }
    }
}

uint32_t due_of(const Pending& p) {
    return p.last + uint32_t(p.writing ? k_watch_stall_ms : g_watch.settle_ms);
}

// 1 when time `a` is at or before `b` on the wrapping millisecond clock.
uint8_t not_after(uint32_t a, uint32_t b) {
    return int32_t(b - a) >= 0;
}

// Starts over from the folders as they are now: after an overflow nothing
// pending or known can be trusted.
void rescan() {
    g_watch.pending.clear();
    g_watch.own.clear();
    g_watch.known.clear();
    // A folder that cannot be watched any more is left out; the rest goes on.
    (void)watch_all();
}

} // namespace

/*=== names ===*/

void watch_sort_names(const char* text, uint32_t* at, size_t count) {
    struct Key {
        uint64_t prefix;
        uint32_t at;
    };
    if (count < 2) return;
    const char* lead = text + at[0];
    size_t common = strlen(lead);
    for (size_t i = 1; i < count && common > 0; ++i) {
        const char* name = text + at[i];
        size_t k = 0;
        while (k < common && name[k] == lead[k]) ++k;
        common = k;
    }
    std::vector<Key> keys(count);
    for (size_t i = 0; i < count; ++i) keys[i] = {name_prefix(text + at[i] + common), at[i]};
    std::sort(keys.begin(), keys.end(), [text, common](const Key& a, const Key& b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        return strcmp(text + a.at + common, text + b.at + common) < 0;
    });
    for (size_t i = 0; i < count; ++i) at[i] = keys[i].at;
}

uint8_t watch_is_card_name(const char* name) {
    if (!name || name[0] == '.' || name[0] == '\0') return 0;
    const size_t n = strlen(name);
    return ends_with(name, n, ".vcf") || ends_with(name, n, ".vcard");
}

/*=== the watch ===*/

int32_t watch_start(const std::vector<std::string>& folders, int32_t settle_ms,
                    const std::vector<WatchKnownFolder>* known) {
    watch_stop();
    int fd = -1;
    {
        std::lock_guard<std::mutex> hold(g_early.lock);
        fd = g_early.fd;
        g_early.fd = -1;
        g_early.running = 1;
    }
    const uint8_t early = fd >= 0;
    g_watch.fd = fd; // a failure below closes the early watch too
    for (const std::string& f : folders) {
        struct stat st;
        if (stat(f.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            watch_stop();
            return k_watch_no_folder;
        }
    }
    if (!early) fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        watch_stop();
        return k_watch_unavailable;
    }
    g_watch.fd = fd;
    g_watch.settle_ms = settle_ms > 0 ? settle_ms : 0;
    for (const std::string& f : folders) g_watch.tops.push_back(trimmed(f.c_str()));
    // The folders watched early keep their descriptors (the kernel hands the
    // same ones back). Watched since before they were listed, their listing
    // stands: any change since comes as an event.
    const int32_t r = early && known ? watch_known(*known) : watch_all();
    if (r != k_watch_ok) {
        watch_stop();
        return r;
    }
    g_watch.early_events = early;
    return k_watch_ok;
}

void watch_early_folder(const char* folder) {
    if (!folder || !*folder) return;
    std::lock_guard<std::mutex> hold(g_early.lock);
    if (g_early.running) return;
    if (g_early.fd < 0) g_early.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (g_early.fd < 0) return;
    // A folder that cannot be watched now is tried again when the watch starts.
    inotify_add_watch(g_early.fd, trimmed(folder).c_str(), kEarlyEvents);
}

void watch_stop() {
    if (g_watch.fd >= 0) close(g_watch.fd);
    g_watch = WatchState{};
    std::lock_guard<std::mutex> hold(g_early.lock);
    g_early.running = 0;
}

int32_t watch_fd() {
    return g_watch.fd;
}

void watch_take(uint32_t now, std::vector<WatchChange>& out) {
    if (g_watch.fd < 0) return;
    read_events(now);
    if (g_watch.early_events) {
        g_watch.early_events = 0;
        for (auto& entry : g_watch.pending) {
            entry.second.unsure = 1;
            // A file made then might have been closed before its close
            // was watched: it settles as any other, and a write still going
            // on shows under the full watch.
            entry.second.writing = 0;
        }
    }
    if (g_watch.everything) {
        g_watch.everything = 0;
        rescan();
        out.push_back(WatchChange{"", "", WatchKind::Everything});
        return;
    }
    struct Settled {
        uint32_t due;
        FileKey key;
        uint8_t unsure;
    };
    std::vector<Settled> settled;
    for (const auto& [key, p] : g_watch.pending)
        if (not_after(due_of(p), now)) settled.push_back({due_of(p), key, p.unsure});
    std::stable_sort(settled.begin(), settled.end(), [now](const Settled& a, const Settled& b) {
        return int32_t(a.due - now) < int32_t(b.due - now);
    });
    for (const Settled& s : settled) {
        g_watch.pending.erase(s.key);
        const auto& [folder, name] = s.key;
        const Stamp current = stamp_of(join(folder, name.c_str()));
        NameSet& known = g_watch.known[folder];
        const uint8_t before = contains(known, name);
        if (current.exists)
            insert(known, name);
        else
            erase(known, name);
        auto own = g_watch.own.find(s.key);
        if (own != g_watch.own.end()) {
            const uint8_t mine = same_stamp(own->second, current);
            g_watch.own.erase(own);
            if (mine) continue;
        }
        if (!before && !current.exists && !s.unsure) continue; // came and went
        const WatchKind kind = !current.exists ? WatchKind::Removed
                               : !before       ? WatchKind::Created
                                               : WatchKind::Changed;
        out.push_back(WatchChange{folder, name, kind});
    }
}

uint8_t watch_pending(uint32_t* due) {
    uint8_t any = 0;
    uint32_t earliest = 0;
    for (const auto& [key, p] : g_watch.pending) {
        const uint32_t d = due_of(p);
        if (!any || int32_t(d - earliest) < 0) earliest = d;
        any = 1;
    }
    if (due) *due = earliest;
    return any;
}

void watch_suspect(const char* folder, const char* name, uint32_t now) {
    if (g_watch.fd < 0 || !folder || !name || !watch_is_card_name(name)) return;
    Pending& p = g_watch.pending[{trimmed(folder), name}];
    p.last = now;
    p.unsure = 1; // what was known of it is the caller's, not the watch's
}

void watch_own_write(const char* folder, const char* name) {
    if (g_watch.fd < 0 || !folder || !name) return;
    const std::string path = trimmed(folder);
    g_watch.own[{path, name}] = stamp_of(join(path, name));
}
