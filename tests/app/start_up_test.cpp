// Start-up order, full-screen flags, activation and the command line, on the
// headless backend (in process) and through the real binary.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "app/shell.h"
#include "config/platform_settings.h"
#include "config/settings.h"
#include "contacts/contact_store.h"
#include "platform/display.h"
#include "platform/timer.h"
#include "program_runner.h"
#include "ui/list_layout.h"
#include "ui/view_state.h"

namespace {

// A headless start on a folder of its own; the shell's records are reset after.
struct HeadlessStart : ::testing::Test {
    TempFolder folder;
    CommandLine command_line;
    void SetUp() override {
        command_line.folder = folder.path.c_str();
        command_line.headless = 1;
        // The two reserves differ (26 and 24), so a test can tell which bar was counted. No panel
        // size is given here, so the 240 by 320 expected below comes from the program's own
        // default.
        folder.write("platform.cfg", "Reserve.task_bar = 26\nReserve.input_button = 24\n");
        folder.copy_skin("Default");
    }
    // ReservesFollowFullscreenModeBits also calls this by hand between its cases and then calls
    // SetUp again. The framework's own call at the end of that test therefore meets a program that
    // was set up but not started, and has to cope with it.
    void TearDown() override {
        // Shutting down comes first, while the records still hold what start_up left in them. The
        // timers are cleared last, so no tick set by one test is still pending in the next.
        shut_down();
        g_view = ViewState{};
        g_settings = Settings{};
        g_shell = ShellState{};
        g_platform = PlatformSettings{};
        timer_reset_all();
    }
    // Each test's lines follow the skin line. As the first line of a key counts, a test cannot
    // choose another skin through `settings`.
    void start(const std::string& settings) {
        folder.write("Talvenodrick.cfg", "Current_skin=Default\n" + settings);
        int32_t exit_code = -1;
        // A failed ASSERT here returns from this helper only; the calling test carries on with its
        // next line.
        ASSERT_TRUE(start_up(command_line, &exit_code));
    }
    void activate(uint8_t active) {
        window_procedure(Message{MessageKind::Activate, 0, 0, active});
    }
};

} // namespace

// The modes combine bit by bit. Mode 1 hides 0x08 and mode 2 hides 0x22, together the 0x2A of mode
// 0, while mode 3 hides nothing. Each restore value is the hide value shifted right by one: 0x2A
// gives 0x15, 0x22 gives 0x11.
TEST(FullscreenFlags, EachModeKeepsItsBars) {
    const struct {
        uint8_t mode;
        uint32_t hide, restore;
    } cases[] = {{0, 0x2A, 0x15}, {1, 0x08, 0x04}, {2, 0x22, 0x11}, {3, 0, 0}};
    for (const auto& c : cases) {
        // Both start at 1, so the zeros expected for mode 3 prove that the function writes its
        // results even when there is nothing to hide.
        uint32_t hide = 1, restore = 1;
        build_fullscreen_flags(c.mode, &hide, &restore);
        EXPECT_EQ(hide, c.hide) << int(c.mode);
        EXPECT_EQ(restore, c.restore) << int(c.mode);
    }
}

// Bit 0 of the mode keeps the top reserve of 26; bit 1 keeps the bottom reserve of 24 and turns on
// the menu bar. Mode 3 has both bits and so both reserves.
TEST_F(HeadlessStart, ReservesFollowFullscreenModeBits) {
    const struct {
        const char* settings;
        int32_t top, bottom;
        uint8_t menu_bar;
    } cases[] = {
        {"", 0, 0, 0},
        {"Fullscreen_mode=1\n", 26, 0, 0},
        {"Fullscreen_mode=2\n", 0, 24, 1},
        {"Slide.min_width=w/4\nTripleBuffer=0\nFullscreen_mode=3\n", 26, 24, 1},
    };
    for (const auto& c : cases) {
        start(c.settings);
        EXPECT_EQ(g_shell.top_reserve, c.top) << c.settings;
        EXPECT_EQ(g_shell.bottom_reserve, c.bottom) << c.settings;
        EXPECT_EQ(g_shell.menu_bar, c.menu_bar) << c.settings;
        // Capital W and H are the whole panel and do not change with the mode; small w and h are
        // what the reserves leave. In mode 3 that is h = 320 - 26 - 24 = 270.
        EXPECT_EQ(g_metrics.W, 240);
        EXPECT_EQ(g_metrics.H, 320);
        EXPECT_EQ(g_metrics.w, 240);
        EXPECT_EQ(g_metrics.h, 320 - c.top - c.bottom) << c.settings;
        // Every case needs a fresh start, so the fixture is taken down and set up by hand. The
        // temporary folder stays the same and start() writes the settings file anew.
        TearDown();
        SetUp();
    }
}

// The expressions depend on a key of the same file: Fullscreen_mode=1 reserves 26 rows, which
// makes h 294, so h-H is 294 - 320 = -26. The mode stands on the last line, so the expressions
// need values known only after the whole file was read once. w/4 is 240 / 4 = 60.
TEST_F(HeadlessStart, SecondReadSeesTheWindowMetrics) {
    start("Slide.min_width=w/4\nSlide.max_height=h-H\nFullscreen_mode=1\n");
    EXPECT_EQ(g_settings.fullscreen_mode, 1);
    EXPECT_EQ(g_settings.slide_min_width, 60);
    EXPECT_EQ(g_settings.slide_max_height, -26);
}

TEST_F(HeadlessStart, ActivationAppliesTheFlagsAndStopsScrolling) {
    start("Fullscreen_mode=0\n");
    activate(1);
    EXPECT_EQ(window_last_fullscreen_flags(), 0x2Au);
    EXPECT_EQ(g_view.paint_enabled, 1);

    // Both kinds of scrolling are faked by hand as a pair of running flag and timer. Deactivation
    // has to clear both halves of each pair.
    g_view.kinetic_running = 1;
    timer_set(static_cast<uint32_t>(TimerId::KineticScroll), 20);
    g_view.target_scroll_running = 1;
    timer_set(static_cast<uint32_t>(TimerId::TargetScroll), 20);
    g_view.list_offset = -40;
    activate(0);
    EXPECT_EQ(window_last_fullscreen_flags(), 0x15u);
    EXPECT_EQ(g_view.paint_enabled, 0);
    EXPECT_EQ(g_view.kinetic_running, 0);
    EXPECT_EQ(g_view.target_scroll_running, 0);
    EXPECT_FALSE(timer_is_set(static_cast<uint32_t>(TimerId::KineticScroll)));
    EXPECT_FALSE(timer_is_set(static_cast<uint32_t>(TimerId::TargetScroll)));
    // Scrolling stops where it is: the offset is neither reset nor moved to the target.
    EXPECT_EQ(g_view.list_offset, -40);

    // A question box clears the flag first, so losing the focus to it keeps the bars hidden.
    activate(1);
    g_view.fullscreen_applied = 0;
    activate(0);
    // Still the hide flags from the activation just before; with the flag left set, the same call
    // gave 0x15 above.
    EXPECT_EQ(window_last_fullscreen_flags(), 0x2Au);
}

TEST_F(HeadlessStart, CloseCommandDeactivatesThenQuits) {
    start("Fullscreen_mode=2\n");
    activate(1);
    window_procedure(Message{MessageKind::Command, 0, 0, 1});
    // Checked before any queued message is handled, so the bars come back within the close command
    // itself. 0x11 is the restore value of mode 2.
    EXPECT_EQ(window_last_fullscreen_flags(), 0x11u);
    Message message;
    // Starts at -1 so that the 0 below must have been written by message_get when it ended the
    // loop.
    int32_t exit_code = -1;
    while (message_get(&message, &exit_code)) window_procedure(message);
    EXPECT_EQ(exit_code, 0);
}

// This fixture copies no lang.cfg. A text that was not set gives a null pointer from c_str(), not
// an empty string, so code that passes such texts on must allow for null.
TEST_F(HeadlessStart, MissingLanguageFileLeavesEmptyTexts) {
    start("");
    EXPECT_EQ(g_language.menu_edit_contact.c_str(), nullptr);
    EXPECT_EQ(g_view.screen, ScreenState::ContactList);
}

/*=== the real binary ===*/

TEST(CommandLine, ExitCodesAndMessages) {
    TempFolder folder;
    folder.write("bad.txt", "down 1 2\njump 3\n");
    const ProgramRun help = run_program({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.output.find("--script"), std::string::npos);

    const ProgramRun unknown = run_program({"--frobnicate"});
    EXPECT_EQ(unknown.exit_code, 2);
    EXPECT_NE(unknown.error_output.find("--folder"), std::string::npos);

    const ProgramRun script =
        run_program({"--headless", "--folder", folder.path, "--script", folder.file("bad.txt")});
    // Code 2 stands for a wrong command line or script, 1 for a start that failed. This folder has
    // no skin either, yet the result is 2: the script's error comes before the skin's.
    EXPECT_EQ(script.exit_code, 2);
    EXPECT_NE(script.error_output.find("bad.txt:2"), std::string::npos) << script.error_output;

    // A skin without fonts cannot show anything: the start ends, naming the skin.
    const ProgramRun no_skin = run_program({"--headless", "--folder", folder.path});
    EXPECT_EQ(no_skin.exit_code, 1);
    EXPECT_NE(no_skin.error_output.find("skin"), std::string::npos) << no_skin.error_output;

    // Without a display the window cannot be made: a failure, said so.
    const ProgramRun no_display = run_program(
        {"--folder", folder.path}, {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=x11"});
    // The empty variables take both displays away, and naming the x11 driver keeps SDL from
    // falling back on another one that would work.
    EXPECT_EQ(no_display.exit_code, 1);
    EXPECT_NE(no_display.error_output.find("talvenodrick: "), std::string::npos);
}

TEST(CommandLine, HeadlessRunEndsAtTheScriptEnd) {
    TempFolder folder;
    folder.copy_skin("Default");
    // No quit step: reaching the end of the script is enough to end the run with code 0.
    folder.write("run.txt", "wait 100\nkey 0x28\nactivate 0\nactivate 1\n");
    const ProgramRun run =
        run_program({"--headless", "--folder", folder.path, "--script", folder.file("run.txt")});
    EXPECT_EQ(run.exit_code, 0) << run.error_output;
}

TEST(CommandLine, FirstListFrameTimeIsPrintedOnceWhenAsked) {
    TempFolder folder;
    folder.copy_skin("Default");
    // The arrow key paints the list again: only the first frame is reported.
    folder.write("run.txt", "wait 100\nkey 0x28\nkey 0x28\n");
    const std::vector<std::string> args = {"--headless", "--folder", folder.path, "--script",
                                           folder.file("run.txt")};
    const ProgramRun asked = run_program(args, {"TALV_FIRST_FRAME=1"});
    EXPECT_EQ(asked.exit_code, 0) << asked.error_output;
    const std::string mark = "first list frame: ";
    const size_t at = asked.error_output.find(mark);
    ASSERT_NE(at, std::string::npos) << asked.error_output;
    // The search goes on one character past the first hit, so any second report would be found.
    EXPECT_EQ(asked.error_output.find(mark, at + 1), std::string::npos) << asked.error_output;
    double ms = -1, seconds = -1;
    ASSERT_EQ(std::sscanf(asked.error_output.c_str() + at,
                          "first list frame: %lf ms after main's entry (monotonic %lf)", &ms,
                          &seconds),
              2)
        << asked.error_output;
    EXPECT_GE(ms, 0);
    EXPECT_LT(ms, 60000);
    // The monotonic clock was already running when main was entered, so its reading is larger than
    // the time since then: with 250 ms, more than 0.25 s.
    EXPECT_GT(seconds, ms / 1000);

    // A variable that is set but empty counts as not asking.
    const ProgramRun quiet = run_program(args, {"TALV_FIRST_FRAME="});
    EXPECT_EQ(quiet.exit_code, 0) << quiet.error_output;
    EXPECT_EQ(quiet.error_output.find(mark), std::string::npos) << quiet.error_output;
}

TEST(CommandLine, CheckReportsUnknownAndRepeatedKeys) {
    TempFolder folder;
    folder.write("Talvenodrick.cfg", "Fullscreen_mode=0\nFulscreen_mode=1\nTripleBuffer=1\n"
                                     "TripleBuffer=0\n");
    folder.write("lang.cfg", "Phone.mobile=Mobile\n");
    const ProgramRun dirty = run_program({"--check", "--folder", folder.path});
    EXPECT_EQ(dirty.exit_code, 1);
    EXPECT_NE(dirty.error_output.find("Talvenodrick.cfg:2: unknown key 'Fulscreen_mode'"),
              std::string::npos)
        << dirty.error_output;
    EXPECT_NE(dirty.error_output.find("Talvenodrick.cfg:4:"), std::string::npos);

    // Clean files, but a skin that is not there: the start would fail.
    folder.write("Talvenodrick.cfg", "Fullscreen_mode=0\nCurrent_skin=Nope\n");
    const ProgramRun no_skin = run_program({"--check", "--folder", folder.path});
    EXPECT_EQ(no_skin.exit_code, 1);
    EXPECT_NE(no_skin.error_output.find("Nope/skin.cfg: cannot be opened"), std::string::npos)
        << no_skin.error_output;

    folder.copy_skin("Default");
    const ProgramRun clean = run_program({"--check", "--folder", folder.path});
    EXPECT_EQ(clean.exit_code, 0) << clean.error_output;
}

TEST(CommandLine, AWrongPanelSizeOrContactsFolderIsNamed) {
    TempFolder folder;
    folder.copy_skin("Default");
    // Only the width is wrong. The height is left out and takes its default, hence "0 x 320" in
    // the message.
    folder.write("platform.cfg", "Panel.width = 0\nContacts.folder = /nonexistent/cards\n");
    const ProgramRun bad_panel = run_program({"--headless", "--folder", folder.path});
    EXPECT_EQ(bad_panel.exit_code, 1);
    EXPECT_NE(bad_panel.error_output.find("platform.cfg: the panel is 0 x 320"), std::string::npos)
        << bad_panel.error_output;
    EXPECT_EQ(run_program({"--check", "--folder", folder.path}).exit_code, 1);

    // A folder that cannot be opened still starts, with an empty list, and says why.
    folder.write("platform.cfg", "Contacts.folder = /nonexistent/cards\n");
    folder.write("quit.txt", "quit\n");
    const ProgramRun no_folder =
        run_program({"--headless", "--folder", folder.path, "--script", folder.file("quit.txt")});
    EXPECT_EQ(no_folder.exit_code, 0);
    EXPECT_NE(no_folder.error_output.find("contacts folder /nonexistent/cards: No such file"),
              std::string::npos)
        << no_folder.error_output;
}

TEST(StartUpFrames, AShortLoadShowsTheListFirstAndAKeptStepTheLoadingScreen) {
    // Photos after the load leave the read to its own thread; every step kept
    // brings the load back to the UI thread, which starts on the loading screen.
    const struct {
        const char* settings;
        // Frames of the loading screen; the list's own first frame is added in the check below.
        uint32_t frames_before_list;
    } cases[] = {{"Show_after_load_photos = 0\n", 0},
                 {"Show_after_load_photos = 0\nLoading.progress_after_ms = 0\n", 11}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        TempFolder folder;
        folder.copy_skin("Default");
        std::filesystem::create_directory(folder.file("contacts"));
        for (int32_t i = 0; i < 300; ++i) // enough for the store's worker threads
            folder.write("contacts/" + std::to_string(1000 + i) + ".vcf",
                         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;Name" + std::to_string(1000 - i) +
                             ";;;\r\nEND:VCARD\r\n");
        // The cards leave the family name empty, so %f alone makes the whole list text, such as
        // "Name1000".
        folder.write("Talvenodrick.cfg",
                     std::string("Current_skin=Default\nContact.text.format = %f\n") + c.settings);
        CommandLine command_line;
        command_line.folder = folder.path.c_str();
        command_line.headless = 1;
        int32_t exit_code = -1;
        ASSERT_TRUE(start_up(command_line, &exit_code));
        // The count has to begin anew with each start: the cases expect 1 and 12, and a count
        // carried over would give 13 in the second.
        EXPECT_EQ(display_frames_shown(), c.frames_before_list + 1);
        EXPECT_EQ(g_view.screen, ScreenState::ContactList);
        int32_t rows = 0;
        for (const Contact* r = g_contacts.head; r; r = r->next) ++rows;
        EXPECT_EQ(rows, 300);
        ASSERT_NE(g_contacts.head, nullptr);
        EXPECT_STREQ(g_contacts.head->list_text.c_str(), "Name1000"); // sorted, not file order
        // This test has no fixture, and the next case starts the program again in the same
        // process. Without closing the store and emptying the list, its 300 rows would be loaded
        // on top of state left by this one.
        shut_down();
        close_store();
        teardown(g_contacts);
        g_view = ViewState{};
        g_settings = Settings{};
        g_shell = ShellState{};
        g_platform = PlatformSettings{};
        timer_reset_all();
    }
}
