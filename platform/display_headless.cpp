// The headless backend: the panel lives in memory only, the clock is virtual
// and input comes from the script, all of which the shared display code does;
// there is no window system to answer, so a resize is taken as asked.

#include "platform/display_backend.h"

namespace {

int32_t headless_open() {
    return 0;
}
void headless_nothing() {}
int32_t headless_pick_zoom(int32_t, int32_t, int32_t) {
    return 1;
}
int32_t headless_window_create(const char*, int32_t, int32_t, int32_t) {
    return 0;
}
void headless_present(const uint16_t*, int32_t) {}
void headless_panel_resized(int32_t, int32_t) {}
// No window system answers: the size is taken at once.
void headless_resize_window(int32_t w, int32_t h) {
    display_window_resized(w, h);
}
void headless_set_fullscreen(uint8_t) {}
void headless_wait_events(int32_t, int32_t) {}
void headless_text_input(uint8_t, int32_t, int32_t, int32_t, int32_t) {}

} // namespace

const DisplayBackendOps kHeadlessBackend = {
    .open = headless_open,
    .close = headless_nothing,
    .pick_zoom = headless_pick_zoom,
    .window_create = headless_window_create,
    .window_destroy = headless_nothing,
    .window_show = headless_nothing,
    .window_minimize = headless_nothing,
    .window_raise = headless_nothing,
    .present = headless_present,
    .panel_resized = headless_panel_resized,
    .resize_window = headless_resize_window,
    .set_fullscreen = headless_set_fullscreen,
    .text_input = headless_text_input,
    .pump_events = headless_nothing,
    .keep_alive = headless_nothing,
    .wait_events = headless_wait_events,
    .any_layout = 1,
    .virtual_clock = 1,
};
