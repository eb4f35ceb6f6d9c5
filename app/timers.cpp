// The motion timers: starting and stopping window timers with their running
// flags, and what one tick of each does.

#include "app/input.h"
#include "config/settings.h"
#include "config/skin.h"
#include "contacts/contact.h"
#include "graphics/picture.h"
#include "platform/image.h"
#include "platform/timer.h"
#include "ui/commands.h"
#include "ui/screens.h"
#include "ui/view_state.h"

/*=== starting and stopping ===*/

int32_t divisor_or_one(int32_t divisor) {
    return divisor == 0 ? 1 : divisor;
}

namespace {

void stop(uint8_t& running, TimerId id) {
    stop_timer(running, uint32_t(id));
}

/*=== ticks ===*/

// A fling: the velocity rounds half up (so negative velocities round toward
// zero by one more step) and decays by the deceleration percentage per tick.
void kinetic_tick() {
    int32_t* offset = g_view.scroll_offset;
    if (!offset || !g_view.content_height) {
        stop(g_view.kinetic_running, TimerId::KineticScroll);
        return;
    }
    const float velocity = g_view.kinetic_velocity;
    *offset += int32_t(double(velocity) + 0.5);
    const int32_t lowest = g_metrics.h - *g_view.content_height;
    if (*offset > 0) {
        stop(g_view.kinetic_running, TimerId::KineticScroll);
        *offset = 0;
    } else if (*offset < lowest) {
        stop(g_view.kinetic_running, TimerId::KineticScroll);
        *offset = lowest;
    }
    paint_screen();
    if (int32_t(velocity) == 0) stop(g_view.kinetic_running, TimerId::KineticScroll);
    g_view.kinetic_velocity = (float(g_settings.scroll_deceleration_percent) * velocity) * 0.01f;
}

// A finger resting in a selector's strip: a fixed step per tick. Its lowest
// offset is one pixel short of the other scrolls' limit.
void strip_tick() {
    int32_t* offset = g_view.scroll_offset;
    if (!offset || !g_view.content_height || *g_view.content_height <= g_metrics.h) {
        stop(g_view.strip_scroll_running, TimerId::StripScroll);
        return;
    }
    *offset += g_view.scroll_amount;
    const int32_t lowest = g_metrics.h - *g_view.content_height + 1;
    if (*offset > 0) {
        stop(g_view.strip_scroll_running, TimerId::StripScroll);
        *offset = 0;
    } else if (*offset < lowest) {
        stop(g_view.strip_scroll_running, TimerId::StripScroll);
        *offset = lowest;
    }
    paint_screen();
}

// Scrolling by a set distance: a share of what is left per tick, ending in
// single-pixel steps.
void target_tick() {
    int32_t* offset = g_view.scroll_offset;
    if (!offset || !g_view.content_height) {
        stop(g_view.target_scroll_running, TimerId::TargetScroll);
        return;
    }
    int32_t step = g_view.scroll_amount / divisor_or_one(g_settings.group_search_speed_div);
    if (step == 0) step = g_view.scroll_amount > 0 ? 1 : -1;
    *offset += step;
    g_view.scroll_amount -= step;
    if (g_view.scroll_amount == 0) stop(g_view.target_scroll_running, TimerId::TargetScroll);
    const int32_t lowest = g_metrics.h - *g_view.content_height;
    if (*offset > 0) {
        stop(g_view.target_scroll_running, TimerId::TargetScroll);
        *offset = 0;
    } else if (*offset < lowest) {
        stop(g_view.target_scroll_running, TimerId::TargetScroll);
        *offset = lowest;
    }
    paint_screen();
}

// The slide ends on the tick that passes an edge, not on the one that reaches it.
void slide_tick() {
    g_view.slide_offset += g_view.slide_speed;
    if (g_view.slide_offset > g_metrics.w || g_view.slide_offset < 0) {
        stop(g_view.slide_running, TimerId::ScreenSlide);
        g_view.slide_offset = g_view.slide_offset < 0 ? 0 : g_metrics.w;
        g_view.screen = g_view.slide_target;
    }
    paint_screen();
}

int32_t distance(int32_t a, int32_t b) {
    return a > b ? a - b : b - a;
}

// One shot: dials when the finger stayed within the tap limits.
void hold_call_tick() {
    stop(g_view.hold_call_pending, TimerId::HoldToCall);
    if (distance(g_view.last_x, g_view.press_x) < g_settings.tap_max_width &&
        distance(g_view.last_y, g_view.press_y) < g_settings.tap_max_height &&
        g_view.selected_contact)
        call_current_phone();
}

// One contact's list photo per tick, without painting; one paint at the end.
void photo_pass_tick() {
    Contact* contact = g_view.photo_cursor.current;
    if (!contact || !g_skin.contact_has_photo) {
        stop(g_view.photo_pass_running, TimerId::PhotoPass);
        g_settings.show_after_load_photos = 1;
        paint_screen();
        return;
    }
    ImageBitmap bitmap;
    if (load_photo(contact->oid, g_skin.list_photo_width, g_skin.list_photo_height, &bitmap) >= 0) {
        Picture* photo = bitmap_to_picture(g_work_surface, &bitmap);
        if (photo) {
            picture_destroy(contact->list_photo);
            contact->list_photo = photo;
        }
    }
    image_bitmap_free(&bitmap);
    // The cursor goes back to the head after the last record: the pass is over.
    if (!next(g_view.photo_cursor)) g_view.photo_cursor.current = nullptr;
}

} // namespace

void on_timer(uint32_t id) {
    switch (TimerId(id)) {
    case TimerId::KineticScroll:
        if (g_view.kinetic_running) kinetic_tick();
        break;
    case TimerId::StripScroll:
        if (g_view.strip_scroll_running) strip_tick();
        break;
    case TimerId::TargetScroll:
        if (g_view.target_scroll_running) target_tick();
        break;
    case TimerId::ScreenSlide:
        if (g_view.slide_running) slide_tick();
        break;
    case TimerId::HoldToCall:
        if (g_view.hold_call_pending) hold_call_tick();
        break;
    case TimerId::PhotoPass:
        if (g_view.photo_pass_running) photo_pass_tick();
        break;
    default:
        break;
    }
}
