// External programs: argument splitting, subjects, and real processes started
// without a shell.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/process.h"

namespace {

using Args = std::vector<std::string>;

TEST(SplitArguments, BlanksSeparateAndQuotesGroup) {
    // Quotes may open in the middle of an argument and join what touches them, an empty pair gives
    // an empty argument, and an unclosed quote runs to the end of the text. Single quotes are
    // ordinary characters.
    const struct {
        const char* text;
        Args expected;
    } cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"a", {"a"}},
        {"  a  b\tc\n", {"a", "b", "c"}},
        {"\"a b\" c", {"a b", "c"}},
        {"x\"a b\"y", {"xa by"}},
        {"\"\"", {""}},
        {"a \"\" b", {"a", "", "b"}},
        {"\"unclosed rest", {"unclosed rest"}},
        {"'single' quotes", {"'single'", "quotes"}},
    };
    for (const auto& c : cases) {
        Args out;
        // Null marks mean that no byte is literal, so blanks and quotes all have their usual
        // effect.
        split_arguments(c.text, int32_t(strlen(c.text)), nullptr, out);
        EXPECT_EQ(out, c.expected) << c.text;
    }
}

TEST(SplitArguments, LiteralBytesNeverSeparateOrQuote) {
    // L marks a byte that came from a value.
    const struct {
        // Text and marks line up byte by byte. In the second case the outer quotes at 0 and 7 are
        // unmarked and group, while the quote at 3 is marked and stays as a character, giving one
        // argument: a "b c.
        const char* text;
        const char* marks;
        Args expected;
    } cases[] = {
        {"--to x\" \"y", "     LLLLL", {"--to", "x\" \"y"}},
        {"\"a \"b c\"", "   LLLL ", {"a \"b c"}},
        {"; rm -rf x", "LLLLLLLLLL", {"; rm -rf x"}},
        {"a b c", " L   ", {"a b", "c"}},
    };
    for (const auto& c : cases) {
        const size_t n = strlen(c.text);
        // Must stop the test on a mismatch, as the loop below reads marks with the index of text.
        ASSERT_EQ(strlen(c.marks), n) << c.text;
        std::vector<uint8_t> literal(n);
        for (size_t i = 0; i < n; ++i) literal[i] = c.marks[i] == 'L';
        Args out;
        split_arguments(c.text, int32_t(n), literal.data(), out);
        EXPECT_EQ(out, c.expected) << c.text;
    }
}

TEST(PutSubject, ReplacesMarksOrAppends) {
    // "%s" takes the subject and "%%" becomes one "%", while a lone "%" stays. With no "%s" in any
    // argument the subject is appended. Inserted text is not scanned again, so a subject of "%s"
    // comes out unchanged.
    const struct {
        Args args;
        const char* subject;
        Args expected;
        // Expected to be 0 when the subject brings the "-" that begins an argument; "tel:-1" is
        // fine because "tel:" stands in front. The arguments are filled in even then, so a caller
        // has to look at the result before starting anything.
        uint8_t safe;
    } cases[] = {
        {{"xdg-open", "tel:%s"}, "+1 555", {"xdg-open", "tel:+1 555"}, 1},
        {{"viewer"}, "/a b.vcf", {"viewer", "/a b.vcf"}, 1},
        {{"ed", "--in=%s", "--out=%s"}, "f", {"ed", "--in=f", "--out=f"}, 1},
        {{"p", "100%%", "%s"}, "%s", {"p", "100%", "%s"}, 1},
        {{"p", "50%"}, "x", {"p", "50%", "x"}, 1},
        // A number that would start an argument with "-" reads as an option.
        {{"dial", "%s"}, "--exec=x", {"dial", "--exec=x"}, 0},
        {{"dial"}, "-1", {"dial", "-1"}, 0},
        {{"dial", "tel:%s", "%s"}, "-1", {"dial", "tel:-1", "-1"}, 0},
        {{"xdg-open", "tel:%s"}, "-1", {"xdg-open", "tel:-1"}, 1},
        {{"dial", "--number", "%s-2"}, "1", {"dial", "--number", "1-2"}, 1},
    };
    for (const auto& c : cases) {
        // put_subject changes the list in place, so it gets a copy of the constant case.
        Args args = c.args;
        EXPECT_EQ(put_subject(args, c.subject), c.safe) << c.subject;
        EXPECT_EQ(args, c.expected) << c.subject;
    }
}

TEST(Process, RunsWaitsAndReportsTheExitCode) {
    const struct {
        Args args;
        int32_t result;
        // -1 stands for having no exit code, either because a signal ended the program or because
        // nothing was started.
        int32_t status;
    } cases[] = {
        {{"sh", "-c", "exit 0"}, k_process_ok, 0},
        {{"sh", "-c", "exit 3"}, k_process_failed, 3},
        {{"sh", "-c", "kill -9 $$"}, k_process_failed, -1},
        {{}, k_process_empty, -1},
        {{""}, k_process_empty, -1},
    };
    for (const auto& c : cases) {
        // No case expects 99, so a status that was not written would show.
        int32_t status = 99;
        EXPECT_EQ(process_run(c.args, &status), c.result) << (c.args.empty() ? "" : c.args.back());
        EXPECT_EQ(status, c.status);
    }
}

TEST(Process, AProgramThatCannotStartPrintsOneLine) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(process_start({"/nonexistent/dialer", "tel:1"}), k_process_cannot_start);
    // A caller that does not need the exit code may pass null.
    EXPECT_EQ(process_run({"no-such-program-anywhere"}, nullptr), k_process_cannot_start);
    const std::string err = testing::internal::GetCapturedStderr();
    // Two failed starts, one line each.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
    EXPECT_NE(err.find("/nonexistent/dialer"), std::string::npos) << err;
}

TEST(Process, ArgumentsReachTheProgramUntouchedByAnyShell) {
    std::string out;
    // printf repeats its format until the arguments are used up, so the brackets show where each
    // one began and ended, the empty last one included.
    const Args args = {"printf", "[%s]", "$(echo no)", "a b", "; echo no", "`echo no`", ""};
    ASSERT_EQ(process_run_output(args, out, 1 << 16), k_process_ok);
    EXPECT_EQ(out, "[$(echo no)][a b][; echo no][`echo no`][]");
}

TEST(Process, OutputIsCappedButReadToTheEnd) {
    std::string out;
    // The program writes far more than the pipe holds; it must not block.
    ASSERT_EQ(process_run_output({"sh", "-c", "head -c 1000000 /dev/zero | tr '\\0' x"}, out, 10),
              k_process_ok);
    // The first 10 of 1000000 bytes are kept and the rest is read and dropped, which lets the
    // program finish with 0.
    EXPECT_EQ(out, "xxxxxxxxxx");
}

TEST(Process, OnlyTheStandardDescriptorsAreInherited) {
    // A descriptor left open across exec on purpose.
    const int fd = open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    // dup2 gives a copy without the close-on-exec flag, at a number that is unlikely to be in use.
    // Exec alone would hand it on.
    ASSERT_EQ(dup2(fd, 57), 57);
    int32_t status = -1;
    // Failure is the good outcome here: "test -e" exits with 1 when the descriptor is absent. The
    // check of descriptor 2 below shows that the method does find one that is open.
    EXPECT_EQ(process_run({"sh", "-c", "test -e /proc/self/fd/57"}, &status), k_process_failed);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(process_run({"sh", "-c", "test -e /proc/self/fd/2"}, &status), k_process_ok);
    close(57);
    close(fd);
}

TEST(Process, ProgramsNotWaitedForAreReaped) {
    ASSERT_EQ(process_start({"sh", "-c", "exit 0"}), k_process_ok);
    ASSERT_EQ(process_start({"sleep", "0.05"}), k_process_ok);
    int32_t left = process_unreaped();
    // The first program may have ended by now, so 1 is as right as 2.
    EXPECT_GE(left, 1);
    // Gives the programs up to 5 s, 500 rounds of 10 ms, and leaves early once none is left.
    for (int i = 0; i < 500 && left > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        left = process_unreaped();
    }
    EXPECT_EQ(left, 0);
}

// Polls a background run until it ends (at most 10 s of real time).
uint8_t wait_background(BackgroundRun* run, int32_t* status) {
    for (int32_t i = 0; i < 2000; ++i) {
        // The poll returns 1 in the call that sees the end, and the status is filled in by then.
        // Running out of rounds returns 0, so a hanging program fails the caller's check and does
        // not block the tests.
        if (process_poll_background(run, status)) return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
}

TEST(BackgroundRun, ReportsExitStatusAndStandardErrorLines) {
    const std::string long_line(2000, 'x');
    const struct {
        std::string script;
        int32_t status;
        // The first and last lines of standard error. They are equal when there was one line and
        // empty when there was none; standard output does not count.
        std::string first, last;
    } cases[] = {
        {"echo oops >&2; exit 3", 3, "oops", "oops"},
        // A sync's progress comes first, its error last; blank lines and CR skipped.
        {"echo 'Syncing book' >&2; echo >&2; printf 'error: gone\\r\\n' >&2; exit 1", 1,
         "Syncing book", "error: gone"},
        {"echo to stdout; exit 0", 0, "", ""},
        {"printf 'no line end' >&2", 0, "no line end", "no line end"},
        {"echo " + long_line + " >&2; echo short >&2", 0,
         long_line.substr(0, size_t(k_process_line_limit)), "short"},
        // More than a pipe holds, written before it ends.
        {"i=0; while [ $i -lt 3000 ]; do echo line$i >&2; i=$((i+1)); done; exit 4", 4, "line0",
         "line2999"},
        {"kill -9 $$", -1, "", ""},
    };
    for (const auto& c : cases) {
        BackgroundRun run;
        ASSERT_EQ(process_start_background({"sh", "-c", c.script}, &run), k_process_ok) << c.script;
        // Set by the start itself, before any poll.
        EXPECT_EQ(run.running, 1);
        int32_t status = 99;
        ASSERT_EQ(wait_background(&run, &status), 1) << c.script;
        EXPECT_EQ(status, c.status) << c.script;
        EXPECT_EQ(run.first_line, c.first) << c.script;
        EXPECT_EQ(run.last_line, c.last) << c.script;
        EXPECT_EQ(run.running, 0);
        EXPECT_EQ(run.error_fd, -1) << "pipe left open";
        // An end is reported once. Later polls of the same run return 0, so a caller may go on
        // polling without handling the end twice.
        EXPECT_EQ(process_poll_background(&run, &status), 0) << "ended twice";
    }
}

TEST(BackgroundRun, PollingNeverWaitsAndStopEndsTheProgram) {
    BackgroundRun run;
    // With exec the sleep takes over the shell's process, so the pid in the run is the sleep's own
    // and stopping it leaves no child behind.
    ASSERT_EQ(process_start_background({"sh", "-c", "echo started >&2; exec sleep 30"}, &run),
              k_process_ok);
    const int32_t pid = run.pid;
    int32_t status = 99;
    // What it wrote is read while it runs.
    for (int32_t i = 0; i < 2000 && run.first_line.empty(); ++i) {
        EXPECT_EQ(process_poll_background(&run, &status), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(run.first_line, "started");
    // A poll that returns 0 leaves the status alone.
    EXPECT_EQ(status, 99);
    EXPECT_EQ(run.running, 1);
    process_stop_background(&run, 50);
    EXPECT_EQ(run.running, 0);
    // Signal 0 is not delivered, it merely asks whether the pid exists. An ended program that
    // nobody has waited for still counts as existing, so -1 proves that it was collected too.
    EXPECT_EQ(kill(pid, 0), -1) << "still there (or not collected)";

    // One that ignores SIGTERM is killed after the grace time.
    ASSERT_EQ(process_start_background({"sh", "-c", "trap '' TERM; exec sleep 30"}, &run),
              k_process_ok);
    // An ignored signal stays ignored across exec, so the sleep does not react to SIGTERM either.
    // The run object is used again here after a stop.
    const int32_t stubborn = run.pid;
    process_stop_background(&run, 50);
    EXPECT_EQ(kill(stubborn, 0), -1);
}

TEST(BackgroundRun, NothingToStartIsACode) {
    BackgroundRun run;
    EXPECT_EQ(process_start_background({}, &run), k_process_empty);
    // A missing program is reported by the start call itself, not later as an exit status, and the
    // run is left idle with no pipe open.
    EXPECT_EQ(process_start_background({"/nonexistent/sync-tool"}, &run), k_process_cannot_start);
    EXPECT_EQ(run.running, 0);
    EXPECT_EQ(run.error_fd, -1);
    int32_t status = 0;
    EXPECT_EQ(process_poll_background(&run, &status), 0);
}

} // namespace
