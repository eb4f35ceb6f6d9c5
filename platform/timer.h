#pragma once
// Window timers and the tick count, run inside the single-threaded message loop
// (no timer threads). A timer set at time t with period P is due at t+P, t+2P, ...;
// setting it again replaces it. Periods below 1 ms run as 1 ms.
// Headless runs use a virtual clock that starts at 0 and moves only when told;
// advancing it fires every tick due up to the new time, in order of due time,
// then of timer id. Touched by the UI thread only.

#include <cstdint>

// Milliseconds since the backend started (virtual in headless runs).
uint32_t tick_count();

void timer_set(uint32_t id, int32_t period_ms);
void timer_kill(uint32_t id);
// 1 when a timer with this id is set.
uint8_t timer_is_set(uint32_t id);

// The earliest due time of any timer, or 0 with *any = 0 when none is set.
uint32_t timer_next_due(uint8_t* any);
// Takes the due timer with the earliest due time (then lowest id) whose due time
// is at or before `now`, reschedules it one period later and returns its id;
// returns 0 when none is due.
uint32_t timer_take_due(uint32_t now);

// Headless clock: moves the virtual time forward (timers are not fired here; the
// message loop takes them with timer_take_due as it advances).
// clock_set_virtual restarts the tick count at 0 (display_open calls it); timers
// already set keep the time they had left.
void clock_set_virtual(uint8_t on);
void clock_advance_to(uint32_t now);
// Forgets every timer and resets the clock (between tests).
void timer_reset_all();
