// The read floor for the start-up figures: the least a native program must do
// to see every card of a folder. It lists the folder, then opens, reads and
// closes each ".vcf" file on one thread and splits it into lines, counting the
// cards, and parses nothing. Printed: files, cards and lines, so nothing read
// can be left out by the compiler.
//
// usage: native_reader FOLDER

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/card_folder.h"
#include "bench/first_mark.h"

namespace {

struct Counts {
    int64_t files = 0;
    int64_t cards = 0;
    int64_t lines = 0;
};

// Splits the bytes into lines and counts those that open a card.
void split_lines(const char* data, size_t size, Counts& counts) {
    const char* p = data;
    const char* end = data + size;
    while (p < end) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        const char* stop = nl ? nl : end;
        ++counts.lines;
        if (stop - p >= 11 && std::memcmp(p, "BEGIN:VCARD", 11) == 0) ++counts.cards;
        p = stop + 1;
    }
}

int32_t read_file(int dir_fd, const char* name, std::vector<char>& buffer, Counts& counts) {
    const int fd = openat(dir_fd, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    size_t used = 0;
    for (;;) {
        if (buffer.size() - used < 4096) buffer.resize(buffer.size() * 2);
        const ssize_t n = read(fd, buffer.data() + used, buffer.size() - used);
        if (n < 0) {
            close(fd);
            return -1;
        }
        if (n == 0) break;
        used += size_t(n);
    }
    close(fd);
    ++counts.files;
    split_lines(buffer.data(), used, counts);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: native_reader FOLDER\n");
        return 2;
    }
    const int dir_fd = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) {
        std::fprintf(stderr, "native_reader: cannot open %s\n", argv[1]);
        return 1;
    }
    std::vector<std::string> names;
    if (list_card_files(dir_fd, names) < 0) return 1;

    std::vector<char> buffer(64 * 1024);
    Counts counts;
    for (const std::string& name : names) read_file(dir_fd, name.c_str(), buffer, counts);
    close(dir_fd);
    print_first_mark();
    std::printf("%lld files, %lld cards, %lld lines\n", static_cast<long long>(counts.files),
                static_cast<long long>(counts.cards), static_cast<long long>(counts.lines));
    return 0;
}
