#pragma once
// Screen changes: the paint dispatch is declared with the view state; these
// move between screens, leave the group selector and step a contact's phone.
// UI thread only.

#include <cstdint>

#include "ui/view_state.h"

// Stops list motion on the screen being left, points the scroll pair at the
// target's pair and either sets the screen (the caller paints) or starts a
// slide to it. A slide speed of 0 or less changes the screen at once and
// paints it, since such a slide would never reach its edge.
void change_screen(ScreenState target, uint8_t slide, uint8_t backward);
// On the list, the group selector and the info menu: stops kinetic and target
// scrolling. Elsewhere nothing.
void stop_scroll_timers();
// Leaves the group selector with the selected entry applied to the filter.
void apply_selected_group();
// Switches the group selector between companies and categories.
void toggle_group_mode();
// Steps the selected contact to its next phone, wrapping to the first.
void next_phone();
