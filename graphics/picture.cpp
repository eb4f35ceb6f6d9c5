/*
 * Turns encoded images into 16-bit pixel arrays and computes the sizes they are shown at. Both
 * loaders share one path: open an Image, render it to an ImageBitmap with three bytes per pixel,
 * and convert that with bitmap_to_picture; image and bitmap are released before the loader
 * returns. The file loader keeps the image's own size, while the stream decoder first runs
 * fit_size, which rests on mul_div. A returned Picture belongs to the caller, who releases it with
 * picture_destroy.
 */
#include "graphics/picture.h"

#include <cstdlib>
#include <new>

/*=== sizes ===*/

int32_t mul_div(int32_t a, int32_t b, int32_t c) {
    if (c == 0) return -1;
    const int64_t product = int64_t(a) * int64_t(b);
    const uint64_t magnitude = product < 0 ? uint64_t(-product) : uint64_t(product);
    const uint64_t divisor = c < 0 ? uint64_t(-int64_t(c)) : uint64_t(c);
    // Adding half the divisor before the truncating division rounds to nearest: 7 * 1 / 2 gives (7
    // + 1) / 2 = 4. Working on magnitudes makes -7 round to -4 in the same way.
    const uint64_t quotient = (magnitude + divisor / 2) / divisor;
    const uint8_t negative = (product < 0) != (c < 0);
    if (negative ? quotient > uint64_t(INT32_MAX) + 1 : quotient > uint64_t(INT32_MAX)) return -1;
    return negative ? int32_t(-int64_t(quotient)) : int32_t(quotient);
}

int32_t fit_size(int32_t max_width, int32_t max_height, int32_t& width, int32_t& height) {
    // A 400 x 300 picture in a 100 x 100 box gives w1 = 133, too wide, so the height becomes 300 *
    // 100 / 400 = 75. A 300 x 400 picture gives w1 = 75 and takes the full height.
    const int32_t w1 = mul_div(width, max_height, height);
    if (w1 >= 0 && w1 <= max_width) {
        width = w1;
        height = max_height;
        return w1;
    }
    // Must come before width is overwritten, since the ratio needs the old width.
    height = mul_div(height, max_width, width);
    width = max_width;
    return height;
}

/*=== conversion ===*/

int32_t render_image(const Image& image, uint32_t background, ImageBitmap* out) {
    return image_render(image, background, image.width, image.height, out);
}

Picture* bitmap_to_picture(const Surface& surface, const ImageBitmap* bitmap) {
    if (!bitmap) return nullptr;
    Picture* picture = new (std::nothrow) Picture;
    if (!picture) return nullptr;
    const int32_t w = bitmap->width;
    const int32_t h = bitmap->height;
    picture->width = w;
    picture->height = h;
    if (!bitmap->bits || w <= 0 || h <= 0 || surface.fb_info.wBPP != 16) return picture;
    if (bitmap->row_bytes < 3 * w) return picture;
    uint16_t* pixels = static_cast<uint16_t*>(std::malloc(size_t(w) * size_t(h) * 2));
    if (!pixels) return picture;
    const uint16_t format = surface.fb_info.wFormat;
    for (int32_t y = 0; y < h; ++y) {
        // Bitmap rows are stored bottom up, so output row 0 reads bitmap row h - 1. The step is
        // row_bytes, not 3 * w, because rows may carry padding.
        const uint8_t* row = bitmap->bits + size_t(bitmap->row_bytes) * size_t(h - 1 - y);
        uint16_t* out = pixels + size_t(y) * size_t(w);
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t b = row[3 * x];
            const uint32_t g = row[3 * x + 1];
            const uint32_t r = row[3 * x + 2];
            uint16_t p = 0;
            // Each channel keeps its top five bits. A format other than 1 or 2 leaves the pixel 0.
            if (format == 1)
                p = uint16_t((r >> 3) << 11 | (g >> 3) << 6 | (b >> 3));
            else if (format == 2)
                p = uint16_t((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
            out[x] = p;
        }
    }
    picture->pixels = pixels;
    return picture;
}

void picture_destroy(Picture* picture) {
    if (!picture) return;
    std::free(picture->pixels);
    delete picture;
}

/*=== entry points ===*/

Picture* load_picture_file(const char* path, const Surface& surface) {
    Image image;
    if (image_open_file(path, &image) < 0) return nullptr;
    Picture* picture = nullptr;
    ImageBitmap bitmap;
    if (image.width > 0 && image.height > 0 &&
        render_image(image, k_picture_background, &bitmap) >= 0) {
        picture = bitmap_to_picture(surface, &bitmap);
        image_bitmap_free(&bitmap);
    }
    image_close(&image);
    return picture;
}

int32_t decode_picture_stream(const uint8_t* data, size_t size, int32_t max_width,
                              int32_t max_height, ImageBitmap* out) {
    if (!out) return k_image_error_argument;
    // Releases what *out held before, so the caller must pass an initialised bitmap; the early
    // error returns then leave it empty.
    image_bitmap_free(out);
    Image image;
    const int32_t opened = image_open_memory(data, size, &image);
    if (opened < 0) return opened;
    if (image.width <= 0 || image.height <= 0) {
        image_close(&image);
        return k_image_error_decode;
    }
    int32_t width = image.width;
    int32_t height = image.height;
    fit_size(max_width, max_height, width, height);
    // A very thin image rounds to no rows at all; keep one so it still shows.
    if (width == 0 && max_width > 0) width = 1;
    if (height == 0 && max_height > 0) height = 1;
    const int32_t result = image_render(image, k_picture_background, width, height, out);
    image_close(&image);
    return result;
}

Picture* load_picture_stream(const uint8_t* data, size_t size, int32_t max_width,
                             int32_t max_height, const Surface& surface) {
    ImageBitmap bitmap;
    if (decode_picture_stream(data, size, max_width, max_height, &bitmap) < 0) return nullptr;
    Picture* picture = bitmap_to_picture(surface, &bitmap);
    image_bitmap_free(&bitmap);
    return picture;
}
