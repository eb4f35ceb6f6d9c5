// The configuration check (--check): every line of the configuration files
// whose key no table declares, every key repeated beyond its declarations, and
// the skin's font and picture problems, each with its file and line.

#include "app/check.h"

#include <cstdio>
#include <cstring>

#include "app/shell.h"
#include "config/encoding.h"
#include "config/platform_settings.h"
#include "config/settings.h"
#include "config/skin.h"
#include "graphics/skin_loading.h"
#include "ui/view_state.h"

namespace {

// The context is the path that check_one and run_check hand to check_file as its last argument, so
// the message can name the file. A null key prints as an empty name.
void report_key(void* context, int32_t line, const char* key, uint8_t repeated) {
    const char* file = static_cast<const char*>(context);
    const char* shown = key ? key : "";
    if (repeated)
        std::fprintf(stderr, "%s:%d: key '%s' repeated more often than it is declared\n", file,
                     line, shown);
    else
        std::fprintf(stderr, "%s:%d: unknown key '%s'\n", file, line, shown);
}

// The context is the counter in run_check, raised here once per message. A line of 0 or less marks
// a problem of the file as a whole, printed without a line number.
void report_skin(void* context, const char* file, int32_t line, const char* message) {
    int32_t& problems = *static_cast<int32_t*>(context);
    ++problems;
    if (line > 0)
        std::fprintf(stderr, "%s:%d: %s\n", file, line, message);
    else
        std::fprintf(stderr, "%s: %s\n", file, message);
}

// A negative result, which run_check reports for the skin as a file that cannot be opened, counts
// as no problem here: a missing file among these three does not fail the check.
int32_t check_one(const SettingTable& table, const char* name) {
    TextString path;
    program_path(name, path);
    const int32_t problems = check_file(table, path.c_str(), report_key, path.buffer);
    return problems > 0 ? problems : 0;
}

} // namespace

void skin_folder_path(TextString& out) {
    skin_path(g_settings.current_skin.c_str() ? g_settings.current_skin.c_str() : "", out);
}

int32_t run_check() {
    int32_t problems = 0;
    SettingTable settings_table;
    Settings settings;
    declare_settings(settings_table, settings, g_metrics.w, g_metrics.h);
    problems += check_one(settings_table, "Talvenodrick.cfg");

    SettingTable language_table;
    Language language;
    declare_language(language_table, language);
    problems += check_one(language_table, "lang.cfg");

    SettingTable platform_table;
    PlatformSettings platform;
    declare_platform_settings(platform_table, platform);
    problems += check_one(platform_table, "platform.cfg");

    // The skin named by the settings file.
    TextString path;
    program_path("Talvenodrick.cfg", path);
    // This fills the local Settings that the table was declared over; g_settings then takes over
    // just the skin's name, because skin_folder_path reads it from there. The copy must come
    // before that call.
    load_file(settings_table, path.c_str(), -1);
    assign(g_settings.current_skin, settings.current_skin);
    TextString folder;
    skin_folder_path(folder);
    SettingTable skin_table;
    Skin skin;
    declare_skin(skin_table, skin);
    // A copy, because the bare folder path is still needed for check_skin below.
    TextString skin_file(folder);
    append(skin_file, "skin.cfg");
    const int32_t key_problems =
        check_file(skin_table, skin_file.c_str(), report_key, skin_file.buffer);
    if (key_problems > 0) problems += key_problems;
    if (key_problems < 0) {
        // Without its skin the program cannot start.
        std::fprintf(stderr, "%s: cannot be opened (is Current_skin in Talvenodrick.cfg right?)\n",
                     skin_file.c_str());
        ++problems;
    }
    if (!panel_size_usable(g_metrics.W, g_metrics.H)) {
        report_panel_size("", g_metrics.W, g_metrics.H);
        ++problems;
    }
    int32_t skin_problems = 0;
    check_skin(folder.c_str(), g_metrics.w, g_metrics.h, report_skin, &skin_problems);
    problems += skin_problems;
    // The count shrinks to an exit code: 1 problem and 7 problems both return 1.
    return problems ? 1 : 0;
}
