/*
 * Runs outside programs under a deadline, keeps a private Xvfb server, turns PNG and xwd pictures
 * into one pixel layout for comparison, and sends a few requests straight to X. Each child is
 * forked here or by the caller and collected through one polling routine, which kills it once its
 * time is up. Pictures from either source become a Frame of 0xRRGGBB values, so a window capture
 * and a headless image can be compared pixel by pixel. The X helpers take the display name that
 * x_server_start fills in, and that server must still be running when they are called.
 */
#include "e2e_harness.h"

#include <SDL.h>
#include <SDL_image.h>
#include <X11/Xlib.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Follows the shell's convention: a child killed by SIGKILL (9) gives 137.
int exit_code_of(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The steady clock keeps deadlines right when the system time is changed during a run.
int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Waits for a child until deadline_ms, then kills it; its exit code.
int reap(pid_t pid, int64_t deadline_ms, uint8_t* timed_out = nullptr) {
    int status = 0;
    if (timed_out) *timed_out = 0;
    for (;;) {
        // The state is asked for before the deadline is checked, so a child that has already ended
        // gives its own code even when the deadline has passed.
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return exit_code_of(status);
        // The pid is not a child of this process, or its status was already collected.
        if (r < 0) return -1;
        if (now_ms() >= deadline_ms) {
            if (timed_out) *timed_out = 1;
            kill(pid, SIGKILL);
            // SIGKILL cannot be caught, so this blocking wait is short; without it the child would
            // stay a zombie.
            waitpid(pid, &status, 0);
            return exit_code_of(status);
        }
        usleep(2000);
    }
}

// Called only in a forked child. The pointers refer to the strings in argv, and the list must end
// in a null pointer for execvp. When the program cannot be run, _exit gives 127 without running
// the parent's exit handlers or flushing its copied stdio buffers.
[[noreturn]] void exec_tool(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

} // namespace

/*=== outside programs ===*/

uint8_t tool_available(const char* name) {
    const char* path = getenv("PATH");
    if (!path) return 0;
    std::string folders(path);
    size_t start = 0;
    // With "/bin:/usr/bin" the parts are 0-4 and 5-13; start then becomes 14, past the size of 13,
    // and the loop ends.
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string file = folders.substr(start, end - start) + "/" + name;
        // An empty entry, as in "a::b", is skipped; otherwise it would be looked up as "/" plus
        // the name.
        if (end > start && access(file.c_str(), X_OK) == 0) return 1;
        start = end + 1;
    }
    return 0;
}

int child_wait(int pid, int32_t timeout_ms, uint8_t* timed_out) {
    return reap(pid, now_ms() + timeout_ms, timed_out);
}

ToolRun run_tool(const std::vector<std::string>& argv, int32_t timeout_ms) {
    ToolRun run;
    int fds[2];
    // Close-on-exec drops the child's original pipe ends, while the copy dup2 puts on descriptor 1
    // stays open in the tool.
    if (argv.empty() || pipe2(fds, O_CLOEXEC) != 0) return run;
    const pid_t pid = fork();
    if (pid == 0) {
        const int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        dup2(fds[1], 1);
        dup2(null_fd, 2);
        exec_tool(argv);
    }
    // As long as the parent held this write end, read would never report the end of the output.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return run;
    }
    // One deadline covers both the reading and the wait for the exit, so the two together do not
    // get twice the time.
    const int64_t deadline = now_ms() + timeout_ms;
    char buffer[65536];
    for (;;) {
        const int64_t left = deadline - now_ms();
        if (left <= 0) break;
        pollfd p{fds[0], POLLIN, 0};
        const int r = poll(&p, 1, int(left));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // Zero means every writer has closed the pipe, normally because the tool ended.
        if (n <= 0) break;
        run.output.append(buffer, size_t(n));
    }
    close(fds[0]);
    // If reading ran out of time, reap looks once and then kills the tool; the output gathered so
    // far is still returned.
    run.exit_code = reap(pid, deadline);
    return run;
}

/*=== the X server ===*/

int32_t x_server_start(XServer* server, std::string* error) {
    int fds[2];
    // No close-on-exec here: Xvfb must inherit the write end, as it is told the descriptor's
    // number on its command line.
    if (pipe(fds) != 0) {
        *error = "cannot make a pipe";
        return -1;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        const int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
        close(fds[0]);
        // Its own process group, so a signal meant for the test run reaches it
        // only through x_server_stop; and it goes when the test process dies.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        exec_tool({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24",
                   "-nolisten", "tcp", "-noreset"});
    }
    // With the parent's copy closed, an Xvfb that fails to start ends the read below at once
    // instead of using up the 15 seconds.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        *error = "cannot fork";
        return -1;
    }
    // Stored before the display is known, so x_server_stop can end the server on the failure path
    // below.
    server->pid = pid;
    // Xvfb writes the display number once it accepts clients.
    std::string number;
    const int64_t deadline = now_ms() + 15000;
    // The number may arrive in pieces, and the newline marks its end: "12\n" becomes display
    // ":12".
    while (number.find('\n') == std::string::npos) {
        const int64_t left = deadline - now_ms();
        pollfd p{fds[0], POLLIN, 0};
        if (left <= 0 || poll(&p, 1, int(left)) <= 0) break;
        char c[16];
        const ssize_t n = read(fds[0], c, sizeof c);
        if (n <= 0) break;
        number.append(c, size_t(n));
    }
    close(fds[0]);
    if (number.empty() || number[0] < '0' || number[0] > '9') {
        *error = "Xvfb did not report a display";
        x_server_stop(server);
        return -1;
    }
    server->display = ":" + std::to_string(atoi(number.c_str()));
    return 0;
}

// Can be called again or without a started server. The check on pid matters: kill with -1 would
// signal every process the user may signal. SIGTERM lets Xvfb clean up, and reap kills it if it is
// still there after 5 seconds.
void x_server_stop(XServer* server) {
    if (server->pid > 0) {
        kill(server->pid, SIGTERM);
        reap(server->pid, now_ms() + 5000);
    }
    server->pid = -1;
    server->display.clear();
}

/*=== frames ===*/

int32_t frame_load_png(const std::string& path, Frame* frame) {
    SDL_Surface* loaded = IMG_Load(path.c_str());
    if (!loaded) return -1;
    // Whatever the PNG's own format, this gives 32-bit pixels with red, green and blue in the low
    // 24 bits, so rows can be read as uint32_t.
    SDL_Surface* rgb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGB888, 0);
    SDL_FreeSurface(loaded);
    if (!rgb) return -1;
    frame->width = rgb->w;
    frame->height = rgb->h;
    frame->pixels.resize(size_t(rgb->w) * size_t(rgb->h));
    // Rows are found through pitch, which counts bytes and may include padding. The unused top
    // byte is masked off, since tests also compare whole pixel vectors for equality.
    for (int32_t y = 0; y < rgb->h; ++y) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(
            static_cast<const uint8_t*>(rgb->pixels) + y * rgb->pitch);
        for (int32_t x = 0; x < rgb->w; ++x)
            frame->pixels[size_t(y) * size_t(rgb->w) + size_t(x)] = row[x] & 0xFFFFFF;
    }
    SDL_FreeSurface(rgb);
    return 0;
}

// The frame must hold width * height pixels; they are copied row by row because the surface's
// pitch may be wider than a row.
int32_t frame_save_png(const Frame& frame, const std::string& path) {
    SDL_Surface* s =
        SDL_CreateRGBSurfaceWithFormat(0, frame.width, frame.height, 32, SDL_PIXELFORMAT_RGB888);
    if (!s) return -1;
    for (int32_t y = 0; y < frame.height; ++y) {
        uint32_t* row =
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + y * s->pitch);
        for (int32_t x = 0; x < frame.width; ++x)
            row[x] = frame.pixels[size_t(y) * size_t(frame.width) + size_t(x)];
    }
    const int r = IMG_SavePNG(s, path.c_str());
    SDL_FreeSurface(s);
    return r == 0 ? 0 : -1;
}

namespace {

// Needs at least four bytes from `at` on; 00 00 00 07 reads as 7 on any host.
uint32_t be32(const std::string& b, size_t at) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(b.data()) + at;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// A channel's value under its mask, widened to 8 bits.
uint32_t channel(uint32_t pixel, uint32_t mask) {
    // A zero mask has no lowest set bit, so the loop below would never end.
    if (mask == 0) return 0;
    int32_t shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    // For green in a 5-6-5 pixel the mask 0x07E0 gives shift 5, bits 0x3F and width 6; a full
    // channel of 0x3F then becomes 0xFC.
    const uint32_t bits = mask >> shift;
    int32_t width = 0;
    while ((bits >> width) & 1) ++width;
    const uint32_t v = (pixel & mask) >> shift;
    // Only the top bits are compared, so narrow channels need no replication.
    return width >= 8 ? v >> (width - 8) : v << (8 - width);
}

} // namespace

// The header is checked before anything is written to the frame, so a failure leaves the caller's
// frame as it was. Pixels are then put together by byte order and split by the masks the header
// gives.
int32_t frame_from_xwd(const std::string& bytes, Frame* frame, std::string* error) {
    // The header: 25 big-endian 32-bit fields, then the window name.
    enum {
        // The order is the order in the file, since each name is an index into h. kFields counts
        // all 25 fields, including those after kColors that are not used here.
        kHeaderSize,
        kVersion,
        kFormat,
        kDepth,
        kWidth,
        kHeight,
        kXOffset,
        kByteOrder,
        kBitmapUnit,
        kBitOrder,
        kPad,
        kBitsPerPixel,
        kBytesPerLine,
        kVisualClass,
        kRedMask,
        kGreenMask,
        kBlueMask,
        kBitsPerRgb,
        kColormapEntries,
        kColors,
        kFields = 25
    };
    if (bytes.size() < kFields * 4) {
        *error = "xwd output too short";
        return -1;
    }
    uint32_t h[kFields];
    for (int i = 0; i < kFields; ++i) h[i] = be32(bytes, size_t(i) * 4);
    if (h[kVersion] != 7 || h[kFormat] != 2 || (h[kBitsPerPixel] != 32 && h[kBitsPerPixel] != 24)) {
        *error = "xwd output is not a 24- or 32-bit ZPixmap";
        return -1;
    }
    // The header size includes the window name, and each colour entry takes 12 bytes: a 104-byte
    // header with 256 colours puts the pixels at 3176.
    const size_t data = size_t(h[kHeaderSize]) + size_t(h[kColors]) * 12;
    const size_t need = data + size_t(h[kBytesPerLine]) * h[kHeight];
    // The limits on the sides also bound the memory the frame asks for below.
    if (h[kWidth] > 16384 || h[kHeight] > 16384 || bytes.size() < need) {
        *error = "xwd output is cut short";
        return -1;
    }
    const uint32_t step = h[kBitsPerPixel] / 8;
    const uint8_t msb_first = h[kByteOrder] == 1;
    frame->width = int32_t(h[kWidth]);
    frame->height = int32_t(h[kHeight]);
    frame->pixels.resize(size_t(h[kWidth]) * h[kHeight]);
    const uint8_t* base = reinterpret_cast<const uint8_t*>(bytes.data()) + data;
    for (uint32_t y = 0; y < h[kHeight]; ++y) {
        const uint8_t* row = base + size_t(y) * h[kBytesPerLine];
        for (uint32_t x = 0; x < h[kWidth]; ++x) {
            const uint8_t* p = row + size_t(x) * step;
            // The bytes 11 22 33 become 0x112233 with the most significant byte first, and
            // 0x332211 otherwise.
            uint32_t v = 0;
            for (uint32_t i = 0; i < step; ++i)
                v |= uint32_t(p[i]) << (msb_first ? 8 * (step - 1 - i) : 8 * i);
            frame->pixels[size_t(y) * h[kWidth] + x] = channel(v, h[kRedMask]) << 16 |
                                                       channel(v, h[kGreenMask]) << 8 |
                                                       channel(v, h[kBlueMask]);
        }
    }
    return 0;
}

std::string frame_difference(const Frame& window, int32_t zoom, const Frame& panel) {
    char text[200];
    // This check also keeps the panel lookups below in range: with equal scaled sizes, x / zoom
    // stays under the panel's width and y / zoom under its height.
    if (window.width != panel.width * zoom || window.height != panel.height * zoom) {
        snprintf(text, sizeof text, "window is %dx%d, panel %dx%d at zoom %d", window.width,
                 window.height, panel.width, panel.height, zoom);
        return text;
    }
    // The bits a 5-6-5 pixel holds, whatever the widening did below them.
    const uint32_t mask = 0xF8FCF8;
    for (int32_t y = 0; y < window.height; ++y)
        for (int32_t x = 0; x < window.width; ++x) {
            // At zoom 2 the window pixel (5, 3) belongs to panel pixel (2, 1).
            const uint32_t w = window.pixels[size_t(y) * size_t(window.width) + size_t(x)];
            const uint32_t p =
                panel.pixels[size_t(y / zoom) * size_t(panel.width) + size_t(x / zoom)];
            // #FF0000 and #F80000 count as equal, #F80000 and #F00000 do not. The message shows
            // the unmasked values.
            if ((w & mask) != (p & mask)) {
                snprintf(text, sizeof text,
                         "window pixel (%d, %d) is #%06X, panel pixel (%d, %d) is #%06X", x, y, w,
                         x / zoom, y / zoom, p);
                return text;
            }
        }
    return "";
}

/*=== X requests the tools do not make ===*/

namespace {

// A window that is already gone is an answer, not a reason to end the test run
// (Xlib's own handler exits).
int ignore_x_error(Display*, XErrorEvent*) {
    return 0;
}

// The error handler is global to the process, so it stays in place after the connection is closed.
Display* open_display(const std::string& display) {
    XSetErrorHandler(ignore_x_error);
    return XOpenDisplay(display.c_str());
}

} // namespace

// A result of 0 means the request was sent, not that the window closed: an error for a vanished
// window arrives later and is swallowed by the handler. The caller learns the outcome by waiting
// for the program, as stop_program does.
int32_t x_request_close(const std::string& display, uint64_t window) {
    Display* d = open_display(display);
    if (!d) return -1;
    XEvent e;
    memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = Window(window);
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    const Status sent = XSendEvent(d, Window(window), False, NoEventMask, &e);
    XSync(d, False);
    XCloseDisplay(d);
    return sent ? 0 : -1;
}

int32_t x_cover_window(const std::string& display, uint64_t window, XCover* cover) {
    Display* d = open_display(display);
    if (!d) return -1;
    XWindowAttributes a;
    Window child = 0;
    int x = 0, y = 0;
    // The window's own position is relative to its parent, so its corner is translated to root
    // coordinates. Both calls return 0 when the window is gone.
    if (!XGetWindowAttributes(d, Window(window), &a) ||
        !XTranslateCoordinates(d, Window(window), DefaultRootWindow(d), 0, 0, &x, &y, &child)) {
        XCloseDisplay(d);
        return -1;
    }
    // Made a direct child of the root, where x_window_above looks for it.
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), x, y, unsigned(a.width),
                                         unsigned(a.height), 0, BlackPixel(d, 0), WhitePixel(d, 0));
    XMapRaised(d, w);
    // Waits until the server has handled the mapping, so a picture taken next is taken after the
    // cover was mapped.
    XSync(d, False);
    // The connection stays open on purpose: the server destroys a client's windows when its
    // connection closes.
    cover->connection = d;
    cover->window = w;
    return 0;
}

// Clearing the record makes a second call do nothing.
void x_cover_remove(XCover* cover) {
    if (!cover->connection) return;
    Display* d = static_cast<Display*>(cover->connection);
    XDestroyWindow(d, Window(cover->window));
    XCloseDisplay(d);
    cover->connection = nullptr;
    cover->window = 0;
}

// Also 0 when the display cannot be opened or either window is not a direct child of the root, so
// 0 alone does not prove that `other` is on top.
uint8_t x_window_above(const std::string& display, uint64_t window, uint64_t other) {
    Display* d = open_display(display);
    if (!d) return 0;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    int32_t at = -1, other_at = -1;
    // Children come bottom first.
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            if (children[i] == Window(window)) at = int32_t(i);
            if (children[i] == Window(other)) other_at = int32_t(i);
        }
        XFree(children);
    }
    XCloseDisplay(d);
    // With the children ordered {cover, window}, at is 1 and other_at 0, so the window is above.
    return at >= 0 && other_at >= 0 && at > other_at;
}
