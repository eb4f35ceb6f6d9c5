/*
 * Turns command text into argument lists and runs them as child processes. split_arguments and
 * put_subject prepare the strings, and every start then goes through spawn, which sets up
 * descriptors and signals. After that the callers differ: some wait in wait_for while the display
 * is kept alive, some leave the pid in g_unreaped for process_reap, and background runs keep their
 * state in a BackgroundRun that must be polled or stopped until its child is collected. g_unreaped
 * and g_background_running are shared without locks, so calls must stay on one thread.
 */
#include "platform/process.h"

#include "platform/display.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this variable itself.
extern char** environ;

/*=== arguments ===*/

namespace {

uint8_t is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

// A quote only toggles grouping and doesn't end an argument: a "b c"d "" gives three arguments, a,
// then b cd, then an empty one. A quote left open groups everything up to the end of the text, and
// that last argument is still kept.
void split_arguments(const char* text, int32_t length, const uint8_t* literal,
                     std::vector<std::string>& out) {
    std::string current;
    uint8_t in_argument = 0; // an argument is open, even if still empty ("")
    uint8_t quoted = 0;
    for (int32_t i = 0; i < length; ++i) {
        const char c = text[i];
        const uint8_t plain = literal && literal[i];
        if (!plain && c == '"') {
            quoted = !quoted;
            in_argument = 1;
            continue;
        }
        if (!plain && !quoted && is_blank(c)) {
            // The flag, not the length of `current`, decides: a run of blanks adds nothing, while
            // "" still adds an empty argument.
            if (in_argument) out.push_back(current);
            current.clear();
            in_argument = 0;
            continue;
        }
        current.push_back(c);
        in_argument = 1;
    }
    if (in_argument) out.push_back(current);
}

// With the subject -5, the argument %s returns 0, but tel:%s becomes tel:-5 and returns 1. `args`
// is rewritten in both cases, so the caller must look at the result before starting anything.
uint8_t put_subject(std::vector<std::string>& args, const char* subject) {
    const std::string value = subject ? subject : "";
    const uint8_t dash = !value.empty() && value[0] == '-';
    uint8_t placed = 0, option_like = 0;
    for (std::string& arg : args) {
        if (arg.find('%') == std::string::npos) continue;
        std::string built;
        for (size_t i = 0; i < arg.size(); ++i) {
            if (arg[i] == '%' && i + 1 < arg.size() && arg[i + 1] == 's') {
                // An empty `built` means the subject would supply the argument's first character.
                if (built.empty() && dash) option_like = 1;
                // Copied whole and not scanned again, so a "%s" or "%%" inside the subject stays
                // as it is.
                built += value;
                placed = 1;
                ++i;
            } else if (arg[i] == '%' && i + 1 < arg.size() && arg[i + 1] == '%') {
                built += '%';
                ++i;
            } else {
                built += arg[i];
            }
        }
        arg = built;
    }
    // "%%" doesn't count as a place for the subject: 50%% alone becomes 50% and the subject is
    // still appended.
    if (!placed) {
        args.push_back(value);
        option_like |= dash;
    }
    return !option_like;
}

/*=== starting ===*/

namespace {

// Programs started without waiting, until they are reaped. UI thread only.
std::vector<pid_t> g_unreaped;

// Standard output to /dev/null (for spawn's output_fd).
constexpr int kOutputNull = -2;

// Spawns with only descriptors 0..2 (and, when `output_fd` >= 0, that one as
// the standard output; when `error_fd` >= 0, that one as the standard error)
// and default signal handling. Returns the pid or -1.
pid_t spawn(const std::vector<std::string>& args, int output_fd, int error_fd = -1) {
    if (args.empty() || args[0].empty()) return -1;
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    // The pointers lead into the strings of `args`, which must stay unchanged until posix_spawnp
    // returns.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child carries these actions out in the order they are added. The copies onto 1 and 2
    // must come before the closing from 3 up, which would otherwise take the pipe's end away
    // first.
    if (output_fd >= 0) posix_spawn_file_actions_adddup2(&actions, output_fd, 1);
    if (output_fd == kOutputNull)
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (error_fd >= 0) posix_spawn_file_actions_adddup2(&actions, error_fd, 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    // Ignored signals and the blocked mask would pass through exec to the child, so both are
    // reset; a child that inherited a blocked SIGTERM would not react to process_stop_background's
    // first signal.
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    const int error = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself, so strerror gets that value and not errno.
    if (error != 0) {
        fprintf(stderr, "talvenodrick: cannot start %s: %s\n", argv[0], strerror(error));
        return -1;
    }
    return pid;
}

// How often the window is answered while a program runs.
constexpr int32_t k_keep_alive_ms = 30;

// Checks without blocking and sleeps between checks, so the display is served while the child
// runs. Exit code 3 gives 3 and k_process_failed; a death by signal, or a waitpid error other than
// EINTR, gives -1 and k_process_failed.
int32_t wait_for(pid_t pid, int32_t* exit_status) {
    int status = 0;
    pid_t r;
    for (;;) {
        r = waitpid(pid, &status, WNOHANG);
        if (r < 0 && errno == EINTR) continue;
        if (r != 0) break;
        display_keep_alive();
        // With no descriptors, poll is a plain sleep.
        poll(nullptr, 0, k_keep_alive_ms);
    }
    const int32_t code = r == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (exit_status) *exit_status = code;
    return code == 0 ? k_process_ok : k_process_failed;
}

} // namespace

int32_t process_start(const std::vector<std::string>& args) {
    process_reap();
    if (args.empty() || args[0].empty()) return k_process_empty;
    const pid_t pid = spawn(args, -1);
    if (pid < 0) return k_process_cannot_start;
    // Remembered so that process_reap can collect it; an ended child nobody waits for stays a
    // zombie.
    g_unreaped.push_back(pid);
    return k_process_ok;
}

int32_t process_start_watched(const std::vector<std::string>& args, int32_t watch_ms,
                              int32_t* exit_status) {
    if (exit_status) *exit_status = 0;
    process_reap();
    if (args.empty() || args[0].empty()) return k_process_empty;
    const pid_t pid = spawn(args, -1);
    if (pid < 0) return k_process_cannot_start;
    // A launcher with nothing to hand the request to (xdg-open without a
    // handler) ends at once with an error: that much is worth the wait.
    for (int32_t waited = 0;; waited += k_keep_alive_ms) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        while (r < 0 && errno == EINTR) r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            const int32_t code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            if (exit_status) *exit_status = code;
            return code == 0 ? k_process_ok : k_process_failed;
        }
        // Tested after waitpid, so even a `watch_ms` of 0 gets one check. `waited` adds up the
        // sleeps, not measured time: 100 means checks at 0, 30, 60, 90 and 120.
        if (r < 0 || waited >= watch_ms) break;
        display_keep_alive();
        poll(nullptr, 0, k_keep_alive_ms);
    }
    g_unreaped.push_back(pid);
    return k_process_ok;
}

int32_t process_run(const std::vector<std::string>& args, int32_t* exit_status) {
    if (exit_status) *exit_status = -1;
    process_reap();
    if (args.empty() || args[0].empty()) return k_process_empty;
    const pid_t pid = spawn(args, -1);
    if (pid < 0) return k_process_cannot_start;
    return wait_for(pid, exit_status);
}

int32_t process_run_output(const std::vector<std::string>& args, std::string& output,
                           int32_t limit) {
    output.clear();
    process_reap();
    if (args.empty() || args[0].empty()) return k_process_empty;
    int fds[2];
    // Close-on-exec keeps both ends out of other children; the copy that spawn makes with dup2
    // doesn't carry the flag.
    if (pipe2(fds, O_CLOEXEC) != 0) return k_process_cannot_start;
    const pid_t pid = spawn(args, fds[1]);
    // The parent's write end must go, or read would never report the end of the output.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return k_process_cannot_start;
    }
    char buffer[4096];
    for (;;) {
        pollfd ready = {fds[0], POLLIN, 0};
        const int polled = poll(&ready, 1, k_keep_alive_ms);
        if (polled == 0 || (polled < 0 && errno == EINTR)) {
            display_keep_alive();
            continue;
        }
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // With a limit of 10 and 8 bytes held, a read of 5 keeps 2 and drops 3. Reading goes on
        // past the limit because a full pipe would block the child; a limit of 0 or less keeps
        // nothing.
        const size_t room =
            limit > 0 && output.size() < size_t(limit) ? size_t(limit) - output.size() : 0;
        output.append(buffer, size_t(n) < room ? size_t(n) : room);
    }
    close(fds[0]);
    // The end of the output is not the end of the program, which may close it early and run on, so
    // the exit code is still waited for.
    return wait_for(pid, nullptr);
}

/*=== in the background ===*/

namespace {

// Background runs started and not yet collected (for a script's `sync`).
int32_t g_background_running = 0;

// Drops one trailing "\r" and skips lines that are then empty. A single line becomes both
// first_line and last_line.
void keep_line(BackgroundRun* run) {
    std::string& line = run->partial;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) {
        if (run->first_line.empty()) run->first_line = line;
        run->last_line = line;
    }
    line.clear();
}

// Reads what is there without blocking; at the end (or when the writer is
// gone) closes the pipe and keeps the unfinished line.
void read_errors(BackgroundRun* run, uint8_t ended) {
    // The pipe may have been closed by an earlier poll while the child ran on; later calls then do
    // nothing.
    if (run->error_fd < 0) return;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(run->error_fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && !ended) return; // nothing more for now
        if (n <= 0) break;           // closed, or ended and drained
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] == '\n')
                keep_line(run);
            else if (run->partial.size() < size_t(k_process_line_limit))
                run->partial.push_back(buffer[i]);
        }
    }
    keep_line(run);
    close(run->error_fd);
    run->error_fd = -1;
}

} // namespace

int32_t process_start_background(const std::vector<std::string>& args, BackgroundRun* run) {
    *run = BackgroundRun{};
    if (args.empty() || args[0].empty()) return k_process_empty;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return k_process_cannot_start;
    const pid_t pid = spawn(args, kOutputNull, fds[1]);
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return k_process_cannot_start;
    }
    // read_errors relies on this: on a blocking pipe its loop would stall the caller until the
    // child wrote something or closed its end.
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    run->pid = pid;
    run->error_fd = fds[0];
    run->running = 1;
    // Paired with one decrement, in process_poll_background or process_stop_background; `running`
    // keeps it from happening twice.
    ++g_background_running;
    return k_process_ok;
}

uint8_t process_poll_background(BackgroundRun* run, int32_t* exit_status) {
    if (!run->running) return 0;
    // Read on each poll even while the child runs, so a talkative program doesn't fill the pipe
    // and block.
    read_errors(run, 0);
    int status = 0;
    pid_t r = waitpid(run->pid, &status, WNOHANG);
    while (r < 0 && errno == EINTR) r = waitpid(run->pid, &status, WNOHANG);
    if (r == 0) return 0;
    // A child's own children may still hold the pipe: what they write later is lost.
    read_errors(run, 1);
    if (exit_status) *exit_status = r == run->pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run->running = 0;
    --g_background_running;
    run->pid = -1;
    return 1;
}

void process_stop_background(BackgroundRun* run, int32_t grace_ms) {
    // A record that isn't running holds pid -1, and kill with -1 would signal every process the
    // user may signal.
    if (!run->running) return;
    kill(run->pid, SIGTERM);
    for (int32_t waited = 0; waited < grace_ms; waited += 10) {
        // Any result but 0 ends the grace period early; a `grace_ms` of 50 allows up to five
        // checks, 10 ms apart.
        if (waitpid(run->pid, nullptr, WNOHANG) != 0) break;
        poll(nullptr, 0, 10);
    }
    // If the loop already collected the child, this call returns -1 and not 0, so SIGKILL is never
    // sent to a pid that may have been reused.
    if (waitpid(run->pid, nullptr, WNOHANG) == 0) {
        kill(run->pid, SIGKILL);
        // Blocks, but only briefly as a rule, since SIGKILL can't be caught or ignored.
        waitpid(run->pid, nullptr, 0);
    }
    read_errors(run, 1);
    run->running = 0;
    run->pid = -1;
    --g_background_running;
}

int32_t process_background_count() {
    return g_background_running;
}

// Compacts the list in place, keeping its order: of pids 10, 20 and 30 with 20 ended, 10 and 30
// remain. `kept` never passes `i`, so no unread entry is overwritten.
void process_reap() {
    size_t kept = 0;
    for (size_t i = 0; i < g_unreaped.size(); ++i) {
        int status = 0;
        const pid_t r = waitpid(g_unreaped[i], &status, WNOHANG);
        // 0: still running. -1 (ECHILD): someone else collected it.
        if (r == 0) g_unreaped[kept++] = g_unreaped[i];
    }
    g_unreaped.resize(kept);
}

int32_t process_unreaped() {
    // Reaped first, so that programs which have ended since the last call aren't counted.
    process_reap();
    return int32_t(g_unreaped.size());
}
