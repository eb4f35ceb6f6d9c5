#pragma once
// External programs: the dialer, the messaging applications, the contact
// editor, the card viewer and the picture chooser. They are started with
// posix_spawn, never through a shell, with their arguments as separate
// strings; only the standard input, output and error reach them. Programs that
// are not waited for are reaped by the next call here. UI thread only.

#include <cstdint>
#include <string>
#include <vector>

// Result codes (negative = failure).
constexpr int32_t k_process_ok = 0;
constexpr int32_t k_process_empty = -1;        // no program named: nothing started
constexpr int32_t k_process_cannot_start = -2; // posix_spawn refused (no such program, ...)
constexpr int32_t k_process_failed = -3;       // waited for, and it did not exit with 0

// Splits `length` bytes into arguments: blanks (space, tab, line breaks)
// separate them and double quotes group blanks into one; an empty pair of
// quotes is an empty argument. Bytes whose `literal` mark is non-zero (null:
// none) are always plain text: such a byte never separates, quotes or ends a
// quote. Appends to `out`.
void split_arguments(const char* text, int32_t length, const uint8_t* literal,
                     std::vector<std::string>& out);

// In every argument, each "%s" becomes `subject`; when no argument holds one,
// `subject` is appended as an argument of its own. "%%" is a single "%".
// Returns 0 when the subject starts an argument with "-", where the program
// would read it as an option of its own (a card's number is outside input):
// such a command is not to be started.
uint8_t put_subject(std::vector<std::string>& args, const char* subject);

// Starts args[0] (looked up in PATH when it has no "/") with the remaining
// arguments and the program's environment, and does not wait. A program that
// cannot be started prints one line on standard error.
int32_t process_start(const std::vector<std::string>& args);
// The same, then watches it for up to `watch_ms`: k_process_failed (with its
// exit code in *exit_status, -1 for a signal) when it ended with an error in
// that time; k_process_ok when it ended well or still runs (left to reaping).
int32_t process_start_watched(const std::vector<std::string>& args, int32_t watch_ms,
                              int32_t* exit_status);
// Starts it and waits until it ends, keeping the window answering meanwhile
// (display_keep_alive); *exit_status (may be null) gets its exit
// code, or -1 when a signal ended it. k_process_failed when it was not 0.
int32_t process_run(const std::vector<std::string>& args, int32_t* exit_status);
// Starts it with its standard output read into `output` (at most `limit`
// bytes kept, the rest read and dropped) and waits until it ends, the same way.
int32_t process_run_output(const std::vector<std::string>& args, std::string& output,
                           int32_t limit);
// A program run in the background with its standard error read (a sync): the
// caller keeps the record, polls it from the loop and runs at most one at a
// time. Its standard output goes to /dev/null, so it never mixes with ours.
struct BackgroundRun {
    int32_t pid = -1;
    int32_t error_fd = -1;  // read end of its standard error, -1 once closed
    std::string first_line; // first non-empty line of its standard error
    std::string last_line;  // last non-empty one (a tool's progress may come first)
    std::string partial;    // the line being read
    uint8_t running = 0;
};
constexpr int32_t k_process_line_limit = 512; // bytes kept of a stderr line

// Starts it; k_process_ok with run->running = 1.
int32_t process_start_background(const std::vector<std::string>& args, BackgroundRun* run);
// Reads what it wrote so far and checks, without blocking, whether it ended.
// Returns 1 once it has ended (then *exit_status gets its exit code, -1 when a
// signal ended it, and the lines are complete), 0 while it runs or when
// nothing runs.
uint8_t process_poll_background(BackgroundRun* run, int32_t* exit_status);
// Ends it (SIGTERM, then SIGKILL after `grace_ms`) and collects it: on quit.
void process_stop_background(BackgroundRun* run, int32_t grace_ms);
// How many background runs were started and not yet found ended.
int32_t process_background_count();

// Collects the programs started without waiting that have ended since.
void process_reap();
// How many of them are still running (not yet reaped).
int32_t process_unreaped();
