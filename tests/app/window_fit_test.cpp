// A panel that follows the window: a new window size re-lays the settings and
// the skin, keeps what the view shows and ends motion; taps land on the new
// layout. The real program resized by a script draws what a start at that
// size draws.

#include <cstring>
#include <fstream>
#include <sstream>

#include "screens_test_fixture.h"

namespace {

struct WindowFitRun : ScreenRun {
    void start_fitted(const char* fit = "panel", const char* size = "240x320") {
        const std::string s(size);
        const size_t x = s.find('x');
        folder.write("platform.cfg",
                     "Panel.width = " + s.substr(0, x) + "\nPanel.height = " + s.substr(x + 1) +
                         "\nContacts.folder = contacts\nWindow.fit = " + fit + "\n");
        start("Timer.resolution = 20\nWindow_change.slide.speed = 60\n"
              "Slide.min_width = w/4\nSlide.max_height = h/10\n");
    }
    // The window system reports a new size; the program takes the messages
    // that follow it, up to and including the resize.
    static void resize_window(int32_t w, int32_t h) {
        display_window_resized(w, h);
        Message m{};
        int32_t exit_code = 0;
        while (message_get(&m, &exit_code)) {
            window_procedure(m);
            if (m.kind == MessageKind::Resize) break;
        }
        paint_screen();
    }
    static GroupNode* node_named(const GroupList& list, const char* name) {
        for (GroupNode* n = list.head; n; n = n->next)
            if (std::strcmp(n->name.c_str(), name) == 0) return n;
        return nullptr;
    }
};

TEST_F(WindowFitRun, NewSizeKeepsScreenSelectionAndClampedScroll) {
    const struct {
        const char* name;
        ScreenState screen;
    } cases[] = {
        {"list", ScreenState::ContactList},
        {"groups", ScreenState::GroupSelect},
        {"letters", ScreenState::AbcSelect},
        {"card", ScreenState::ContactInfo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start_fitted();
        Contact* dora = contact_named("Dunn");
        g_view.selected_contact = dora;
        // The list scrolled to its end: a shorter window can keep the offset,
        // a taller one must clamp it.
        g_view.list_offset = g_metrics.h - g_view.list_height;
        ASSERT_LT(g_view.list_offset, 0);
        const char* lit = nullptr;
        if (c.screen == ScreenState::GroupSelect) {
            g_view.screen = ScreenState::GroupSelect;
            g_view.scroll_offset = &g_view.groups_offset;
            g_view.content_height = &g_view.groups_height;
            build_group_list();
            lit = "Birch";
            g_view.selected_group = node_named(g_group_list, lit);
        } else if (c.screen == ScreenState::AbcSelect) {
            g_view.screen = ScreenState::AbcSelect;
            g_view.scroll_offset = &g_view.letters_offset;
            g_view.content_height = &g_view.letters_height;
            build_letter_list();
            lit = "C";
            g_view.selected_letter = node_named(g_letter_list, lit);
        } else if (c.screen == ScreenState::ContactInfo) {
            open_contact_card();
            run_until_stopped(TimerId::ScreenSlide);
        }
        ASSERT_EQ(g_view.screen, c.screen);

        resize_window(320, 240); // landscape: shorter, the offset still fits
        EXPECT_EQ(g_metrics.W, 320);
        EXPECT_EQ(g_metrics.h, 240);
        EXPECT_EQ(surface_width(g_frame_surface), 320);
        EXPECT_EQ(g_view.screen, c.screen);
        EXPECT_EQ(g_view.selected_contact, dora);
        // The skin's expressions in w and h follow the new size.
        EXPECT_EQ(g_skin.contact_list_group_select_button.element.rect.left, 320 * 2 / 3);
        EXPECT_EQ(g_skin.contact_list_group_select_button.element.rect.bottom, 239);
        if (c.screen == ScreenState::GroupSelect) {
            ASSERT_NE(g_view.selected_group, nullptr);
            EXPECT_STREQ(g_view.selected_group->name.c_str(), lit);
        }
        if (c.screen == ScreenState::AbcSelect) {
            ASSERT_NE(g_view.selected_letter, nullptr);
            EXPECT_STREQ(g_view.selected_letter->name.c_str(), lit);
        }
        EXPECT_LE(g_view.list_offset, 0);
        EXPECT_GE(g_view.list_offset, std::min(0, g_metrics.h - g_view.list_height));

        resize_window(240, 1000); // taller than the whole list: back to the top
        EXPECT_EQ(g_view.list_offset, 0);
        EXPECT_EQ(g_view.screen, c.screen);
        resize_window(240, 320);
        EXPECT_EQ(g_view.selected_contact, dora);
        EXPECT_LE(g_view.list_offset, 0);
        TearDown();
        SetUp();
    }
}

TEST_F(WindowFitRun, MotionEndsAndTapsLandOnTheNewLayout) {
    start_fitted();
    // A fling in progress stops.
    swipe(120, 250, 120, 40, 2); // above the selector buttons
    ASSERT_EQ(g_view.kinetic_running, 1);
    resize_window(320, 240);
    EXPECT_EQ(g_view.kinetic_running, 0);
    EXPECT_FALSE(timer_is_set(uint32_t(TimerId::KineticScroll)));

    // A slide in progress ends on its target.
    g_view.selected_contact = contact_named("Adams");
    open_contact_card();
    fire_next_timer();
    ASSERT_EQ(g_view.screen, ScreenState::Sliding);
    resize_window(360, 720);
    EXPECT_EQ(g_view.screen, ScreenState::ContactInfo);
    EXPECT_FALSE(timer_is_set(uint32_t(TimerId::ScreenSlide)));
    const Rect& back = g_skin.contact_info_menu_button.element.rect;
    finger_down(mid_x(back), mid_y(back));
    EXPECT_EQ(g_view.screen, ScreenState::InfoMenu);
    window_procedure(Message{MessageKind::KeyUp, 0, 0, 0x1B});

    // The group button where the landscape layout draws it: right half, bottom.
    Surface& s = g_frame_surface;
    swipe(300, 20, 60, 20); // across the name, back to the list
    run_until_stopped(TimerId::ScreenSlide);
    ASSERT_EQ(g_view.screen, ScreenState::ContactList);
    resize_window(320, 240);
    ASSERT_EQ(surface_height(s), 240);
    const Rect& groups = g_skin.contact_list_group_select_button.element.rect;
    EXPECT_GE(groups.left, 160);
    finger_down(mid_x(groups), mid_y(groups));
    EXPECT_EQ(g_view.screen, ScreenState::GroupSelect);
}

TEST_F(WindowFitRun, ZoomFitKeepsThePanelWhateverTheWindow) {
    start_fitted("zoom");
    const std::vector<uint16_t> before = snapshot(g_frame_surface);
    display_window_resized(500, 300);
    int32_t ww = 0, wh = 0;
    window_size(&ww, &wh);
    EXPECT_EQ(ww, 500);
    EXPECT_EQ(wh, 300);
    window_invalidate();
    Message m{};
    int32_t exit_code = 0;
    ASSERT_TRUE(message_get(&m, &exit_code));
    EXPECT_EQ(m.kind, MessageKind::Paint) << "no resize reaches a zoomed panel";
    window_procedure(m);
    EXPECT_EQ(g_metrics.W, 240);
    EXPECT_EQ(g_metrics.H, 320);
    EXPECT_EQ(snapshot(g_frame_surface), before);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The demo, photos included, turned to landscape and back by its script.
TEST(WindowFitScript, ResizedFrameEqualsAFreshStartAtThatSize) {
    TempFolder folder;
    std::filesystem::copy(std::string(TALV_SOURCE_DIR) + "/demo", folder.path,
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    {
        std::ofstream cfg(folder.file("platform.cfg"), std::ios::app);
        cfg << "\nWindow.fit = panel\n";
    }
    const struct {
        const char* name;
        const char* size;
        const char* script;
    } runs[] = {
        {"turned", "240x320",
         "wait 5000\nshot portrait\nresize 320 240\nwait 100\nshot landscape\n"
         "resize 240 320\nwait 100\nshot portrait-again\n"},
        {"fresh", "320x240", "wait 5000\nshot fresh\n"},
    };
    for (const auto& r : runs) {
        const std::string script = folder.file(std::string(r.name) + ".txt");
        folder.write(std::string(r.name) + ".txt", r.script);
        const ProgramRun run = run_program({"--headless", "--size", r.size, "--folder", folder.path,
                                            "--script", script, "--frames", folder.path});
        ASSERT_EQ(run.exit_code, 0) << r.name << ": " << run.error_output;
    }
    const std::string landscape = read_file(folder.file("landscape.png"));
    const std::string portrait = read_file(folder.file("portrait.png"));
    ASSERT_FALSE(landscape.empty());
    ASSERT_FALSE(portrait.empty());
    EXPECT_NE(landscape, portrait);
    EXPECT_EQ(landscape, read_file(folder.file("fresh.png")));
    EXPECT_EQ(read_file(folder.file("portrait-again.png")), portrait);
}

} // namespace
