#pragma once
// The platform layer's own command line (the program itself takes no arguments):
//   talvenodrick [--folder DIR] [--headless] [--size WxH] [--script FILE]
//                [--frames DIR] [--check] [--import FILE] [--help] [--version]

#include <cstdint>

struct CommandLine {
    const char* folder = nullptr; // --folder; null: looked up file by file (platform/places.h)
    uint8_t headless = 0;
    int32_t width = 0; // --size, 0 when not given
    int32_t height = 0;
    const char* script = nullptr;
    const char* frames = nullptr;
    uint8_t check = 0;
    const char* import_file = nullptr; // --import: a vCard file to add to the store
    uint8_t help = 0;
    uint8_t version = 0;
};

// Returns 0, or -1 after printing the usage to standard error for an unknown
// option, a missing or malformed value (--size takes WxH, each side 1..8192).
// --help and --version only set their flags; the caller prints and exits.
int32_t parse_command_line(int argc, char** argv, CommandLine* out);
// Prints the usage with every option; to standard output when `to_stdout` is 1.
void print_usage(uint8_t to_stdout);
