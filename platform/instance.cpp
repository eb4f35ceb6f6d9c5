// Single instance per program folder. The lock is an flock on a file, so it
// dies with its holder; the holder also listens on a local datagram socket for
// "raise" requests from later starts. Both live in a private folder of the
// user's, named after a hash of the program folder's real path.

#include "platform/instance.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr char kRaise[] = "raise";
// How long a second start keeps trying to reach a first one that holds the
// lock but has not opened its socket yet.
constexpr int32_t kSendTries = 20;
constexpr int32_t kSendRetryUs = 50000;
// Lock files that vanish under us (a holder ending at that moment) are retried.
constexpr int32_t kLockTries = 8;

struct InstanceState {
    int lock_fd = -1;
    int socket_fd = -1;
    pid_t owner = 0; // the process that took the lock and made the files
    char socket_path[sizeof(sockaddr_un{}.sun_path)] = {};
    char lock_path[200] = {};
};

// Touched by the UI thread only.
InstanceState g_instance;

// A folder only this user can enter: owned by us, a real directory, no access
// for group or others.
uint8_t is_private_folder(const char* path) {
    struct stat st;
    if (lstat(path, &st) != 0) return 0;
    return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

// $XDG_RUNTIME_DIR when it is usable, else <tmp>/talvenodrick-<uid>, made 0700.
uint8_t runtime_folder(char* out, size_t size) {
    const char* xdg = getenv("XDG_RUNTIME_DIR");
    if (xdg && xdg[0] == '/' && strlen(xdg) < 64 && is_private_folder(xdg)) {
        snprintf(out, size, "%s", xdg);
        return 1;
    }
    const char* tmp = getenv("TMPDIR");
    if (!tmp || tmp[0] != '/' || strlen(tmp) >= 40) tmp = "/tmp";
    snprintf(out, size, "%s/talvenodrick-%u", tmp, unsigned(getuid()));
    if (mkdir(out, 0700) != 0 && errno != EEXIST) return 0;
    return is_private_folder(out);
}

uint64_t hash_text(const char* s) {
    uint64_t h = 1469598103934665603ull; // FNV-1a
    for (; *s; ++s) h = (h ^ uint8_t(*s)) * 1099511628211ull;
    return h;
}

uint8_t make_address(const char* path, sockaddr_un* addr, socklen_t* len) {
    memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    size_t n = strlen(path);
    if (n >= sizeof addr->sun_path) return 0;
    memcpy(addr->sun_path, path, n);
    *len = socklen_t(offsetof(sockaddr_un, sun_path) + n + 1);
    return 1;
}

void open_listener(const char* path) {
    sockaddr_un addr;
    socklen_t len = 0;
    if (!make_address(path, &addr, &len)) return;
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    unlink(path); // left by a holder that died; we hold the lock now
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
        close(fd);
        return;
    }
    chmod(path, 0600);
    g_instance.socket_fd = fd;
    snprintf(g_instance.socket_path, sizeof g_instance.socket_path, "%s", path);
}

void send_raise(const char* path) {
    sockaddr_un addr;
    socklen_t len = 0;
    if (!make_address(path, &addr, &len)) return;
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    for (int32_t i = 0; i < kSendTries; ++i) {
        if (sendto(fd, kRaise, sizeof kRaise - 1, 0, reinterpret_cast<sockaddr*>(&addr), len) >= 0)
            break;
        usleep(kSendRetryUs);
    }
    close(fd);
}

} // namespace

InstanceResult instance_acquire(const char* program_folder) {
    instance_release();
    char real[PATH_MAX];
    char folder[128];
    if (!program_folder || !realpath(program_folder, real)) return InstanceResult::Failed;
    if (!runtime_folder(folder, sizeof folder)) return InstanceResult::Failed;
    char base[192], lock_path[200], socket_path[200];
    snprintf(base, sizeof base, "%s/talvenodrick-%016llx", folder,
             static_cast<unsigned long long>(hash_text(real)));
    snprintf(lock_path, sizeof lock_path, "%s.lock", base);
    snprintf(socket_path, sizeof socket_path, "%s.sock", base);

    // A holder that ends removes the lock file while it still holds the lock, so
    // a lock taken on a file no longer at the path is worthless: open it again.
    for (int32_t attempt = 0; attempt < kLockTries; ++attempt) {
        // Close-on-exec: programs the browser starts must not keep the lock alive.
        int fd = open(lock_path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return InstanceResult::Failed;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            int err = errno;
            close(fd);
            if (err != EWOULDBLOCK) return InstanceResult::Failed;
            send_raise(socket_path);
            return InstanceResult::OtherRunning;
        }
        struct stat held, named;
        if (fstat(fd, &held) != 0 || lstat(lock_path, &named) != 0 || held.st_dev != named.st_dev ||
            held.st_ino != named.st_ino) {
            close(fd);
            continue;
        }
        g_instance.lock_fd = fd;
        g_instance.owner = getpid();
        snprintf(g_instance.lock_path, sizeof g_instance.lock_path, "%s", lock_path);
        open_listener(socket_path);
        return InstanceResult::First;
    }
    return InstanceResult::Failed;
}

int32_t instance_poll() {
    if (g_instance.socket_fd < 0) return 0;
    int32_t raises = 0;
    char buf[16];
    for (;;) {
        ssize_t n = recv(g_instance.socket_fd, buf, sizeof buf, 0);
        if (n < 0) break;
        if (size_t(n) == sizeof kRaise - 1 && memcmp(buf, kRaise, size_t(n)) == 0) ++raises;
    }
    return raises;
}

void instance_release() {
    // A forked child drops its copies but leaves the parent's files alone.
    const uint8_t owner = g_instance.lock_fd >= 0 && g_instance.owner == getpid();
    if (g_instance.socket_fd >= 0) {
        close(g_instance.socket_fd);
        if (owner) unlink(g_instance.socket_path);
    }
    if (g_instance.lock_fd >= 0) {
        // Removed before the lock is let go; see instance_acquire.
        if (owner) unlink(g_instance.lock_path);
        close(g_instance.lock_fd);
    }
    g_instance = InstanceState{};
}
