#pragma once
// Runs the real program binary with arguments, collecting its exit code and
// standard error; and a temporary program folder removed with the fixture.

#include <string>
#include <vector>

struct ProgramRun {
    int exit_code = -1;
    std::string error_output;
    std::string output;
};

// Runs TALV_BINARY with `args`; `environment` entries ("NAME=value", or "NAME="
// to unset) change the inherited environment.
ProgramRun run_program(const std::vector<std::string>& args,
                       const std::vector<std::string>& environment = {});

// Starts TALV_BINARY with `args` in the background (output to /dev/null);
// returns its process id.
int start_program(const std::vector<std::string>& args,
                  const std::vector<std::string>& environment = {});
// Waits for a started program; its exit code.
int wait_program(int pid);

struct TempFolder {
    std::string path; // ends without "/"
    TempFolder();
    ~TempFolder();
    void write(const std::string& name, const std::string& content) const;
    // Copies the demo folder's skin `name` into this folder.
    void copy_skin(const std::string& name) const;
    std::string file(const std::string& name) const { return path + "/" + name; }
};
