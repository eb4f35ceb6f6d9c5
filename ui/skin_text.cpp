// Text drawn with the skin's fallback fonts.

#include "config/skin.h"
#include "graphics/bitmap_font.h"
#include "ui/painters.h"

// Adds the fallback fonts of g_skin to the caller's font, and hands back the result of
// draw_text_utf8 unchanged.
int32_t draw_skin_text(Surface& surface, int32_t left, int32_t top, int32_t right, int32_t bottom,
                       const char* text, int32_t length, const BitmapFont& font, uint16_t color,
                       uint8_t centre_x, uint8_t centre_y, int32_t offset_x, int32_t offset_y) {
    return draw_text_utf8(surface, left, top, right, bottom, text, length, font,
                          g_skin.fallback_fonts, g_skin.fallback_count, color, centre_x, centre_y,
                          offset_x, offset_y);
}

// Measures with the same fallback list draw_skin_text draws with; a different list here could give
// widths that don't match the drawn text.
int32_t skin_text_width(const BitmapFont& font, const char* text, int32_t length) {
    return text_width_utf8(font, g_skin.fallback_fonts, g_skin.fallback_count, text, length);
}
