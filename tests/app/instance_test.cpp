// One running copy per program folder, with real processes on SDL's dummy video
// driver (a window without a display).

#include <gtest/gtest.h>

#include <chrono>
#include <sys/wait.h>
#include <thread>

#include "program_runner.h"

TEST(SingleInstance, SecondStartOnTheSameFolderEndsAtOnce) {
    TempFolder first_folder, other_folder;
    first_folder.copy_skin("Default");
    other_folder.copy_skin("Default");
    first_folder.write("long.txt", "wait 4000\n");
    other_folder.write("short.txt", "wait 10\n");
    const std::vector<std::string> dummy = {"SDL_VIDEODRIVER=dummy"};
    const int first = start_program(
        {"--folder", first_folder.path, "--script", first_folder.file("long.txt")}, dummy);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));

    // Without a script the second would run until closed: it returns only
    // because the first holds the folder, which is still running then.
    const ProgramRun second = run_program({"--folder", first_folder.path}, dummy);
    EXPECT_EQ(second.exit_code, 0) << second.error_output;
    int status = 0;
    EXPECT_EQ(waitpid(first, &status, WNOHANG), 0);

    const ProgramRun other = run_program(
        {"--folder", other_folder.path, "--script", other_folder.file("short.txt")}, dummy);
    EXPECT_EQ(other.exit_code, 0) << other.error_output;

    EXPECT_EQ(wait_program(first), 0);
}
