#pragma once
// Touch and hardware keys: the handlers the window procedure calls for pointer
// and key messages, and the timer tick handler (app/timers.cpp).

#include <cstdint>

struct Rect;
struct GroupList;
struct GroupNode;

void on_pointer_down(int32_t x, int32_t y);
void on_pointer_move(int32_t x, int32_t y, uint32_t key_state);
void on_pointer_up(int32_t x, int32_t y);
// `typed`: the character the key types (0 for none), which opens a search
// when typed on the list and no action is bound to the key.
void on_key_down(uint32_t key, uint32_t typed = 0);
void on_key_up(uint32_t key);
// Text typed, composed or pasted: on the list it goes into the search (opened
// by it when closed); composing text is shown until it is typed.
void on_text_input(const char* utf8);
void on_text_editing(const char* utf8);
void on_timer(uint32_t id);

// 1 when left <= x <= right and top <= y <= bottom.
uint8_t point_in_rect(int32_t x, int32_t y, const Rect& rect);
// The first entry, in list order, whose rectangle moved by `offset` holds the point.
GroupNode* find_node_at(const GroupList& list, int32_t x, int32_t y, int32_t offset);
// selected_contact := the last visible row painted last frame that holds the
// point, or none.
void select_contact_at(int32_t x, int32_t y);

// A speed divisor as the scrolls use it: 0 counts as 1.
int32_t divisor_or_one(int32_t divisor);
