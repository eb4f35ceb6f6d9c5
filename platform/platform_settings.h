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
    TextString backend;              // "sdl" (default) or "headless"
    int32_t task_bar_height = 0;     // rows "Fullscreen_mode" bit 0 keeps at the top
    int32_t input_button_height = 0; // rows bit 1 keeps at the bottom
    TextString contacts_folder;      // relative paths count from the program folder
};

extern PlatformSettings g_platform;

// Declares every platform key bound to `settings`; the table is allocated here.
void declare_platform_settings(SettingTable& table, PlatformSettings& settings);
