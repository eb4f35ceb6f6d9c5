// Timer order, replacement and the virtual clock, alone and through the
// headless message loop.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/script.h"
#include "platform/timer.h"

namespace {

struct VirtualClock : ::testing::Test {
    void SetUp() override {
        // The clock and the timers are shared by the whole program. Restarting at 0 and clearing
        // the timers lets the tests below use plain numbers as due times.
        clock_set_virtual(1);
        timer_reset_all();
    }
    void TearDown() override { timer_reset_all(); }
};

// Every tick due up to `until`, as (due time, id) pairs, the way the loop takes them.
std::vector<std::pair<uint32_t, uint32_t>> run_until(uint32_t until) {
    std::vector<std::pair<uint32_t, uint32_t>> fired;
    for (;;) {
        uint8_t any = 0;
        uint32_t due = timer_next_due(&any);
        // The signed difference keeps the order right when the 32-bit counter wraps: due 5 against
        // until 0xFFFFFFF0 gives 21, so it counts as later. A plain comparison would call it
        // earlier.
        if (!any || int32_t(due - until) > 0) break;
        clock_advance_to(due);
        // One id is taken per round, which also moves that timer on by its period. Timers due
        // together keep the same due time, so the clock stands still until the last of them is
        // taken.
        fired.push_back({tick_count(), timer_take_due(tick_count())});
    }
    // Covers the time between the last tick and the end asked for.
    clock_advance_to(until);
    return fired;
}

TEST_F(VirtualClock, StartsAtZeroAndMovesOnlyWhenTold) {
    EXPECT_EQ(tick_count(), 0u);
    clock_advance_to(25);
    EXPECT_EQ(tick_count(), 25u);
    clock_advance_to(10); // never backwards
    EXPECT_EQ(tick_count(), 25u);
}

TEST_F(VirtualClock, TicksComeInOrderOfDueTimeThenId) {
    // Set out of order on purpose: at 20 three timers are due and come as 100, 120, 130, by id and
    // not by the order of setting.
    timer_set(130, 20);
    timer_set(100, 10);
    timer_set(120, 20);
    auto fired = run_until(40);
    std::vector<std::pair<uint32_t, uint32_t>> want = {{10, 100}, {20, 100}, {20, 120}, {20, 130},
                                                       {30, 100}, {40, 100}, {40, 120}, {40, 130}};
    EXPECT_EQ(fired, want);
    EXPECT_EQ(tick_count(), 40u);
}

TEST_F(VirtualClock, SettingAgainReplacesTheTimer) {
    timer_set(100, 10);
    clock_advance_to(5);
    timer_set(100, 10); // due at 15 now, and only once per period
    auto fired = run_until(35);
    std::vector<std::pair<uint32_t, uint32_t>> want = {{15, 100}, {25, 100}, {35, 100}};
    // The tick at 10 from the first setting is gone. The period counts from the second call, 5 +
    // 10 = 15.
    EXPECT_EQ(fired, want);
}

TEST_F(VirtualClock, PeriodsBelowOneRunAsOne) {
    // A period of 0 would leave the due time where it is, and run_until would not get out of its
    // loop.
    for (int32_t period : {0, -5, 1}) {
        timer_reset_all();
        timer_set(110, period);
        auto fired = run_until(3);
        ASSERT_EQ(fired.size(), 3u) << period;
        EXPECT_EQ(fired[0].first, 1u);
        EXPECT_EQ(fired[2].first, 3u);
    }
}

TEST_F(VirtualClock, KillAndTakeDue) {
    EXPECT_EQ(timer_take_due(1000), 0u);
    timer_set(140, 10);
    timer_set(0, 10); // 0 stands for "none due" and is never a timer
    EXPECT_TRUE(timer_is_set(140));
    EXPECT_FALSE(timer_is_set(0));
    // Due at 10, so 9 is still too early.
    EXPECT_EQ(timer_take_due(9), 0u);
    timer_kill(140);
    EXPECT_FALSE(timer_is_set(140));
    // Starts at 1 to show that the call clears it. The returned time means nothing when this is 0.
    uint8_t any = 1;
    timer_next_due(&any);
    EXPECT_EQ(any, 0);
    EXPECT_EQ(timer_take_due(1000), 0u);
}

TEST_F(VirtualClock, RestartingTheClockKeepsTheTimeLeft) {
    clock_advance_to(100);
    timer_set(100, 30); // due at 130: 30 ms left
    clock_advance_to(110);
    clock_set_virtual(1);
    EXPECT_EQ(tick_count(), 0u);
    uint8_t any = 0;
    // The due time moves with the clock: 130 - 110 = 20 ms were left, and the new clock starts at
    // 0.
    EXPECT_EQ(timer_next_due(&any), 20u);
}

TEST_F(VirtualClock, AdvancingPastSeveralPeriodsDeliversEveryTick) {
    timer_set(150, 10);
    clock_advance_to(35);
    int32_t ticks = 0;
    while (timer_take_due(tick_count())) ++ticks;
    // The ticks of 10, 20 and 30. The virtual clock delivers late ticks one by one, unlike the
    // real clock.
    EXPECT_EQ(ticks, 3);
}

TEST(RealClock, ALateLoopGetsOneTickAndTheGridIsKept) {
    clock_set_virtual(0);
    timer_reset_all();
    timer_set(100, 10);
    uint8_t any = 0;
    // The times handed in below are computed from this one, so nothing has to sleep although the
    // clock is real.
    const uint32_t first = timer_next_due(&any);
    ASSERT_TRUE(any);
    // The loop comes back 25 ms after the first tick was due: one tick, not three.
    EXPECT_EQ(timer_take_due(first + 25), 100u);
    EXPECT_EQ(timer_take_due(first + 25), 0u);
    // The ticks at first + 10 and first + 20 are dropped. The next stays on the old grid at first
    // + 30, not 10 ms after the late call at first + 35.
    EXPECT_EQ(timer_next_due(&any), first + 30);
    timer_reset_all();
    // Tests that run afterwards find the virtual clock again.
    clock_set_virtual(1);
}

/*=== through the headless message loop ===*/

struct HeadlessLoop : ::testing::Test {
    void SetUp() override {
        DisplayConfig config;
        config.backend = DisplayBackend::Headless;
        config.panel_width = 8;
        config.panel_height = 8;
        ASSERT_EQ(display_open(config), 0);
        timer_reset_all();
        ASSERT_EQ(window_create("t"), 0);
    }
    void TearDown() override {
        script_stop();
        display_close();
        timer_reset_all();
    }
    void play(const char* text) {
        Script script;
        int32_t bad = 0;
        ASSERT_EQ(script_parse(text, strlen(text), "s", &script, &bad), 0) << script.error;
        // No folder for pictures is given, as the scripts played here take no shots.
        script_start(std::move(script), nullptr);
    }
};

TEST_F(HeadlessLoop, WaitDeliversEachTimerAtItsDueTime) {
    timer_set(100, 30);
    timer_set(130, 45);
    play("wait 100\nkey 13\n");
    std::vector<std::string> seen;
    Message m;
    int32_t code = -1;
    while (message_get(&m, &code)) {
        std::string s;
        if (m.kind == MessageKind::Timer) {
            s = "T" + std::to_string(m.param) + "@" + std::to_string(tick_count());
            // Without this it would come again at 90.
            if (m.param == 130) timer_kill(130); // a handler may stop its own timer
        } else if (m.kind == MessageKind::KeyDown) {
            s = "K@" + std::to_string(tick_count());
        } else if (m.kind == MessageKind::Close) {
            s = "C";
        } else {
            // Leaves out the release of the key and any paint, which are not the subject here.
            continue;
        }
        seen.push_back(s);
    }
    // The wait ends at 100, before timer 100 would be due again at 120, so the key comes first and
    // the close follows.
    std::vector<std::string> want = {"T100@30", "T130@45", "T100@60", "T100@90", "K@100", "C"};
    EXPECT_EQ(seen, want);
    EXPECT_EQ(code, 0);
}

TEST_F(HeadlessLoop, PaintComesBeforeTheNextTimerAndInvalidatesMerge) {
    timer_set(100, 10);
    play("wait 20\n");
    std::vector<std::string> seen;
    Message m;
    int32_t code = -1;
    while (message_get(&m, &code)) {
        if (m.kind == MessageKind::Timer) {
            seen.push_back("T@" + std::to_string(tick_count()));
            // Two requests before the next paint give one paint, at the same clock time as the
            // tick.
            window_invalidate();
            window_invalidate();
        } else if (m.kind == MessageKind::Paint) {
            seen.push_back("P@" + std::to_string(tick_count()));
        } else if (m.kind == MessageKind::Close) {
            seen.push_back("C");
            // The number posted here is what message_get hands back as the exit code when it
            // returns false.
            message_post_quit(7);
        }
    }
    std::vector<std::string> want = {"T@10", "P@10", "T@20", "P@20", "C"};
    // The tick at 20 falls on the very end of the wait and is still delivered, with its paint,
    // before the close.
    EXPECT_EQ(seen, want);
    EXPECT_EQ(code, 7);
}

TEST_F(HeadlessLoop, WithoutAScriptPostedMessagesComeFirstThenClose) {
    message_post(Message{MessageKind::Command, 0, 0, 5});
    Message m;
    int32_t code = -1;
    ASSERT_TRUE(message_get(&m, &code));
    EXPECT_EQ(m.kind, MessageKind::Command);
    EXPECT_EQ(m.param, 5u);
    // With no script and no timer the queue is empty now, so the loop asks the program to close.
    ASSERT_TRUE(message_get(&m, &code));
    EXPECT_EQ(m.kind, MessageKind::Close);
    // A run that ignores Close still ends: nothing else can happen.
    EXPECT_FALSE(message_get(&m, &code));
    EXPECT_EQ(code, 0);
}

} // namespace
