// The keys of platform.cfg.

#include "config/platform_settings.h"

#include <cstddef>
#include <cstdio>

// Touched by the UI thread only.
PlatformSettings g_platform;

namespace {

// One row binds a key to a field by its byte offset, so the table holds no pointer to a particular
// settings object. The compiler cannot check `type` against the field at that offset; the two must
// be kept in step by hand.
struct PlatformKey {
    const char* key;
    SettingType type;
    size_t offset; // of the bound field in PlatformSettings
};

// key                     type                  field
const PlatformKey kPlatformKeys[] = {
    {"Panel.width", SettingType::Int, offsetof(PlatformSettings, panel_width)},
    {"Panel.height", SettingType::Int, offsetof(PlatformSettings, panel_height)},
    {"Window.zoom", SettingType::Int, offsetof(PlatformSettings, zoom)},
    {"Window.fit", SettingType::Text, offsetof(PlatformSettings, window_fit)},
    {"Backend", SettingType::Text, offsetof(PlatformSettings, backend)},
    {"Reserve.task_bar", SettingType::Pixels, offsetof(PlatformSettings, task_bar_height)},
    {"Reserve.input_button", SettingType::Pixels, offsetof(PlatformSettings, input_button_height)},
    {"Contacts.folder", SettingType::Text, offsetof(PlatformSettings, contacts_folder)},
    {"Contacts.new_in", SettingType::Text, offsetof(PlatformSettings, contacts_new_in)},
    {"Contacts.cache", SettingType::Int, offsetof(PlatformSettings, contacts_cache)},
    {"Sync.command", SettingType::Text, offsetof(PlatformSettings, sync_command)},
    {"Sync.interval", SettingType::Int, offsetof(PlatformSettings, sync_interval)},
    {"Sync.key", SettingType::Int, offsetof(PlatformSettings, sync_key)},
    {"Sync.pull", SettingType::Pixels, offsetof(PlatformSettings, sync_pull)},
    {"Dial.command", SettingType::Text, offsetof(PlatformSettings, dial_command)},
    {"Editor.command", SettingType::Text, offsetof(PlatformSettings, editor_command)},
    {"Viewer.command", SettingType::Text, offsetof(PlatformSettings, viewer_command)},
    {"Picture_chooser.command", SettingType::Text, offsetof(PlatformSettings, chooser_command)},
    {"Question.yes", SettingType::Text, offsetof(PlatformSettings, question_yes)},
    {"Question.no", SettingType::Text, offsetof(PlatformSettings, question_no)},
    {"Text.locale", SettingType::Text, offsetof(PlatformSettings, text_locale)},
};

} // namespace

// The table is given its size before any key is declared. The count comes from the array itself,
// so a new setting needs only its field and a row above.
void declare_platform_settings(SettingTable& table, PlatformSettings& settings) {
    constexpr int32_t count = int32_t(sizeof kPlatformKeys / sizeof kPlatformKeys[0]);
    allocate(table, count);
    // The offsets are in bytes, so they are added to a char pointer; adding them to a
    // PlatformSettings pointer would step by whole objects.
    char* base = reinterpret_cast<char*>(&settings);
    for (const PlatformKey& k : kPlatformKeys) declare(table, k.key, k.type, base + k.offset);
}

// Both bounds are inclusive, and each side is checked on its own: 1 x 1 passes, while a zero or
// negative side fails whatever the other is.
uint8_t panel_size_usable(int32_t width, int32_t height) {
    return width >= 1 && height >= 1 && width <= k_max_panel_side && height <= k_max_panel_side;
}

// Only writes the message; it neither tests the size nor changes it, so the caller decides when it
// applies. `prefix` is printed directly before the file name, so it must bring its own separator,
// and it must be a string, if only an empty one.
void report_panel_size(const char* prefix, int32_t width, int32_t height) {
    std::fprintf(stderr,
                 "%splatform.cfg: the panel is %d x %d; Panel.width and Panel.height must be 1 "
                 "to %d\n",
                 prefix, width, height, k_max_panel_side);
}
