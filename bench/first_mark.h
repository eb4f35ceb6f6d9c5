#pragma once
// The mark the yardsticks print when their work is done, in the program's own
// format, so bench/run.py reads every start-up at the same kind of mark.

#include <cstdio>
#include <ctime>

inline void print_first_mark() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::fprintf(stderr, "first list frame: (monotonic %lld.%09ld)\n", (long long)now.tv_sec,
                 now.tv_nsec);
}
