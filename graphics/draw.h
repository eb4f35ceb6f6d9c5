#pragma once
// Drawing primitives and styled boxes: filled rectangles, a horizontal line, a
// rectangle outline, a vertical gradient, outlined and filled triangles, picture
// copies with an optional transparent pixel, and on top of them the screen
// background and the styled box through which the skin decides every look.
//
// Everything clips against the surface's width and usable height; rectangles
// are left, top, right, bottom with both edges inside. Pixels are already in
// the surface's format, except the gradient's two 0x00BBGGRR colours. Nothing
// here allocates. A surface without pixel memory is left alone.

#include <cstdint>

#include "config/setting_table.h"
#include "graphics/picture.h"
#include "graphics/surface.h"

struct SkinElement;    // config/skin.h
struct SkinBackground; // config/skin.h

// The transparent key that means "copy every pixel": no converted 5-6-5 colour
// or picture pixel can be 0xFFFF.
constexpr uint16_t k_no_key = 0xFFFF;

/*=== primitives ===*/

// `count` contiguous pixels from `run` on set to `pixel`, in the widest stores
// the C library has for this machine once the run is long enough.
void fill_pixels(uint16_t* run, int32_t count, uint16_t pixel);

void fill_rect(Surface& surface, int32_t left, int32_t top, int32_t right, int32_t bottom,
               uint16_t pixel);
void draw_hline(Surface& surface, int32_t y, int32_t left, int32_t right, uint16_t pixel);
// The outline; a side outside the surface is not drawn, the others are.
void draw_frame(Surface& surface, int32_t left, int32_t top, int32_t right, int32_t bottom,
                uint16_t pixel);
// Rows from colour_top (top row, exactly) to colour_bottom (bottom row, up to
// rounding), interpolated in single precision, one conversion per row.
void fill_gradient(Surface& surface, int32_t left, int32_t top, int32_t right, int32_t bottom,
                   uint32_t colour_top, uint32_t colour_bottom);
// Triangles whose base spans the rectangle's width: along the top row pointing
// down, along the bottom row pointing up (pointing_up non-zero).
void draw_triangle(Surface& surface, int32_t left, int32_t top, int32_t right, int32_t bottom,
                   uint16_t pixel, uint8_t pointing_up);
void fill_triangle(Surface& surface, int32_t left, int32_t top, int32_t right, int32_t bottom,
                   uint16_t pixel, uint8_t pointing_up);

// Copies the width x height part of `picture` at (source_x, source_y) to (x, y),
// skipping pixels equal to `key` unless it is k_no_key. False, drawing nothing,
// when the surface has no pixel memory or is not 16-bit, the picture or its
// pixels are missing, the size is not positive or the part reaches outside the
// picture (refused whole, never clipped). True otherwise, also when clipping
// leaves nothing to draw.
bool blit_picture(Surface& surface, int32_t x, int32_t y, int32_t width, int32_t height,
                  const Picture* picture, int32_t source_x, int32_t source_y, uint16_t key);
bool blit_picture_opaque(Surface& surface, int32_t x, int32_t y, int32_t width, int32_t height,
                         const Picture* picture, int32_t source_x, int32_t source_y);
// The whole picture in the box, cropped to the box's right - left by bottom -
// top; centre_flags bit 0 centres horizontally, bit 1 vertically.
void draw_picture_in_box(Surface& surface, int32_t left, int32_t top, int32_t right, int32_t bottom,
                         const Picture* picture, uint8_t centre_flags);

/*=== styled boxes ===*/

// Background styles: 1 black, 2 white (every byte 0xFF), 3 filled with `colour`,
// 4 `picture` at (0, 0) when it covers the whole surface; anything else leaves
// the previous frame.
void draw_background(uint8_t style, Surface& surface, uint16_t colour, const Picture* picture);
// Box styles: 1 gradient grad1 (top) to grad2 (bottom), 2 filled, 3 outline,
// 4 bottom line, 5/6 triangle outline pointing down/up, 7/8 filled triangle
// down/up, 9 picture opaque, 10 picture with `colour` transparent (both only
// when the picture covers the rectangle); anything else draws nothing.
void draw_box(uint8_t style, Surface& surface, const Rect& rect, uint16_t colour,
              uint32_t grad1_colour, uint32_t grad2_colour, const Picture* picture);

// The same from the skin records (colours already converted by the skin loader).
void draw_background(Surface& surface, const SkinBackground& background);
void draw_box(Surface& surface, const SkinElement& element, const Rect& rect);
