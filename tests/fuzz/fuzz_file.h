#pragma once
// Readers that take a path get the fuzzer's bytes through an anonymous memory
// file: no disk traffic per input and nothing left behind when a run stops.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

struct FuzzFile {
    int fd = -1;
    char path[64] = {};
};

// Replaces the file's contents with `data`; the path stays valid for the run.
inline const char* fuzz_file_fill(FuzzFile& file, const uint8_t* data, size_t size) {
    if (file.fd < 0) {
        file.fd = memfd_create("talv-fuzz", 0);
        if (file.fd < 0) std::abort();
        std::snprintf(file.path, sizeof file.path, "/proc/self/fd/%d", file.fd);
    }
    if (ftruncate(file.fd, 0) != 0) std::abort();
    size_t done = 0;
    while (done < size) {
        ssize_t n = pwrite(file.fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) std::abort();
        done += static_cast<size_t>(n);
    }
    return file.path;
}
