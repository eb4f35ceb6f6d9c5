#include "app/input.h"

#include "platform/timer.h"

/*=== handlers (gestures, keys and timer ticks come with the screens) ===*/

void on_pointer_down(int32_t, int32_t) {}
void on_pointer_move(int32_t, int32_t, uint32_t) {}
void on_pointer_up(int32_t, int32_t) {}
void on_key_down(uint32_t) {}
void on_key_up(uint32_t) {}
