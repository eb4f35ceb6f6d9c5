// What the program tells in its message box on a running program: a message
// program that does not start or ends at once with an error, and the card
// files the load could not read.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "command_test_fixture.h"

namespace {

// Starts the program on a temporary folder, provokes a failure and reads what the message box
// would have said from g_message_trace. One test hands send_sms programs that are missing, fail or
// run; the other loads a folder with a card file that cannot be opened. Each start begins from the
// configuration text passed to it, and where the program is started repeatedly, reset_program
// clears the state in between.
TEST_F(CommandRun, AMessageProgramThatFailsAtOnceIsShownAndOneThatRunsIsNot) {
    folder.write("contacts/a.vcf", command_card("Adams", "Ann", "TEL:555\r\n"));
    folder.write("fails.sh", "#!/bin/sh\nexit 3\n");
    chmod(folder.at("fails.sh").c_str(), 0755);
    const struct {
        const char* what;
        std::string program;
        uint8_t shown;
    } cases[] = {
        {"no such program", folder.at("no-such-program"), 1},
        {"ends with an error at once", folder.at("fails.sh"), 1},
        {"runs", folder.at("record_args.sh"), 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        start("Send_SMS_application.path = " + k.program + "\nSens_SMS_parameters.format = %p\n");
        g_view.selected_contact = contact_named("Adams");
        testing::internal::CaptureStderr();
        send_sms();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(g_message_trace.count, uint32_t(k.shown));
        if (k.shown) {
            EXPECT_STREQ(g_message_trace.caption.c_str(), g_language.program_failed_title.c_str());
            const std::string said = g_message_trace.text.c_str();
            // rfind with position 0 matches only at the very start, so the text must open with the
            // language's sentence; the program's path may follow anywhere.
            EXPECT_EQ(said.rfind(g_language.program_failed.c_str(), 0), 0u) << said;
            EXPECT_NE(said.find(k.program), std::string::npos) << said;
        } else {
            // Having no message is not enough: the recorded arguments prove that the program
            // really ran.
            EXPECT_FALSE(recorded_arguments().empty());
        }
        // The programs are waited for before the reset, so none from this case is still running
        // when the next one starts.
        wait_for_programs();
        reset_program();
    }
}

TEST_F(CommandRun, CardFilesTheLoadCouldNotReadAreCountedAndNamedOnScreen) {
    folder.write("contacts/a.vcf", command_card("Adams", "Ann", "TEL:555\r\n"));
    folder.write("contacts/locked.vcf", command_card("Baker", "Bob", "TEL:556\r\n"));
    chmod(folder.at("contacts/locked.vcf").c_str(), 0);
    // Root reads any file: the load runs in a child that is nobody.
    std::filesystem::permissions(folder.path, std::filesystem::perms::all);
    for (const char* sub : {"contacts", "tmp"})
        std::filesystem::permissions(folder.at(sub), std::filesystem::perms::all);
    // The change of user cannot be undone by the process that makes it, so only the child gives up
    // root. Its loaded contacts and message trace are its own copy, and the parent learns the
    // outcome from the exit status alone.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Exit code 101 tells a failed change of user from a failed check, which ends with 1.
        if (geteuid() == 0 && setuid(65534) != 0) _exit(101);
        freopen("/dev/null", "w", stderr);
        start("");
        // A std::string must not be built from a null pointer, so text that was never set is read
        // as empty.
        const std::string said = g_message_trace.text.c_str() ? g_message_trace.text.c_str() : "";
        const uint8_t ok =
            contact_named("Adams") && !contact_named("Baker") && g_message_trace.count == 1 &&
            std::string(g_message_trace.caption.c_str()) == g_language.unread_files_title.c_str() &&
            said.rfind(std::string(g_language.unread_files.c_str()) + " 1\n", 0) == 0 &&
            said.find("locked.vcf") != std::string::npos;
        // _exit skips destructors and exit handlers, so the child does not run the test
        // framework's cleanup or remove the folder the parent still uses.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    // A folder read whole says nothing.
    chmod(folder.at("contacts/locked.vcf").c_str(), 0644);
    start("");
    EXPECT_EQ(g_message_trace.count, 0u);
}

} // namespace
