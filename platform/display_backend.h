#pragma once
// Inside the platform layer: the seam between the shared display code
// (display.cpp: panel memory, message queue, script player) and the two
// backends (display_sdl.cpp, display_headless.cpp). display_open picks one
// table; nothing else asks which backend runs. Touched by the UI thread only.

#include "platform/display.h"

struct DisplayBackendOps {
    // Starts the backend; negative when it cannot (no display for SDL).
    int32_t (*open)();
    void (*close)();
    // The zoom to use: `requested` when above 0 (at most 16), else the largest
    // integer zoom at which a panel of w x h fits the desktop (at least 1).
    int32_t (*pick_zoom)(int32_t w, int32_t h, int32_t requested);
    // A hidden, resizable window of (w*zoom) x (h*zoom) logical pixels showing a
    // w x h panel over all of it.
    int32_t (*window_create)(const char* title_utf8, int32_t w, int32_t h, int32_t zoom);
    void (*window_destroy)();
    void (*window_show)();
    void (*window_minimize)();
    void (*window_raise)();
    // Shows the panel (strides 2 and 2*w).
    void (*present)(const uint16_t* pixels, int32_t w);
    // The panel is now w x h: what shows it follows.
    void (*panel_resized)(int32_t w, int32_t h);
    // Asks for a window of w x h logical pixels (a script's `resize`); the new
    // size arrives through display_window_resized.
    void (*resize_window)(int32_t w, int32_t h);
    void (*set_fullscreen)(uint8_t on);
    // Starts (on 1) or stops taking text; the box is in panel pixels, where a
    // phone shell shows its on-screen keyboard beside.
    void (*text_input)(uint8_t on, int32_t x, int32_t y, int32_t width, int32_t height);
    // Takes in whatever the window system has delivered, without waiting.
    void (*pump_events)();
    // Answers the window system while another program runs (display_keep_alive).
    void (*keep_alive)();
    // Blocks until an event arrives, `fd` (when not -1) becomes readable or
    // `timeout_ms` passes, then pumps.
    void (*wait_events)(int32_t timeout_ms, int32_t fd);
    // 1: the panel may take any PanelLayout; 0: always 5-6-5 with strides 2, 2*W.
    uint8_t any_layout;
    // 1: the clock is virtual and moves only through script waits; once nothing
    // is left to play the run ends.
    uint8_t virtual_clock;
};

extern const DisplayBackendOps kSdlBackend;
extern const DisplayBackendOps kHeadlessBackend;

/*=== provided by display.cpp for the backends ===*/

// Queues a translated input message. A pointer move without a change of button
// state replaces a move already waiting at the end of the queue.
void display_queue_input(const Message& message);
// The drawing area on the panel (window_move): origin and size in panel pixels.
void display_area(int32_t* x, int32_t* y, int32_t* width, int32_t* height);
