#pragma once
// The screen painters: one frame of the contact list, the contact card, the
// alphabet selector, the group selector and the info menu, each drawn into the
// surface it is given from the skin, the contact list and the view state. They
// publish back into g_view what hit-testing needs: first_painted and
// last_painted (list), info_text_width and info_text_height (card),
// letter_target_y (alphabet selector) and selected_menu_entry (info menu).
// Nothing here allocates while a frame is painted. UI thread only.

#include <cstdint>

#include "graphics/surface.h"

void paint_contact_list(Surface& surface);
void paint_contact_card(Surface& surface);
void paint_alphabet_selector(Surface& surface);
void paint_group_selector(Surface& surface);
void paint_info_menu(Surface& surface);

// The six arrows of a selector's scroll strip of width strip_width, on the left
// when on_left is not 0, lit ones filled with pixel_filled and the others
// outlined with pixel_outlined; lit by the finger resting in the strip.
void draw_strip_arrows(Surface& surface, int32_t strip_width, uint8_t on_left,
                       uint16_t pixel_filled, uint16_t pixel_outlined);
