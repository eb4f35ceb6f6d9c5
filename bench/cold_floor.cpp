// The cold-cache floor for large folders: lists the folder, then 32 threads
// take the ".vcf" files one at a time from a shared counter and open, read and
// close each one, so that 32 reads are in flight while the disk is the limit
// (a thread waiting on the disk costs no processor). Nothing is parsed.
// Printed: files and bytes, so no read can be left out.
//
// usage: cold_floor FOLDER [THREADS]

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/card_folder.h"
#include "bench/first_mark.h"

namespace {

constexpr int kThreads = 32;
constexpr int kMaxThreads = 256;

void* read_files(void* context) {
    // Card files are small: one read of this size takes most of them whole.
    static thread_local char buffer[64 * 1024];
    read_shared_files(*static_cast<SharedFiles*>(context), buffer, sizeof buffer);
    return nullptr;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: cold_floor FOLDER [THREADS]\n");
        return 2;
    }
    const int threads = argc == 3 ? std::atoi(argv[2]) : kThreads;
    if (threads < 1 || threads > kMaxThreads) return 2;
    SharedFiles shared;
    shared.dir_fd = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (shared.dir_fd < 0) {
        std::fprintf(stderr, "cold_floor: cannot open %s\n", argv[1]);
        return 1;
    }
    std::vector<std::string> names;
    if (list_card_files(shared.dir_fd, names) < 0) return 1;
    shared.names = &names;
    // Small stacks: the threads only wait on reads.
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, size_t(256) << 10);
    pthread_t pool[kMaxThreads];
    int started = 0;
    for (int t = 1; t < threads; ++t)
        if (pthread_create(&pool[started], &attr, read_files, &shared) == 0) ++started;
    pthread_attr_destroy(&attr);
    read_files(&shared);
    for (int t = 0; t < started; ++t) pthread_join(pool[t], nullptr);
    print_first_mark();
    std::printf("%lld files, %lld bytes, %d threads\n", (long long)shared.files.load(),
                (long long)shared.bytes.load(), started + 1);
    return 0;
}
