#pragma once
// Huge hostile inputs for the size tests, written into temporary files without
// being held in memory: a head, a run of `gap` bytes (a hole of zero bytes, or
// one repeated line streamed out), and a tail.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

struct HostileFile {
    std::string path;
    std::string folder;

    HostileFile(const char* name) {
        char pattern[] = "/tmp/talv-hostile-XXXXXX";
        const char* made = mkdtemp(pattern);
        folder = made ? made : "";
        path = folder + "/" + name;
    }
    ~HostileFile() {
        unlink(path.c_str());
        rmdir(folder.c_str());
    }
    HostileFile(const HostileFile&) = delete;
    HostileFile& operator=(const HostileFile&) = delete;
};

// head, then `gap` zero bytes as a hole (no disk blocks), then tail.
inline bool write_sparse(const std::string& path, const std::string& head, int64_t gap,
                         const std::string& tail) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    bool ok = write(fd, head.data(), head.size()) == ssize_t(head.size()) &&
              lseek(fd, off_t(gap), SEEK_CUR) >= 0 &&
              write(fd, tail.data(), tail.size()) == ssize_t(tail.size());
    return close(fd) == 0 && ok;
}

// head, then `line` repeated `count` times, then tail, streamed.
inline bool write_repeated(const std::string& path, const std::string& head,
                           const std::string& line, int64_t count, const std::string& tail) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    bool ok = write(fd, head.data(), head.size()) == ssize_t(head.size());
    std::string block;
    const int64_t per_block = line.empty() ? 1 : (1 << 20) / int64_t(line.size()) + 1;
    for (int64_t i = 0; i < per_block; ++i) block += line;
    for (int64_t done = 0; ok && done < count; done += per_block) {
        const int64_t n = count - done < per_block ? count - done : per_block;
        const size_t bytes = size_t(n) * line.size();
        ok = write(fd, block.data(), bytes) == ssize_t(bytes);
    }
    ok = ok && write(fd, tail.data(), tail.size()) == ssize_t(tail.size());
    return close(fd) == 0 && ok;
}
