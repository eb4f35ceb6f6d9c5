#include "app/input.h"

#include "platform/timer.h"

/*=== timers ===*/

void start_timer(uint8_t& running, uint32_t id, int32_t period_ms) {
    running = 1;
    timer_set(id, period_ms);
}

void stop_timer(uint8_t& running, uint32_t id) {
    if (!running) return;
    running = 0;
    timer_kill(id);
}

/*=== handlers (gestures, keys and timer ticks come with the screens) ===*/

void on_pointer_down(int32_t, int32_t) {}
void on_pointer_move(int32_t, int32_t, uint32_t) {}
void on_pointer_up(int32_t, int32_t) {}
void on_key_down(uint32_t) {}
void on_key_up(uint32_t) {}
void on_timer(uint32_t) {}
