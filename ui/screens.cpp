// Screens: the paint dispatch, the loading screen, slide frames and the
// screen changes.

#include "ui/screens.h"
#include "ui/question.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "config/settings.h"
#include "contacts/contact.h"
#include "contacts/grouping.h"
#include "contacts/template.h"
#include "graphics/draw.h"
#include "graphics/surface.h"
#include "platform/display.h"
#include "platform/script.h"
#include "ui/list_layout.h"
#include "ui/painters.h"
#include "ui/search.h"
#include "ui/view_state.h"

namespace {

// The column the in-place slide last composed: each frame shifts the panel by
// the distance moved since then, so a repaint without a tick shifts nothing.
int32_t g_composed_offset = 0; // UI thread only

timespec g_program_start = {}; // main's entry
uint8_t g_first_frame_noted = 0;

void note_first_list_frame() {
    g_first_frame_noted = 1;
    if (!getenv("TALV_FIRST_FRAME")) return;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const double since = double(now.tv_sec - g_program_start.tv_sec) * 1e3 +
                         double(now.tv_nsec - g_program_start.tv_nsec) * 1e-6;
    std::fprintf(stderr, "first list frame: %.3f ms after main's entry (monotonic %lld.%09ld)\n",
                 since, (long long)now.tv_sec, now.tv_nsec);
}

/*=== loading screen ===*/

// Black, with load_progress yellow blocks two pixels apart across the middle.
void paint_loading_screen(Surface& surface) {
    const int32_t w = surface_width(surface);
    const int32_t h = surface_height(surface);
    fill_rect(surface, 0, 0, w - 1, h - 1, 0);
    const int32_t block_width = (5 * w / 6 - w / 6 - 9) / 10;
    const int32_t y0 = h / 2 - h / 50;
    const int32_t y1 = y0 + h / 25;
    const uint16_t yellow = color_to_pixel(surface, 0xFFFF);
    int32_t x = w / 6;
    for (int32_t i = 0; i < g_view.load_progress; ++i) {
        fill_rect(surface, x, y0, x + block_width, y1, yellow);
        x += block_width + 2;
    }
}

// With --frames, each redraw of the loading screen is kept as loading-N.png.
void keep_loading_frame() {
    const char* folder = script_frames_folder();
    if (!folder) return;
    const std::string path =
        std::string(folder) + "/loading-" + std::to_string(g_view.load_progress) + ".png";
    display_write_png(path.c_str());
}

/*=== slides ===*/

// A forward slide brings the new screen in from the left, pushing the old one
// right; a backward one moves the old screen out to the left.
void compose_slide_frame() {
    const int32_t offset = g_view.slide_offset;
    if (g_settings.triple_buffer) {
        // The new screen is in the second work surface, the old one in the first.
        if (g_view.slide_backward)
            slide_between(g_frame_surface, g_work_surface, g_second_surface, offset);
        else
            slide_between(g_frame_surface, g_second_surface, g_work_surface, offset);
    } else {
        // The old screen is what the panel shows; the new one is in the work surface.
        // A repaint at the offset already shown moves nothing.
        const int32_t step = offset - g_composed_offset;
        if (step != 0) slide_in_place(g_frame_surface, g_work_surface, offset, step);
    }
    g_composed_offset = offset;
}

// Points the scroll pair at the pair of `screen`; other screens keep it.
void point_scroll_pair(ScreenState screen) {
    switch (screen) {
    case ScreenState::ContactList:
        g_view.scroll_offset = &g_view.list_offset;
        g_view.content_height = &g_view.list_height;
        break;
    case ScreenState::AbcSelect:
        g_view.scroll_offset = &g_view.letters_offset;
        g_view.content_height = &g_view.letters_height;
        break;
    case ScreenState::GroupSelect:
        g_view.scroll_offset = &g_view.groups_offset;
        g_view.content_height = &g_view.groups_height;
        break;
    case ScreenState::InfoMenu:
        g_view.scroll_offset = &g_view.menu_offset;
        g_view.content_height = &g_view.menu_height;
        break;
    default:
        break;
    }
}

// Starts the slide to `target` and paints the target into the surface the
// slide takes the new screen from.
void start_slide(ScreenState target, uint8_t backward) {
    const int32_t speed = g_settings.slide_speed;
    if (speed <= 0) {
        // Such a slide would never reach its edge and the screen would take no
        // more input: change at once.
        g_view.screen = target;
        paint_screen();
        return;
    }
    g_view.screen = ScreenState::Sliding;
    g_view.slide_offset = backward ? g_metrics.w : 0;
    g_view.slide_speed = backward ? -speed : speed;
    g_view.slide_target = target;
    g_view.slide_backward = backward;
    g_composed_offset = g_view.slide_offset;
    start_timer(g_view.slide_running, uint32_t(TimerId::ScreenSlide), g_settings.timer_resolution);
    Surface& back = g_settings.triple_buffer ? g_second_surface : g_work_surface;
    if (target == ScreenState::ContactList)
        paint_contact_list(back);
    else if (target == ScreenState::ContactInfo)
        paint_contact_card(back);
}

} // namespace

/*=== paint dispatch ===*/

void paint_screen() {
    if (!g_view.paint_enabled) return;
    uint8_t presented = 0;
    switch (g_view.screen) {
    case ScreenState::ContactList:
        // Without a question to go over it, the list reaches the panel row by
        // row as it is painted.
        if (g_question.open)
            paint_contact_list(g_work_surface);
        else
            presented = present_contact_list(g_work_surface, g_frame_surface);
        break;
    case ScreenState::AbcSelect:
        paint_alphabet_selector(g_work_surface);
        break;
    case ScreenState::ContactInfo:
        paint_contact_card(g_work_surface);
        break;
    case ScreenState::GroupSelect:
        paint_group_selector(g_work_surface);
        break;
    case ScreenState::InfoMenu:
        paint_info_menu(g_work_surface);
        break;
    case ScreenState::Loading:
        paint_loading_screen(g_work_surface);
        break;
    case ScreenState::Sliding:
        compose_slide_frame();
        return;
    default:
        break;
    }
    // An open question stays on top of every frame, so none is shown without it.
    if (g_question.open) paint_question(g_work_surface);
    if (presented)
        surface_show_rows(g_frame_surface);
    else
        surface_present(g_frame_surface, g_work_surface);
    if (g_view.screen == ScreenState::Loading) keep_loading_frame();
    if (!g_first_frame_noted && g_view.screen == ScreenState::ContactList) note_first_list_frame();
}

void note_program_start() {
    clock_gettime(CLOCK_MONOTONIC, &g_program_start);
}

/*=== screen changes ===*/

void stop_scroll_timers() {
    const ScreenState s = g_view.screen;
    if (s != ScreenState::ContactList && s != ScreenState::GroupSelect &&
        s != ScreenState::InfoMenu)
        return;
    stop_timer(g_view.kinetic_running, uint32_t(TimerId::KineticScroll));
    stop_timer(g_view.target_scroll_running, uint32_t(TimerId::TargetScroll));
}

void change_screen(ScreenState target, uint8_t slide, uint8_t backward) {
    search_follow_screen(target == ScreenState::ContactList);
    stop_scroll_timers();
    point_scroll_pair(target);
    if (!slide) {
        g_view.screen = target;
        return;
    }
    start_slide(target, backward);
}

void apply_selected_group() {
    stop_timer(g_view.strip_scroll_running, uint32_t(TimerId::StripScroll));
    g_view.last_x = -1;
    g_view.last_y = -1;
    apply_group_entry();
    stop_scroll_timers();
    // The list's scroll pair in both cases: after a slide the list must drag
    // and fling its own offset, not the selector's.
    point_scroll_pair(ScreenState::ContactList);
    if (g_settings.one_touch_group_select) {
        g_view.screen = ScreenState::ContactList;
        paint_screen();
        return;
    }
    start_slide(ScreenState::ContactList, 0);
}

void toggle_group_mode() {
    if (g_grouping.group_mode == 0)
        g_grouping.group_mode = 1;
    else if (g_grouping.group_mode == 1)
        g_grouping.group_mode = 0;
    build_group_list();
    paint_screen();
}

void next_phone() {
    Contact* contact = g_view.selected_contact;
    if (!contact) return;
    ++contact->current_phone;
    if (contact->current_phone >= contact->phone_count) contact->current_phone = 0;
    expand_template(g_settings.contact_phone_format.c_str(), *contact,
                    template_texts(g_settings, g_language), contact->phone_text);
    paint_screen();
}
