// The SDL2 backend: one resizable window showing the panel stretched over all
// of it (an integer zoom until it is resized) through a streaming 5-6-5 texture, and SDL events
// turned into the program's messages through lookup tables.

#include <SDL.h>
#include <condition_variable>
#include <mutex>
#include <poll.h>
#include <pthread.h>

#include "platform/display_backend.h"
#include "platform/instance.h"

namespace {

// SDL cannot wait on a descriptor of ours, so a small thread does: armed
// while the loop waits, it posts an SDL event when the descriptor (the folder
// watch's) becomes readable, and the loop's wait ends.
struct FdWaker {
    std::mutex lock;
    std::condition_variable armed_changed;
    int fd = -1;
    uint8_t armed = 0;
    uint8_t stop = 0;
    uint8_t started = 0;
    uint32_t event = 0; // the SDL event type it posts
    pthread_t thread;
};

FdWaker g_waker;

void* run_waker(void*) {
    for (;;) {
        int fd = -1;
        {
            std::unique_lock<std::mutex> hold(g_waker.lock);
            g_waker.armed_changed.wait(
                hold, [] { return g_waker.stop || (g_waker.armed && g_waker.fd >= 0); });
            if (g_waker.stop) return nullptr;
            fd = g_waker.fd;
        }
        // A bounded poll, so a new descriptor or a stop is seen soon.
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        {
            std::lock_guard<std::mutex> hold(g_waker.lock);
            if (!g_waker.armed) continue;
            g_waker.armed = 0;
        }
        SDL_Event e = {};
        e.type = g_waker.event;
        SDL_PushEvent(&e);
    }
}

void waker_arm(int fd) {
    if (!g_waker.started) {
        g_waker.event = SDL_RegisterEvents(1);
        if (g_waker.event == uint32_t(-1)) return;
        g_waker.stop = 0;
        if (pthread_create(&g_waker.thread, nullptr, run_waker, nullptr) != 0) return;
        g_waker.started = 1;
    }
    {
        std::lock_guard<std::mutex> hold(g_waker.lock);
        g_waker.fd = fd;
        g_waker.armed = 1;
    }
    g_waker.armed_changed.notify_one();
}

void waker_disarm() {
    std::lock_guard<std::mutex> hold(g_waker.lock);
    g_waker.armed = 0;
}

void waker_stop() {
    if (!g_waker.started) return;
    {
        std::lock_guard<std::mutex> hold(g_waker.lock);
        g_waker.stop = 1;
    }
    g_waker.armed_changed.notify_one();
    pthread_join(g_waker.thread, nullptr);
    g_waker.started = 0;
}

struct SdlState {
    uint8_t started = 0;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int32_t width = 0; // panel size
    int32_t height = 0;
    int32_t zoom = 1;
    uint8_t button_held = 0;
    uint8_t finger_down = 0;
    SDL_FingerID finger = 0; // the one finger that acts as the pointer
};

// Touched by the UI thread only.
SdlState g_sdl;

/*=== lookup tables ===*/

struct KeyRow {
    SDL_Keycode sdl;
    uint32_t vk; // Windows virtual-key code
};

// SDL key        virtual key
// clang-format off
const KeyRow kKeys[] = {
    {SDLK_LEFT, 0x25},   {SDLK_UP, 0x26},       {SDLK_RIGHT, 0x27},  {SDLK_DOWN, 0x28},
    {SDLK_RETURN, 0x0D}, {SDLK_KP_ENTER, 0x0D}, {SDLK_ESCAPE, 0x1B}, {SDLK_BACKSPACE, 0x08},
    {SDLK_SPACE, 0x20},  {SDLK_TAB, 0x09},      {SDLK_HOME, 0x24},   {SDLK_END, 0x23},
    {SDLK_PAGEUP, 0x21}, {SDLK_PAGEDOWN, 0x22}, {SDLK_F1, 0x70},     {SDLK_F2, 0x71},
    {SDLK_F3, 0x72},     {SDLK_F4, 0x73},       {SDLK_F5, 0x74},     {SDLK_F6, 0x75},
    {SDLK_F7, 0x76},     {SDLK_F8, 0x77},       {SDLK_F9, 0x78},     {SDLK_F10, 0x79},
    {SDLK_F11, 0x7A},    {SDLK_F12, 0x7B},      {SDLK_DELETE, 0x2E},  {SDLK_SLASH, 0xBF},
    // The keys a handset reports, on the codes handset settings files use for them:
    // the two soft keys, volume, and back; then the phone keys newer SDL names.
    {SDLK_MENU, 0x70},   {SDLK_APPLICATION, 0x71},
    {SDLK_VOLUMEUP, 0x75}, {SDLK_VOLUMEDOWN, 0x76}, {SDLK_AC_BACK, 0x1B}, {SDLK_AC_SEARCH, 0xAA},
#if SDL_VERSION_ATLEAST(2, 26, 0)
    {SDLK_SOFTLEFT, 0x70}, {SDLK_SOFTRIGHT, 0x71}, {SDLK_CALL, 0x72}, {SDLK_ENDCALL, 0x73},
#endif
};
// clang-format on

// Letters and digits map by range: 'a'-'z' -> 0x41-0x5A, '0'-'9' -> 0x30-0x39.
uint32_t virtual_key(SDL_Keycode key) {
    if (key >= SDLK_a && key <= SDLK_z) return 0x41 + uint32_t(key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9) return 0x30 + uint32_t(key - SDLK_0);
    if (key >= SDLK_F13 && key <= SDLK_F24) return 0x7C + uint32_t(key - SDLK_F13);
    for (const KeyRow& row : kKeys)
        if (row.sdl == key) return row.vk;
    return 0;
}

// The character a key press types while text input is off, so the first key
// typed on the list can start a search: the key's own character (its layout's,
// SDL's key codes below 0x40000000 are code points), capital with Shift.
// Nothing with Ctrl, Alt or the logo key held.
uint32_t typed_character(const SDL_Keysym& key) {
    if (SDL_IsTextInputActive()) return 0; // the text arrives as SDL_TEXTINPUT
    if (key.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) return 0;
    const SDL_Keycode c = key.sym;
    if (c < 0x21 || c == 0x7F || (c & SDLK_SCANCODE_MASK) || c > 0x10FFFF) return 0;
    if ((key.mod & KMOD_SHIFT) && c >= 'a' && c <= 'z') return uint32_t(c - 'a' + 'A');
    return uint32_t(c);
}

struct WindowEventRow {
    SDL_WindowEventID sdl;
    MessageKind kind;
    uint32_t param;
};

// SDL window event               message              param
const WindowEventRow kWindowEvents[] = {
    {SDL_WINDOWEVENT_CLOSE, MessageKind::Close, 0},
    {SDL_WINDOWEVENT_FOCUS_GAINED, MessageKind::Activate, 1},
    {SDL_WINDOWEVENT_FOCUS_LOST, MessageKind::Activate, 0},
    {SDL_WINDOWEVENT_EXPOSED, MessageKind::Paint, 0},
};

Message make_message(MessageKind kind, int32_t x, int32_t y, uint32_t param) {
    Message m;
    m.kind = kind;
    m.x = x;
    m.y = y;
    m.param = param;
    return m;
}

// Window pixels -> drawing-area pixels; returns 1 when the point lies inside
// the drawing area (the reserved bars belong to the system, not the program).
uint8_t to_area(int32_t wx, int32_t wy, int32_t* x, int32_t* y) {
    int32_t ox = 0, oy = 0, aw = 0, ah = 0, ww = 0, wh = 0;
    display_area(&ox, &oy, &aw, &ah);
    // Through the window's actual size: it may have been resized or maximised.
    SDL_GetWindowSize(g_sdl.window, &ww, &wh);
    map_window_point(ww, wh, g_sdl.width, g_sdl.height, wx, wy, x, y);
    *x -= ox;
    *y -= oy;
    return *x >= 0 && *y >= 0 && *x < aw && *y < ah;
}

uint8_t inside_area(int32_t wx, int32_t wy) {
    int32_t x = 0, y = 0;
    return to_area(wx, wy, &x, &y);
}

// Moves and the release of a press are delivered wherever the pointer is, so a
// drag that leaves the area still ends, but held to the area's edges: a point
// left of the window would otherwise read as a long slide. A press is followed
// by a held move on the same spot, as a touch panel reports the finger's
// place, so a click picks the entry under it.
void queue_pointer(MessageKind kind, int32_t wx, int32_t wy) {
    int32_t x = 0, y = 0, ox = 0, oy = 0, aw = 0, ah = 0;
    to_area(wx, wy, &x, &y);
    display_area(&ox, &oy, &aw, &ah);
    x = x < 0 ? 0 : (x >= aw ? aw - 1 : x);
    y = y < 0 ? 0 : (y >= ah ? ah - 1 : y);
    const uint32_t held = g_sdl.button_held || g_sdl.finger_down;
    display_queue_input(make_message(kind, x, y, held));
    if (kind == MessageKind::ButtonDown)
        display_queue_input(make_message(MessageKind::MouseMove, x, y, 1));
}

void translate_finger(const SDL_TouchFingerEvent& e) {
    int32_t ww = 0, wh = 0;
    SDL_GetWindowSize(g_sdl.window, &ww, &wh);
    // Finger positions are fractions of the window.
    int32_t wx = int32_t(e.x * float(ww)), wy = int32_t(e.y * float(wh));
    if (e.type == SDL_FINGERDOWN) {
        if (g_sdl.finger_down || g_sdl.button_held || !inside_area(wx, wy)) return;
        g_sdl.finger_down = 1;
        g_sdl.finger = e.fingerId;
        queue_pointer(MessageKind::ButtonDown, wx, wy);
        return;
    }
    if (!g_sdl.finger_down || e.fingerId != g_sdl.finger) return;
    if (e.type == SDL_FINGERMOTION) {
        queue_pointer(MessageKind::MouseMove, wx, wy);
    } else {
        g_sdl.finger_down = 0;
        queue_pointer(MessageKind::ButtonUp, wx, wy);
    }
}

void translate_event(const SDL_Event& e) {
    switch (e.type) {
    case SDL_QUIT:
        display_queue_input(make_message(MessageKind::Close, 0, 0, 0));
        break;
    case SDL_WINDOWEVENT:
        for (const WindowEventRow& row : kWindowEvents)
            if (row.sdl == e.window.event) {
                if (row.kind == MessageKind::Paint)
                    window_invalidate();
                else
                    display_queue_input(make_message(row.kind, 0, 0, row.param));
            }
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            display_window_resized(e.window.data1, e.window.data2);
            window_invalidate();
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
        if (g_sdl.finger_down || !inside_area(e.button.x, e.button.y)) break;
        g_sdl.button_held = 1;
        queue_pointer(MessageKind::ButtonDown, e.button.x, e.button.y);
        break;
    case SDL_MOUSEBUTTONUP:
        if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
        if (!g_sdl.button_held) break;
        g_sdl.button_held = 0;
        queue_pointer(MessageKind::ButtonUp, e.button.x, e.button.y);
        break;
    case SDL_MOUSEMOTION:
        if (e.motion.which == SDL_TOUCH_MOUSEID || g_sdl.finger_down) break;
        if (!g_sdl.button_held && !inside_area(e.motion.x, e.motion.y)) break;
        queue_pointer(MessageKind::MouseMove, e.motion.x, e.motion.y);
        break;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP:
        translate_finger(e.tfinger);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const uint32_t typed = e.type == SDL_KEYDOWN ? typed_character(e.key.keysym) : 0;
        uint32_t vk = virtual_key(e.key.keysym.sym);
        if (vk == 0 && typed == 0) break;
        display_queue_input(
            make_message(e.type == SDL_KEYDOWN ? MessageKind::KeyDown : MessageKind::KeyUp,
                         int32_t(typed), 0, vk));
        break;
    }
    case SDL_TEXTINPUT:
        message_post_text(MessageKind::TextInput, e.text.text);
        break;
    case SDL_TEXTEDITING:
        message_post_text(MessageKind::TextEditing, e.edit.text);
        break;
    default:
        break;
    }
}

/*=== backend ===*/

void sdl_window_destroy();

int32_t sdl_open() {
    if (g_sdl.started) return 0;
    // Touches arrive as finger events only; the one window's close is a Close
    // message, not the end of the program.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return -1;
    g_sdl = SdlState{};
    g_sdl.started = 1;
    return 0;
}

void sdl_close() {
    if (!g_sdl.started) return;
    waker_stop();
    sdl_window_destroy();
    SDL_Quit();
    g_sdl = SdlState{};
}

int32_t sdl_pick_zoom(int32_t w, int32_t h, int32_t requested) {
    if (requested > 0) return requested > 16 ? 16 : requested;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return 1;
    // Leave room for the title bar the window manager adds.
    const int32_t decoration = 40;
    int32_t zw = usable.w / w, zh = (usable.h - decoration) / h;
    int32_t zoom = zw < zh ? zw : zh;
    return zoom < 1 ? 1 : zoom;
}

int32_t sdl_window_create(const char* title_utf8, int32_t w, int32_t h, int32_t zoom) {
    g_sdl.width = w;
    g_sdl.height = h;
    g_sdl.zoom = zoom;
    // Sized in logical pixels; on a scaled display the texture is drawn at the
    // drawable's full resolution.
    g_sdl.window = SDL_CreateWindow(
        title_utf8, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w * zoom, h * zoom,
        SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (g_sdl.window) g_sdl.renderer = SDL_CreateRenderer(g_sdl.window, -1, 0);
    if (g_sdl.renderer)
        g_sdl.texture = SDL_CreateTexture(g_sdl.renderer, SDL_PIXELFORMAT_RGB565,
                                          SDL_TEXTUREACCESS_STREAMING, w, h);
    if (!g_sdl.texture) {
        sdl_window_destroy();
        return -1;
    }
    // SDL starts text input by default on a desktop; it runs only while a
    // search is open, so that a phone shell's keyboard stays down otherwise.
    SDL_StopTextInput();
    return 0;
}

void sdl_window_destroy() {
    if (g_sdl.texture) SDL_DestroyTexture(g_sdl.texture);
    if (g_sdl.renderer) SDL_DestroyRenderer(g_sdl.renderer);
    if (g_sdl.window) SDL_DestroyWindow(g_sdl.window);
    g_sdl.texture = nullptr;
    g_sdl.renderer = nullptr;
    g_sdl.window = nullptr;
    g_sdl.button_held = 0;
    g_sdl.finger_down = 0;
}

void sdl_window_show() {
    if (g_sdl.window) SDL_ShowWindow(g_sdl.window);
}

void sdl_window_minimize() {
    if (g_sdl.window) SDL_MinimizeWindow(g_sdl.window);
}

void sdl_window_raise() {
    if (!g_sdl.window) return;
    SDL_RestoreWindow(g_sdl.window);
    SDL_RaiseWindow(g_sdl.window);
}

void sdl_present(const uint16_t* pixels, int32_t w) {
    if (!g_sdl.texture) return;
    SDL_UpdateTexture(g_sdl.texture, nullptr, pixels, w * 2);
    SDL_RenderCopy(g_sdl.renderer, g_sdl.texture, nullptr, nullptr);
    SDL_RenderPresent(g_sdl.renderer);
}

void sdl_text_input(uint8_t on, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!on) {
        SDL_StopTextInput();
        return;
    }
    // Panel pixels to the window's, through its actual size (it may be resized).
    int32_t ww = 0, wh = 0;
    if (g_sdl.window) SDL_GetWindowSize(g_sdl.window, &ww, &wh);
    const int32_t pw = g_sdl.width > 0 ? g_sdl.width : 1, ph = g_sdl.height > 0 ? g_sdl.height : 1;
    SDL_Rect box{x * ww / pw, y * wh / ph, width * ww / pw, height * wh / ph};
    SDL_SetTextInputRect(&box);
    SDL_StartTextInput();
}

void sdl_panel_resized(int32_t w, int32_t h) {
    g_sdl.width = w;
    g_sdl.height = h;
    if (!g_sdl.renderer) return;
    SDL_Texture* texture = SDL_CreateTexture(g_sdl.renderer, SDL_PIXELFORMAT_RGB565,
                                             SDL_TEXTUREACCESS_STREAMING, w, h);
    // Without a texture of the new size nothing is shown: the old one would be
    // filled from a panel of another size.
    if (g_sdl.texture) SDL_DestroyTexture(g_sdl.texture);
    g_sdl.texture = texture;
}

void sdl_resize_window(int32_t w, int32_t h) {
    if (g_sdl.window && w > 0 && h > 0) SDL_SetWindowSize(g_sdl.window, w, h);
}

void sdl_set_fullscreen(uint8_t on) {
    if (g_sdl.window) SDL_SetWindowFullscreen(g_sdl.window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

void sdl_pump_events() {
    if (!g_sdl.started) return;
    if (instance_poll() > 0) sdl_window_raise();
    SDL_Event e;
    while (SDL_PollEvent(&e)) translate_event(e);
}

void sdl_keep_alive() {
    if (!g_sdl.started) return;
    SDL_PumpEvents();
    SDL_Event e;
    uint8_t uncovered = 0;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        switch (e.type) {
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                uncovered = 1;
            translate_event(e);
            break;
        case SDL_QUIT:
        case SDL_MOUSEBUTTONUP:
        case SDL_FINGERUP:
            // A close waits for its turn; a release ends the press it belongs to.
            translate_event(e);
            break;
        default:
            break; // keys, presses and moves meant for a window that was busy
        }
    }
    if (uncovered && g_sdl.texture) {
        SDL_RenderCopy(g_sdl.renderer, g_sdl.texture, nullptr, nullptr);
        SDL_RenderPresent(g_sdl.renderer);
    }
}

void sdl_wait_events(int32_t timeout_ms, int32_t fd) {
    if (!g_sdl.started) return;
    if (fd >= 0) waker_arm(fd);
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, timeout_ms)) translate_event(e);
    if (fd >= 0) waker_disarm();
    sdl_pump_events();
}

} // namespace

const DisplayBackendOps kSdlBackend = {
    .open = sdl_open,
    .close = sdl_close,
    .pick_zoom = sdl_pick_zoom,
    .window_create = sdl_window_create,
    .window_destroy = sdl_window_destroy,
    .window_show = sdl_window_show,
    .window_minimize = sdl_window_minimize,
    .window_raise = sdl_window_raise,
    .present = sdl_present,
    .panel_resized = sdl_panel_resized,
    .resize_window = sdl_resize_window,
    .set_fullscreen = sdl_set_fullscreen,
    .text_input = sdl_text_input,
    .pump_events = sdl_pump_events,
    .keep_alive = sdl_keep_alive,
    .wait_events = sdl_wait_events,
    .any_layout = 0,
    .virtual_clock = 0,
};
