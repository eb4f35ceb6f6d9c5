#pragma once
// Inside the platform layer: the seam between the shared display code
// (display.cpp: panel memory, message queue, script player) and the SDL backend
// (display_sdl.cpp). The headless backend is the shared code alone.
// Touched by the UI thread only.

#include "platform/display.h"

/*=== provided by display_sdl.cpp ===*/

// Starts SDL's video; negative when there is no display.
int32_t sdl_open();
void sdl_close();
// The zoom to use: `requested` when above 0 (at most 16), else the largest
// integer zoom at which a panel of w x h fits the desktop (at least 1).
int32_t sdl_pick_zoom(int32_t w, int32_t h, int32_t requested);
// A hidden window of (w*zoom) x (h*zoom) with a streaming 5-6-5 texture.
int32_t sdl_window_create(const char* title_utf8, int32_t w, int32_t h, int32_t zoom);
void sdl_window_destroy();
void sdl_window_show();
void sdl_window_minimize();
void sdl_window_raise();
// One texture update from the panel (strides 2 and 2*w) and a present.
void sdl_present(const uint16_t* pixels, int32_t w);
// Translates every waiting SDL event into messages.
void sdl_pump_events();
// Answers the window system while another program runs (see
// display_keep_alive).
void sdl_keep_alive();
// Blocks until an SDL event arrives, `fd` (when not -1) becomes readable or
// `timeout_ms` passes, then pumps.
void sdl_wait_events(int32_t timeout_ms, int32_t fd);

/*=== provided by display.cpp for the backend ===*/

// Queues a translated input message. A pointer move without a change of button
// state replaces a move already waiting at the end of the queue.
void display_queue_input(const Message& message);
// The drawing area on the panel (window_move): origin and size in panel pixels.
void display_area(int32_t* x, int32_t* y, int32_t* width, int32_t* height);
