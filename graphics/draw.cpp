/*
 * Writes 16-bit pixels into a surface through an origin and two step values, so one set of
 * routines serves whatever layout the steps describe. The overloads that take skin records unpack
 * them for the style switches, which choose a primitive. Most primitives clip in surface
 * coordinates and hand what remains to write_run, write_column or write_pixel, which check
 * nothing, so clipping must come first. Picture copies clip and write their rows themselves. All
 * of these share the surface's write_cursor, which is aimed afresh before each run and carries no
 * meaning from one to the next.
 */
#include "graphics/draw.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>

#include "config/skin.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

int32_t width_of(const Surface& s) {
    return s.fb_info.cxPixels;
}
int32_t height_of(const Surface& s) {
    return s.fb_info.cyPixels;
}

// The steps count pixels, not bytes, since origin is a 16-bit pointer. Widening to ptrdiff_t
// before multiplying keeps a large coordinate times a large step from overflowing 32 bits. No
// bounds are checked here.
uint16_t* pixel_at(const Surface& s, int32_t x, int32_t y) {
    return s.origin + ptrdiff_t(x) * s.x_step + ptrdiff_t(y) * s.y_step;
}

// One run along row y from left to right (both inside the surface).
void write_run(Surface& s, int32_t y, int32_t left, int32_t right, uint16_t pixel) {
    s.write_cursor = pixel_at(s, left, y);
    // A step of 1 means that neighbours in a row are neighbours in memory, which fill_pixels
    // requires. It receives the cursor by value, so the cursor is advanced separately and ends one
    // past the run, as in the loop below.
    if (s.x_step == 1) {
        const int32_t n = right - left + 1;
        fill_pixels(s.write_cursor, n, pixel);
        s.write_cursor += n;
        return;
    }
    for (int32_t x = left; x <= right; ++x) {
        *s.write_cursor = pixel;
        s.write_cursor += s.x_step;
    }
}

// One run down column x from top to bottom (both inside the surface).
void write_column(Surface& s, int32_t x, int32_t top, int32_t bottom, uint16_t pixel) {
    // Going down a column moves by y_step, so its pixels are in general not contiguous and
    // fill_pixels cannot be used.
    s.write_cursor = pixel_at(s, x, top);
    for (int32_t y = top; y <= bottom; ++y) {
        *s.write_cursor = pixel;
        s.write_cursor += s.y_step;
    }
}

void write_pixel(Surface& s, int32_t x, int32_t y, uint16_t pixel) {
    s.write_cursor = pixel_at(s, x, y);
    *s.write_cursor = pixel;
}

// One picture row onto a run of contiguous pixels. The keyed copy writes every
// pixel back, the old one where the source holds the key, so that it runs as a
// vector blend; the pixels come out as with a copy that skips the key.
void copy_row(uint16_t* dst, const uint16_t* src, int32_t n, uint16_t key) {
    // Without a key the row is a plain memcpy, so source and destination must not overlap.
    if (key == k_no_key) {
        std::memcpy(dst, src, size_t(n) * sizeof(uint16_t));
        return;
    }
    for (int32_t i = 0; i < n; ++i) dst[i] = src[i] != key ? src[i] : dst[i];
}

#if !defined(__SSE2__)
uint32_t channel_byte(float value) {
    // The half is added in double precision: in single precision 0.49999997 plus 0.5 rounds up to
    // 1, and the channel would come out as 1 instead of 0. The SSE2 path widens to double for the
    // same result.
    const double v = double(value) + 0.5;
    if (v < 0) return 0; // a channel never lies below 0 by more than rounding
    return uint32_t(int64_t(v)) & 0xFF;
}
#endif

// A gradient's three channels stepping down its rows in single precision,
// each rounded to its byte (held at 0 below, never past 32 bits). With SSE2
// the three side by side: the same steps and rounding in a third of the
// instructions.
struct ChannelWalk {
#if defined(__SSE2__)
    // Lanes 0 to 2 hold red, green and blue; the fourth stays 0 and is never read into a colour.
    __m128 at, step;
#else
    float r, g, b, dr, dg, db;
#endif
};

ChannelWalk channel_walk(float r, float g, float b, float dr, float dg, float db) {
#if defined(__SSE2__)
    return ChannelWalk{_mm_setr_ps(r, g, b, 0.0f), _mm_setr_ps(dr, dg, db, 0.0f)};
#else
    return ChannelWalk{r, g, b, dr, dg, db};
#endif
}

// The colour of the row the walk is at; the walk moves on a row.
uint32_t next_colour(ChannelWalk& walk) {
#if defined(__SSE2__)
    const __m128d half = _mm_set1_pd(0.5), zero = _mm_setzero_pd();
    // Red and green fit one register of two doubles, so blue takes a second conversion. Adding 0.5
    // and then truncating rounds to nearest, and the maximum with zero holds slightly negative
    // values at 0.
    const __m128d rg = _mm_max_pd(_mm_add_pd(_mm_cvtps_pd(walk.at), half), zero);
    // The conversion to double reads only the two low floats, so movehl first brings blue down
    // from the upper half.
    const __m128d b =
        _mm_max_pd(_mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(walk.at, walk.at)), half), zero);
    const __m128i rg_bytes = _mm_cvttpd_epi32(rg);
    // The two low integers are red and green; shifting the register right by 4 bytes brings green
    // to the front. The result is packed as 0x00BBGGRR, the order color_to_pixel is given on both
    // paths.
    const uint32_t colour = (uint32_t(_mm_cvtsi128_si32(rg_bytes)) & 0xFF) |
                            (uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(rg_bytes, 4))) & 0xFF) << 8 |
                            (uint32_t(_mm_cvtsi128_si32(_mm_cvttpd_epi32(b))) & 0xFF) << 16;
    walk.at = _mm_add_ps(walk.at, walk.step);
#else
    const uint32_t colour =
        channel_byte(walk.r) | channel_byte(walk.g) << 8 | channel_byte(walk.b) << 16;
    walk.r += walk.dr;
    walk.g += walk.dg;
    walk.b += walk.db;
#endif
    return colour;
}

} // namespace

/*=== primitives ===*/

void fill_pixels(uint16_t* run, int32_t count, uint16_t pixel) {
    // Short runs cost less as a plain loop than as a call.
    constexpr int32_t k_library_fill = 32;
    // The wide fill depends on wchar_t being as large as two pixels; where it is smaller, every
    // run takes the plain loop at the end.
    if constexpr (sizeof(wchar_t) == 4) {
        if (count >= k_library_fill) {
            // A 32-bit fill of pixel pairs from a 4-byte boundary; the library
            // picks its stores for the processor it runs on.
            if (reinterpret_cast<uintptr_t>(run) & 2) {
                *run++ = pixel;
                --count;
            }
            // The same pixel stands in both halves, so byte order does not matter: 0xF800 becomes
            // 0xF800F800. With 35 pixels from an aligned start, 17 pairs cover 34 and the last is
            // written singly. From an unaligned start one goes first and the other 34 make exactly
            // 17 pairs.
            const uint32_t pair = uint32_t(pixel) * 0x00010001u;
            std::wmemset(reinterpret_cast<wchar_t*>(run), static_cast<wchar_t>(pair),
                         size_t(count) >> 1);
            if (count & 1) run[count - 1] = pixel;
            return;
        }
    }
    for (int32_t i = 0; i < count; ++i) run[i] = pixel;
}

void fill_rect(Surface& surface, int32_t left, int32_t top, int32_t right, int32_t bottom,
               uint16_t pixel) {
    if (!surface.origin) return;
    const int32_t w = width_of(surface);
    const int32_t h = height_of(surface);
    if (bottom < 0 || top >= h) return;
    if (left < 0) left = 0;
    if (right > w - 1) right = w - 1;
    if (top < 0) top = 0;
    if (bottom > h - 1) bottom = h - 1;
    // A rectangle wholly beside the surface ends up crossed after clamping and stops here. With a
    // width of 100, left 120 and right 150 become 120 and 99.
    if (top > bottom || left > right) return;
    for (int32_t y = top; y <= bottom; ++y) write_run(surface, y, left, right, pixel);
}

void draw_hline(Surface& surface, int32_t y, int32_t left, int32_t right, uint16_t pixel) {
    if (!surface.origin) return;
    const int32_t w = width_of(surface);
    if (y < 0 || y >= height_of(surface)) return;
    if (left < 0) left = 0;
    if (right > w - 1) right = w - 1;
    if (left <= right) write_run(surface, y, left, right, pixel);
}

void draw_frame(Surface& surface, int32_t left, int32_t top, int32_t right, int32_t bottom,
                uint16_t pixel) {
    if (!surface.origin) return;
    const int32_t w = width_of(surface);
    const int32_t h = height_of(surface);
    if (bottom < 0 || top >= h) return;
    // A side whose column lies outside the surface is not drawn: clipped edges
    // as well as a frame wholly beside the surface.
    uint8_t left_side = left >= 0 && left < w;
    uint8_t right_side = right >= 0 && right < w;
    if (left < 0) left = 0;
    if (right >= w) right = w - 1;
    // Horizontal edges end one pixel before the right column, which draws both right-hand corners
    // itself. For a frame from (2, 1) to (5, 4) well inside the surface, the top and bottom runs
    // cover columns 2 to 4.
    const int32_t run_right = right - 1 < w - 1 ? right - 1 : w - 1;
    if (top >= 0 && left <= run_right) write_run(surface, top, left, run_right, pixel);
    if (bottom < h && left <= run_right) write_run(surface, bottom, left, run_right, pixel);
    const int32_t y0 = top > 0 ? top : 0;
    if (left_side) {
        // The bottom run already holds the lower left corner, so this column stops a row above it.
        // When the bottom edge lies below the surface there is no such run and the column goes
        // down to row h - 1.
        const int32_t y1 = (bottom < h ? bottom : h) - 1;
        if (y0 <= y1) write_column(surface, left, y0, y1, pixel);
    }
    if (right_side) {
        const int32_t y1 = bottom < h - 1 ? bottom : h - 1;
        if (y0 <= y1) write_column(surface, right, y0, y1, pixel);
    }
}

void fill_gradient(Surface& surface, int32_t left, int32_t top, int32_t right, int32_t bottom,
                   uint32_t colour_top, uint32_t colour_bottom) {
    if (!surface.origin) return;
    const int32_t w = width_of(surface);
    const int32_t h = height_of(surface);
    if (bottom < 0 || top >= h) return;
    if (left < 0) left = 0;
    if (right > w - 1) right = w - 1;
    // The bottom is deliberately not clipped: the colour step below is spread over the box's full
    // height, so a partly hidden gradient keeps its slope. The row loop does the clipping instead.
    if (top > bottom) return;

    float r = float(colour_top & 0xFF);
    float g = float((colour_top >> 8) & 0xFF);
    float b = float((colour_top >> 16) & 0xFF);
    // A one-row box never takes a step, so it needs no division by zero.
    const float inverse = bottom > top ? 1.0f / float(int64_t(bottom) - top) : 0.0f;
    const float dr = (float(colour_bottom & 0xFF) - r) * inverse;
    const float dg = (float((colour_bottom >> 8) & 0xFF) - g) * inverse;
    const float db = (float((colour_bottom >> 16) & 0xFF) - b) * inverse;

    int32_t y = top;
    if (y < 0) {
        // Rows above the surface are skipped in one multiplication. With top -10, bottom 10 and
        // red going from 0 to 200, the step is 10 and row 0 starts at 100, as if the hidden rows
        // had been drawn.
        const float skipped = float(-int64_t(y));
        r += skipped * dr;
        g += skipped * dg;
        b += skipped * db;
        y = 0;
    }
    if (left > right) return;
    ChannelWalk walk = channel_walk(r, g, b, dr, dg, db);
    for (; y <= bottom && y < h; ++y)
        write_run(surface, y, left, right, color_to_pixel(surface, next_colour(walk)));
}

namespace {

// Shared walk of both triangle primitives; `filled` picks the drawing.
void walk_triangle(Surface& surface, int32_t left, int32_t top, int32_t right, int32_t bottom,
                   uint16_t pixel, uint8_t pointing_up, uint8_t filled) {
    if (!surface.origin) return;
    const int32_t w = width_of(surface);
    const int32_t h = height_of(surface);
    if (bottom < 0 || top >= h || bottom < top) return;
    // Half the width is the total inset, spread evenly over the rows. For columns 0 to 9 over five
    // rows, half is 5 and the step 1: pointing down, the spans are 0..9, 1..8, 2..7, 3..6 and
    // 4..5.
    const int32_t half = int32_t((int64_t(right) - left + 1) >> 1);
    float step = float(half) / float(int64_t(bottom) - top + 1);
    // Pointing up, both ends start at the middle column and the inset turns negative, so the same
    // loop widens the span instead of narrowing it. In the example above the first rows are 5..5
    // and 4..6.
    if (pointing_up) {
        left += half;
        right = left;
        step = -step;
    }
    const int32_t base_row = pointing_up ? bottom : top;
    float s = 0.0f;
    for (int32_t y = top; y <= bottom; ++y) {
        // Hidden rows still add their step, so a triangle cut by the top edge keeps the shape of
        // its visible part.
        if (y < 0) {
            s += step;
            continue;
        }
        if (y >= h) break;
        const int32_t inset = int32_t(s);
        s += step;
        // The ends are 64-bit because a corner near the integer limits plus its inset could
        // overflow 32 bits.
        const int64_t a = int64_t(left) + inset;
        const int64_t z = int64_t(right) - inset;
        // Clamped ends alone cannot tell whether a span is visible: -20..-5 clamps to 0..0 and
        // would leave a stray pixel. The test before the run therefore looks at the unclamped a
        // and z.
        const int32_t a_clip = int32_t(a < 0 ? 0 : (a > w - 1 ? w - 1 : a));
        const int32_t z_clip = int32_t(z < 0 ? 0 : (z > w - 1 ? w - 1 : z));
        if (filled || y == base_row) {
            // Clipping a span that lies wholly outside leaves its ends crossed.
            if (a <= z && a <= w - 1 && z >= 0) write_run(surface, y, a_clip, z_clip, pixel);
            continue;
        }
        if (a >= 0 && a <= w - 1) write_pixel(surface, int32_t(a), y, pixel);
        if (z >= 0 && z <= w - 1) write_pixel(surface, int32_t(z), y, pixel);
    }
}

} // namespace

void draw_triangle(Surface& surface, int32_t left, int32_t top, int32_t right, int32_t bottom,
                   uint16_t pixel, uint8_t pointing_up) {
    walk_triangle(surface, left, top, right, bottom, pixel, pointing_up, 0);
}

void fill_triangle(Surface& surface, int32_t left, int32_t top, int32_t right, int32_t bottom,
                   uint16_t pixel, uint8_t pointing_up) {
    walk_triangle(surface, left, top, right, bottom, pixel, pointing_up, 1);
}

bool blit_picture(Surface& surface, int32_t x, int32_t y, int32_t width, int32_t height,
                  const Picture* picture, int32_t source_x, int32_t source_y, uint16_t key) {
    if (!surface.origin || !picture || !picture->pixels) return false;
    if (width <= 0 || height <= 0 || source_x < 0 || source_y < 0) return false;
    // The requested part is checked before any clipping, so an oversized request is refused even
    // if its visible portion would fit. The sums are 64-bit so that they cannot wrap and pass.
    if (int64_t(source_x) + width > picture->width || int64_t(source_y) + height > picture->height)
        return false;
    const int32_t w = width_of(surface);
    const int32_t h = height_of(surface);
    if (x > w || y > h) return true;
    // Cutting columns off the left must move the source by the same amount. With x -3, width 10
    // and source_x 0, the copy becomes 7 pixels from source column 3 to surface column 0. The rows
    // above the top are treated alike.
    if (x < 0) {
        width += x;
        source_x -= x;
        x = 0;
    }
    if (y < 0) {
        height += y;
        source_y -= y;
        y = 0;
    }
    if (width > w - x) width = w - x;
    if (height > h - y) height = h - y;
    if (surface.fb_info.wBPP != 16) return false;
    if (width <= 0 || height <= 0) return true; // clipped away wholly
    for (int32_t row = 0; row < height; ++row) {
        const uint16_t* src = picture->pixels +
                              (size_t(source_y) + size_t(row)) * size_t(picture->width) +
                              size_t(source_x);
        surface.write_cursor = pixel_at(surface, x, y + row);
        if (surface.x_step == 1) {
            copy_row(surface.write_cursor, src, width, key);
            surface.write_cursor += width;
            continue;
        }
        if (key == k_no_key) {
            for (int32_t i = 0; i < width; ++i) {
                *surface.write_cursor = src[i];
                surface.write_cursor += surface.x_step;
            }
        } else {
            // With a stride other than 1 a key pixel is simply not written, but the cursor must
            // still move past it or the rest of the row would shift.
            for (int32_t i = 0; i < width; ++i) {
                if (src[i] != key) *surface.write_cursor = src[i];
                surface.write_cursor += surface.x_step;
            }
        }
    }
    return true;
}

bool blit_picture_opaque(Surface& surface, int32_t x, int32_t y, int32_t width, int32_t height,
                         const Picture* picture, int32_t source_x, int32_t source_y) {
    return blit_picture(surface, x, y, width, height, picture, source_x, source_y, k_no_key);
}

void draw_picture_in_box(Surface& surface, int32_t left, int32_t top, int32_t right, int32_t bottom,
                         const Picture* picture, uint8_t centre_flags) {
    if (!picture) return;
    // The box size here is right - left, without the extra pixel that inclusive rectangles add
    // elsewhere.
    const int32_t box_width = right - left;
    const int32_t box_height = bottom - top;
    int32_t copy_width = picture->width;
    int32_t copy_height = picture->height;
    // Each axis is handled separately: a picture too large for the box is cropped from its
    // top-left corner and ignores the centre flag. A 20-pixel picture in a box from 10 to 50 moves
    // right by (50 - 20 - 10) / 2 = 10, to column 20. An empty or inverted box gives a size that
    // the copy refuses.
    if (box_width < picture->width)
        copy_width = box_width;
    else if (centre_flags & 1)
        left += (right - picture->width - left) >> 1;
    if (box_height < picture->height)
        copy_height = box_height;
    else if (centre_flags & 2)
        top += (bottom - picture->height - top) >> 1;
    blit_picture_opaque(surface, left, top, copy_width, copy_height, picture, 0, 0);
}

/*=== styled boxes ===*/

void draw_background(uint8_t style, Surface& surface, uint16_t colour, const Picture* picture) {
    if (!surface.origin) return;
    // The offsets are relative to origin and both included, hence the + 1. Styles 1 and 2 use this
    // span to set the memory in one call without regard to the steps, which memset can do because
    // both bytes of their pixel are equal.
    const size_t count = size_t(int64_t(surface.last_offset) - surface.first_offset + 1);
    uint16_t* block = surface.origin + surface.first_offset;
    const int32_t w = width_of(surface);
    const int32_t h = height_of(surface);
    switch (style) {
    case 1:
        std::memset(block, 0x00, count * sizeof(uint16_t));
        break;
    case 2:
        std::memset(block, 0xFF, count * sizeof(uint16_t));
        break;
    case 3:
        fill_rect(surface, 0, 0, w - 1, h - 1, colour);
        break;
    case 4:
        // A picture smaller than the view is refused by the copy: the previous
        // frame stays.
        blit_picture_opaque(surface, 0, 0, w, h, picture, 0, 0);
        break;
    default:
        break;
    }
}

void draw_box(uint8_t style, Surface& surface, const Rect& rect, uint16_t colour,
              uint32_t grad1_colour, uint32_t grad2_colour, const Picture* picture) {
    const int32_t l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
    switch (style) {
    case 1:
        fill_gradient(surface, l, t, r, b, grad1_colour, grad2_colour);
        break;
    case 2:
        fill_rect(surface, l, t, r, b, colour);
        break;
    case 3:
        draw_frame(surface, l, t, r, b, colour);
        break;
    case 4:
        draw_hline(surface, b, l, r, colour);
        break;
    case 5:
        draw_triangle(surface, l, t, r, b, colour, 0);
        break;
    case 6:
        draw_triangle(surface, l, t, r, b, colour, 1);
        break;
    case 7:
        fill_triangle(surface, l, t, r, b, colour, 0);
        break;
    case 8:
        fill_triangle(surface, l, t, r, b, colour, 1);
        break;
    case 9:
    case 10: {
        // The rectangle includes both edges, so 0 to 9 is 10 pixels. The sizes are computed in 64
        // bits and refused when they would not fit the 32-bit parameters of the copy.
        const int64_t width = int64_t(r) - l + 1;
        const int64_t height = int64_t(b) - t + 1;
        if (width > INT32_MAX || height > INT32_MAX) break;
        blit_picture(surface, l, t, int32_t(width), int32_t(height), picture, 0, 0,
                     style == 9 ? k_no_key : colour);
        break;
    }
    default:
        break;
    }
}

// Only the low 16 bits of the stored colour are used, as it is already a surface pixel.
void draw_background(Surface& surface, const SkinBackground& background) {
    draw_background(background.style, surface, uint16_t(background.color), background.picture);
}

// The gradient colours pass at full width, unlike the fill colour, because they are still
// 0x00BBGGRR and are converted row by row.
void draw_box(Surface& surface, const SkinElement& element, const Rect& rect) {
    draw_box(element.style, surface, rect, uint16_t(element.color), element.grad1_color,
             element.grad2_color, element.picture);
}
