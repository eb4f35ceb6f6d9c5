#pragma once
// Faults for the store's table of file calls: each makes one step of a write
// fail as a full disk, a failing device or a read-only file system would.

#include <cerrno>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include "contacts/store_internal.h"

namespace {

// What the fault hooks do; reset by every test.
int g_calls_left = 0; // real calls a hook lets through before it fails

ssize_t short_write(int fd, const void* data, size_t size) {
    // Half of the first buffer goes out, then the disk is full.
    if (g_calls_left-- > 0) return write(fd, data, size / 2 ? size / 2 : 1);
    errno = ENOSPC;
    return -1;
}
int failing_flush(int) {
    errno = EIO;
    return -1;
}
int failing_rename(int, const char*, int, const char*, unsigned) {
    errno = EIO;
    return -1;
}
int failing_link(int, const char*, int, const char*, int) {
    errno = EIO;
    return -1;
}
// A read-only file system: nothing can be created, renamed, linked or removed.
int read_only_open(int dir_fd, const char* name, int flags, mode_t mode) {
    if (flags & O_CREAT) {
        errno = EROFS;
        return -1;
    }
    return openat(dir_fd, name, flags, mode);
}
int read_only_rename(int, const char*, int, const char*, unsigned) {
    errno = EROFS;
    return -1;
}
int read_only_link(int, const char*, int, const char*, int) {
    errno = EROFS;
    return -1;
}
int read_only_unlink(int, const char*, int) {
    errno = EROFS;
    return -1;
}

enum class Fault { ShortWrite, FileFlush, Rename, Link, FolderFlush, ReadOnly };

inline void install(Fault fault) {
    reset_store_file_calls();
    g_calls_left = 1;
    StoreFileCalls& calls = g_store_file_calls;
    switch (fault) {
    case Fault::ShortWrite:
        calls.write = short_write;
        break;
    case Fault::FileFlush:
        calls.flush_file = failing_flush;
        break;
    case Fault::Rename:
        calls.rename_at = failing_rename;
        break;
    case Fault::Link:
        calls.link_at = failing_link;
        break;
    case Fault::FolderFlush:
        calls.flush_folder = failing_flush;
        break;
    case Fault::ReadOnly:
        calls.open_at = read_only_open;
        calls.rename_at = read_only_rename;
        calls.link_at = read_only_link;
        calls.unlink_at = read_only_unlink;
        break;
    }
}

} // namespace
