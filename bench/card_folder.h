#pragma once
// The ".vcf" files of a folder, listed and read the same way by every
// read-floor yardstick, so their figures cover the same files.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

inline uint8_t is_card_file(const char* name) {
    const size_t n = std::strlen(name);
    if (name[0] == '.' || n < 4) return 0;
    const char* e = name + n - 4;
    return e[0] == '.' && (e[1] | 32) == 'v' && (e[2] | 32) == 'c' && (e[3] | 32) == 'f';
}

// Appends the card files' names of the open folder `dir_fd` (which stays
// open). Returns 0, or -1 when the folder cannot be listed.
inline int32_t list_card_files(int dir_fd, std::vector<std::string>& names) {
    DIR* dir = fdopendir(dup(dir_fd));
    if (!dir) return -1;
    while (struct dirent* e = readdir(dir))
        if (is_card_file(e->d_name)) names.emplace_back(e->d_name);
    closedir(dir);
    return 0;
}

// A listing read by several threads, each taking the next file from a shared
// counter; the totals show that no read was left out.
struct SharedFiles {
    int dir_fd = -1;
    const std::vector<std::string>* names = nullptr;
    std::atomic<size_t> next{0};
    std::atomic<int64_t> files{0}, bytes{0};
};

// Takes files until none is left: opens each, reads it whole through
// `buffer`, closes it.
inline void read_shared_files(SharedFiles& shared, char* buffer, size_t size) {
    int64_t files = 0, bytes = 0;
    for (;;) {
        const size_t i = shared.next.fetch_add(1, std::memory_order_relaxed);
        if (i >= shared.names->size()) break;
        const int fd = openat(shared.dir_fd, (*shared.names)[i].c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        ssize_t n;
        while ((n = read(fd, buffer, size)) > 0) bytes += n;
        close(fd);
        ++files;
    }
    shared.files += files;
    shared.bytes += bytes;
}
