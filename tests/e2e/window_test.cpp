// The real program in a real window under Xvfb, driven from outside by xdotool
// as a person with a mouse would, its window photographed with xwd and compared
// with the headless rendering of the same steps. Motion is compared only once
// it has settled: a real fling depends on how fast the pointer went.

#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "e2e_harness.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kZoom = 2;
constexpr int32_t kPanelWidth = 240;
constexpr int32_t kPanelHeight = 320;
constexpr int32_t kSettleMs = 10000; // how long a window frame may take to settle

void sleep_ms(int32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

/*=== steps ===*/

// What a person does, in panel pixels; played by the headless program as a
// script and on the window by xdotool.
enum class Act : uint8_t {
    Down,
    Move,
    Up,
    Key,    // a: virtual key for the script; name: X key name for xdotool
    Type,   // name: text, typed on the window by xdotool and by the script's `text`
    Wait,   // a: milliseconds, in both runs
    Hold,   // a: milliseconds the headless finger rests (a slow hand); nothing on the window
    Shot,   // the window must come to show the headless shot `name`
    Glided, // the window must settle on a frame other than the headless shot `name`
    Keep,   // a headless shot only, for Glided to compare with
    Resize, // a x b: the window's new size in logical pixels (a script's resize; xdotool's)
};

struct Step {
    Act act;
    int32_t a = 0;
    int32_t b = 0;
    std::string name;
};

Step down(int32_t x, int32_t y) {
    return {Act::Down, x, y, ""};
}
Step move(int32_t x, int32_t y) {
    return {Act::Move, x, y, ""};
}
Step up(int32_t x, int32_t y) {
    return {Act::Up, x, y, ""};
}
Step key(int32_t vk, const char* x_name) {
    return {Act::Key, vk, 0, x_name};
}
Step type(const char* text) {
    return {Act::Type, 0, 0, text};
}
Step wait(int32_t ms) {
    return {Act::Wait, ms, 0, ""};
}
Step hold(int32_t ms) {
    return {Act::Hold, ms, 0, ""};
}
Step shot(const char* name) {
    return {Act::Shot, 0, 0, name};
}
Step glided(const char* name) {
    return {Act::Glided, 0, 0, name};
}
Step keep_shot(const char* name) {
    return {Act::Keep, 0, 0, name};
}
Step resize(int32_t w, int32_t h) {
    return {Act::Resize, w, h, ""};
}

// A press, `steps` equal moves and a lift.
std::vector<Step> stroke(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t steps) {
    std::vector<Step> out{down(x0, y0)};
    for (int32_t i = 1; i <= steps; ++i)
        out.push_back(move(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps));
    out.push_back(up(x1, y1));
    return out;
}

std::vector<Step> join(std::initializer_list<std::vector<Step>> parts) {
    std::vector<Step> out;
    for (const std::vector<Step>& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::string script_of(const std::vector<Step>& steps) {
    std::string s;
    for (const Step& st : steps) {
        const std::string xy = std::to_string(st.a) + " " + std::to_string(st.b) + "\n";
        switch (st.act) {
        case Act::Down:
            s += "down " + xy;
            break;
        case Act::Move:
            s += "move " + xy;
            break;
        case Act::Up:
            s += "up " + xy;
            break;
        case Act::Key:
            s += "key " + std::to_string(st.a) + "\n";
            break;
        case Act::Type:
            s += "text " + st.name + "\n";
            break;
        case Act::Wait:
        case Act::Hold:
            s += "wait " + std::to_string(st.a) + "\n";
            break;
        case Act::Shot:
        case Act::Keep:
            s += "shot " + st.name + "\n";
            break;
        case Act::Resize:
            s += "resize " + xy;
            break;
        case Act::Glided:
            break;
        }
    }
    return s;
}

// The demo's geometry on a 240 x 320 panel.
constexpr int32_t kFirstRowY = 45;  // Adams Alice, the first row under the "A" header
constexpr int32_t kAbcButtonX = 60; // the bottom bar: "A - Z" on the left, "Groups" on the right
constexpr int32_t kGroupsButtonX = 180;
constexpr int32_t kBarY = 300;

/*=== the fixture ===*/

class RealWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        // On CI the install step puts both there: a missing tool is a failure, not a skip.
        const bool required = getenv("CI") != nullptr;
        for (const char* tool : {"Xvfb", "xdotool"}) {
            if (tool_available(tool)) continue;
            if (required) FAIL() << tool << " is not installed";
            GTEST_SKIP() << tool << " is not installed";
        }
        // Pictures of the window: xwd, or ImageMagick's import writing the same format.
        xwd_ = tool_available("xwd");
        ASSERT_TRUE(xwd_ || tool_available("import"))
            << "neither xwd (x11-apps) nor import (imagemagick) is installed";
        char name[] = "/tmp/talv-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        root_ = name;
        runtime_ = root_ + "/runtime";
        ASSERT_EQ(mkdir(runtime_.c_str(), 0700), 0);
        std::string error;
        ASSERT_EQ(x_server_start(&server_, &error), 0) << error;
        // For the X tools this process runs.
        setenv("DISPLAY", server_.display.c_str(), 1);
        // The headless reference and the window each get their own copy, since
        // a command may change the contacts.
        make_folder(reference_folder());
        make_folder(window_folder());
    }

    void TearDown() override {
        if (pid_ > 0) stop_program();
        x_server_stop(&server_);
        // TALV_E2E_KEEP=1 keeps the folders and the headless frames for a look.
        const char* keep_folder = getenv("TALV_E2E_KEEP");
        if (keep_folder && *keep_folder == '1') {
            printf("kept %s\n", root_.c_str());
        } else if (!root_.empty()) {
            std::error_code ignored;
            fs::remove_all(root_, ignored);
        }
    }

    std::string reference_folder() const { return root_ + "/reference"; }
    std::string window_folder() const { return root_ + "/window"; }
    std::string frames_folder() const { return root_ + "/reference/frames"; }

    // A copy of the demo with a 240 x 320 panel shown at zoom 2 and the list
    // photos read during the load, so the first list frame is final.
    void make_folder(const std::string& folder) {
        fs::copy(std::string(TALV_SOURCE_DIR) + "/demo", folder, fs::copy_options::recursive);
        write_text(folder + "/platform.cfg",
                   "Panel.width = " + std::to_string(kPanelWidth) + "\nPanel.height = " +
                       std::to_string(kPanelHeight) + "\nWindow.zoom = " + std::to_string(kZoom) +
                       "\nBackend = sdl\nContacts.folder = contacts\n");
        // The first line of a key wins.
        const std::string settings = read_text(folder + "/Talvenodrick.cfg");
        write_text(folder + "/Talvenodrick.cfg", "Show_after_load_photos = 1\n" + settings);
    }

    // Runs the steps headless; their shots (and the loading frames) land in
    // frames_folder().
    void render_reference(const std::vector<Step>& steps) {
        fs::create_directories(frames_folder());
        const std::string script = reference_folder() + "/steps.txt";
        write_text(script, script_of(steps));
        const int pid = start({"--headless", "--folder", reference_folder(), "--script", script,
                               "--frames", frames_folder()},
                              reference_folder() + "/log.txt");
        uint8_t timed_out = 0;
        const int code = child_wait(pid, 60000, &timed_out);
        ASSERT_FALSE(timed_out) << "the headless run did not end";
        ASSERT_EQ(code, 0) << read_text(reference_folder() + "/log.txt");
    }

    Frame reference(const std::string& name) {
        Frame f;
        EXPECT_EQ(frame_load_png(frames_folder() + "/" + name + ".png", &f), 0)
            << "no headless frame " << name;
        return f;
    }

    // Starts the program with `args` in the X server's environment.
    int start(const std::vector<std::string>& args, const std::string& log) {
        const pid_t pid = fork();
        if (pid == 0) {
            // No window outlives a test process that was killed.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            const int in = open("/dev/null", O_RDONLY);
            dup2(in, 0);
            dup2(out, 1);
            dup2(out, 2);
            setenv("DISPLAY", server_.display.c_str(), 1);
            setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
            setenv("XDG_CACHE_HOME", (runtime_ + "/cache").c_str(),
                   1); // the test's, not the user's
            unsetenv("SDL_VIDEODRIVER");
            // In a sanitizer build the X, D-Bus and GL libraries behind a window
            // keep blocks to the end; leaks of the program's own code are caught
            // by its headless runs.
            if (args.empty() || args[0] != "--headless") {
                const char* asan = getenv("ASAN_OPTIONS");
                const std::string options = std::string(asan && *asan ? asan : "") +
                                            (asan && *asan ? ":" : "") + "detect_leaks=0";
                setenv("ASAN_OPTIONS", options.c_str(), 1);
            }
            std::vector<char*> argv{const_cast<char*>(TALV_BINARY)};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(TALV_BINARY, argv.data());
            _exit(127);
        }
        return pid;
    }

    std::string window_log() const { return window_folder() + "/log.txt"; }

    // Starts the program in a window and finds that window.
    void start_program() {
        pid_ = start({"--folder", window_folder()}, window_log());
        const int64_t deadline = now_ms() + 15000;
        while (now_ms() < deadline) {
            const ToolRun r = run_tool(
                {"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid_)}, 5000);
            if (r.exit_code == 0 && !r.output.empty()) {
                window_ = std::strtoull(r.output.c_str(), nullptr, 10);
                window_text_ = std::to_string(window_);
                return;
            }
            int status = 0;
            ASSERT_EQ(waitpid(pid_, &status, WNOHANG), 0)
                << "the program ended before its window showed: " << read_text(window_log());
            sleep_ms(20);
        }
        FAIL() << "no window appeared";
    }

    // Asks the window to close; the program's exit code.
    int stop_program() {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            ADD_FAILURE() << "the program had already ended: " << read_text(window_log());
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        x_request_close(server_.display, window_);
        uint8_t timed_out = 0;
        const int code = child_wait(pid_, 10000, &timed_out);
        pid_ = -1;
        EXPECT_FALSE(timed_out) << "the program did not end after a close request";
        return code;
    }

    uint8_t capture(Frame* frame) {
        const ToolRun r =
            run_tool(xwd_ ? std::vector<std::string>{"xwd", "-silent", "-id", window_text_}
                          : std::vector<std::string>{"import", "-window", window_text_, "xwd:-"},
                     5000);
        std::string error;
        if (r.exit_code != 0) return 0;
        return frame_from_xwd(r.output, frame, &error) == 0;
    }

    // Keeps the frames of a failed comparison beside the test binary.
    void keep(const Frame& window, const Frame& expected, const std::string& name) {
        if (window.pixels.empty()) return;
        const std::string stem = std::string("e2e-") +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                                 "-" + name;
        frame_save_png(window, stem + "-window.png");
        frame_save_png(expected, stem + "-expected.png");
    }

    // Polls the window until it shows the headless shot `name`.
    void expect_shows(const std::string& name, int32_t timeout_ms = kSettleMs) {
        const Frame expected = reference(name);
        if (expected.pixels.empty()) return;
        const int64_t deadline = now_ms() + timeout_ms;
        Frame window;
        std::string difference = "no picture of the window";
        for (;;) {
            if (capture(&window)) {
                difference = frame_difference(window, zoom_, expected);
                if (difference.empty()) return;
            }
            if (now_ms() >= deadline) break;
            sleep_ms(30);
        }
        keep(window, expected, name);
        ADD_FAILURE() << "the window never showed \"" << name << "\": " << difference;
    }

    // Waits until two pictures 200 ms apart agree; the settled frame.
    Frame settled() {
        Frame last, now;
        const int64_t deadline = now_ms() + kSettleMs;
        capture(&last);
        while (now_ms() < deadline) {
            sleep_ms(200);
            if (!capture(&now)) continue;
            if (now.pixels == last.pixels) return now;
            last = now;
        }
        ADD_FAILURE() << "the window never settled";
        return now;
    }

    // Window pixel of a panel pixel: the middle of its zoomed block.
    std::string window_x(int32_t x) const { return std::to_string(x * zoom_ + zoom_ / 2); }

    // Pointer steps in a row go out as one xdotool command, as fast as a hand
    // flicks: a fling must not depend on how quickly processes start.
    void pointer(std::vector<std::string>* pending, const Step& st, const char* button_action) {
        if (pending->empty()) pending->push_back("xdotool");
        for (const std::string& a : {std::string("mousemove"), std::string("--window"),
                                     window_text_, window_x(st.a), window_x(st.b)})
            pending->push_back(a);
        if (button_action) {
            pending->push_back(button_action);
            pending->push_back("1");
        }
    }

    void flush(std::vector<std::string>* pending) {
        if (pending->empty()) return;
        EXPECT_EQ(run_tool(*pending, 5000).exit_code, 0) << "xdotool failed";
        pending->clear();
    }

    void play(const std::vector<Step>& steps) {
        std::vector<std::string> pending;
        for (const Step& st : steps) {
            const uint8_t pointer_step =
                st.act == Act::Down || st.act == Act::Move || st.act == Act::Up;
            if (!pointer_step && st.act != Act::Hold && st.act != Act::Keep) flush(&pending);
            switch (st.act) {
            case Act::Down:
                pointer(&pending, st, "mousedown");
                break;
            case Act::Move:
                pointer(&pending, st, nullptr);
                break;
            case Act::Up:
                pointer(&pending, st, "mouseup");
                break;
            case Act::Key:
                ASSERT_EQ(run_tool({"xdotool", "windowfocus", window_text_, "key", st.name}, 5000)
                              .exit_code,
                          0);
                break;
            case Act::Type:
                ASSERT_EQ(run_tool({"xdotool", "windowfocus", window_text_, "type", "--delay", "80",
                                    st.name},
                                   5000)
                              .exit_code,
                          0);
                break;
            case Act::Wait:
                sleep_ms(st.a);
                break;
            case Act::Hold:
            case Act::Keep:
                break;
            case Act::Resize:
                // A zoomed panel is stretched over the new size.
                if (!panel_fit_) zoom_ = st.a / kPanelWidth;
                ASSERT_EQ(run_tool({"xdotool", "windowsize", window_text_, std::to_string(st.a),
                                    std::to_string(st.b)},
                                   5000)
                              .exit_code,
                          0);
                break;
            case Act::Shot:
                expect_shows(st.name);
                break;
            case Act::Glided: {
                const Frame expected = reference(st.name);
                const Frame window = settled();
                EXPECT_FALSE(frame_difference(window, kZoom, expected).empty())
                    << "the window settled on \"" << st.name << "\"";
                break;
            }
            }
            // Past the first wrong frame the rest only repeats it, slowly.
            if (HasFailure()) return;
        }
        flush(&pending);
    }

    // The whole run: the headless reference, then the same steps on the window.
    void run_steps(const std::vector<Step>& steps) {
        render_reference(steps);
        if (HasFatalFailure()) return;
        start_program();
        if (HasFatalFailure()) return;
        play(steps);
    }

    XServer server_;
    std::string root_;
    std::string runtime_;
    int pid_ = -1;
    uint64_t window_ = 0;
    std::string window_text_;
    uint8_t xwd_ = 0;
    int32_t zoom_ = kZoom;  // window pixels a panel pixel takes
    uint8_t panel_fit_ = 0; // the panel follows the window's size
};

/*=== start-up ===*/

// Cards whose photo is a large picture on disk slow the load down to a couple
// of seconds, long enough to watch the loading screen fill.
void add_slow_cards(const std::string& folder, const std::string& picture, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const std::string n = std::to_string(100 + i);
        write_text(folder + "/contacts/zz-slow-" + n + ".vcf",
                   "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Zz;Slow" + n + ";;;\r\nFN:Slow " + n +
                       "\r\nTEL:+1 555 000-" + n + "\r\nPHOTO;VALUE=uri:file://" + picture +
                       "\r\nEND:VCARD\r\n");
    }
}

void write_noise_bmp(const std::string& path, int32_t side) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, side, side, 24, SDL_PIXELFORMAT_RGB24);
    ASSERT_NE(s, nullptr);
    uint32_t seed = 12345;
    for (int32_t y = 0; y < side; ++y) {
        uint8_t* row = static_cast<uint8_t*>(s->pixels) + y * s->pitch;
        for (int32_t x = 0; x < side * 3; ++x) {
            seed = seed * 1103515245u + 12345u;
            row[x] = uint8_t(seed >> 24);
        }
    }
    ASSERT_EQ(SDL_SaveBMP(s, path.c_str()), 0);
    SDL_FreeSurface(s);
}

TEST_F(RealWindow, StartsOnTheLoadingScreenThenShowsTheList) {
    const std::string picture = root_ + "/slow.bmp";
    write_noise_bmp(picture, 1500);
    add_slow_cards(reference_folder(), picture, 60);
    add_slow_cards(window_folder(), picture, 60);
    // The reference keeps every step; the window draws progress past the usual
    // threshold only, which this slow load passes.
    const std::string cfg = reference_folder() + "/Talvenodrick.cfg";
    write_text(cfg, "Loading.progress_after_ms = 0\n" + read_text(cfg));
    render_reference({shot("list")});
    ASSERT_FALSE(HasFatalFailure());
    std::vector<Frame> loading;
    for (int32_t i = 0; i <= 10; ++i) loading.push_back(reference("loading-" + std::to_string(i)));
    const Frame list = reference("list");
    ASSERT_FALSE(HasFailure());

    start_program();
    ASSERT_FALSE(HasFatalFailure());
    // Every picture taken while it starts is a loading frame or the list; the
    // bar must be seen partly filled before the list comes.
    int32_t filled_seen = 0, unknown = 0;
    uint8_t list_seen = 0;
    Frame window, odd;
    const int64_t deadline = now_ms() + 30000;
    while (!list_seen && now_ms() < deadline) {
        if (!capture(&window)) {
            sleep_ms(10);
            continue;
        }
        if (frame_difference(window, kZoom, list).empty()) {
            list_seen = 1;
            break;
        }
        int32_t matched = -1;
        for (int32_t i = 0; i <= 10 && matched < 0; ++i)
            if (frame_difference(window, kZoom, loading[size_t(i)]).empty()) matched = i;
        if (matched > 0) ++filled_seen;
        if (matched < 0) {
            ++unknown;
            odd = window;
        }
    }
    EXPECT_TRUE(list_seen) << "the list never showed";
    EXPECT_GT(filled_seen, 0) << "no loading frame with progress was seen";
    if (unknown > 0) keep(odd, list, "start-up");
    EXPECT_EQ(unknown, 0) << "pictures that are neither a loading frame nor the list";
}

/*=== the list ===*/

TEST_F(RealWindow, DragFollowsTheFingerAndAFlingGlidesOn) {
    // A slow drag: resting 1.5 s before the lift leaves no speed to glide on.
    // The first 10-pixel move already passes the drag threshold, so the list
    // follows the whole way even when the window merges the moves.
    std::vector<Step> slow = stroke(60, 200, 60, 140, 6);
    slow.insert(slow.end() - 1, wait(1500));
    std::vector<Step> fast = stroke(60, 220, 60, 120, 5);
    // Headless, the same fling lifted after a rest: where a list without
    // momentum would stop.
    fast.insert(fast.end() - 1, hold(1500));
    run_steps(join({{wait(300), shot("list")},
                    slow,
                    {wait(300), shot("dragged")},
                    fast,
                    // It glides on past where the finger left it, and not backwards
                    // to the top.
                    {wait(3000), keep_shot("no-glide"), glided("no-glide"), glided("dragged"),
                     glided("list")}}));
}

TEST_F(RealWindow, SlidesOntoACardAndBackByGestureAndByKey) {
    run_steps(join({{wait(300), shot("list")},
                    stroke(20, kFirstRowY, 140, kFirstRowY + 2, 2),
                    {wait(800), shot("card")},
                    // Sliding left along the name bar, outside the text, goes back.
                    stroke(200, 20, 40, 22, 3),
                    {wait(800), shot("list-again")},
                    // Down selects the middle row, Return opens its card, Escape returns.
                    {key(40, "Down"), wait(300), shot("selected"), key(13, "Return"), wait(800),
                     shot("card-by-key"), key(27, "Escape"), wait(800), shot("list-by-key")}}));
}

TEST_F(RealWindow, AlphabetSelectorJumpsToTheLetter) {
    // Press "A - Z", slide onto "R" and lift there.
    run_steps({wait(300), shot("list"), down(kAbcButtonX, kBarY), wait(300), shot("letters"),
               move(kAbcButtonX, 200), move(100, 150), wait(300), shot("letter-r"), up(100, 150),
               wait(2500), shot("at-r"), key(112, "F1"), wait(300), shot("letters-by-key")});
}

// Names in three scripts beyond Windows-1251, alone in the folder: the window
// shows the list, the card and both selectors as the headless run draws them
// (the frames the program's own tests check letter by letter).
void write_names_beyond_windows_1251(const std::string& folder) {
    for (auto& e : fs::directory_iterator(folder + "/contacts")) fs::remove(e.path());
    const char* cards[][2] = {
        {"Weiß;Jürgen", "Müller GmbH"}, {"Zoë;Łukasiewicz", "Łódź Café"}, {"李小龍;", "北京公司"}};
    for (int32_t i = 0; i < 3; ++i)
        write_text(folder + "/contacts/" + std::to_string(i) + ".vcf",
                   std::string("BEGIN:VCARD\r\nVERSION:3.0\r\nN:") + cards[i][0] +
                       ";;;\r\nORG:" + cards[i][1] + "\r\nTEL:+49 30 1234567\r\nEND:VCARD\r\n");
}

TEST_F(RealWindow, NamesInEveryScriptShowAsWritten) {
    write_names_beyond_windows_1251(reference_folder());
    write_names_beyond_windows_1251(window_folder());
    run_steps({wait(300), shot("list"), key(13, "Return"), wait(800), shot("card"),
               key(27, "Escape"), wait(800), key(113, "F2"), wait(500), shot("groups")});
}

TEST_F(RealWindow, LettersOfNamesInEveryScriptShowAsWritten) {
    write_names_beyond_windows_1251(reference_folder());
    write_names_beyond_windows_1251(window_folder());
    run_steps({wait(300), key(112, "F1"), wait(500), shot("letters")});
}

TEST_F(RealWindow, GroupSelectorFiltersTheList) {
    // "Groups" opens the selector; a slide right over "Acme Corporation" applies it.
    run_steps(join({{wait(300), shot("list"), down(kGroupsButtonX, kBarY),
                     up(kGroupsButtonX, kBarY), wait(500), shot("groups")},
                    stroke(20, 130, 160, 131, 3),
                    {wait(1500), shot("acme")}}));
}

TEST_F(RealWindow, TypingOnTheListSearchesAndEscapeClosesIt) {
    // The first key typed opens the search, the rest arrive as text; Backspace
    // widens, Escape brings the whole list back. A tap on the box opens it too.
    run_steps({wait(300), shot("list"), type("mil"), wait(500), shot("mil"), key(8, "BackSpace"),
               wait(300), shot("mi"), type(" 266"), wait(500), shot("mi-266"), key(27, "Escape"),
               wait(300), shot("list-again"), down(120, kBarY), up(120, kBarY), type("ro"),
               wait(500), shot("ro")});
    ASSERT_FALSE(HasFailure());
    // Each step changed what the list shows (else matching frames prove little).
    const char* kInOrder[] = {"list", "mil", "mi", "mi-266", "ro"};
    for (size_t i = 0; i + 1 < std::size(kInOrder); ++i)
        EXPECT_FALSE(
            frame_difference(reference(kInOrder[i]), 1, reference(kInOrder[i + 1])).empty())
            << kInOrder[i] << " and " << kInOrder[i + 1] << " look the same";
    EXPECT_TRUE(frame_difference(reference("list-again"), 1, reference("list")).empty());
}

/*=== commands ===*/

TEST_F(RealWindow, InfoMenuCommandAsksAndTheAnswerIsClicked) {
    const std::string alice = window_folder() + "/contacts/demo-000-1e7ea419.vcf";
    ASSERT_TRUE(fs::exists(alice));
    // Adams Alice's card, "More", "Delete contact", then "Yes" in the question.
    run_steps(join({{wait(300)},
                    stroke(20, kFirstRowY, 140, kFirstRowY + 2, 2),
                    {wait(800), shot("card"), down(214, 295), up(214, 295), wait(500), shot("menu"),
                     down(100, 93), up(100, 93), wait(500), shot("question"), down(58, 190),
                     up(58, 190), wait(1000), shot("after")}}));
    EXPECT_FALSE(fs::exists(alice)) << "the contact's file is still there";
    EXPECT_FALSE(fs::exists(reference_folder() + "/contacts/demo-000-1e7ea419.vcf"));
}

/*=== other programs' changes ===*/

// Another process writes a card into the folder the window shows, as a sync
// tool does (a hidden temporary file renamed into place), then deletes it: the
// list follows each time with no input at all, through the wake-up the watch
// gives the window's event loop. The frames are those of headless starts on
// the folder with and without the card.
TEST_F(RealWindow, ACardWrittenOrDeletedByAnotherProgramShowsWithoutInput) {
    const std::string card = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:adams-bob\r\nN:Adams;Bob;;;"
                             "\r\nFN:Bob Adams\r\nTEL;TYPE=CELL:+1 555 0100\r\nEND:VCARD\r\n";
    render_reference({wait(300), shot("list")});
    ASSERT_FALSE(HasFatalFailure());
    write_text(reference_folder() + "/contacts/adams-bob.vcf", card);
    render_reference({wait(300), shot("added")});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_FALSE(frame_difference(reference("added"), 1, reference("list")).empty())
        << "the new card is not on the first screen";

    start_program();
    ASSERT_FALSE(HasFatalFailure());
    expect_shows("list");
    ASSERT_FALSE(HasFailure());
    const std::string contacts = window_folder() + "/contacts/";
    write_text(contacts + ".adams-bob.vcf.tmp", card);
    ASSERT_EQ(
        rename((contacts + ".adams-bob.vcf.tmp").c_str(), (contacts + "adams-bob.vcf").c_str()), 0);
    const int64_t written = now_ms();
    expect_shows("added");
    printf("the new card showed after %lld ms\n", static_cast<long long>(now_ms() - written));
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(unlink((contacts + "adams-bob.vcf").c_str()), 0);
    const int64_t deleted = now_ms();
    expect_shows("list");
    printf("the deleted card went after %lld ms\n", static_cast<long long>(now_ms() - deleted));
}

/*=== the window itself ===*/

TEST_F(RealWindow, ZoomedWindowStretchesWhenResizedAndTapsStillLand) {
    // From zoom 2 to 1 (a screen's height would not hold zoom 3): the same
    // panel, each pixel now one window pixel.
    run_steps({wait(300), shot("list"), resize(kPanelWidth, kPanelHeight), wait(500),
               shot("stretched"), down(kGroupsButtonX, kBarY), up(kGroupsButtonX, kBarY), wait(500),
               shot("groups")});
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(reference("stretched").pixels, reference("list").pixels);
}

TEST_F(RealWindow, PanelFollowsTheWindowAndTapsHitTheNewLayout) {
    // The panel takes the window's size: one window pixel a panel pixel. Both
    // bars kept, so the window is not made full screen.
    for (const std::string& folder : {reference_folder(), window_folder()}) {
        std::ofstream cfg(folder + "/platform.cfg", std::ios::app);
        cfg << "Window.fit = panel\n";
        write_text(folder + "/Talvenodrick.cfg",
                   "Fullscreen_mode = 3\n" + read_text(folder + "/Talvenodrick.cfg"));
    }
    zoom_ = 1;
    panel_fit_ = 1;
    // Landscape puts "Groups" on the right half of a 240-row bottom bar.
    run_steps({wait(300), shot("portrait"), resize(320, 240), wait(500), shot("landscape"),
               down(240, 222), up(240, 222), wait(500), shot("groups-landscape"), key(27, "Escape"),
               wait(500), shot("landscape-again"), resize(240, 320), wait(500),
               shot("portrait-again"), down(kGroupsButtonX, kBarY), up(kGroupsButtonX, kBarY),
               wait(500), shot("groups-portrait")});
    ASSERT_FALSE(HasFatalFailure());
    const Frame portrait = reference("portrait");
    const Frame landscape = reference("landscape");
    EXPECT_EQ(landscape.width, 320);
    EXPECT_EQ(landscape.height, 240);
    EXPECT_EQ(reference("landscape-again").pixels, landscape.pixels);
    EXPECT_EQ(reference("portrait-again").pixels, portrait.pixels);
    EXPECT_NE(reference("groups-landscape").pixels, landscape.pixels);
}

TEST_F(RealWindow, ClosingTheWindowEndsTheProgramWithCodeZero) {
    run_steps({wait(300), shot("list")});
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(stop_program(), 0) << read_text(window_log());
}

TEST_F(RealWindow, SecondStartRaisesTheFirstWindow) {
    run_steps({wait(300), shot("list")});
    ASSERT_FALSE(HasFatalFailure());
    XCover cover;
    ASSERT_EQ(x_cover_window(server_.display, window_, &cover), 0);
    Frame covered;
    ASSERT_TRUE(capture(&covered));
    EXPECT_FALSE(frame_difference(covered, kZoom, reference("list")).empty())
        << "the cover did not hide the window";
    EXPECT_FALSE(x_window_above(server_.display, window_, cover.window));

    const int second = start({"--folder", window_folder()}, window_folder() + "/second-log.txt");
    uint8_t timed_out = 0;
    EXPECT_EQ(child_wait(second, 10000, &timed_out), 0)
        << read_text(window_folder() + "/second-log.txt");
    EXPECT_FALSE(timed_out) << "the second start did not end";
    expect_shows("list");
    EXPECT_TRUE(x_window_above(server_.display, window_, cover.window))
        << "the first window is still under the cover";
    int status = 0;
    EXPECT_EQ(waitpid(pid_, &status, WNOHANG), 0) << "the first program ended";
    x_cover_remove(&cover);
}

} // namespace
