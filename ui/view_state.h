#pragma once
// The ui layer (ui/): the view state and screens, the painters, the question
// box, the list layout, the commands and photos of the selected contact, the
// start-up load. It may use every layer but app/, and owns the process-wide
// view records (the surfaces, g_view, g_metrics, the list and cursor, the
// selector lists).
// This is its chief header.
//
// The application shell: the screens and the one view state that input
// handlers, timers and painters share. Defined once, touched by the UI thread
// only (handlers and timer ticks run one after another from the message loop).

#include <cstdint>

#include "contacts/contact.h"
#include "graphics/surface.h"

struct Picture;

// The frame-buffer surface (its origin is the panel memory), the work surface
// every painter draws into, and the second work surface used while a screen
// change slides with triple buffering.
extern Surface g_frame_surface;
extern Surface g_work_surface;
extern Surface g_second_surface;

enum class ScreenState : uint8_t {
    ContactList = 0,
    AbcSelect = 1,
    ContactInfo = 2,
    GroupSelect = 3,
    InfoMenu = 4,
    Loading = 100,
    Sliding = 255,
};

// The six window timers and their ids.
enum class TimerId : uint32_t {
    KineticScroll = 100,
    StripScroll = 110,
    TargetScroll = 120,
    ScreenSlide = 130,
    HoldToCall = 140,
    PhotoPass = 150,
};

// Positions are pixels of the drawing area; scroll offsets are 0 or negative and
// are added to content y to get screen y.
struct ViewState {
    ScreenState screen = ScreenState::Loading;
    uint8_t paint_enabled = 1;      // window active; nothing is painted while 0
    uint8_t fullscreen_applied = 1; // the hide flags are in force

    int32_t last_x = -1, last_y = -1; // last pointer position, -1 when none
    int32_t press_x = 0, press_y = 0, press_time = 0;
    int32_t release_x = 0, release_y = 0, release_time = 0, press_duration = 0;
    uint8_t drag_active = 0;
    uint8_t highlight_active = 0;
    uint8_t confirm_armed = 0;

    // The current screen's scroll pair: points at one of the pairs below.
    int32_t* scroll_offset = nullptr;
    int32_t* content_height = nullptr;
    int32_t list_offset = 0, list_height = 0;
    int32_t letters_offset = 0, letters_height = 0;
    int32_t groups_offset = 0, groups_height = 0;
    int32_t menu_offset = 0, menu_height = 0;
    uint8_t menu_scrollbar = 0; // the info menu is taller than the screen

    int32_t info_pan_x = 0, info_pan_y = 0;
    int32_t info_text_width = 0, info_text_height = 0;

    Contact* selected_contact = nullptr;
    GroupNode* selected_group = nullptr;
    GroupNode* selected_letter = nullptr;
    GroupNode* selected_menu_entry = nullptr;
    int32_t letter_target_y = 0;
    int32_t letter_columns = 0;
    Contact* first_painted = nullptr;
    Contact* last_painted = nullptr;

    int32_t load_progress = 0;     // 0 to 10
    Picture* card_photo = nullptr; // owned: the large photo of the open card

    float kinetic_velocity = 0;
    int32_t scroll_amount = 0;
    int32_t slide_offset = 0, slide_speed = 0;
    ScreenState slide_target = ScreenState::ContactList;
    uint8_t slide_backward = 0;

    uint8_t kinetic_running = 0;
    uint8_t strip_scroll_running = 0;
    uint8_t target_scroll_running = 0;
    uint8_t slide_running = 0;
    uint8_t hold_call_pending = 0;
    uint8_t photo_pass_running = 0;
    uint8_t sync_running = 0; // the sync tool runs: the list shows its indicator
    int32_t sync_pull = 0;    // how far the list is pulled down past its top, in pixels

    ContactCursor photo_cursor;
};

extern ViewState g_view;

// Screen metrics: w and h of the drawing area, W and H of the whole panel.
struct ScreenMetrics {
    int32_t w = 0, h = 0, W = 0, H = 0;
};
extern ScreenMetrics g_metrics;

/*=== screens (app/screens.cpp; the screen changes are in ui/screens.h) ===*/

// Draws the current screen into the work surface and presents it; while a
// slide runs, composes its frame in the frame buffer instead. Nothing while the
// window is inactive.
void paint_screen();

// With TALV_FIRST_FRAME set, the first list frame presented prints on standard
// error its time since note_program_start (called at main's entry) and the
// CLOCK_MONOTONIC reading, so a caller can add the time before main.
void note_program_start();

// Starts a window timer of the view state: sets its running flag and the
// platform timer (replacing a running one).
void start_timer(uint8_t& running, uint32_t id, int32_t period_ms);
// Stops it when its flag is set: clears the flag and kills the platform timer.
void stop_timer(uint8_t& running, uint32_t id);
