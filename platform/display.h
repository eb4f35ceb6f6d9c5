#pragma once
// The platform layer (platform/), lowest of all: one header a service (display
// and input, timers and clock, images, processes, single instance, scripts,
// command line). It uses only the system and SDL; settings reach it as
// arguments. This is its chief header.
//
// Display service: the emulated panel (16-bit raw frame buffer), the window that
// shows it, and the messages the window delivers to the program.
//
// Two backends stand behind these functions, chosen at start time: SDL2 (a
// desktop window enlarged by an integer zoom) and headless (the panel in memory,
// a virtual clock, events from a script). Everything CI tests runs headless.
// Touched by the UI thread only.

#include <cstdint>

/*=== frame buffer ===*/

// Description of the panel's raw frame buffer, as the display driver reports it.
struct RawFrameBufferInfo {
    uint16_t wFormat;    // 1 = 5-6-5, 2 = 5-5-5
    uint16_t wBPP;       // bits per pixel (16)
    void* pFramePointer; // address of pixel (0, 0)
    int32_t cxStride;    // bytes from a pixel to its right neighbour
    int32_t cyStride;    // bytes from a pixel to the one below
    int32_t cxPixels;    // width in pixels
    int32_t cyPixels;    // height in pixels
};

enum class DisplayBackend : uint8_t { Sdl = 0, Headless = 1 };

// How the panel is laid out in memory. The SDL panel is always 5-6-5 with
// strides 2 and 2*W; the headless one can also stand for a 5-5-5 panel and for
// rotated or flipped panels (negative strides), so stride arithmetic is tested.
struct PanelLayout {
    uint16_t format = 1;   // 1 = 5-6-5, 2 = 5-5-5
    uint8_t mirror_x = 0;  // 1: cxStride is negative (pixel 0 at the right end of a row)
    uint8_t mirror_y = 0;  // 1: cyStride is negative (row 0 at the bottom of memory)
    uint8_t transpose = 0; // 1: columns are contiguous (cxStride = +-2*H, cyStride = +-2)
};

// How the window and the panel fit each other.
enum class WindowFit : uint8_t {
    Zoom = 0,  // the panel keeps its size; the window shows it enlarged (stretched when resized)
    Panel = 1, // the panel takes the window's size in logical pixels
};

struct DisplayConfig {
    DisplayBackend backend = DisplayBackend::Sdl;
    int32_t panel_width = 240;
    int32_t panel_height = 320;
    int32_t zoom = 0; // 0: the largest integer zoom that fits the desktop
    WindowFit fit = WindowFit::Zoom;
    PanelLayout layout;
};

// Creates the panel memory (zero-filled) and starts the clock (virtual and at 0
// for headless). Returns 0, or a negative code for a panel side outside 1..8192,
// an unknown format, or a backend that cannot start (no display for SDL). The
// SDL panel ignores `layout`. No window exists yet.
int32_t display_open(const DisplayConfig& config);
// Releases the window, the panel and the backend.
void display_close();
DisplayBackend display_backend();
// The window's zoom (1 for headless).
int32_t display_zoom();

WindowFit display_fit();

// Gives the panel a new size, in the same layout, zero-filled; the window keeps
// showing it whole. Returns 0, or a negative code (side outside 1..8192, no
// memory) with the panel unchanged. Surfaces bound to the old panel must be
// set up again.
int32_t display_resize_panel(int32_t width, int32_t height);

// The stand-in of the frame-buffer query: fills the description of the panel.
void display_query_frame_buffer(RawFrameBufferInfo* info);

// Shows the panel's current pixels in the window (after a present or a slide
// frame). No per-pixel work for SDL: one texture update.
void display_frame_shown();
// How many times display_frame_shown ran since display_open.
uint32_t display_frames_shown();

// Writes the whole panel as an 8-bit RGB PNG the way it looks (the layout's
// mirroring and transposition undone; 5-6-5 and 5-5-5 widened by bit
// replication). Returns 0 or a negative code.
int32_t display_write_png(const char* path);

/*=== window ===*/

// Creates the one window, titled by a UTF-8 text, hidden until window_show; the
// drawing area starts as the whole panel. Returns 0 or a negative code.
int32_t window_create(const char* title_utf8);
// Destroys the window; the caller handles Destroy itself (no message follows).
void window_destroy();
// Places the window over the drawing area: x, y, width, height in panel pixels.
// Pointer positions are reported relative to its origin; presses outside it
// (on the reserved bars) are not delivered.
void window_move(int32_t x, int32_t y, int32_t width, int32_t height);
void window_show();
void window_minimize();
// Brings the window to the front (also what a second start asks for).
void window_raise();
// Full-screen flags of the task bar, start icon and input-panel button
// (0x01 show task bar, 0x02 hide it, 0x04 show input button, 0x08 hide it,
// 0x10 show start icon, 0x20 hide it). The last flags applied are kept for tests.
// With WindowFit::Panel, hiding the task bar makes the window full screen and
// showing it again ends that.
void window_apply_fullscreen(uint32_t flags);
uint32_t window_last_fullscreen_flags();

// The window's size in logical pixels (the panel times the zoom until it is
// resized; headless, what the last `resize` said).
void window_size(int32_t* width, int32_t* height);
// Called by a backend when the window's logical size changed. With
// WindowFit::Panel a Resize message for the new size follows (one for the
// latest size when several come before it is taken).
void display_window_resized(int32_t width, int32_t height);

// A point of a window of window_w x window_h logical pixels that shows a panel
// of panel_w x panel_h stretched over all of it, as a panel pixel.
void map_window_point(int32_t window_w, int32_t window_h, int32_t panel_w, int32_t panel_h,
                      int32_t wx, int32_t wy, int32_t* px, int32_t* py);

// Heights of the system bars that "Fullscreen_mode" can keep on the panel: the
// task bar at the top and the input-panel button bar at the bottom. The caller
// hands the configured heights; they are clamped so that together they fit on
// the panel (negative values count as 0).
int32_t display_task_bar_height(int32_t task_bar);
int32_t display_input_button_height(int32_t task_bar, int32_t input_button);

/*=== messages ===*/

enum class MessageKind : uint8_t {
    Destroy,
    Activate, // param: 1 active, 0 inactive
    Paint,
    SettingChange,
    KeyDown,    // param: virtual key code; x: the character it types (search), 0 for none
    KeyUp,      // param: virtual key code
    Command,    // param: command id
    Timer,      // param: timer id
    MouseMove,  // x, y; param: key-state flags (1 = button held)
    ButtonDown, // x, y
    ButtonUp,   // x, y
    Close,
    FolderChange, // the folder watch has events or settled changes: take them (platform/watch.h)
    Resize,       // x, y: the panel size the window now asks for (WindowFit::Panel)
    TextInput,    // typed, composed or pasted text: message_text
    TextEditing,  // the text being composed (empty when the composition ends): message_text
};

struct Message {
    MessageKind kind;
    int32_t x;
    int32_t y;
    uint32_t param;
};

// Waits for the next message, taken in this order: posted and input messages,
// the quit message, a Paint when the window was invalidated, a due timer, a
// FolderChange when the folder watch has events or a change has settled, then
// the next script command. The wait also ends when the watch's descriptor
// becomes readable. The wait ends at the next due time or after 0.25 s
// to answer raise requests (instance_poll); nothing spins. Headless: a script
// `wait` steps the virtual clock to each due time in turn; at the end of the
// script (at once without one) a Close is delivered, and once nothing is left
// message_get returns 0 with exit code 0. Headless, the watch is looked at
// when a `wait` starts (before its timers) and its changes settle on the
// virtual clock inside the wait; `sync` waits, with the virtual clock standing,
// for every background run (the sync tool) to end, then moves the clock on
// to each settle time until no change is pending. Returns 0 when the quit message
// arrives, with *exit_code its parameter.
uint8_t message_get(Message* message, int32_t* exit_code);
// Queues a message behind those already waiting.
void message_post(const Message& message);
// Posts the quit message; message_get then returns 0.
void message_post_quit(int32_t exit_code);
// Called while the program waits for another one (the contact editor, the
// picture chooser): keeps the window answering, shown again from its last
// frame when uncovered, with a close, a focus change or the release of a
// press kept for afterwards; keys, presses and moves made meanwhile are
// dropped. Nothing headless.
void display_keep_alive();
// Asks for a Paint message (several requests before it arrives give one).
void window_invalidate();

/*=== text input ===*/

// Most bytes a TextInput or TextEditing message holds; longer texts (a paste)
// come as several messages, cut between characters.
constexpr int32_t k_message_text_size = 32;
// The UTF-8 text of a TextInput or TextEditing message, ending in a zero byte;
// it stays valid while fewer texts than the message queue holds follow it.
// Empty for any other message.
const char* message_text(const Message& message);
// Queues a text message (a kind of the two above) for `utf8`, cut into as
// many messages as it needs.
void message_post_text(MessageKind kind, const char* utf8);
// Starts taking text: text messages arrive, and a phone shell raises its
// on-screen keyboard beside the box (x, y, width, height in drawing-area
// pixels). Stopping it ends both. Kept for tests in both backends.
void text_input_start(int32_t x, int32_t y, int32_t width, int32_t height);
void text_input_stop();
uint8_t text_input_active();
// The box of the last start, in drawing-area pixels: x, y, width, height.
void text_input_box(int32_t box[4]);
