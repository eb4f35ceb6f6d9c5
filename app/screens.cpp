// Screens: the paint dispatch and the loading screen.

#include "app/view_state.h"
#include "graphics/draw.h"
#include "graphics/surface.h"
#include "platform/display.h"
#include "platform/script.h"

#include <cstdio>
#include <string>

namespace {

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

} // namespace

void paint_screen() {
    if (!g_view.paint_enabled) return;
    switch (g_view.screen) {
    case ScreenState::Loading: paint_loading_screen(g_work_surface); break;
    default: break; // the other screens' painters come with the screens
    }
    if (g_view.screen == ScreenState::Sliding) return;
    surface_present(g_frame_surface, g_work_surface);
    if (g_view.screen == ScreenState::Loading) keep_loading_frame();
}
