// External programs: argument splitting, subjects, and real processes started
// without a shell.

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/process.h"

namespace {

using Args = std::vector<std::string>;

TEST(SplitArguments, BlanksSeparateAndQuotesGroup) {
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
        split_arguments(c.text, int32_t(strlen(c.text)), nullptr, out);
        EXPECT_EQ(out, c.expected) << c.text;
    }
}

TEST(SplitArguments, LiteralBytesNeverSeparateOrQuote) {
    // L marks a byte that came from a value.
    const struct {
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
        ASSERT_EQ(strlen(c.marks), n) << c.text;
        std::vector<uint8_t> literal(n);
        for (size_t i = 0; i < n; ++i) literal[i] = c.marks[i] == 'L';
        Args out;
        split_arguments(c.text, int32_t(n), literal.data(), out);
        EXPECT_EQ(out, c.expected) << c.text;
    }
}

TEST(PutSubject, ReplacesMarksOrAppends) {
    const struct {
        Args args;
        const char* subject;
        Args expected;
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
        Args args = c.args;
        EXPECT_EQ(put_subject(args, c.subject), c.safe) << c.subject;
        EXPECT_EQ(args, c.expected) << c.subject;
    }
}

TEST(Process, RunsWaitsAndReportsTheExitCode) {
    const struct {
        Args args;
        int32_t result;
        int32_t status;
    } cases[] = {
        {{"sh", "-c", "exit 0"}, k_process_ok, 0},
        {{"sh", "-c", "exit 3"}, k_process_failed, 3},
        {{"sh", "-c", "kill -9 $$"}, k_process_failed, -1},
        {{}, k_process_empty, -1},
        {{""}, k_process_empty, -1},
    };
    for (const auto& c : cases) {
        int32_t status = 99;
        EXPECT_EQ(process_run(c.args, &status), c.result) << (c.args.empty() ? "" : c.args.back());
        EXPECT_EQ(status, c.status);
    }
}

TEST(Process, AProgramThatCannotStartPrintsOneLine) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(process_start({"/nonexistent/dialer", "tel:1"}), k_process_cannot_start);
    EXPECT_EQ(process_run({"no-such-program-anywhere"}, nullptr), k_process_cannot_start);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
    EXPECT_NE(err.find("/nonexistent/dialer"), std::string::npos) << err;
}

TEST(Process, ArgumentsReachTheProgramUntouchedByAnyShell) {
    std::string out;
    const Args args = {"printf", "[%s]", "$(echo no)", "a b", "; echo no", "`echo no`", ""};
    ASSERT_EQ(process_run_output(args, out, 1 << 16), k_process_ok);
    EXPECT_EQ(out, "[$(echo no)][a b][; echo no][`echo no`][]");
}

TEST(Process, OutputIsCappedButReadToTheEnd) {
    std::string out;
    // The program writes far more than the pipe holds; it must not block.
    ASSERT_EQ(process_run_output({"sh", "-c", "head -c 1000000 /dev/zero | tr '\\0' x"}, out, 10),
              k_process_ok);
    EXPECT_EQ(out, "xxxxxxxxxx");
}

TEST(Process, OnlyTheStandardDescriptorsAreInherited) {
    // A descriptor left open across exec on purpose.
    const int fd = open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(dup2(fd, 57), 57);
    int32_t status = -1;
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
    EXPECT_GE(left, 1);
    for (int i = 0; i < 500 && left > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        left = process_unreaped();
    }
    EXPECT_EQ(left, 0);
}

} // namespace
