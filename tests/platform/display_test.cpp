// The panel description of each layout, the PNG of a tiny panel read back
// through SDL_image, and SDL events through the dummy video driver.

#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <unistd.h>

#include "platform/display.h"
#include "platform/process.h"
#include "platform/script.h"
#include "platform/timer.h"

namespace {

struct LayoutCase {
    uint16_t format;
    uint8_t mirror_x, mirror_y, transpose;
    int32_t cx, cy; // expected strides for a 3 x 2 panel
};

// format mx my tr   cx  cy
const LayoutCase kLayouts[] = {
    {1, 0, 0, 0, 2, 6}, {1, 1, 0, 0, -2, 6},  {1, 0, 1, 0, 2, -6}, {1, 1, 1, 0, -2, -6},
    {1, 0, 0, 1, 4, 2}, {1, 1, 0, 1, -4, 2},  {1, 0, 1, 1, 4, -2}, {1, 1, 1, 1, -4, -2},
    {2, 0, 0, 0, 2, 6}, {2, 1, 1, 1, -4, -2},
};

uint8_t* pixel_at(const RawFrameBufferInfo& fb, int32_t x, int32_t y) {
    return static_cast<uint8_t*>(fb.pFramePointer) + ptrdiff_t(x) * fb.cxStride +
           ptrdiff_t(y) * fb.cyStride;
}

struct Rgb {
    uint8_t r, g, b;
};

// Distinct colours per pixel, in both formats, with their widened 8-bit forms.
uint16_t test_pixel(uint16_t format, int32_t x, int32_t y, Rgb* wide) {
    uint32_t r = uint32_t(x * 13 + 3) & 31, g5 = uint32_t(y * 11 + 7) & 31,
             b = uint32_t(x * 5 + y * 17) & 31;
    if (format == 2) {
        *wide = {uint8_t(r << 3 | r >> 2), uint8_t(g5 << 3 | g5 >> 2), uint8_t(b << 3 | b >> 2)};
        return uint16_t(r << 10 | g5 << 5 | b);
    }
    uint32_t g6 = (g5 << 1 | 1) & 63;
    *wide = {uint8_t(r << 3 | r >> 2), uint8_t(g6 << 2 | g6 >> 4), uint8_t(b << 3 | b >> 2)};
    return uint16_t(r << 11 | g6 << 5 | b);
}

std::string temp_png() {
    char path[] = "/tmp/talv_panel_XXXXXX";
    int fd = mkstemp(path);
    close(fd);
    return std::string(path);
}

struct HeadlessPanel : ::testing::Test {
    void TearDown() override { display_close(); }
    void open(int32_t w, int32_t h, PanelLayout layout) {
        DisplayConfig config;
        config.backend = DisplayBackend::Headless;
        config.panel_width = w;
        config.panel_height = h;
        config.layout = layout;
        ASSERT_EQ(display_open(config), 0);
    }
};

TEST_F(HeadlessPanel, EachLayoutCoversOneBlockWithItsStrides) {
    for (const LayoutCase& c : kLayouts) {
        open(3, 2, PanelLayout{c.format, c.mirror_x, c.mirror_y, c.transpose});
        RawFrameBufferInfo fb;
        display_query_frame_buffer(&fb);
        EXPECT_EQ(fb.wFormat, c.format);
        EXPECT_EQ(fb.wBPP, 16);
        EXPECT_EQ(fb.cxPixels, 3);
        EXPECT_EQ(fb.cyPixels, 2);
        EXPECT_EQ(fb.cxStride, c.cx) << int(c.mirror_x) << int(c.mirror_y) << int(c.transpose);
        EXPECT_EQ(fb.cyStride, c.cy) << int(c.mirror_x) << int(c.mirror_y) << int(c.transpose);
        // Every pixel is a distinct slot of one 12-byte block, zero-filled.
        std::set<uint8_t*> slots;
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 3; ++x) {
                uint16_t v;
                memcpy(&v, pixel_at(fb, x, y), 2);
                EXPECT_EQ(v, 0);
                slots.insert(pixel_at(fb, x, y));
            }
        ASSERT_EQ(slots.size(), 6u);
        EXPECT_EQ(*slots.rbegin() - *slots.begin(), 10);
        display_close();
    }
}

TEST_F(HeadlessPanel, PngShowsThePanelAsItLooksInEveryLayout) {
    const std::string path = temp_png();
    for (const LayoutCase& c : kLayouts) {
        const int32_t w = 5, h = 3;
        open(w, h, PanelLayout{c.format, c.mirror_x, c.mirror_y, c.transpose});
        RawFrameBufferInfo fb;
        display_query_frame_buffer(&fb);
        Rgb want[h][w];
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                uint16_t v = test_pixel(c.format, x, y, &want[y][x]);
                memcpy(pixel_at(fb, x, y), &v, 2);
            }
        ASSERT_EQ(display_write_png(path.c_str()), 0);

        // An 8-bit RGB PNG: IHDR bit depth 8, colour type 2.
        FILE* f = fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        uint8_t head[26] = {};
        ASSERT_EQ(fread(head, 1, sizeof head, f), sizeof head);
        fclose(f);
        EXPECT_EQ(head[24], 8);
        EXPECT_EQ(head[25], 2);

        SDL_Surface* loaded = IMG_Load(path.c_str());
        ASSERT_NE(loaded, nullptr) << IMG_GetError();
        SDL_Surface* rgb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGB24, 0);
        ASSERT_NE(rgb, nullptr);
        ASSERT_EQ(rgb->w, w);
        ASSERT_EQ(rgb->h, h);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const uint8_t* p =
                    static_cast<const uint8_t*>(rgb->pixels) + y * rgb->pitch + x * 3;
                EXPECT_EQ(p[0], want[y][x].r) << x << "," << y << " layout " << int(c.mirror_x)
                                              << int(c.mirror_y) << int(c.transpose);
                EXPECT_EQ(p[1], want[y][x].g) << x << "," << y;
                EXPECT_EQ(p[2], want[y][x].b) << x << "," << y;
            }
        SDL_FreeSurface(rgb);
        SDL_FreeSurface(loaded);
        display_close();
    }
    unlink(path.c_str());
}

TEST_F(HeadlessPanel, WhiteWidensToFullWhite) {
    for (uint16_t format : {uint16_t(1), uint16_t(2)}) {
        open(1, 1, PanelLayout{format, 0, 0, 0});
        RawFrameBufferInfo fb;
        display_query_frame_buffer(&fb);
        uint16_t white = format == 1 ? 0xFFFF : 0x7FFF;
        memcpy(fb.pFramePointer, &white, 2);
        const std::string path = temp_png();
        ASSERT_EQ(display_write_png(path.c_str()), 0);
        SDL_Surface* s = IMG_Load(path.c_str());
        ASSERT_NE(s, nullptr);
        SDL_Surface* rgb = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGB24, 0);
        const uint8_t* p = static_cast<const uint8_t*>(rgb->pixels);
        EXPECT_EQ(p[0], 255);
        EXPECT_EQ(p[1], 255);
        EXPECT_EQ(p[2], 255);
        SDL_FreeSurface(rgb);
        SDL_FreeSurface(s);
        unlink(path.c_str());
        display_close();
    }
}

TEST_F(HeadlessPanel, RejectsUnusablePanels) {
    const int32_t kSizes[][2] = {{0, 320}, {240, 0}, {-1, 5}, {8193, 10}, {10, 100000}};
    for (const auto& s : kSizes) {
        DisplayConfig config;
        config.backend = DisplayBackend::Headless;
        config.panel_width = s[0];
        config.panel_height = s[1];
        EXPECT_LT(display_open(config), 0) << s[0] << "x" << s[1];
    }
    DisplayConfig config;
    config.backend = DisplayBackend::Headless;
    config.layout.format = 3;
    EXPECT_LT(display_open(config), 0);
    EXPECT_LT(display_write_png("/tmp/never.png"), 0);
}

TEST_F(HeadlessPanel, OpeningStartsTheVirtualClockAtZero) {
    open(2, 2, PanelLayout{});
    clock_advance_to(500);
    display_close();
    open(2, 2, PanelLayout{});
    EXPECT_EQ(tick_count(), 0u);
    EXPECT_EQ(display_backend(), DisplayBackend::Headless);
}

TEST_F(HeadlessPanel, ReservedBarsComeFromTheSettingsAndFitThePanel) {
    const struct {
        int32_t task, input, want_task, want_input;
    } kCases[] = {
        {0, 0, 0, 0}, {3, 2, 3, 2}, {-4, -1, 0, 0}, {12, 5, 10, 0}, {6, 7, 6, 4}, {0, 10, 0, 10},
    };
    open(4, 10, PanelLayout{});
    for (const auto& c : kCases) {
        EXPECT_EQ(display_task_bar_height(c.task), c.want_task) << c.task << "," << c.input;
        EXPECT_EQ(display_input_button_height(c.task, c.input), c.want_input)
            << c.task << "," << c.input;
    }
}

/*=== SDL backend on the dummy video driver ===*/

struct SdlDisplay : ::testing::Test {
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        DisplayConfig config;
        config.backend = DisplayBackend::Sdl;
        config.panel_width = 40;
        config.panel_height = 60;
        config.zoom = 2;
        config.layout.mirror_x = 1; // ignored: the SDL panel is always plain 5-6-5
        ASSERT_EQ(display_open(config), 0);
        ASSERT_EQ(window_create("Talvenodrick"), 0);
        window_move(0, 10, 40, 45); // a task bar of 10 rows above, 5 below
        // Forget what window creation itself queued (focus, expose).
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override { display_close(); }

    static void push_button(uint32_t type, int32_t x, int32_t y) {
        SDL_Event e = {};
        e.type = type;
        e.button.which = 0;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = x;
        e.button.y = y;
        SDL_PushEvent(&e);
    }
    static void push_motion(int32_t x, int32_t y) {
        SDL_Event e = {};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = x;
        e.motion.y = y;
        SDL_PushEvent(&e);
    }
    static void push_key(uint32_t type, SDL_Keycode key) {
        SDL_Event e = {};
        e.type = type;
        e.key.keysym.sym = key;
        SDL_PushEvent(&e);
    }
    // The next message; a guard timer turns a message that never comes into a
    // failure instead of a hang.
    static Message next() {
        const uint32_t kGuard = 999;
        timer_set(kGuard, 3000);
        Message m = {};
        int32_t code = 0;
        EXPECT_TRUE(message_get(&m, &code));
        timer_kill(kGuard);
        EXPECT_FALSE(m.kind == MessageKind::Timer && m.param == kGuard) << "no message came";
        return m;
    }
};

TEST_F(SdlDisplay, PanelIsPlain565AndTheZoomIsKept) {
    RawFrameBufferInfo fb;
    display_query_frame_buffer(&fb);
    EXPECT_EQ(fb.wFormat, 1);
    EXPECT_EQ(fb.cxStride, 2);
    EXPECT_EQ(fb.cyStride, 80);
    EXPECT_EQ(display_zoom(), 2);
    EXPECT_EQ(display_backend(), DisplayBackend::Sdl);
    display_frame_shown();
    EXPECT_EQ(display_frames_shown(), 1u);
}

TEST_F(SdlDisplay, PointerPositionsAreDrawingAreaPixels) {
    push_button(SDL_MOUSEBUTTONDOWN, 0, 5); // on the task bar: not the program's
    push_motion(30, 10);                    // hovering over the bar: dropped as well
    push_button(SDL_MOUSEBUTTONDOWN, 21, 41);
    push_motion(30, 60);
    push_motion(32, 62);                    // merged with the move before it
    push_button(SDL_MOUSEBUTTONUP, 33, 10); // a release on the bar ends the press, at the edge
    push_motion(34, 40);
    struct Want {
        MessageKind kind;
        int32_t x, y;
        uint32_t param;
    };
    const Want kWant[] = {
        {MessageKind::ButtonDown, 10, 10, 1},
        {MessageKind::MouseMove, 16, 21, 1},
        {MessageKind::ButtonUp, 16, 0, 0},
        {MessageKind::MouseMove, 17, 10, 0},
    };
    for (const Want& w : kWant) {
        Message m = next();
        EXPECT_EQ(m.kind, w.kind);
        EXPECT_EQ(m.x, w.x);
        EXPECT_EQ(m.y, w.y);
        EXPECT_EQ(m.param, w.param);
    }
}

TEST_F(SdlDisplay, KeysBecomeVirtualKeyCodes) {
    // clang-format off
    const struct {
        SDL_Keycode key;
        uint32_t vk;
    } kKeys[] = {
        {SDLK_LEFT, 0x25},   {SDLK_DOWN, 0x28},     {SDLK_RETURN, 0x0D},       {SDLK_ESCAPE, 0x1B},
        {SDLK_a, 0x41},      {SDLK_z, 0x5A},        {SDLK_0, 0x30},            {SDLK_9, 0x39},
        {SDLK_F1, 0x70},     {SDLK_F12, 0x7B},      {SDLK_PAGEDOWN, 0x22},     {SDLK_TAB, 0x09},
        {SDLK_F13, 0x7C},    {SDLK_F24, 0x87},      {SDLK_DELETE, 0x2E},       {SDLK_MENU, 0x70},
        {SDLK_APPLICATION, 0x71}, {SDLK_VOLUMEUP, 0x75}, {SDLK_AC_BACK, 0x1B},
#if SDL_VERSION_ATLEAST(2, 26, 0)
        {SDLK_SOFTLEFT, 0x70}, {SDLK_SOFTRIGHT, 0x71}, {SDLK_CALL, 0x72},     {SDLK_ENDCALL, 0x73},
#endif
    };
    // clang-format on
    for (const auto& k : kKeys) {
        push_key(SDL_KEYDOWN, k.key);
        push_key(SDL_KEYUP, k.key);
        Message down = next();
        Message up = next();
        EXPECT_EQ(down.kind, MessageKind::KeyDown);
        EXPECT_EQ(down.param, k.vk) << k.key;
        EXPECT_EQ(up.kind, MessageKind::KeyUp);
        EXPECT_EQ(up.param, k.vk);
    }
    push_key(SDL_KEYDOWN, SDLK_CAPSLOCK); // no virtual key: dropped
    push_key(SDL_KEYDOWN, SDLK_SPACE);
    EXPECT_EQ(next().param, 0x20u);
}

TEST_F(SdlDisplay, WindowEventsAndTimersArriveThroughTheLoop) {
    SDL_Event e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    SDL_PushEvent(&e);
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&e);
    Message m = next();
    EXPECT_EQ(m.kind, MessageKind::Activate);
    EXPECT_EQ(m.param, 0u);
    EXPECT_EQ(next().kind, MessageKind::Close);
    timer_reset_all();
    timer_set(120, 5);
    uint32_t start = tick_count();
    m = next(); // blocks until the timer is due, no busy loop needed to get here
    EXPECT_EQ(m.kind, MessageKind::Timer);
    EXPECT_EQ(m.param, 120u);
    EXPECT_GE(tick_count() - start, 5u);
    timer_reset_all();
}

TEST_F(SdlDisplay, WhileAnotherProgramRunsOnlyACloseAndAReleaseAreKept) {
    // A press before the program starts, then a key, a press, moves, the end
    // of the first press and a close while it runs.
    push_button(SDL_MOUSEBUTTONDOWN, 21, 41);
    EXPECT_EQ(next().kind, MessageKind::ButtonDown);
    EXPECT_EQ(next().kind, MessageKind::MouseMove); // held at the same spot
    push_key(SDL_KEYDOWN, SDLK_RETURN);
    push_key(SDL_KEYUP, SDLK_RETURN);
    push_motion(30, 40);
    push_button(SDL_MOUSEBUTTONUP, 30, 40);
    push_button(SDL_MOUSEBUTTONDOWN, 25, 30);
    push_motion(26, 31);
    SDL_Event e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&e);
    ASSERT_EQ(process_run({"sleep", "0.2"}, nullptr), k_process_ok);

    push_key(SDL_KEYDOWN, SDLK_SPACE);
    Message up = next();
    EXPECT_EQ(up.kind, MessageKind::ButtonUp);
    EXPECT_EQ(up.x, 15);
    EXPECT_EQ(up.y, 10);
    EXPECT_EQ(next().kind, MessageKind::Close);
    Message key = next();
    EXPECT_EQ(key.kind, MessageKind::KeyDown);
    EXPECT_EQ(key.param, 0x20u);
}

// A point of the window, whatever its size, is the panel pixel drawn there.
TEST(WindowPoints, MapThroughTheWindowsActualSize) {
    const struct {
        int32_t ww, wh, pw, ph, wx, wy, px, py;
    } kCases[] = {
        {80, 120, 40, 60, 0, 0, 0, 0},         // zoom 2
        {80, 120, 40, 60, 79, 119, 39, 59},    // the last window pixel, the last panel pixel
        {80, 120, 40, 60, 21, 41, 10, 20},     // rounds down inside a panel pixel
        {100, 60, 40, 60, 50, 30, 20, 30},     // stretched sideways after a resize
        {20, 30, 40, 60, 19, 29, 38, 58},      // smaller than the panel
        {80, 120, 40, 60, -1, -3, -1, -2},     // left of / above the window stays outside
        {720, 1440, 360, 720, 719, 1, 359, 0}, // a phone's drawable at scale 2
        {0, 0, 40, 60, 7, 9, 7, 9},            // no size known yet: taken as it is
    };
    for (const auto& c : kCases) {
        int32_t x = -100, y = -100;
        map_window_point(c.ww, c.wh, c.pw, c.ph, c.wx, c.wy, &x, &y);
        EXPECT_EQ(x, c.px) << c.ww << "x" << c.wh << " at " << c.wx << "," << c.wy;
        EXPECT_EQ(y, c.py) << c.ww << "x" << c.wh << " at " << c.wx << "," << c.wy;
    }
}

// A script resizes the real SDL window; a panel that fits the window is told
// its new size, a zoomed one is not, and in both a click lands where the
// stretched picture shows that panel pixel.
TEST(SdlWindowResize, FitDecidesWhetherThePanelFollows) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    for (WindowFit fit : {WindowFit::Zoom, WindowFit::Panel}) {
        SCOPED_TRACE(fit == WindowFit::Panel ? "panel" : "zoom");
        DisplayConfig config;
        config.backend = DisplayBackend::Sdl;
        config.panel_width = 40;
        config.panel_height = 60;
        config.zoom = 2;
        config.fit = fit;
        ASSERT_EQ(display_open(config), 0);
        ASSERT_EQ(window_create("Talvenodrick"), 0);
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        Script script;
        int32_t bad = 0;
        ASSERT_EQ(script_parse("resize 160 60\n", 14, "s", &script, &bad), 0) << script.error;
        script_start(std::move(script), nullptr);

        Message m = SdlDisplay::next();
        if (fit == WindowFit::Panel) {
            EXPECT_EQ(m.kind, MessageKind::Resize);
            EXPECT_EQ(m.x, 160);
            EXPECT_EQ(m.y, 60);
            m = SdlDisplay::next();
        }
        EXPECT_EQ(m.kind, MessageKind::Paint);
        int32_t ww = 0, wh = 0;
        window_size(&ww, &wh);
        EXPECT_EQ(ww, 160);
        EXPECT_EQ(wh, 60);
        if (fit == WindowFit::Panel) {
            // What the program does on Resize: the panel takes the size.
            ASSERT_EQ(display_resize_panel(160, 60), 0);
            window_move(0, 0, 160, 60);
            RawFrameBufferInfo fb;
            display_query_frame_buffer(&fb);
            EXPECT_EQ(fb.cxPixels, 160);
            EXPECT_EQ(fb.cyStride, 320);
            display_frame_shown(); // the texture follows the panel
        }
        SdlDisplay::push_button(SDL_MOUSEBUTTONDOWN, 100, 30);
        m = SdlDisplay::next();
        EXPECT_EQ(m.kind, MessageKind::ButtonDown);
        EXPECT_EQ(m.x, fit == WindowFit::Panel ? 100 : 25);
        EXPECT_EQ(m.y, 30);
        script_stop();
        display_close();
    }
}

// Hiding the task bar makes a window that fits its panel full screen (the
// panel is told the screen's size); a zoomed window stays as it is.
TEST(SdlWindowResize, HidingTheTaskBarFillsTheScreenOnlyWhenThePanelFits) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    for (WindowFit fit : {WindowFit::Zoom, WindowFit::Panel}) {
        SCOPED_TRACE(fit == WindowFit::Panel ? "panel" : "zoom");
        DisplayConfig config;
        config.backend = DisplayBackend::Sdl;
        config.panel_width = 40;
        config.panel_height = 60;
        config.zoom = 1;
        config.fit = fit;
        ASSERT_EQ(display_open(config), 0);
        ASSERT_EQ(window_create("Talvenodrick"), 0);
        window_show();
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        SDL_DisplayMode mode;
        ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &mode), 0);
        window_apply_fullscreen(0x02 | 0x20);
        window_invalidate();
        Message m = SdlDisplay::next();
        int32_t ww = 0, wh = 0;
        window_size(&ww, &wh);
        if (fit == WindowFit::Panel) {
            EXPECT_EQ(m.kind, MessageKind::Resize);
            EXPECT_EQ(m.x, mode.w);
            EXPECT_EQ(m.y, mode.h);
            EXPECT_EQ(ww, mode.w);
        } else {
            EXPECT_EQ(m.kind, MessageKind::Paint);
            EXPECT_EQ(ww, 40);
        }
        display_close();
    }
}

} // namespace
