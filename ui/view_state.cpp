/*
 * Defines the shared view records and keeps timer running flags in step with the platform timers.
 */
#include "ui/view_state.h"

#include "platform/timer.h"

Surface g_frame_surface;
Surface g_work_surface;
Surface g_second_surface;
ViewState g_view;
ScreenMetrics g_metrics;

void start_timer(uint8_t& running, uint32_t id, int32_t period_ms) {
    running = 1;
    timer_set(id, period_ms);
}

void stop_timer(uint8_t& running, uint32_t id) {
    // A repeated stop never reaches timer_kill.
    if (!running) return;
    running = 0;
    timer_kill(id);
}
