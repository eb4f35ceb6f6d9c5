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

struct BitmapFont;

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

// Draws UTF-8 text as draw_text_utf8 does (graphics/bitmap_font.h), a character
// the font lacks taken from the skin's fallback fonts in order.
int32_t draw_skin_text(Surface& surface, int32_t left, int32_t top, int32_t right, int32_t bottom,
                       const char* text, int32_t length, const BitmapFont& font, uint16_t color,
                       uint8_t centre_x, uint8_t centre_y, int32_t offset_x, int32_t offset_y);
// The width draw_skin_text gives the text.
int32_t skin_text_width(const BitmapFont& font, const char* text, int32_t length);
