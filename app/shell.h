#pragma once
// The app layer (app/), the top: the entry, the start-up order, the message
// loop and window procedure, input handlers, timers, --check and --import. It
// may use every layer. This is its chief header.
//
// The program's entry, its one window and the start-up order; the window
// procedure that hands each message to its handler; activation and shutdown.

#include <cstdint>

#include "config/text_string.h"
#include "platform/command_line.h"
#include "platform/display.h"

struct ShellState {
    TextString module_folder;   // program folder, ending with "/"
    uint32_t hide_flags = 0;    // full-screen flags applied when the window becomes active
    uint32_t restore_flags = 0; // applied when it stops being active
    int32_t top_reserve = 0;
    int32_t bottom_reserve = 0;
    uint8_t menu_bar = 0; // the input-panel button bar is kept
    uint8_t window_exists = 0;
};

extern ShellState g_shell;

// Runs the program: start-up, the message loop, shutdown. Returns the exit code.
int32_t run_message_loop(const CommandLine& command_line);
// 1 when the window runs; 0 when the program is to end now with *exit_code.
uint8_t start_up(const CommandLine& command_line, int32_t* exit_code);
void shut_down();
// Prints "talvenodrick: <message>" on standard error (when message is not null)
// and ends the process with `code`.
[[noreturn]] void fatal_exit(int32_t code, const char* message);
// Dispatches one message to its handler.
void window_procedure(const Message& message);
// The panel becomes width x height (the window's new size with WindowFit::Panel):
// the drawing area, the settings and the skin with their expressions in w and
// h, the surfaces and the layouts are worked out again; the screen, selection
// and scroll positions stay (clamped); motion ends; the next Paint draws it.
void fit_panel_to_window(int32_t width, int32_t height);

const char* shell_version();

// Start-up steps that stand on the graphics, skin and contact code.
void surfaces_init();
void surfaces_set_geometry(int32_t top_reserve, int32_t bottom_reserve);
void surfaces_release();
void load_skin();
void surfaces_create_buffers(uint8_t triple_buffer);
void start_up_load_contacts();
void release_skin_resources();
// The flags applied on activation (hide) and deactivation (restore) for a
// "Fullscreen_mode" value.
void build_fullscreen_flags(uint8_t mode, uint32_t* hide_flags, uint32_t* restore_flags);

// The path of a configuration file: with --folder, joined to that folder;
// installed, the user's copy or else the installed default (platform/places.h).
void program_path(const char* name, TextString& out);
// The folder of skin `skin` (UTF-8), ending with "/", found the same way.
void skin_path(const char* skin, TextString& out);
// Says on standard error which contacts folder could not be opened and which
// setting to write; installed, with no folder set, every place looked at.
void report_no_contacts_folder();
