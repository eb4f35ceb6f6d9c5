/*
 * Forks the program binary as a child process and turns its wait status into an exit code, either
 * in one blocking call that also captures both output streams in temporary files, or as a separate
 * start and wait. Both ways share one cache folder for the test run, exported as XDG_CACHE_HOME
 * before the exec. The temporary program folders that tests fill with settings and skins are made
 * and removed here too.
 */
#include "program_runner.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

namespace {

// The program's cache (its parsed snapshots) goes to a folder of this test run,
// never the user's; a test may name another through `environment`.
struct TestCache {
    // Stays empty when mkdtemp fails; code that uses the folder checks for that first.
    std::string path;
    TestCache() {
        char pattern[] = "/tmp/talv-cache-XXXXXX";
        if (mkdtemp(pattern)) path = pattern;
    }
    ~TestCache() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

const std::string& test_cache_folder() {
    // Built on the first call, so the initializer below can use it during static start-up, and
    // removed at the normal exit of the test process.
    static TestCache cache;
    return cache.path;
}

// The fixtures that start the program in this process keep theirs there too.
const int g_cache_of_this_process = [] {
    if (!test_cache_folder().empty()) setenv("XDG_CACHE_HOME", test_cache_folder().c_str(), 1);
    return 0;
}();

[[noreturn]] void exec_program(const std::vector<std::string>& args,
                               const std::vector<std::string>& environment) {
    // Set before the caller's entries are applied, so that an XDG_CACHE_HOME among them wins.
    if (!test_cache_folder().empty()) setenv("XDG_CACHE_HOME", test_cache_folder().c_str(), 1);
    for (const std::string& e : environment) {
        // Splits at the first "=", so a value may contain more of them: "A=b=c" sets A to "b=c".
        const size_t eq = e.find('=');
        const std::string name = e.substr(0, eq);
        const std::string value = e.substr(eq + 1);
        if (value.empty())
            unsetenv(name.c_str());
        else
            setenv(name.c_str(), value.c_str(), 1);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(TALV_BINARY));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(TALV_BINARY, argv.data());
    // Reached only when execv fails. _exit skips the static destructors; exit would run the forked
    // copy of TestCache and delete the folder the parent still uses.
    _exit(127);
}

// Follows the shell's convention: exit(3) gives 3, a death by signal 11 gives 128 + 11 = 139.
int exit_code_of(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

int start_program(const std::vector<std::string>& args,
                  const std::vector<std::string>& environment) {
    test_cache_folder(); // made in the parent, removed when the tests end
    const pid_t pid = fork();
    if (pid == 0) {
        const int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
        exec_program(args, environment);
    }
    return pid;
}

int wait_program(int pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return exit_code_of(status);
}

ProgramRun run_program(const std::vector<std::string>& args,
                       const std::vector<std::string>& environment) {
    ProgramRun run;
    char err_name[] = "/tmp/talv-stderr-XXXXXX";
    char out_name[] = "/tmp/talv-stdout-XXXXXX";
    // Files rather than pipes: the child can write any amount without blocking while the parent
    // sits in waitpid.
    const int err_fd = mkstemp(err_name);
    const int out_fd = mkstemp(out_name);
    test_cache_folder(); // made in the parent, removed when the tests end
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(err_fd, 2);
        dup2(out_fd, 1);
        const int null_fd = open("/dev/null", O_RDONLY);
        dup2(null_fd, 0);
        exec_program(args, environment);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(err_fd);
    close(out_fd);
    run.exit_code = exit_code_of(status);
    run.error_output = read_all(err_name);
    run.output = read_all(out_name);
    unlink(err_name);
    unlink(out_name);
    return run;
}

TempFolder::TempFolder() {
    char name[] = "/tmp/talv-folder-XXXXXX";
    path = mkdtemp(name);
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

void TempFolder::write(const std::string& name, const std::string& content) const {
    std::ofstream out(file(name), std::ios::binary);
    out << content;
}

void TempFolder::copy_skin(const std::string& name) const {
    // Files the test has already put into the skin's folder are kept, and a failed copy is not
    // reported.
    std::error_code ignored;
    std::filesystem::copy(std::string(TALV_SOURCE_DIR) + "/demo/" + name, file(name),
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::skip_existing,
                          ignored);
    // Replaces the whole settings file, so a test's own settings must be written after this call.
    write("Talvenodrick.cfg", "Current_skin=" + name + "\n");
}
