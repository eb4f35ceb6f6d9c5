#include "app/shell.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/check.h"
#include "app/input.h"
#include "app/live.h"
#include "config/platform_settings.h"
#include "config/settings.h"
#include "config/skin.h"
#include "contacts/contact_store.h"
#include "contacts/grouping.h"
#include "graphics/skin_loading.h"
#include "graphics/surface.h"
#include "platform/collation.h"
#include "platform/instance.h"
#include "platform/places.h"
#include "platform/script.h"
#include "platform/timer.h"
#include "ui/commands.h"
#include "ui/list_layout.h"
#include "ui/question.h"
#include "ui/view_state.h"

#ifndef TALV_VERSION
#define TALV_VERSION "0"
#endif

ShellState g_shell;

namespace {

// Full-screen flags of the task bar, the start icon and the input-panel button.
constexpr uint32_t kShowTaskBar = 0x01, kHideTaskBar = 0x02;
constexpr uint32_t kShowInputButton = 0x04, kHideInputButton = 0x08;
constexpr uint32_t kShowStartIcon = 0x10, kHideStartIcon = 0x20;
constexpr uint32_t kCommandClose = 1;

// A running copy is found by its program folder (platform/instance.h), so the
// window needs only its title.
const char kTitle[] = "Talvenodrick";

void print_error(const char* message) {
    std::fprintf(stderr, "talvenodrick: %s\n", message);
    std::fflush(stderr);
}

// The folder of the running executable, ending with "/".
void executable_folder(TextString& out) {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        assign(out, "./");
        return;
    }
    path[n] = 0;
    char* slash = std::strrchr(path, '/');
    if (slash) slash[1] = 0;
    assign(out, path);
}

// Without --folder the files are looked up one by one (platform/places.h); the
// user's folder stands in for the program folder (the lock, relative paths).
uint8_t g_looked_up = 0;
Places g_places;
uint8_t g_contacts_folder_given = 0; // platform.cfg names one

void set_module_folder(const CommandLine& command_line) {
    if (!command_line.folder) {
        TextString exe;
        executable_folder(exe);
        places_from_environment(exe.c_str(), &g_places);
        assign(g_shell.module_folder, g_places.user_folder.c_str());
        g_looked_up = 1;
        set_store_program_folder(g_shell.module_folder.c_str());
        return;
    }
    g_looked_up = 0;
    assign(g_shell.module_folder, command_line.folder);
    if (g_shell.module_folder.length() == 0) assign(g_shell.module_folder, "./");
    if (g_shell.module_folder.buffer[g_shell.module_folder.length() - 1] != '/')
        append(g_shell.module_folder, "/");
    set_store_program_folder(g_shell.module_folder.c_str());
}

} // namespace

const char* shell_version() {
    return TALV_VERSION;
}

void program_path(const char* name, TextString& out) {
    if (g_looked_up) {
        std::string path;
        place_of_file(g_places, name, path);
        assign(out, path.c_str());
        return;
    }
    assign(out, g_shell.module_folder);
    append(out, name);
}

void skin_path(const char* skin, TextString& out) {
    if (g_looked_up) {
        std::string folder;
        place_of_skin(g_places, skin, folder);
        assign(out, folder.c_str());
        return;
    }
    program_path("", out);
    append(out, skin);
    if (out.length() && out.buffer[out.length() - 1] != '/') append(out, "/");
}

void report_no_contacts_folder() {
    if (!g_looked_up || g_contacts_folder_given) {
        report_unopened_store(" (set Contacts.folder in platform.cfg)");
        return;
    }
    std::vector<std::string> looked;
    contacts_folder_candidates(looked);
    std::fprintf(stderr, "talvenodrick: no contacts folder found at");
    for (size_t i = 0; i < looked.size(); ++i)
        std::fprintf(stderr, "%s %s", i ? " or" : "", looked[i].c_str());
    std::fprintf(stderr, "; write \"Contacts.folder = /path/to/your/cards\" in %splatform.cfg\n",
                 g_places.user_folder.c_str());
}

/*=== full-screen flags ===*/

// Derives the flags applied on activation and deactivation from the two bits
// of "Fullscreen_mode": a kept bar is never hidden nor shown.
void build_fullscreen_flags(uint8_t mode, uint32_t* hide_flags, uint32_t* restore_flags) {
    *hide_flags = 0;
    *restore_flags = 0;
    if (!(mode & 1)) {
        *hide_flags |= kHideTaskBar | kHideStartIcon;
        *restore_flags |= kShowTaskBar | kShowStartIcon;
    }
    if (!(mode & 2)) {
        *hide_flags |= kHideInputButton;
        *restore_flags |= kShowInputButton;
    }
}

/*=== start-up ===*/

namespace {

void read_platform_settings(const CommandLine& command_line) {
    SettingTable table;
    declare_platform_settings(table, g_platform);
    TextString path;
    program_path("platform.cfg", path);
    load_file(table, path.c_str(), -1);
    g_contacts_folder_given = g_platform.contacts_folder.length() > 0;
    std::string cache;
    if (g_platform.contacts_cache) cache_folder(cache);
    set_store_snapshot(cache.c_str(), TALV_VERSION);
    // Installed, an unset folder is the first usual one that exists; with none,
    // the first is still the one opened, so nothing else is read by chance.
    if (g_looked_up && !g_contacts_folder_given) {
        std::string folder;
        if (!default_contacts_folder(folder)) {
            std::vector<std::string> looked;
            contacts_folder_candidates(looked);
            folder = looked[0];
        }
        assign(g_platform.contacts_folder, folder.c_str());
    }
    collation_set_locale(g_platform.text_locale.c_str());
    if (command_line.width > 0 && command_line.height > 0) {
        g_platform.panel_width = command_line.width;
        g_platform.panel_height = command_line.height;
    }
}

// Installed, the panel follows the window (a phone shell maximises it); a
// --folder run keeps the fixed panel its skin and tests were made for.
WindowFit chosen_fit() {
    const char* fit = g_platform.window_fit.c_str();
    if (compare_text(fit, "panel") == 0) return WindowFit::Panel;
    if (compare_text(fit, "zoom") == 0) return WindowFit::Zoom;
    return g_looked_up ? WindowFit::Panel : WindowFit::Zoom;
}

DisplayBackend chosen_backend(const CommandLine& command_line) {
    if (command_line.headless) return DisplayBackend::Headless;
    if (compare_text(g_platform.backend.c_str(), "headless") == 0) return DisplayBackend::Headless;
    return DisplayBackend::Sdl;
}

void load_language() {
    declare_language(g_language_table, g_language);
    TextString path;
    program_path("lang.cfg", path);
    load_file(g_language_table, path.c_str(), -1);
}

// The surfaces and the metrics of the whole panel, "Fullscreen_mode" alone,
// the rows the kept bars reserve and the full-screen flags: what the window
// needs before it exists.
void lay_out_panel_before_window() {
    surfaces_init();
    g_metrics.w = g_metrics.W = surface_width(g_frame_surface);
    g_metrics.h = g_metrics.H = surface_height(g_frame_surface);

    TextString settings_path;
    program_path("Talvenodrick.cfg", settings_path);
    declare_settings(g_settings_table, g_settings, g_metrics.w, g_metrics.h);
    load_file(g_settings_table, settings_path.c_str(), 0);

    const uint8_t mode = g_settings.fullscreen_mode;
    g_shell.top_reserve = (mode & 1) ? display_task_bar_height(g_platform.task_bar_height) : 0;
    g_shell.bottom_reserve = (mode & 2)
                                 ? display_input_button_height(g_platform.task_bar_height,
                                                               g_platform.input_button_height)
                                 : 0;
    if (mode) surfaces_set_geometry(g_shell.top_reserve, g_shell.bottom_reserve);

    build_fullscreen_flags(mode, &g_shell.hide_flags, &g_shell.restore_flags);
}

// The drawing area's metrics (the menu bar keeps the input-panel button),
// then the whole settings file with them. The window changes none of them.
void read_settings_for_area() {
    const uint8_t mode = g_settings.fullscreen_mode;
    g_metrics.w = surface_width(g_frame_surface);
    g_metrics.h = surface_height(g_frame_surface);
    g_shell.menu_bar = (mode & 2) ? 1 : 0;

    TextString settings_path;
    program_path("Talvenodrick.cfg", settings_path);
    g_settings_table.w = g_metrics.w;
    g_settings_table.h = g_metrics.h;
    g_settings_table.W = g_metrics.W;
    g_settings_table.H = g_metrics.H;
    load_file(g_settings_table, settings_path.c_str(), -1);
}

// The drawing area below the kept task bar.
void place_area() {
    window_move(0, g_shell.top_reserve, g_metrics.w, g_metrics.h);
}

} // namespace

uint8_t start_up(const CommandLine& command_line, int32_t* exit_code) {
    *exit_code = 0;
    // The program folder, prefix of every configuration path.
    set_module_folder(command_line);
    g_question_dispatch = window_procedure;
    read_platform_settings(command_line);
    const DisplayBackend backend = chosen_backend(command_line);

    // One copy per program folder: a second start raises the first and ends.
    if (backend == DisplayBackend::Sdl) {
        const InstanceResult instance = instance_acquire(g_shell.module_folder.c_str());
        if (instance == InstanceResult::OtherRunning) return 0;
    }

    // The panel; all four metrics are the full panel until the window exists.
    if (!panel_size_usable(g_platform.panel_width, g_platform.panel_height)) {
        report_panel_size("talvenodrick: ", g_platform.panel_width, g_platform.panel_height);
        *exit_code = 1;
        return 0;
    }
    DisplayConfig display;
    display.backend = backend;
    display.panel_width = g_platform.panel_width;
    display.panel_height = g_platform.panel_height;
    display.fit = chosen_fit();
    // A panel-sized window is one logical pixel per panel pixel; the display's
    // own scale makes it sharp.
    display.zoom = display.fit == WindowFit::Panel ? 1 : g_platform.zoom;
    if (display_open(display) < 0) {
        print_error("cannot open the display (is DISPLAY set? --headless runs without one)");
        *exit_code = 1;
        return 0;
    }
    lay_out_panel_before_window();
    read_settings_for_area();
    load_language();

    // The cards are read while the window is made and the skin loads.
    live_prepare();
    const uint8_t reading_apart = start_reading_contacts(backend == DisplayBackend::Sdl);

    // The window. Without it nothing can be shown: that is a failure.
    if (window_create(kTitle) < 0) {
        finish_reading_contacts(0);
        print_error("cannot create the window");
        *exit_code = 1;
        return 0;
    }
    g_shell.window_exists = 1;
    spread_reading_contacts();
    place_area();

    // The skin, completed from its fonts and pictures (ends the run when unusable).
    load_skin();

    // Pixel memory of the work surfaces, then the frame buffer's address.
    surfaces_create_buffers(g_settings.triple_buffer);

    // Read on the UI thread, the load starts on the loading screen; read
    // apart, the window shows once there is a frame for it.
    if (!reading_apart) {
        window_show();
        paint_screen();
    }

    // Every contact; ends on the list.
    start_up_load_contacts();
    live_start();
    // Snapshots of folders that are gone, and editor copies a crash left
    // behind, once the list is up.
    prune_store_snapshots();
    const char* temp = getenv("TMPDIR");
    remove_old_editor_copies(temp && *temp ? temp : "/tmp");
    return 1;
}

/*=== a new window size ===*/

namespace {

int32_t index_in(const GroupList& list, const GroupNode* node) {
    int32_t i = 0;
    for (const GroupNode* n = list.head; n; n = n->next, ++i)
        if (n == node) return i;
    return -1;
}

GroupNode* node_at_index(const GroupList& list, int32_t index) {
    GroupNode* n = list.head;
    for (int32_t i = 0; n && i < index; ++i) n = n->next;
    return index < 0 ? nullptr : n;
}

// Offsets are 0 or negative; the content's end never rises above the bottom.
void clamp_offset(int32_t& offset, int32_t content_height) {
    const int32_t lowest = g_metrics.h - content_height;
    if (offset < lowest) offset = lowest;
    if (offset > 0) offset = 0;
}

// Motion computed for the old size would run on into the new one: it ends,
// and a slide ends on the screen it was going to.
void end_motion() {
    stop_timer(g_view.kinetic_running, uint32_t(TimerId::KineticScroll));
    stop_timer(g_view.target_scroll_running, uint32_t(TimerId::TargetScroll));
    stop_timer(g_view.strip_scroll_running, uint32_t(TimerId::StripScroll));
    stop_timer(g_view.slide_running, uint32_t(TimerId::ScreenSlide));
    if (g_view.screen == ScreenState::Sliding) g_view.screen = g_view.slide_target;
    g_view.scroll_amount = 0;
    g_view.drag_active = 0;
}

// The selector lists hold each entry's rectangle: they are built again for
// the new size, keeping the lit entry and the scroll position.
void rebuild_selectors() {
    const int32_t letter = index_in(g_letter_list, g_view.selected_letter);
    const int32_t group = index_in(g_group_list, g_view.selected_group);
    const int32_t entry = index_in(g_menu_list, g_view.selected_menu_entry);
    const int32_t letters_offset = g_view.letters_offset;
    const int32_t groups_offset = g_view.groups_offset;
    const int32_t menu_offset = g_view.menu_offset;
    if (g_letter_list.head) {
        build_letter_list();
        g_view.selected_letter = node_at_index(g_letter_list, letter);
        g_view.letters_offset = letters_offset;
        clamp_offset(g_view.letters_offset, g_view.letters_height);
    }
    if (g_group_list.head) {
        build_group_list();
        if (group >= 0) g_view.selected_group = node_at_index(g_group_list, group);
        g_view.groups_offset = groups_offset;
        clamp_offset(g_view.groups_offset, g_view.groups_height);
    }
    if (g_menu_list.head) {
        build_info_menu();
        g_view.selected_menu_entry = node_at_index(g_menu_list, entry);
        g_view.menu_offset = menu_offset;
        clamp_offset(g_view.menu_offset, g_view.menu_height);
    }
}

// The card's text keeps its pan as far as the new text box allows.
void clamp_card_pan() {
    const Rect& r = g_view.card_photo ? g_skin.contact_info_info.rect
                                      : g_skin.contact_info_info_no_photo_text_rect;
    const int32_t lowest_x = (r.right - r.left) - g_view.info_text_width;
    const int32_t lowest_y = (r.bottom - r.top) - g_view.info_text_height;
    if (g_view.info_pan_x < lowest_x) g_view.info_pan_x = lowest_x;
    if (g_view.info_pan_y < lowest_y) g_view.info_pan_y = lowest_y;
    if (g_view.info_pan_x > 0) g_view.info_pan_x = 0;
    if (g_view.info_pan_y > 0) g_view.info_pan_y = 0;
}

} // namespace

void fit_panel_to_window(int32_t width, int32_t height) {
    if (!g_shell.window_exists || !panel_size_usable(width, height)) return;
    if (width == g_metrics.W && height == g_metrics.H) return;
    end_motion();
    // Everything sized from the panel is worked out again as at start-up, so
    // the frame is the one a start at this size would draw.
    release_skin_resources();
    g_skin = Skin{};
    surfaces_release();
    if (display_resize_panel(width, height) < 0) {
        // No memory for the new size: carry on at the old one.
        report_panel_size("talvenodrick: cannot follow the window: ", width, height);
    }
    // The photo pass marks its end in the settings; that stays.
    const uint8_t photos_read = g_settings.show_after_load_photos;
    g_settings = Settings{};
    lay_out_panel_before_window();
    read_settings_for_area();
    place_area();
    g_settings.show_after_load_photos = photos_read;
    load_skin();
    surfaces_create_buffers(g_settings.triple_buffer);

    g_view.list_height = layout_contacts(0);
    rebuild_selectors();
    refit_photos();
    clamp_card_pan();
    if (g_question.open) layout_question(g_metrics.w, g_metrics.h);
    window_invalidate();
}

/*=== window procedure ===*/

namespace {

void on_activate(uint8_t active) {
    live_on_activate(active);
    if (active) {
        g_view.fullscreen_applied = 1;
        window_apply_fullscreen(g_shell.hide_flags);
        g_view.paint_enabled = 1;
        return;
    }
    stop_timer(g_view.kinetic_running, static_cast<uint32_t>(TimerId::KineticScroll));
    stop_timer(g_view.target_scroll_running, static_cast<uint32_t>(TimerId::TargetScroll));
    g_view.paint_enabled = 0;
    if (g_view.fullscreen_applied) window_apply_fullscreen(g_shell.restore_flags);
}

void key_pressed(uint32_t key, uint32_t typed) {
    g_question.answer_key = 0;
    if (!live_on_key(key)) on_key_down(key, typed);
}

// The release of the key that answered a box is the box's, not the screen's.
void key_released(uint32_t key) {
    if (g_question.answer_key == key) {
        g_question.answer_key = 0;
        return;
    }
    on_key_up(key);
}

} // namespace

// The dispatch table, one message a line.
// clang-format off
void window_procedure(const Message& message) {
    switch (message.kind) {
    case MessageKind::Destroy: message_post_quit(0); break;
    case MessageKind::Activate: on_activate(message.param ? 1 : 0); break;
    case MessageKind::Paint: paint_screen(); break;
    case MessageKind::SettingChange: break;
    case MessageKind::KeyDown: key_pressed(message.param, uint32_t(message.x)); break;
    case MessageKind::KeyUp: key_released(message.param); break;
    case MessageKind::Command:
        if ((message.param & 0xFFFF) == kCommandClose) {
            window_procedure(Message{MessageKind::Activate, 0, 0, 0});
            window_procedure(Message{MessageKind::Close, 0, 0, 0});
        }
        break;
    case MessageKind::Timer: if (!live_on_timer(message.param)) on_timer(message.param); break;
    case MessageKind::FolderChange: live_on_folder_change(); break;
    case MessageKind::MouseMove: on_pointer_move(message.x, message.y, message.param); break;
    case MessageKind::ButtonDown: on_pointer_down(message.x, message.y); break;
    case MessageKind::ButtonUp: on_pointer_up(message.x, message.y); break;
    case MessageKind::Resize: fit_panel_to_window(message.x, message.y); break;
    case MessageKind::TextInput: on_text_input(message_text(message)); break;
    case MessageKind::TextEditing: on_text_editing(message_text(message)); break;
    case MessageKind::Close:
        if (g_shell.window_exists) {
            g_shell.window_exists = 0;
            window_destroy();
            window_procedure(Message{MessageKind::Destroy, 0, 0, 0});
        }
        break;
    }
}
// clang-format on

/*=== loop and shutdown ===*/

void shut_down() {
    finish_reading_contacts(0);
    live_stop();
    release_skin_resources();
    release_list_index();
    surfaces_release();
    instance_release();
    display_close();
}

[[noreturn]] void fatal_exit(int32_t code, const char* message) {
    if (message) print_error(message);
    finish_reading_contacts(0); // no thread may be left inside the records at exit
    std::exit(code);
}

int32_t run_message_loop(const CommandLine& command_line) {
    if (command_line.check) {
        set_module_folder(command_line);
        read_platform_settings(command_line);
        g_metrics = {g_platform.panel_width, g_platform.panel_height, g_platform.panel_width,
                     g_platform.panel_height};
        return run_check();
    }
    if (command_line.import_file) {
        set_module_folder(command_line);
        read_platform_settings(command_line);
        if (open_store() < 0) {
            report_no_contacts_folder();
            return 1;
        }
        ImportOutcome outcome;
        const int32_t imported = import_vcards(command_line.import_file, nullptr, &outcome);
        return imported < 0 || outcome.lost_all ? 1 : 0;
    }
    if (command_line.script) {
        Script script;
        int32_t bad_line = 0;
        if (script_load(command_line.script, &script, &bad_line) < 0) {
            print_error(script.error.c_str());
            return 2;
        }
        script_start(std::move(script), command_line.frames);
    }
    int32_t exit_code = 0;
    if (!start_up(command_line, &exit_code)) return exit_code;
    Message message;
    while (message_get(&message, &exit_code)) window_procedure(message);
    shut_down();
    return exit_code;
}
