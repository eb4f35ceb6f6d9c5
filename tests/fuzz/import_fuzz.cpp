// Any bytes as an export for --import: every file it writes holds one whole
// card that reads cleanly, and the count it reports is the count of files.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "contacts/contact_store.h"
#include "contacts/vcard.h"
#include "fuzz_file.h"

namespace {

FuzzFile g_export;        // the fuzzer's thread only
char g_folder[4096] = {}; // made once, emptied after each input

// Shows the file that broke the rule, then stops the run.
[[noreturn]] void fail(const char* why, const VcardFile& file) {
    std::fprintf(stderr, "import: %s (%zu cards, malformed %d):\n", why, file.cards.size(),
                 file.malformed);
    std::fwrite(file.raw.data(), 1, file.raw.size(), stderr);
    __builtin_trap();
}

int32_t check_and_empty_folder() {
    DIR* dir = opendir(g_folder);
    if (!dir) std::abort();
    int dir_fd = dirfd(dir);
    int32_t files = 0;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') {
            if (std::strlen(entry->d_name) <= 2 &&
                std::strspn(entry->d_name, ".") == std::strlen(entry->d_name))
                continue;
            __builtin_trap(); // no hidden leftovers (temporary files)
        }
        VcardFile file;
        if (read_vcard_file(dir_fd, entry->d_name, file, nullptr) != 0) __builtin_trap();
        if (file.cards.size() != 1 || file.malformed) fail("not one clean card", file);
        std::string uid;
        card_uid(file, file.cards[0], uid);
        if (uid.empty()) fail("no UID", file);
        unlinkat(dir_fd, entry->d_name, 0);
        ++files;
    }
    closedir(dir);
    return files;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Under TMPDIR, so a run the fuzzer stops leaves its folder where the
    // runner can clear it.
    const char* temp = std::getenv("TMPDIR");
    std::snprintf(g_folder, sizeof g_folder, "%s/talv-import-fuzz-XXXXXX",
                  temp && *temp ? temp : "/tmp");
    if (!mkdtemp(g_folder)) std::abort();
    std::atexit([] { rmdir(g_folder); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int32_t imported = import_vcards(fuzz_file_fill(g_export, data, size), g_folder);
    const int32_t files = check_and_empty_folder();
    if (imported < 0 || imported != files) __builtin_trap();
    return 0;
}
