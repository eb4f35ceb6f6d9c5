// The hot-cache floor for large folders: lists the folder, then two threads
// take the ".vcf" files in turn and open, read and close each one, nothing
// more. Printed: files and bytes, so no read can be left out.
//
// usage: read_floor FOLDER [THREADS]

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench/card_folder.h"
#include "bench/first_mark.h"

namespace {

void read_files(SharedFiles* shared) {
    std::vector<char> buffer(256 * 1024);
    read_shared_files(*shared, buffer.data(), buffer.size());
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: read_floor FOLDER [THREADS]\n");
        return 2;
    }
    const int threads = argc == 3 ? std::atoi(argv[2]) : 2;
    SharedFiles shared;
    shared.dir_fd = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (shared.dir_fd < 0 || threads < 1) return 1;
    std::vector<std::string> names;
    if (list_card_files(shared.dir_fd, names) < 0) return 1;
    shared.names = &names;
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(read_files, &shared);
    read_files(&shared);
    for (std::thread& t : pool) t.join();
    print_first_mark();
    std::printf("%lld files, %lld bytes\n", (long long)shared.files.load(),
                (long long)shared.bytes.load());
    return 0;
}
