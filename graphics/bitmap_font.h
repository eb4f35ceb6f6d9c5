#pragma once
// One-bit bitmap fonts: the font file reader, glyph lookup by code point, and
// the text primitives.
//
// Two file formats, told apart by their first four bytes (integers 32-bit
// little-endian signed; the byte layout of both is in docs/skins.md):
// - Windows-1251: the glyph height H, then 224 glyph records for bytes
//   32..255, each its width W followed by ceil(W*H/8) bytes of bits, one
//   stream read from the most significant bit down, pixel (column, row) at bit
//   row*W+column, 1 = ink.
// - Unicode: the bytes "TFU1", H, the number of ranges, then each range: its
//   first code point, its glyph count, and that many glyph records as above.
//   Ranges ascend and do not overlap.

#include <cstdint>

#include "config/text_string.h"

struct Surface; // graphics/surface.h

constexpr int32_t k_font_first_char = 32;
constexpr int32_t k_font_glyph_count = 224;
// Heights and widths beyond this are taken for damage, not for a font.
constexpr int32_t k_font_max_size = 1024;

// Code points below this are found through a direct table (Latin, Greek and
// Cyrillic); those above by binary search over the ranges.
constexpr int32_t k_font_direct_count = 0x0530;

struct Glyph {
    int32_t width = 0;       // pen advance in pixels
    uint8_t* bits = nullptr; // owned, ceil(width*height/8) bytes; null when empty
    // Every ink pixel lies in rows ink_top .. ink_bottom - 1 (none when the two
    // are equal), as the reader found; drawing skips the rows outside.
    int32_t ink_top = 0;
    int32_t ink_bottom = k_font_max_size;
};

// Consecutive code points with glyphs in a Unicode font.
struct FontRange {
    int32_t first = 0; // code point of the first glyph
    int32_t count = 0;
    int32_t glyph = 0; // index of the first glyph in BitmapFont::unicode_glyphs
};

struct BitmapFont {
    TextString name;    // the skin key ("Font0".."Font9"); set by the skin loader
    int32_t height = 0; // glyph rows, also the line height
    // By Windows-1251 byte - 32. A Windows-1251 font owns these; in a Unicode
    // font they are copies of its glyphs (width 0 where it lacks one).
    Glyph glyphs[k_font_glyph_count];
    // Unicode font only: every glyph (owned), its ranges (ascending) and
    // k_font_direct_count glyph indexes + 1 by code point (0: no glyph).
    Glyph* unicode_glyphs = nullptr;
    FontRange* ranges = nullptr;
    int32_t range_count = 0;
    int32_t* direct = nullptr;
    // Owned: the bits of the glyphs read from memory, in one block.
    uint8_t* bit_block = nullptr;
    int32_t bit_block_size = 0;
    // A font whose glyphs are read at its first lookup (font_defer): its file.
    TextString deferred_path;
};

enum class FontLoadResult : int32_t {
    Loaded = 0,     // read as far as the file goes
    CannotOpen = 1, // the font is untouched
    BadHeight = 2,  // height below 0 or above k_font_max_size; the font is untouched
};

// Reads a font file of either format into `font` (releasing any glyphs it
// held), as far as it is sound. A glyph width below 0 or above
// k_font_max_size ends the reading: that glyph and every later one get width 0
// and no bits (in a Unicode font: are not in the font). A file that ends
// inside a glyph's bits leaves that glyph its width and the bits that arrived
// (the rest background); every later glyph gets width 0 (is not in the font).
// In a Unicode font a range whose code points leave 0..U+10FFFF or do not come
// after the previous range's, or a negative range count, ends the reading the
// same way.
FontLoadResult font_load(const char* path, BitmapFont& font);
// Same reader over bytes in memory.
FontLoadResult font_load_bytes(const uint8_t* data, int32_t size, BitmapFont& font);
// For a font that may never be needed (a fallback for scripts the contacts may
// not use): checks the file as font_load would refuse it (it opens, its height
// is sound), sets the height and keeps the path; the glyphs are read by the
// first font_glyph that asks the font (on the thread that draws).
FontLoadResult font_defer(const char* path, BitmapFont& font);
// Frees the glyph bits and the name; the font becomes empty.
void font_destroy(BitmapFont& font);
// Byte size of a glyph's bits: ceil(width*height/8).
int32_t glyph_byte_count(int32_t width, int32_t height);

// The glyph of a code point, or null when the font lacks it. A Windows-1251
// font has the characters of bytes 32..255 (even those of width 0).
const Glyph* font_glyph(const BitmapFont& font, uint32_t code_point);

// Draws `length` Windows-1251 bytes of `text` inside the box (left, top)-(right, bottom),
// clipped to it and to the surface, with the ink pixel `color` (already in
// the surface's format). centre_x / centre_y (any non-zero) centre the text;
// the offsets shift it inside the box. Bytes below 32 draw and advance nothing.
// Returns the pen position after the last glyph minus the clipped left edge,
// or 0 when the box lies wholly above or below the surface. Allocates nothing.
int32_t draw_text(Surface& surface, int32_t left, int32_t top, int32_t right, int32_t bottom,
                  const char* text, int32_t length, const BitmapFont& font, uint16_t color,
                  uint8_t centre_x, uint8_t centre_y, int32_t offset_x, int32_t offset_y);
// Sum of the glyph widths of `length` bytes (bytes below 32 count 0).
int32_t text_width(const BitmapFont& font, const char* text, int32_t length);

// The same for UTF-8 text (malformed bytes draw as U+FFFD). A character the
// font lacks is taken from the first of the `fallback_count` fallbacks that has
// it, drawn at its own height centred on the line and cut to it; failing those,
// as the font's "?". Combining marks are centred over the character before them
// and take no room. Characters are drawn in the order they are stored, one
// glyph each: no right-to-left reordering and no shaping.
int32_t draw_text_utf8(Surface& surface, int32_t left, int32_t top, int32_t right, int32_t bottom,
                       const char* text, int32_t length, const BitmapFont& font,
                       const BitmapFont* const* fallbacks, int32_t fallback_count, uint16_t color,
                       uint8_t centre_x, uint8_t centre_y, int32_t offset_x, int32_t offset_y);
int32_t text_width_utf8(const BitmapFont& font, const BitmapFont* const* fallbacks,
                        int32_t fallback_count, const char* text, int32_t length);
