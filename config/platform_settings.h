#pragma once
// Platform settings: platform.cfg in the program folder, in the same syntax as
// the other configuration files and read by the same reader through a table of
// its own. It is UTF-8 (it holds paths and commands). Written once at start-up,
// read-only afterwards; touched by the UI thread only.

#include "config/setting_table.h"

struct PlatformSettings {
    int32_t panel_width = 240;
    int32_t panel_height = 320;
    int32_t zoom = 0;                // 0: the largest integer zoom that fits the desktop
    TextString window_fit;           // "zoom" or "panel"; empty: zoom with --folder, else panel
    TextString backend;              // "sdl" (default) or "headless"
    int32_t task_bar_height = 0;     // rows "Fullscreen_mode" bit 0 keeps at the top
    int32_t input_button_height = 0; // rows bit 1 keeps at the bottom
    TextString
        contacts_folder; // folders split at ":"; relative paths count from the program folder
    TextString contacts_new_in; // "Contacts.new_in": where new cards go (empty: the first book)
    int32_t contacts_cache = 1; // "Contacts.cache": 0 keeps no parsed snapshot of the folder

    // The sync tool run in the background (split like the commands below, no
    // "%s"): on the key, on a pull-down past the top of the list, and every
    // interval while the window is active.
    TextString sync_command;   // "Sync.command", e.g. vdirsyncer sync; empty: no sync
    int32_t sync_interval = 0; // "Sync.interval": seconds, 0 = never
    int32_t sync_key = 0;      // "Sync.key": virtual-key code, 0 = none
    int32_t sync_pull = 0;     // "Sync.pull": pull-down distance in pixels, 0 = no pull-down

    // The desktop's or handset's own programs (split at blanks and double
    // quotes; "%s" marks where the number or file goes, else it is appended).
    // Empty keys take the built-in commands, which a headless run never starts.
    TextString dial_command; // "Dial.command": xdg-open tel:%s
    TextString
        editor_command; // "Editor.command": $VISUAL / $EDITOR / nano in x-terminal-emulator -e
    TextString viewer_command;  // "Viewer.command": xdg-open
    TextString chooser_command; // "Picture_chooser.command": zenity --file-selection (pictures)
    // The answers of the program's own yes/no questions (empty: "Yes", "No").
    TextString question_yes; // "Question.yes"
    TextString question_no;  // "Question.no"
    // The locale that orders and letters the names ("Text.locale", e.g. "pl",
    // "sv_SE"); empty: LC_ALL / LC_COLLATE / LANG.
    TextString text_locale;
};

extern PlatformSettings g_platform;

// Declares every platform key bound to `settings`; the table is allocated here.
void declare_platform_settings(SettingTable& table, PlatformSettings& settings);
// Each side of the panel is 1 to k_max_panel_side pixels.
constexpr int32_t k_max_panel_side = 8192;
uint8_t panel_size_usable(int32_t width, int32_t height);
// One line on standard error, after `prefix`, saying the panel size is out of range.
void report_panel_size(const char* prefix, int32_t width, int32_t height);
