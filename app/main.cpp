// The program entry: parses the platform layer's command line and runs the shell.

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "app/shell.h"
#include "ui/view_state.h"

int main(int argc, char** argv) {
    note_program_start();
    // Dates on the card follow the user's locale; everything else stays in the
    // C locale, so numbers and case rules read the same everywhere.
    setlocale(LC_TIME, "");
    CommandLine command_line;
    if (parse_command_line(argc, argv, &command_line) < 0) return 2;
    if (command_line.help) {
        print_usage(1);
        return 0;
    }
    if (command_line.version) {
        std::printf("talvenodrick %s\n", shell_version());
        return 0;
    }
    // Past a file-size limit every write fails with EFBIG instead of ending the program.
    signal(SIGXFSZ, SIG_IGN);
    return run_message_loop(command_line);
}
