#pragma once
// The ".vcf" files of a folder, listed the same way by every read-floor
// yardstick, so their figures cover the same files.

#include <cstdint>
#include <cstring>
#include <dirent.h>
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
