// The panel, the window record and the message source shared by both backends;
// what differs between them goes through the backend table picked at open.

#include "platform/display.h"

#include <SDL.h>
#include <SDL_image.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/display_backend.h"
#include "platform/process.h"
#include "platform/script_player.h"
#include "platform/timer.h"
#include "platform/watch.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// Largest panel side; keeps the panel's byte size far from 32-bit overflow.
constexpr int32_t kMaxPanelSide = 8192;
// Messages waiting at once; input beyond it is dropped, like a full system queue.
constexpr int32_t kQueueSize = 256;
constexpr uint32_t kFlagShowTaskBar = 0x01, kFlagHideTaskBar = 0x02;
// Longest SDL wait, so that raise requests from a second start are seen soon.
constexpr int32_t kPollCapMs = 250;

struct DisplayState {
    uint8_t open = 0;
    DisplayBackend backend = DisplayBackend::Headless;
    const DisplayBackendOps* ops = &kHeadlessBackend;
    int32_t width = 0;
    int32_t height = 0;
    int32_t zoom = 1;
    WindowFit fit = WindowFit::Zoom;
    PanelLayout layout;
    uint16_t* memory = nullptr; // width * height pixels
    RawFrameBufferInfo info = {};
    uint32_t frames_shown = 0;

    uint8_t window_exists = 0;
    int32_t window_w = 0, window_h = 0; // logical pixels
    int32_t area_x = 0, area_y = 0, area_w = 0, area_h = 0;
    uint32_t fullscreen_flags = 0;

    Message queue[kQueueSize] = {};
    int32_t queue_head = 0;
    int32_t queue_count = 0;
    uint8_t paint_pending = 0;
    uint8_t quit_posted = 0;
    int32_t quit_code = 0;

    // Texts of text messages (param is the slot), used round the ring.
    char texts[kQueueSize][k_message_text_size] = {};
    int32_t next_text = 0;
    uint8_t text_input = 0;
    int32_t text_box[4] = {};

    uint8_t waiting = 0; // a script `wait` is running until wait_until
    uint32_t wait_until = 0;
    uint8_t wait_started = 0; // the wait has not looked at the watch yet
    uint8_t syncing = 0;      // a script `sync` waits for the folder's changes
    uint8_t end_close_sent = 0;
};

// Touched by the UI thread only.
DisplayState g_display;

uint8_t queue_push(const Message& m) {
    if (g_display.queue_count == kQueueSize) return 0;
    int32_t tail = (g_display.queue_head + g_display.queue_count) % kQueueSize;
    g_display.queue[tail] = m;
    ++g_display.queue_count;
    return 1;
}

uint8_t queue_pop(Message* m) {
    if (g_display.queue_count == 0) return 0;
    *m = g_display.queue[g_display.queue_head];
    g_display.queue_head = (g_display.queue_head + 1) % kQueueSize;
    --g_display.queue_count;
    return 1;
}

Message make_message(MessageKind kind, int32_t x, int32_t y, uint32_t param) {
    Message m;
    m.kind = kind;
    m.x = x;
    m.y = y;
    m.param = param;
    return m;
}

// Places pixel (0, 0) and the strides for the layout: the buffer is always one
// block of width*height pixels, walked in the order the layout says.
void describe_panel() {
    RawFrameBufferInfo& fb = g_display.info;
    const PanelLayout& l = g_display.layout;
    int32_t w = g_display.width, h = g_display.height;
    int32_t cx = l.transpose ? 2 * h : 2;
    int32_t cy = l.transpose ? 2 : 2 * w;
    uint8_t* origin = reinterpret_cast<uint8_t*>(g_display.memory);
    if (l.mirror_x) origin += ptrdiff_t(w - 1) * cx;
    if (l.mirror_y) origin += ptrdiff_t(h - 1) * cy;
    fb.wFormat = l.format;
    fb.wBPP = 16;
    fb.pFramePointer = origin;
    fb.cxStride = l.mirror_x ? -cx : cx;
    fb.cyStride = l.mirror_y ? -cy : cy;
    fb.cxPixels = w;
    fb.cyPixels = h;
}

uint8_t widen5(uint32_t v) {
    return uint8_t(v << 3 | v >> 2);
}
uint8_t widen6(uint32_t v) {
    return uint8_t(v << 2 | v >> 4);
}

/*=== script player ===*/

void take_shot(const std::string& name) {
    std::string path;
    const char* folder = script_frames_folder();
    if (folder) {
        path = folder;
        if (!path.empty() && path.back() != '/') path += '/';
    }
    path += name + ".png";
    if (display_write_png(path.c_str()) < 0) {
        // A run whose frames cannot be written must not look like a good one.
        fprintf(stderr, "talvenodrick: cannot write %s\n", path.c_str());
        message_post_quit(1);
    }
}

// Turns the next script command into messages or a wait. Returns 0 at the end of
// the script.
uint8_t play_next_command() {
    const ScriptCommand* c = script_take_command();
    if (!c) return 0;
    switch (c->op) {
    case ScriptOp::Down: // a press, then the finger's place, as the SDL backend reports them
        message_post(make_message(MessageKind::ButtonDown, c->a, c->b, 1));
        message_post(make_message(MessageKind::MouseMove, c->a, c->b, 1));
        break;
    case ScriptOp::Move:
        message_post(make_message(MessageKind::MouseMove, c->a, c->b, 1));
        break;
    case ScriptOp::Up:
        message_post(make_message(MessageKind::ButtonUp, c->a, c->b, 0));
        break;
    case ScriptOp::Key:
        message_post(make_message(MessageKind::KeyDown, 0, 0, uint32_t(c->a)));
        message_post(make_message(MessageKind::KeyUp, 0, 0, uint32_t(c->a)));
        break;
    case ScriptOp::KeyDown:
        message_post(make_message(MessageKind::KeyDown, 0, 0, uint32_t(c->a)));
        break;
    case ScriptOp::KeyUp:
        message_post(make_message(MessageKind::KeyUp, 0, 0, uint32_t(c->a)));
        break;
    case ScriptOp::Wait:
        g_display.waiting = 1;
        g_display.wait_started = 1;
        g_display.wait_until = tick_count() + uint32_t(c->a);
        break;
    case ScriptOp::Shot:
        take_shot(c->text);
        break;
    case ScriptOp::Answer:
    case ScriptOp::Pick:
        break; // queued by script_take_command
    case ScriptOp::Activate:
        message_post(make_message(MessageKind::Activate, 0, 0, uint32_t(c->a)));
        break;
    case ScriptOp::Sync:
        g_display.syncing = 1;
        break;
    case ScriptOp::Resize:
        if (g_display.window_exists) g_display.ops->resize_window(c->a, c->b);
        break;
    case ScriptOp::Quit:
        message_post(make_message(MessageKind::Close, 0, 0, 0));
        break;
    case ScriptOp::Text:
        message_post_text(MessageKind::TextInput, c->text.c_str());
        break;
    }
    return 1;
}

// 1 when the watch's descriptor has events to read.
uint8_t watch_readable(int32_t timeout_ms) {
    const int fd = watch_fd();
    if (fd < 0) return 0;
    struct pollfd p = {fd, POLLIN, 0};
    return poll(&p, 1, timeout_ms) > 0;
}

// 1 when the watch has something to take now: events, or a change settled by `now`.
uint8_t watch_has_news(uint32_t now) {
    if (watch_fd() < 0) return 0;
    uint32_t due = 0;
    return watch_readable(0) || (watch_pending(&due) && int32_t(due - now) <= 0);
}

// Milliseconds until `due`, 0 when it has passed.
int32_t ms_until(uint32_t due, uint32_t now) {
    int32_t d = int32_t(due - now);
    return d > 0 ? d : 0;
}

} // namespace

/*=== frame buffer ===*/

int32_t display_open(const DisplayConfig& config) {
    display_close();
    int32_t w = config.panel_width, h = config.panel_height;
    if (w < 1 || h < 1 || w > kMaxPanelSide || h > kMaxPanelSide) return -1;
    const DisplayBackendOps* ops =
        config.backend == DisplayBackend::Sdl ? &kSdlBackend : &kHeadlessBackend;
    PanelLayout layout = ops->any_layout ? config.layout : PanelLayout{};
    if (layout.format != 1 && layout.format != 2) return -1;
    if (ops->open() < 0) return -2;
    uint16_t* memory = static_cast<uint16_t*>(calloc(size_t(w) * size_t(h), sizeof(uint16_t)));
    if (!memory) {
        ops->close();
        return -3;
    }
    g_display = DisplayState{};
    g_display.open = 1;
    g_display.backend = config.backend;
    g_display.ops = ops;
    g_display.width = w;
    g_display.height = h;
    g_display.layout = layout;
    g_display.fit = config.fit;
    g_display.memory = memory;
    g_display.zoom = ops->pick_zoom(w, h, config.zoom);
    describe_panel();
    clock_set_virtual(ops->virtual_clock);
    return 0;
}

void display_close() {
    if (!g_display.open) return;
    if (g_display.window_exists) g_display.ops->window_destroy();
    g_display.ops->close();
    free(g_display.memory);
    g_display = DisplayState{};
}

DisplayBackend display_backend() {
    return g_display.backend;
}

int32_t display_zoom() {
    return g_display.zoom;
}

WindowFit display_fit() {
    return g_display.fit;
}

int32_t display_resize_panel(int32_t width, int32_t height) {
    if (!g_display.open) return -1;
    if (width < 1 || height < 1 || width > kMaxPanelSide || height > kMaxPanelSide) return -1;
    if (width == g_display.width && height == g_display.height) return 0;
    uint16_t* memory =
        static_cast<uint16_t*>(calloc(size_t(width) * size_t(height), sizeof(uint16_t)));
    if (!memory) return -3;
    free(g_display.memory);
    g_display.memory = memory;
    g_display.width = width;
    g_display.height = height;
    describe_panel();
    if (g_display.window_exists) g_display.ops->panel_resized(width, height);
    return 0;
}

void display_query_frame_buffer(RawFrameBufferInfo* info) {
    if (!g_display.open) {
        *info = RawFrameBufferInfo{};
        return;
    }
    *info = g_display.info;
}

void display_frame_shown() {
    if (!g_display.open) return;
    ++g_display.frames_shown;
    if (g_display.window_exists) g_display.ops->present(g_display.memory, g_display.width);
}

uint32_t display_frames_shown() {
    return g_display.frames_shown;
}

namespace {

// 0 when `bytes` is the whole of the file at `path`; else the file is removed.
int32_t write_whole_file(const char* path, const std::string& bytes) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return -3;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    if (close(fd) < 0 || done != bytes.size()) {
        unlink(path);
        return -3;
    }
    return 0;
}

} // namespace

int32_t display_write_png(const char* path) {
    if (!g_display.open || !path) return -1;
    const RawFrameBufferInfo& fb = g_display.info;
    SDL_Surface* s =
        SDL_CreateRGBSurfaceWithFormat(0, fb.cxPixels, fb.cyPixels, 24, SDL_PIXELFORMAT_RGB24);
    if (!s) return -2;
    const uint8_t* origin = static_cast<const uint8_t*>(fb.pFramePointer);
    uint8_t is555 = fb.wFormat == 2;
    for (int32_t y = 0; y < fb.cyPixels; ++y) {
        uint8_t* out = static_cast<uint8_t*>(s->pixels) + ptrdiff_t(y) * s->pitch;
        const uint8_t* row = origin + ptrdiff_t(y) * fb.cyStride;
        for (int32_t x = 0; x < fb.cxPixels; ++x) {
            uint16_t p;
            memcpy(&p, row + ptrdiff_t(x) * fb.cxStride, sizeof p);
            if (is555) {
                out[0] = widen5(p >> 10 & 31);
                out[1] = widen5(p >> 5 & 31);
            } else {
                out[0] = widen5(p >> 11 & 31);
                out[1] = widen6(p >> 5 & 63);
            }
            out[2] = widen5(p & 31);
            out += 3;
        }
    }
    // Encoded in memory, then written with every write checked: a full disk or
    // a file-size limit is an error, and no cut picture is left behind.
    std::string png;
    SDL_RWops* sink = SDL_AllocRW();
    int32_t rc = -3;
    if (sink) {
        sink->type = SDL_RWOPS_UNKNOWN;
        sink->hidden.unknown.data1 = &png;
        sink->size = [](SDL_RWops*) -> Sint64 { return -1; };
        sink->seek = [](SDL_RWops* rw, Sint64, int) -> Sint64 {
            return Sint64(static_cast<std::string*>(rw->hidden.unknown.data1)->size());
        };
        sink->read = [](SDL_RWops*, void*, size_t, size_t) -> size_t { return 0; };
        sink->write = [](SDL_RWops* rw, const void* data, size_t size, size_t count) -> size_t {
            static_cast<std::string*>(rw->hidden.unknown.data1)
                ->append(static_cast<const char*>(data), size * count);
            return count;
        };
        sink->close = [](SDL_RWops* rw) -> int {
            SDL_FreeRW(rw);
            return 0;
        };
        if (IMG_SavePNG_RW(s, sink, 1) == 0) rc = write_whole_file(path, png);
    }
    SDL_FreeSurface(s);
    return rc;
}

/*=== window ===*/

int32_t window_create(const char* title_utf8) {
    if (!g_display.open || g_display.window_exists) return -1;
    if (g_display.ops->window_create(title_utf8 ? title_utf8 : "", g_display.width,
                                     g_display.height, g_display.zoom) < 0)
        return -2;
    g_display.window_exists = 1;
    g_display.window_w = g_display.width * g_display.zoom;
    g_display.window_h = g_display.height * g_display.zoom;
    g_display.area_x = 0;
    g_display.area_y = 0;
    g_display.area_w = g_display.width;
    g_display.area_h = g_display.height;
    return 0;
}

void window_destroy() {
    if (!g_display.window_exists) return;
    g_display.ops->window_destroy();
    g_display.window_exists = 0;
}

void window_move(int32_t x, int32_t y, int32_t width, int32_t height) {
    g_display.area_x = x;
    g_display.area_y = y;
    g_display.area_w = width;
    g_display.area_h = height;
}

void window_show() {
    if (g_display.window_exists) g_display.ops->window_show();
}

void window_minimize() {
    if (g_display.window_exists) g_display.ops->window_minimize();
}

void window_raise() {
    if (g_display.window_exists) g_display.ops->window_raise();
}

void window_apply_fullscreen(uint32_t flags) {
    g_display.fullscreen_flags = flags;
    // Only a window that fits its panel to itself can take the whole screen
    // without stretching the picture.
    if (!g_display.window_exists || g_display.fit != WindowFit::Panel) return;
    if (flags & kFlagHideTaskBar)
        g_display.ops->set_fullscreen(1);
    else if (flags & kFlagShowTaskBar)
        g_display.ops->set_fullscreen(0);
}

void window_size(int32_t* width, int32_t* height) {
    *width = g_display.window_w;
    *height = g_display.window_h;
}

void display_window_resized(int32_t width, int32_t height) {
    if (width < 1 || height < 1) return;
    g_display.window_w = width;
    g_display.window_h = height;
    if (g_display.fit != WindowFit::Panel) return;
    // Only the latest size counts: one waiting at the end of the queue is replaced.
    if (g_display.queue_count > 0) {
        int32_t last = (g_display.queue_head + g_display.queue_count - 1) % kQueueSize;
        Message& prev = g_display.queue[last];
        if (prev.kind == MessageKind::Resize) {
            prev.x = width;
            prev.y = height;
            return;
        }
    }
    queue_push(make_message(MessageKind::Resize, width, height, 0));
}

namespace {

// Rounds towards minus infinity, so a point left of the window stays outside.
int32_t floor_div(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return int32_t(q);
}

} // namespace

void map_window_point(int32_t window_w, int32_t window_h, int32_t panel_w, int32_t panel_h,
                      int32_t wx, int32_t wy, int32_t* px, int32_t* py) {
    *px = window_w > 0 ? floor_div(int64_t(wx) * panel_w, window_w) : wx;
    *py = window_h > 0 ? floor_div(int64_t(wy) * panel_h, window_h) : wy;
}

uint32_t window_last_fullscreen_flags() {
    return g_display.fullscreen_flags;
}

// The bars are clamped so that the drawing area never gets a negative height.
int32_t display_task_bar_height(int32_t task_bar) {
    int32_t v = task_bar;
    if (v < 0) return 0;
    return v > g_display.height ? g_display.height : v;
}

int32_t display_input_button_height(int32_t task_bar, int32_t input_button) {
    int32_t v = input_button;
    int32_t room = g_display.height - display_task_bar_height(task_bar);
    if (v < 0) return 0;
    return v > room ? room : v;
}

void display_area(int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
    *x = g_display.area_x;
    *y = g_display.area_y;
    *width = g_display.area_w;
    *height = g_display.area_h;
}

/*=== messages ===*/

void message_post(const Message& message) {
    queue_push(message);
}

void display_queue_input(const Message& message) {
    if (message.kind == MessageKind::MouseMove && g_display.queue_count > 0) {
        int32_t last = (g_display.queue_head + g_display.queue_count - 1) % kQueueSize;
        Message& prev = g_display.queue[last];
        if (prev.kind == MessageKind::MouseMove && prev.param == message.param) {
            prev = message;
            return;
        }
    }
    queue_push(message);
}

void message_post_quit(int32_t exit_code) {
    g_display.quit_posted = 1;
    g_display.quit_code = exit_code;
}

void display_keep_alive() {
    if (g_display.window_exists) g_display.ops->keep_alive();
}

void window_invalidate() {
    g_display.paint_pending = 1;
}

/*=== text input ===*/

namespace {

// Bytes of the UTF-8 character starting with `lead`.
int32_t utf8_step(unsigned char lead) {
    return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

} // namespace

const char* message_text(const Message& message) {
    if ((message.kind != MessageKind::TextInput && message.kind != MessageKind::TextEditing) ||
        message.param >= uint32_t(kQueueSize))
        return "";
    return g_display.texts[message.param];
}

void message_post_text(MessageKind kind, const char* utf8) {
    const char* p = utf8 ? utf8 : "";
    do {
        // Whole characters only, so no message starts inside one.
        int32_t n = 0;
        while (p[n]) {
            const int32_t step = utf8_step(static_cast<unsigned char>(p[n]));
            if (n + step > k_message_text_size - 1) break;
            n += step;
        }
        if (n == 0 && p[0]) n = 1; // a stray byte longer than the room: never stall
        const int32_t slot = g_display.next_text;
        g_display.next_text = (slot + 1) % kQueueSize;
        memcpy(g_display.texts[slot], p, size_t(n));
        g_display.texts[slot][n] = 0;
        queue_push(make_message(kind, 0, 0, uint32_t(slot)));
        p += n;
    } while (*p);
}

void text_input_start(int32_t x, int32_t y, int32_t width, int32_t height) {
    g_display.text_input = 1;
    g_display.text_box[0] = x;
    g_display.text_box[1] = y;
    g_display.text_box[2] = width;
    g_display.text_box[3] = height;
    if (g_display.window_exists)
        g_display.ops->text_input(1, g_display.area_x + x, g_display.area_y + y, width, height);
}

void text_input_stop() {
    g_display.text_input = 0;
    if (g_display.window_exists) g_display.ops->text_input(0, 0, 0, 0, 0);
}

uint8_t text_input_active() {
    return g_display.text_input;
}

void text_input_box(int32_t box[4]) {
    for (int32_t i = 0; i < 4; ++i) box[i] = g_display.text_box[i];
}

namespace {

// What a step of message_get found: nothing (go on to the next step), a new
// round of the loop, a message to deliver, or the end of the run.
enum class Step : uint8_t { Next, Again, Deliver, End };

Message folder_change() {
    return make_message(MessageKind::FolderChange, 0, 0, 0);
}

// A script's `sync`: while the sync tool runs real time passes and the virtual
// clock stands; then the clock goes on to each settle time of the folder.
Step sync_step(uint32_t now, uint8_t virtual_clock, Message* message) {
    if (!g_display.syncing || g_display.waiting) return Step::Next;
    const uint8_t tool_runs = process_background_count() > 0;
    if (virtual_clock && tool_runs) {
        watch_readable(10);
        *message = folder_change(); // its handler also looks at the tool
        return Step::Deliver;
    }
    uint32_t settles = 0;
    if (virtual_clock && watch_readable(0)) {
        *message = folder_change();
        return Step::Deliver;
    }
    if (!tool_runs && !watch_readable(0) && !watch_pending(&settles)) {
        g_display.syncing = 0;
        return Step::Again;
    }
    if (!virtual_clock) return Step::Next;
    // On to the settle time, firing the timers due before it.
    watch_pending(&settles);
    g_display.waiting = 1;
    g_display.wait_started = 0;
    g_display.wait_until = int32_t(settles - now) > 0 ? settles : now;
    return Step::Again;
}

// A script's `wait` on the virtual clock: the folder's changes first, then the
// clock stepped to each timer due inside the wait, then to its end.
Step virtual_wait_step(uint32_t now, uint8_t any, uint32_t due, Message* message) {
    // What the folder holds when the wait starts is taken before its timers.
    if (g_display.wait_started) {
        g_display.wait_started = 0;
        if (watch_readable(0)) {
            *message = folder_change();
            return Step::Deliver;
        }
    }
    uint32_t settles = 0;
    const uint8_t pending = watch_pending(&settles);
    if (pending && int32_t(settles - g_display.wait_until) <= 0 &&
        (!any || int32_t(settles - due) < 0)) {
        if (int32_t(settles - now) > 0) clock_advance_to(settles);
        *message = folder_change();
        return Step::Deliver;
    }
    if (any && int32_t(due - g_display.wait_until) <= 0) {
        clock_advance_to(due);
        if (uint32_t id = timer_take_due(tick_count())) {
            *message = make_message(MessageKind::Timer, 0, 0, id);
            return Step::Deliver;
        }
        return Step::Again;
    }
    clock_advance_to(g_display.wait_until);
    g_display.waiting = 0;
    return Step::Again;
}

// The script's next command, or the end of the script and of a headless run.
Step script_step(uint8_t virtual_clock, Message* message, int32_t* exit_code) {
    const uint8_t held = g_display.waiting || g_display.syncing;
    if (!held && script_running() && play_next_command()) return Step::Again;
    if (!held && !g_display.end_close_sent && (virtual_clock || script_running())) {
        // The end of the script (or a headless run without one) closes the window.
        g_display.end_close_sent = 1;
        *message = make_message(MessageKind::Close, 0, 0, 0);
        return Step::Deliver;
    }
    if (!virtual_clock) return Step::Next;
    // Nothing can happen any more in a headless run: end it.
    if (exit_code) *exit_code = 0;
    return Step::End;
}

// How long the window may wait for events before something else is due.
int32_t wait_timeout(uint32_t now, uint8_t any, uint32_t due) {
    int32_t timeout = kPollCapMs;
    if (any && ms_until(due, now) < timeout) timeout = ms_until(due, now);
    if (g_display.waiting && ms_until(g_display.wait_until, now) < timeout)
        timeout = ms_until(g_display.wait_until, now);
    uint32_t settles = 0;
    if (watch_pending(&settles) && ms_until(settles, now) < timeout)
        timeout = ms_until(settles, now);
    // The sync tool's end is polled, not signalled.
    if (g_display.syncing && process_background_count() > 0 && timeout > 20) timeout = 20;
    return timeout;
}

} // namespace

uint8_t message_get(Message* message, int32_t* exit_code) {
    const DisplayBackendOps& ops = *g_display.ops;
    const uint8_t virtual_clock = ops.virtual_clock;
    for (;;) {
        ops.pump_events();
        if (queue_pop(message)) return 1;
        if (g_display.quit_posted) {
            g_display.quit_posted = 0;
            if (exit_code) *exit_code = g_display.quit_code;
            return 0;
        }
        if (g_display.paint_pending && g_display.window_exists) {
            g_display.paint_pending = 0;
            *message = make_message(MessageKind::Paint, 0, 0, 0);
            return 1;
        }
        const uint32_t now = tick_count();
        uint8_t any = 0;
        const uint32_t due = timer_next_due(&any);
        Step step = sync_step(now, virtual_clock, message);
        if (step == Step::Next && g_display.waiting && virtual_clock)
            step = virtual_wait_step(now, any, due, message);
        if (step == Step::Again) continue;
        if (step == Step::Deliver) return 1;
        if (uint32_t id = timer_take_due(now)) {
            *message = make_message(MessageKind::Timer, 0, 0, id);
            return 1;
        }
        if (!virtual_clock && watch_has_news(now)) {
            *message = folder_change();
            return 1;
        }
        if (g_display.waiting && int32_t(now - g_display.wait_until) >= 0) g_display.waiting = 0;
        step = script_step(virtual_clock, message, exit_code);
        if (step == Step::Again) continue;
        if (step == Step::Deliver) return 1;
        if (step == Step::End) return 0;
        ops.wait_events(wait_timeout(now, any, due), watch_fd());
    }
}
