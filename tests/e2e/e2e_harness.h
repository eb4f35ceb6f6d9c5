#pragma once
// The real program in a real window: a private Xvfb server, the X tools that
// drive it from outside (xdotool for the pointer and keys, xwd for pictures of
// the window), and frames compared with the headless rendering of the same
// steps. Errors are negative codes with a message in the record that failed.

#include <cstdint>
#include <string>
#include <vector>

/*=== outside programs ===*/

// 1 when `name` is an executable file in one of the PATH folders.
uint8_t tool_available(const char* name);

struct ToolRun {
    int exit_code = -1; // 128 + signal when killed; -1 when it could not start
    std::string output; // standard output
};

// Runs argv[0] from PATH (no shell) with standard input and error on /dev/null,
// killed after timeout_ms.
ToolRun run_tool(const std::vector<std::string>& argv, int32_t timeout_ms);

// Waits up to timeout_ms for a child process, then kills it (*timed_out 1);
// its exit code, 128 + signal when killed.
int child_wait(int pid, int32_t timeout_ms, uint8_t* timed_out);

/*=== the X server ===*/

struct XServer {
    int pid = -1;
    std::string display; // ":N"
};

// Starts Xvfb on a display number it picks itself (-displayfd), so parallel runs
// never share one; returns once it accepts clients. 0 or a negative code.
int32_t x_server_start(XServer* server, std::string* error);
void x_server_stop(XServer* server);

/*=== frames ===*/

// 8-bit RGB pixels, 0xRRGGBB, row after row.
struct Frame {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;
};

int32_t frame_load_png(const std::string& path, Frame* frame);
int32_t frame_save_png(const Frame& frame, const std::string& path);
// Reads what `xwd` writes: a ZPixmap of 24 or 32 bits a pixel in either byte order.
int32_t frame_from_xwd(const std::string& bytes, Frame* frame, std::string* error);

// Compares a window picture with the panel it shows enlarged `zoom` times: every
// window pixel against its panel pixel, on the top 5, 6 and 5 bits of red,
// green and blue. Returns "" when they agree, else the first difference.
std::string frame_difference(const Frame& window, int32_t zoom, const Frame& panel);

/*=== X requests the tools do not make ===*/

// Asks the window to close as a window manager's close button does
// (WM_DELETE_WINDOW). 0 or a negative code.
int32_t x_request_close(const std::string& display, uint64_t window);

// A plain window of another client laid over the given window, kept until
// x_cover_remove.
struct XCover {
    void* connection = nullptr;
    uint64_t window = 0;
};
int32_t x_cover_window(const std::string& display, uint64_t window, XCover* cover);
void x_cover_remove(XCover* cover);
// 1 when `window` is above `other` in the stacking order of the root's children
// (both top-level windows).
uint8_t x_window_above(const std::string& display, uint64_t window, uint64_t other);
