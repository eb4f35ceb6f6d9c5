#pragma once
// Pictures: 16-bit pixel arrays already in the work surface's format, so that
// drawing them is a straight copy. Owns the Picture record and the two ways in:
// a skin picture file decoded at its own size, and a contact photo held in
// memory, fitted to a box. Both are rendered over white by the imaging service
// (platform/image.h), so transparent parts become white.

#include <cstddef>
#include <cstdint>

#include "graphics/surface.h"
#include "platform/image.h"

struct Picture {
    uint16_t* pixels = nullptr; // owned, width * height, rows top to bottom; null draws nothing
    int32_t width = 0;
    int32_t height = 0;
};

constexpr uint32_t k_picture_background = 0x00FFFFFF; // white

// a * b / c with a 64-bit intermediate, rounded to the nearest (halves away
// from zero); -1 when c is 0 or the result does not fit in 32 bits.
int32_t mul_div(int32_t a, int32_t b, int32_t c);
// Fits width x height into max_width x max_height keeping the aspect ratio
// (smaller pictures are enlarged): the width at full box height when that fits,
// else the height at full box width. Returns the dimension that was computed.
int32_t fit_size(int32_t max_width, int32_t max_height, int32_t& width, int32_t& height);

// The whole image at its own size over `background` (0x00BBGGRR).
int32_t render_image(const Image& image, uint32_t background, ImageBitmap* out);
// Converts a rendered bitmap for `surface`'s format. None when the bitmap is
// absent or memory fails; a picture with null pixels when the bits are missing,
// the size is not positive or the surface is not 16-bit.
Picture* bitmap_to_picture(const Surface& surface, const ImageBitmap* bitmap);

// A skin picture file (UTF-8 path) at its own size, converted for `surface`.
// None when the file is missing, not a picture, too large or empty.
Picture* load_picture_file(const char* path, const Surface& surface);
// A photo held in memory, decoded and scaled to fit max_width x max_height over
// white. On success (0) *out holds the rendered bitmap, which the caller turns
// into a picture with bitmap_to_picture and frees with image_bitmap_free; on
// failure (negative) *out is empty.
int32_t decode_picture_stream(const uint8_t* data, size_t size, int32_t max_width,
                              int32_t max_height, ImageBitmap* out);
// decode_picture_stream followed by bitmap_to_picture; none on failure.
Picture* load_picture_stream(const uint8_t* data, size_t size, int32_t max_width,
                             int32_t max_height, const Surface& surface);

// Frees the pixels and the record; null is accepted.
void picture_destroy(Picture* picture);
