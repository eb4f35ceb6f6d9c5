// Any bytes as a script, and every script that reads played on the real
// program: headless, on a copy of the demo folder made afresh for each run, so
// taps, drags, keys and answers reach the list, both selectors, the card and
// the info menu as a person's would. The sanitizers report any fault.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/script.h"
#include "tests/app/program_reset.h"

namespace {

std::string g_folder; // the program folder of every run

// The demo's own files once; its contacts again before each run (a run may
// delete a card or change a photo).
void copy_demo(uint8_t contacts_only) {
    namespace fs = std::filesystem;
    const std::string demo = std::string(TALV_SOURCE_DIR) + "/demo";
    std::error_code ignored;
    fs::remove_all(g_folder + "/contacts", ignored);
    if (contacts_only) {
        fs::copy(demo + "/contacts", g_folder + "/contacts", fs::copy_options::recursive, ignored);
        return;
    }
    fs::copy(demo, g_folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing,
             ignored);
    // No program may start from a run: the first line of a key counts.
    std::ifstream in(g_folder + "/Talvenodrick.cfg", std::ios::binary);
    const std::string settings((std::istreambuf_iterator<char>(in)), {});
    std::ofstream out(g_folder + "/Talvenodrick.cfg", std::ios::binary | std::ios::trunc);
    out << "Send_SMS_application.path =\nSend_MMS_application.path =\n"
           "Send_EMAIL_application.path =\n"
        << settings;
}

// Runs that would take long without reaching anything new are left out: long
// waits (every tick in them is played) and commands that leave the program.
uint8_t worth_playing(const Script& script) {
    int64_t waited = 0;
    for (const ScriptCommand& c : script.commands) {
        if (c.op == ScriptOp::Wait) waited += c.a;
        if (c.op == ScriptOp::Shot || c.op == ScriptOp::Sync || c.op == ScriptOp::Pick) return 0;
    }
    return script.commands.size() <= 400 && waited <= 20000;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char name[] = "/tmp/talv-script-fuzz-XXXXXX";
    const char* made = mkdtemp(name);
    if (!made) abort();
    g_folder = made;
    // The runs' snapshots stay with the folder, out of the user's cache.
    setenv("XDG_CACHE_HOME", (g_folder + "/cache").c_str(), 1);
    copy_demo(0);
    atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(g_folder, ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Script script;
    int32_t bad_line = -1;
    int32_t result =
        script_parse(reinterpret_cast<const char*>(data), size, "fuzz.script", &script, &bad_line);
    // A failure names a line, a success names none and lists only whole commands.
    if (result < 0 && (bad_line < 1 || script.error.empty())) __builtin_trap();
    if (result == 0 && !script.error.empty()) __builtin_trap();
    for (const ScriptCommand& command : script.commands) {
        if (command.line < 1) __builtin_trap();
        if (command.op == ScriptOp::Shot && command.text.find('/') != std::string::npos)
            __builtin_trap();
    }
    if (result < 0 || !worth_playing(script)) return 0;

    copy_demo(1);
    CommandLine command_line;
    command_line.folder = g_folder.c_str();
    command_line.headless = 1;
    script_start(std::move(script), nullptr);
    int32_t exit_code = 0;
    if (start_up(command_line, &exit_code)) {
        Message message;
        while (message_get(&message, &exit_code)) window_procedure(message);
    }
    script_stop();
    reset_program();
    return 0;
}
