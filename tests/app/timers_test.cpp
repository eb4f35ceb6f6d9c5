// The motion timers on the real window timers and virtual clock: the exact
// step sequences of a fling, target scrolling, strip scrolling and a slide,
// the hold-to-call limits and the background photo pass.

#include <vector>

#include "screens_test_fixture.h"

namespace {

// Sets motion state in g_view by hand, arms one timer and fires it until it stops, so the expected
// steps follow from the numbers in a case and not from finger input. Offsets run from 0 at the top
// of the content down to screen height minus content height, which is negative when the content is
// taller than the 320-pixel screen.
struct Timers : ScreenRun {
    // A list far taller than the screen, scrolled to its middle.
    void tall_list() {
        // The longest motion measured on this list is 46 pixels, so neither end can cut a step
        // short.
        g_view.list_height = 100000;
        g_view.list_offset = -50000;
    }
    // Offsets after each tick of `id` until it stops, as steps from the start.
    std::vector<int32_t> steps_of(TimerId id) {
        std::vector<int32_t> steps;
        int32_t before = *g_view.scroll_offset;
        // A stopped timer is no longer set, which ends the loop; the cap of 200 keeps a motion
        // that never stops from hanging the test.
        while (timer_is_set(uint32_t(id)) && steps.size() < 200) {
            // Ticks of other timers are fired but not recorded, so they neither add a step nor
            // count towards the cap.
            if (fire_next_timer() != uint32_t(id)) continue;
            steps.push_back(*g_view.scroll_offset - before);
            before = *g_view.scroll_offset;
        }
        return steps;
    }
};

} // namespace

// The expected steps fit adding 0.5 to the velocity and cutting towards zero: 2.7 gives 3, while
// -2.7 becomes -2.2 and gives -2. That is why a backward fling is shorter and ends in steps of 0.
// The last step is the first one taken below a speed of 1: 3.0 at 90 percent falls to 0.94 on the
// twelfth tick, and 0.5 gets a single tick.
TEST_F(Timers, FlingRoundsHalfUpAndDecays) {
    start("Timer.resolution = 20\n");
    const struct {
        float velocity;
        int32_t percent;
        std::vector<int32_t> steps;
    } cases[] = {
        {3.0f, 90, {3, 3, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1}},
        {-3.0f, 90, {-2, -2, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0}},
        {10.0f, 80, {10, 8, 6, 5, 4, 3, 3, 2, 2, 1, 1, 1}},
        {0.5f, 90, {1}},
    };
    for (const auto& c : cases) {
        tall_list();
        g_settings.scroll_deceleration_percent = c.percent;
        g_view.kinetic_velocity = c.velocity;
        start_timer(g_view.kinetic_running, uint32_t(TimerId::KineticScroll), 20);
        EXPECT_EQ(steps_of(TimerId::KineticScroll), c.steps) << c.velocity << " " << c.percent;
        EXPECT_EQ(g_view.kinetic_running, 0);
    }
}

// At 100 percent the velocity does not decay, so only an end of the list can stop the fling. From
// -5 a step of 10 would reach 5 and is held at 0; from -673 a step of -10 would reach -683 and is
// held at -680.
TEST_F(Timers, FlingStopsExactlyAtEitherEnd) {
    start("Timer.resolution = 20\nContactList.scroll.deceleration_percent = 100\n");
    const struct {
        int32_t offset;
        float velocity;
        int32_t end;
    } cases[] = {
        {-5, 10.0f, 0},
        {-1000 + 320 + 7, -10.0f, 320 - 1000},
    };
    for (const auto& c : cases) {
        g_view.list_height = 1000;
        g_view.list_offset = c.offset;
        g_view.kinetic_velocity = c.velocity;
        start_timer(g_view.kinetic_running, uint32_t(TimerId::KineticScroll), 20);
        EXPECT_EQ(run_until_stopped(TimerId::KineticScroll), 1);
        EXPECT_EQ(g_view.list_offset, c.end);
    }
}

// Each tick moves by the remaining amount over the divisor, cut towards zero but at least one
// pixel. With 10 and 4 the remainder goes 10, 8, 6, 5, 4, 3, 2, 1, 0; without the one-pixel
// minimum it would stick at 3.
TEST_F(Timers, TargetScrollEndsInSinglePixels) {
    start("Timer.resolution = 20\n");
    const struct {
        int32_t amount, divisor;
        std::vector<int32_t> steps;
    } cases[] = {
        {10, 4, {2, 2, 1, 1, 1, 1, 1, 1}},
        {-10, 4, {-2, -2, -1, -1, -1, -1, -1, -1}},
        {10, 0, {10}}, // a divisor of 0 counts as 1
        {-3, 1, {-3}},
    };
    for (const auto& c : cases) {
        tall_list();
        g_settings.group_search_speed_div = c.divisor;
        g_view.scroll_amount = c.amount;
        start_timer(g_view.target_scroll_running, uint32_t(TimerId::TargetScroll), 20);
        EXPECT_EQ(steps_of(TimerId::TargetScroll), c.steps) << c.amount << " / " << c.divisor;
        // The field holds the distance still to go, so it must be used up when the timer stops.
        EXPECT_EQ(g_view.scroll_amount, 0);
    }
}

TEST_F(Timers, TargetScrollStopsAtTheListEnds) {
    // A divisor of 1 takes the whole amount in one tick, so 50 from -4 overshoots the top at once
    // and has to be held at 0.
    start("Timer.resolution = 20\nContactList.group_search.speed_div = 1\n");
    g_view.list_height = 1000;
    g_view.list_offset = -4;
    g_view.scroll_amount = 50;
    start_timer(g_view.target_scroll_running, uint32_t(TimerId::TargetScroll), 20);
    EXPECT_EQ(run_until_stopped(TimerId::TargetScroll), 1);
    EXPECT_EQ(g_view.list_offset, 0);
    g_view.list_offset = 320 - 1000 + 3;
    g_view.scroll_amount = -50;
    start_timer(g_view.target_scroll_running, uint32_t(TimerId::TargetScroll), 20);
    EXPECT_EQ(run_until_stopped(TimerId::TargetScroll), 1);
    EXPECT_EQ(g_view.list_offset, 320 - 1000);
}

TEST_F(Timers, StripStopsOnePixelShortAndOnShortContent) {
    start("Timer.resolution = 20\n");
    g_view.screen = ScreenState::GroupSelect;
    // The offset and height pointers have to move to the groups together with the screen, since
    // setting the screen alone leaves them on the previous strip.
    g_view.scroll_offset = &g_view.groups_offset;
    g_view.content_height = &g_view.groups_height;
    // The top end is reached exactly, unlike the bottom: -20 goes to -5, then 10 is held at 0 on
    // the second tick.
    const struct {
        int32_t height, offset, amount;
        int32_t ticks, end;
    } cases[] = {
        {1000, -600, -30, 3, 320 - 1000 + 1}, // -630, -660, then held at -679
        {1000, -20, 15, 2, 0},
        {320, -5, 10, 1, -5}, // no taller than the screen: stops untouched
    };
    for (const auto& c : cases) {
        g_view.groups_height = c.height;
        g_view.groups_offset = c.offset;
        g_view.scroll_amount = c.amount;
        start_timer(g_view.strip_scroll_running, uint32_t(TimerId::StripScroll), 20);
        EXPECT_EQ(run_until_stopped(TimerId::StripScroll), c.ticks) << c.offset;
        EXPECT_EQ(g_view.groups_offset, c.end) << c.offset;
    }
}

// A slide crosses the 240-pixel width in six ticks of 40, and the seventh, which would pass the
// edge, is held there and switches the screen. The second case slides back from the card that the
// first one opened, so the order of the cases matters.
TEST_F(Timers, SlideEndsOnTheTickPastTheEdge) {
    start("Timer.resolution = 20\nWindow_change.slide.speed = 40\n");
    const struct {
        uint8_t backward;
        ScreenState target;
        std::vector<int32_t> offsets;
    } cases[] = {
        {0, ScreenState::ContactInfo, {40, 80, 120, 160, 200, 240, 240}},
        {1, ScreenState::ContactList, {200, 160, 120, 80, 40, 0, 0}},
    };
    for (const auto& c : cases) {
        change_screen(c.target, 1, c.backward);
        EXPECT_EQ(g_view.slide_offset, c.backward ? 240 : 0);
        EXPECT_EQ(g_view.slide_speed, c.backward ? -40 : 40);
        std::vector<int32_t> offsets;
        std::vector<ScreenState> screens;
        while (g_view.slide_running && offsets.size() < 20) {
            if (fire_next_timer() != uint32_t(TimerId::ScreenSlide)) continue;
            offsets.push_back(g_view.slide_offset);
            screens.push_back(g_view.screen);
        }
        EXPECT_EQ(offsets, c.offsets);
        // Must stop the test on a wrong count, because the next checks index up to 6.
        ASSERT_EQ(screens.size(), 7u);
        EXPECT_EQ(screens[5], ScreenState::Sliding); // the edge itself does not end it
        EXPECT_EQ(screens[6], c.target);
        EXPECT_FALSE(timer_is_set(uint32_t(TimerId::ScreenSlide)));
    }
}

TEST_F(Timers, SlideWithoutSpeedChangesAtOnce) {
    for (const char* speed : {"0", "-8"}) {
        start(std::string("Window_change.slide.speed = ") + speed + "\n");
        const uint32_t frames = display_frames_shown();
        change_screen(ScreenState::ContactInfo, 1, 0);
        EXPECT_EQ(g_view.screen, ScreenState::ContactInfo) << speed;
        EXPECT_EQ(g_view.slide_running, 0);
        EXPECT_GT(display_frames_shown(), frames); // the card is shown
        // Each speed needs a fresh program. The closing SetUp also leaves a fixture for the
        // framework's own TearDown after the last round.
        TearDown();
        SetUp();
    }
}

TEST_F(Timers, HoldToCallDialsOnceWithinTheTapLimits) {
    start("Tap.delay = 800\nTap.max_width = 10\nTap.max_height = 12\n");
    Contact* ann = contact_named("Adams");
    ASSERT_NE(ann, nullptr);
    // Both limits are exclusive and apply to either direction: 9 and -11 stay inside 10 and 12,
    // while 10 or -12 cancels the call. The last case has no selected contact, so nothing is
    // dialled.
    const struct {
        int32_t dx, dy;
        uint8_t selected;
        uint32_t calls;
    } cases[] = {
        {0, 0, 1, 1}, {9, -11, 1, 1}, {10, 0, 1, 0}, {0, -12, 1, 0}, {0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // Cleared per case, so that the count covers this hold alone.
        g_command_trace = CommandTrace{};
        g_view.selected_contact = c.selected ? ann : nullptr;
        g_view.press_x = 100;
        g_view.press_y = 50;
        g_view.last_x = 100 + c.dx;
        g_view.last_y = 50 + c.dy;
        start_timer(g_view.hold_call_pending, uint32_t(TimerId::HoldToCall), 800);
        EXPECT_EQ(fire_next_timer(), uint32_t(TimerId::HoldToCall));
        // An early or late tick would leave a remainder on the virtual clock.
        EXPECT_EQ(tick_count() % 800, 0u);
        EXPECT_FALSE(timer_is_set(uint32_t(TimerId::HoldToCall)));
        EXPECT_EQ(g_command_trace.count, c.calls) << c.dx << "," << c.dy;
        if (c.calls) {
            EXPECT_EQ(g_command_trace.oid, ann->oid);
        }
    }
}

TEST_F(Timers, PhotoPassVisitsEveryContactThenSwitchesPhotosOn) {
    start("Show_after_load_photos = 0\n");
    ASSERT_TRUE(g_view.photo_pass_running);
    ASSERT_TRUE(g_skin.contact_has_photo);
    int32_t contacts = 0;
    for (Contact* c = g_contacts.head; c; c = c->next) ++contacts;
    const uint32_t frames = display_frames_shown();
    // One tick for each contact, and one more that finds the list used up and ends the pass.
    EXPECT_EQ(run_until_stopped(TimerId::PhotoPass), contacts + 1);
    EXPECT_EQ(display_frames_shown(), frames + 1); // one paint, at the end
    EXPECT_EQ(g_view.photo_cursor.current, nullptr);
    EXPECT_EQ(g_settings.show_after_load_photos, 1);
}

TEST_F(Timers, PhotoPassEndsAtOnceWithoutListPhotos) {
    start("Show_after_load_photos = 0\n");
    // Cleared after the start, when the pass is already set up, so its first tick has to notice.
    g_skin.contact_has_photo = 0;
    EXPECT_EQ(run_until_stopped(TimerId::PhotoPass), 1);
    EXPECT_EQ(g_settings.show_after_load_photos, 1);
    // The cursor still points at a contact, which shows that the pass ended without walking the
    // list.
    EXPECT_NE(g_view.photo_cursor.current, nullptr);
}

TEST_F(Timers, UnknownAndStoppedTimersAreIgnored) {
    start("");
    g_view.list_offset = -10;
    g_view.list_height = 1000;
    g_view.kinetic_velocity = 5;
    // Calls the handler directly, as a late tick would. The velocity of 5 and the room above would
    // move the list if the running state were not checked.
    on_timer(uint32_t(TimerId::KineticScroll)); // not started
    on_timer(99);
    EXPECT_EQ(g_view.list_offset, -10);
}
