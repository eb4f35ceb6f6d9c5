#pragma once
// Imaging service: decodes picture files and in-memory streams through
// SDL2_image (PNG, JPEG, GIF, BMP, WebP, TIFF and TGA; nothing else), turns JPEG photos
// upright by their EXIF orientation, reports the upright size, and renders the
// image over an opaque background colour at its own size or scaled to a given
// size (area averaging, so photos shrink without aliasing).
//
// Images larger than k_image_max_side on a side or k_image_max_pixels in all
// are refused as undecodable, from their header where the format allows.
// Touched by the UI thread only.

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int32_t k_image_max_side = 16384;
constexpr int64_t k_image_max_pixels = 40000000;

// A decoded, upright image: width * height pixels, 4 bytes each in the order
// red, green, blue, alpha (straight alpha), rows top to bottom without gaps.
struct Image {
    uint8_t* rgba = nullptr; // owned
    int32_t width = 0;
    int32_t height = 0;
};

// An image rendered over an opaque background: 24 bits per pixel, bytes blue,
// green, red; rows stored bottom-up, each row_pixels = width rounded up to a
// multiple of 4 pixels long, so 3 * row_pixels bytes apart (a multiple of 4).
struct ImageBitmap {
    uint8_t* bits = nullptr; // owned, row_bytes * height bytes
    int32_t width = 0;
    int32_t height = 0;
    int32_t row_bytes = 0;
};

// Result codes (negative = failure).
constexpr int32_t k_image_ok = 0;
constexpr int32_t k_image_error_open = -1;     // file missing or unreadable
constexpr int32_t k_image_error_decode = -2;   // not a picture the decoder reads
constexpr int32_t k_image_error_too_big = -3;  // beyond the size limits
constexpr int32_t k_image_error_memory = -4;   // allocation failed
constexpr int32_t k_image_error_argument = -5; // bad size or missing input

// Decodes a whole file (UTF-8 path) or a block of bytes into `out` (which is
// released first). On failure `out` stays empty.
int32_t image_open_file(const char* path, Image* out);
int32_t image_open_memory(const uint8_t* data, size_t size, Image* out);
void image_close(Image* image);

// Renders `image` over `background` (0x00BBGGRR) scaled to width x height.
// width and height must be 1 .. k_image_max_side with at most k_image_max_pixels.
int32_t image_render(const Image& image, uint32_t background, int32_t width, int32_t height,
                     ImageBitmap* out);
void image_bitmap_free(ImageBitmap* bitmap);

/*=== header readers (also used on their own by tests and checks) ===*/

// Width and height from the header of a PNG, JPEG, GIF, BMP, WebP or TGA
// stream without decoding it (before any EXIF turn). 0 when read, -1 when the
// format is not one of those or the header is damaged.
int32_t image_peek_size(const uint8_t* data, size_t size, int32_t* width, int32_t* height);

// The EXIF orientation (1..8) stored in a JPEG's APP1 segment; 1 when the data
// is no JPEG, has no such tag or the tag is damaged.
int32_t image_exif_orientation(const uint8_t* data, size_t size);
// Turns an RGBA image upright for an EXIF orientation 2..8 (1 and unknown
// values leave it as it is). Returns 0, or a negative code when memory fails.
int32_t image_apply_orientation(Image* image, int32_t orientation);

// Rewrites a GIF stream into the form its decoder is given: the first image
// only, with the transparent colour the stream names for it, its colour table
// and its LZW data in full 255-byte blocks, once every code of that data has
// been found to fit the decoder's string table. 0 with `out` filled;
// k_image_error_decode for a damaged stream or one with a code that does not
// fit, k_image_error_too_big for an image beyond the limits.
int32_t image_gif_rewrite(const uint8_t* data, size_t size, std::vector<uint8_t>* out);
