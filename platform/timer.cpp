// Window timers and the tick count. A small fixed table; the message loop asks
// for the next due time to bound its wait and takes due timers one at a time.

#include "platform/timer.h"

#include <time.h>

namespace {

constexpr int32_t kMaxTimers = 32;

struct TimerSlot {
    uint32_t id; // 0: free
    uint32_t period;
    uint32_t due;
};

struct ClockState {
    uint8_t is_virtual = 0;
    uint8_t real_started = 0;
    uint32_t virtual_now = 0;
    uint64_t real_base_ms = 0;
    TimerSlot timers[kMaxTimers] = {};
};

// Touched by the UI thread only.
ClockState g_clock;

uint64_t monotonic_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

// Due times are compared by their signed distance so that the 49-day wrap of the
// 32-bit tick count keeps the order.
int32_t tick_diff(uint32_t a, uint32_t b) {
    return int32_t(a - b);
}

// Earlier due time first, then the lower id.
uint8_t runs_before(const TimerSlot& a, const TimerSlot& b) {
    int32_t d = tick_diff(a.due, b.due);
    if (d != 0) return d < 0;
    return a.id < b.id;
}

TimerSlot* find_slot(uint32_t id) {
    for (TimerSlot& t : g_clock.timers)
        if (t.id == id) return &t;
    return nullptr;
}

} // namespace

/*=== clock ===*/

uint32_t tick_count() {
    if (g_clock.is_virtual) return g_clock.virtual_now;
    if (!g_clock.real_started) {
        g_clock.real_base_ms = monotonic_ms();
        g_clock.real_started = 1;
    }
    return uint32_t(monotonic_ms() - g_clock.real_base_ms);
}

void clock_set_virtual(uint8_t on) {
    // The clock restarts at 0; timers already set keep the time they had left.
    uint32_t before = tick_count();
    g_clock.is_virtual = on ? 1 : 0;
    g_clock.virtual_now = 0;
    g_clock.real_base_ms = monotonic_ms();
    g_clock.real_started = 1;
    for (TimerSlot& t : g_clock.timers)
        if (t.id != 0) t.due -= before;
}

void clock_advance_to(uint32_t now) {
    if (!g_clock.is_virtual) return;
    // The virtual clock never runs backwards.
    if (tick_diff(now, g_clock.virtual_now) > 0) g_clock.virtual_now = now;
}

/*=== timers ===*/

void timer_set(uint32_t id, int32_t period_ms) {
    if (id == 0) return; // 0 is the "none due" answer of timer_take_due
    uint32_t period = period_ms < 1 ? 1u : uint32_t(period_ms);
    TimerSlot* slot = find_slot(id);
    if (!slot) slot = find_slot(0);
    if (!slot) return; // table full: the timer stays absent, like a failed SetTimer
    slot->id = id;
    slot->period = period;
    slot->due = tick_count() + period;
}

void timer_kill(uint32_t id) {
    if (id == 0) return;
    TimerSlot* slot = find_slot(id);
    if (slot) *slot = TimerSlot{};
}

uint8_t timer_is_set(uint32_t id) {
    return id != 0 && find_slot(id) != nullptr;
}

uint32_t timer_next_due(uint8_t* any) {
    const TimerSlot* best = nullptr;
    for (const TimerSlot& t : g_clock.timers)
        if (t.id != 0 && (!best || runs_before(t, *best))) best = &t;
    if (any) *any = best ? 1 : 0;
    return best ? best->due : 0;
}

uint32_t timer_take_due(uint32_t now) {
    TimerSlot* best = nullptr;
    for (TimerSlot& t : g_clock.timers)
        if (t.id != 0 && tick_diff(t.due, now) <= 0 && (!best || runs_before(t, *best))) best = &t;
    if (!best) return 0;
    best->due += best->period;
    // With the real clock a loop that was busy for several periods gets one tick,
    // not a burst; the ticks stay on the timer's t + k*P grid. The virtual clock
    // delivers every tick.
    if (!g_clock.is_virtual && tick_diff(best->due, now) <= 0) {
        uint32_t behind = now - best->due;
        best->due += (behind / best->period + 1) * best->period;
    }
    return best->id;
}

void timer_reset_all() {
    for (TimerSlot& t : g_clock.timers) t = TimerSlot{};
    g_clock.virtual_now = 0;
    g_clock.real_base_ms = monotonic_ms();
    g_clock.real_started = 1;
}
