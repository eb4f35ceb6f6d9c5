// The real program under resource limits set by the shell: little address
// space, few file descriptors, a tiny file-size limit. It starts, lists its
// cards (or names those it could not read), and a write past the limit fails
// with a message instead of ending the program or leaving a cut file.

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "program_runner.h"

namespace {

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the program with `args` through `sh -c 'ulimit LIMIT && exec ...'`,
// with TMPDIR set to `temp_dir` and a cache of its own, empty: every run
// reads its cards under the limit (none come from a snapshot an earlier run
// left), and nothing goes to the user's cache.
ProgramRun run_limited(const std::string& limit, const std::vector<std::string>& args,
                       const std::string& temp_dir) {
    ProgramRun run;
    char err_name[] = "/tmp/talv-stderr-XXXXXX";
    const int err_fd = mkstemp(err_name);
    const std::string command = "ulimit " + limit + " && exec \"$0\" \"$@\"";
    char cache[] = "/tmp/talv-limited-cache-XXXXXX";
    const uint8_t have_cache = mkdtemp(cache) != nullptr;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(err_fd, 2);
        const int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        // Only the three standard descriptors go on: the limit counts every one.
        for (int fd = 3; fd < 1024; ++fd) close(fd);
        setenv("TMPDIR", temp_dir.c_str(), 1);
        if (have_cache) setenv("XDG_CACHE_HOME", cache, 1);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        std::vector<char*> argv = {const_cast<char*>("sh"), const_cast<char*>("-c"),
                                   const_cast<char*>(command.c_str()),
                                   const_cast<char*>(TALV_BINARY)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv("/bin/sh", argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(err_fd);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.error_output = read_all(err_name);
    unlink(err_name);
    std::error_code ignored;
    if (have_cache) std::filesystem::remove_all(cache, ignored);
    return run;
}

std::vector<std::string> names_in(const std::string& path) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(path))
        out.push_back(e.path().filename().string());
    return out;
}

// The names after "talvenodrick: skipped " on standard error.
std::vector<std::string> skipped_files(const std::string& error_output) {
    std::vector<std::string> out;
    const std::string mark = "talvenodrick: skipped ";
    for (size_t at = error_output.find(mark); at != std::string::npos;
         at = error_output.find(mark, at + 1)) {
        const size_t start = at + mark.size();
        const size_t colon = error_output.find(':', start);
        if (colon != std::string::npos) out.push_back(error_output.substr(start, colon - start));
    }
    return out;
}

// The demo's settings, skin and texts, an empty contacts folder and a
// temporary folder.
void make_program_folder(const TempFolder& folder, const std::string& platform_extra) {
    folder.copy_skin("Default");
    for (const char* name : {"Talvenodrick.cfg", "lang.cfg"})
        std::filesystem::copy_file(std::string(TALV_SOURCE_DIR) + "/demo/" + name,
                                   folder.file(name),
                                   std::filesystem::copy_options::overwrite_existing);
    folder.write("platform.cfg", "Panel.width = 240\nPanel.height = 320\nBackend = sdl\n"
                                 "Contacts.folder = contacts\n" +
                                     platform_extra);
    std::filesystem::create_directory(folder.file("contacts"));
    std::filesystem::create_directory(folder.file("tmp"));
}

constexpr int kCardCount = 10000;

std::string numbered_card(int i) {
    char name[16];
    snprintf(name, sizeof name, "Card%05d", i);
    return std::string("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:limit-") + name + "\r\nN:" + name +
           ";;;;\r\nFN:" + name + "\r\nTEL;TYPE=CELL:" + std::to_string(5550000 + i) +
           "\r\nEND:VCARD\r\n";
}

// Shots of the list after the load and of searches across the whole range of
// cards: a card missing anywhere in those ranges changes a shot.
const char* const kListScript = "wait 500\n"
                                "shot top\n"
                                "answer yes\n"
                                "wait 100\n"
                                "shot list\n"
                                "text Card0000\n"
                                "wait 100\n"
                                "shot first\n"
                                "key 27\n"
                                "text Card0417\n"
                                "wait 100\n"
                                "shot middle\n"
                                "key 27\n"
                                "text Card0999\n"
                                "wait 100\n"
                                "shot last\n"
                                "quit\n";
const char* const kShots[] = {"top", "list", "first", "middle", "last"};

struct LimitedStart : testing::Test {
    static TempFolder* folder;

    static void SetUpTestSuite() {
        folder = new TempFolder;
        make_program_folder(*folder, "");
        for (int i = 0; i < kCardCount; ++i) {
            char name[32];
            snprintf(name, sizeof name, "contacts/c%05d.vcf", i);
            folder->write(name, numbered_card(i));
        }
        folder->write("list.txt", kListScript);
        std::filesystem::create_directory(folder->file("free"));
        // Checked by the test: a failure here would only skip it.
        free_run =
            new ProgramRun(run_limited("-c 0",
                                       {"--headless", "--folder", folder->path, "--script",
                                        folder->file("list.txt"), "--frames", folder->file("free")},
                                       folder->file("tmp")));
    }

    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
        delete free_run;
        free_run = nullptr;
    }

    static ProgramRun* free_run; // the run without limits, whose frames the others match
};

TempFolder* LimitedStart::folder = nullptr;
ProgramRun* LimitedStart::free_run = nullptr;

// AddressSanitizer reserves terabytes of address space for its shadow at
// start, and the sanitizers' runtime needs descriptors of its own (its type
// checks of the ICU classes fail without them): a sanitized build cannot run
// under these limits at all, so they are tried on the ordinary build.
#if defined(__SANITIZE_ADDRESS__)
constexpr uint8_t kAddressSanitizer = 1;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr uint8_t kAddressSanitizer = 1;
#else
constexpr uint8_t kAddressSanitizer = 0;
#endif
#else
constexpr uint8_t kAddressSanitizer = 0;
#endif

TEST_F(LimitedStart, ListsEveryCardOrNamesTheOnesNotRead) {
    ASSERT_EQ(free_run->exit_code, 0) << free_run->error_output;
    if (kAddressSanitizer) GTEST_SKIP() << "a sanitized build cannot run under these limits";
    ASSERT_TRUE(std::filesystem::exists(folder->file("free/top.png")));
    const char* const limits[] = {"-v 262144", "-v 131072", "-n 7"};
    for (const char* limit : limits) {
        SCOPED_TRACE(limit);
        std::string frames = folder->file(std::string("limited") + limit);
        for (char& c : frames)
            if (c == ' ') c = '_';
        std::filesystem::create_directory(frames);
        const ProgramRun run = run_limited(limit,
                                           {"--headless", "--folder", folder->path, "--script",
                                            folder->file("list.txt"), "--frames", frames},
                                           folder->file("tmp"));
        ASSERT_EQ(run.exit_code, 0) << run.error_output;
        const std::vector<std::string> skipped = skipped_files(run.error_output);
        if (skipped.empty()) {
            // Nothing named, so nothing may be missing.
            for (const char* shot : kShots)
                EXPECT_EQ(read_all(frames + "/" + shot + ".png"),
                          read_all(folder->file("free/") + shot + ".png"))
                    << shot << "\n"
                    << run.error_output;
        } else {
            // Cards not read are named on standard error and told in the box;
            // so is the folder when it could not be listed.
            for (const std::string& name : skipped)
                EXPECT_TRUE(name == folder->file("contacts") ||
                            std::filesystem::exists(folder->file("contacts/" + name)))
                    << name;
            EXPECT_NE(read_all(frames + "/top.png"), read_all(folder->file("free/top.png")));
        }
    }
}

// One card, larger than the 512-byte file-size limit when written out.
std::string long_card() {
    const std::string filler(240, 'x');
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:big-one\r\nN:Adams;Ann;;;\r\nFN:Ann Adams\r\n"
           "TEL;TYPE=CELL:555 0100\r\nURL:http://" +
           filler + "\r\nTITLE:" + filler + "\r\nORG:" + filler + "\r\nEND:VCARD\r\n";
}

TEST(FileSizeLimit, AWritePastItFailsAndLeavesNoFileBehind) {
    // Open the card (Down selects the only row, Return opens it), then act.
    const std::string open_card = "wait 300\nkey 40\nkey 13\nwait 300\n";
    const struct {
        const char* what;
        std::string script;
        const char* said; // on standard error
        int exit_code;
    } cases[] = {
        // More, then slide onto "Change photo" and lift.
        {"photo",
         open_card + "pick " + TALV_SOURCE_DIR + "/demo/Default/back.png\n" +
             "down 215 296\nmove 100 131\nup 100 131\nwait 300\nanswer yes\nwait 100\nquit\n",
         "not changed: The card could not be written", 0},
        // The card's Edit button: the copy for the editor is too large to write.
        {"edit", open_card + "down 173 296\nup 173 296\nwait 300\nanswer yes\nwait 100\nquit\n",
         "cannot write the editor's copy", 0},
        {"shot", open_card + "shot card\nquit\n", "cannot write", 1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        TempFolder folder;
        make_program_folder(folder, "Editor.command = touch\n");
        std::filesystem::create_directory(folder.file("frames"));
        folder.write("contacts/a.vcf", long_card());
        folder.write("run.txt", k.script);
        const ProgramRun run =
            run_limited("-f 1",
                        {"--headless", "--folder", folder.path, "--script", folder.file("run.txt"),
                         "--frames", folder.file("frames")},
                        folder.file("tmp"));
        EXPECT_EQ(run.exit_code, k.exit_code) << run.error_output;
        EXPECT_NE(run.error_output.find(k.said), std::string::npos) << run.error_output;
        EXPECT_EQ(read_all(folder.file("contacts/a.vcf")), long_card());
        EXPECT_EQ(names_in(folder.file("contacts")), std::vector<std::string>{"a.vcf"});
        EXPECT_TRUE(names_in(folder.file("tmp")).empty());
        EXPECT_FALSE(std::filesystem::exists(folder.file("frames/card.png")));
    }
}

} // namespace
