#pragma once
// One-bit bitmap fonts: the font file reader and the one text primitive.
// A font covers the byte values 32..255 of the 8-bit code page (Windows-1251).
//
// File format (integers 32-bit little-endian signed): the glyph height H, then
// 224 glyph records for bytes 32..255, each its width W followed by
// ceil(W*H/8) bytes of bits, one stream read from the most significant bit
// down, pixel (column, row) at bit row*W+column, 1 = ink.

#include <cstdint>

#include "config/text_string.h"

struct Surface; // graphics/surface.h

constexpr int32_t k_font_first_char = 32;
constexpr int32_t k_font_glyph_count = 224;
// Heights and widths beyond this are taken for damage, not for a font.
constexpr int32_t k_font_max_size = 1024;

struct Glyph {
    int32_t width = 0;       // pen advance in pixels
    uint8_t* bits = nullptr; // owned, ceil(width*height/8) bytes; null when empty
};

struct BitmapFont {
    TextString name;                  // the skin key ("Font0".."Font9"); set by the skin loader
    int32_t height = 0;               // glyph rows, also the line height
    Glyph glyphs[k_font_glyph_count]; // index = byte - 32
};

enum class FontLoadResult : int32_t {
    Loaded = 0,     // read as far as the file goes
    CannotOpen = 1, // the font is untouched
    BadHeight = 2,  // height below 0 or above k_font_max_size; the font is untouched
};

// Reads a font file into `font` (releasing any glyphs it held), as far as it
// is sound. A glyph width below 0 or above k_font_max_size ends the reading:
// that glyph and every later one get width 0 and no bits. A file that ends
// inside a glyph's bits leaves that glyph its width and the bits that arrived
// (the rest background); every later glyph gets width 0.
FontLoadResult font_load(const char* path, BitmapFont& font);
// Same reader over bytes in memory.
FontLoadResult font_load_bytes(const uint8_t* data, int32_t size, BitmapFont& font);
// Frees the glyph bits and the name; the font becomes empty.
void font_destroy(BitmapFont& font);
// Byte size of a glyph's bits: ceil(width*height/8).
int32_t glyph_byte_count(int32_t width, int32_t height);

// Draws `length` bytes of `text` inside the box (left, top)-(right, bottom),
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
