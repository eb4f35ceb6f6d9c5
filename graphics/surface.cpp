#include "graphics/surface.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

/*=== geometry ===*/

void surface_init(Surface& surface) {
    surface.origin = nullptr;
    surface.back_buffer = nullptr;
    surface.write_cursor = nullptr;
    surface.first_offset = 0;
    surface.last_offset = 0;
    surface_set_geometry(surface, 0, 0);
}

void surface_set_geometry(Surface& surface, int32_t top, int32_t bottom) {
    RawFrameBufferInfo info = surface.fb_info;
    display_query_frame_buffer(&info);
    surface_set_geometry_from(surface, info, top, bottom);
}

void surface_set_geometry_from(Surface& surface, const RawFrameBufferInfo& info, int32_t top,
                               int32_t bottom) {
    surface.fb_info = info;
    surface.x_step = info.cxStride >> 1;
    surface.y_step = info.cyStride >> 1;
    const int64_t height = int64_t(info.cyPixels) - top - bottom;
    surface.fb_info.cyPixels = int32_t(height);
    surface.reserved_top = top;
    surface.reserved_bottom = bottom;

    int64_t first = 0;
    int64_t last = 0;
    const int64_t x_part = (int64_t(info.cxPixels) - 1) * surface.x_step;
    const int64_t y_part = (height - 1) * surface.y_step;
    if (info.cxStride < 0)
        first += x_part;
    else
        last += x_part;
    if (info.cyStride < 0)
        first += y_part;
    else
        last += y_part;
    // A description whose offsets leave 32 bits (or whose height wrapped) cannot
    // be addressed; as a non-16-bit panel, it is then never drawn or presented.
    if (first < INT32_MIN || last > INT32_MAX || height != int64_t(int32_t(height))) {
        surface.fb_info.wBPP = 0;
        first = 0;
        last = 0;
    }
    surface.first_offset = int32_t(first);
    surface.last_offset = int32_t(last);
}

void surface_bind_frame_buffer(Surface& surface) {
    RawFrameBufferInfo info = surface.fb_info;
    display_query_frame_buffer(&info);
    surface_bind_frame_buffer_from(surface, info);
}

void surface_bind_frame_buffer_from(Surface& surface, const RawFrameBufferInfo& info) {
    surface.origin = static_cast<uint16_t*>(info.pFramePointer);
}

bool surface_create_back_buffer(Surface& surface) {
    if (surface.origin || surface.fb_info.wBPP != 16) return false;
    const int64_t count = int64_t(surface.last_offset) - surface.first_offset + 1;
    if (count <= 0 || count * 2 > int64_t(UINT32_MAX)) return false;
    if (surface.fb_info.cxPixels <= 0 || surface.fb_info.cyPixels <= 0) return false;
    uint16_t* block = static_cast<uint16_t*>(std::calloc(size_t(count), sizeof(uint16_t)));
    if (!block) return false;
    surface.back_buffer = block;
    // first_offset <= 0, so pixel (0, 0) lies inside the block.
    surface.origin = block - surface.first_offset;
    return true;
}

void surface_destroy(Surface& surface) {
    std::free(surface.back_buffer);
    surface.back_buffer = nullptr;
    // The frame-buffer surface lets go of the panel too: it ends with the display.
    surface.origin = nullptr;
    surface.write_cursor = nullptr;
}

/*=== pixels ===*/

uint16_t color_to_pixel(const Surface& surface, uint32_t color) {
    if (surface.fb_info.wBPP != 16) return 0;
    const uint32_t r = color & 0xFF;
    const uint32_t g = (color >> 8) & 0xFF;
    const uint32_t b = (color >> 16) & 0xFF;
    switch (surface.fb_info.wFormat) {
    case 1:
        return uint16_t((r >> 3) << 11 | (g >> 3) << 6 | (b >> 3));
    case 2:
        return uint16_t((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
    default:
        return 0;
    }
}

/*=== presentation ===*/

namespace {

// Both surfaces describe the same panel, so an offset means the same place.
bool same_geometry(const Surface& a, const Surface& b) {
    return a.x_step == b.x_step && a.y_step == b.y_step &&
           a.fb_info.cxPixels == b.fb_info.cxPixels && a.fb_info.cyPixels == b.fb_info.cyPixels &&
           a.first_offset == b.first_offset && a.last_offset == b.last_offset;
}

bool is_16bit(const Surface& s) {
    return s.fb_info.wBPP == 16;
}

// Display pixel (0, y) of the usable area of the frame-buffer surface.
uint16_t* frame_pixel(const Surface& frame, int32_t x, int32_t y) {
    return frame.origin + ptrdiff_t(x) * frame.x_step +
           (ptrdiff_t(y) + frame.reserved_top) * frame.y_step;
}

const uint16_t* work_pixel(const Surface& work, int32_t x, int32_t y) {
    return work.origin + ptrdiff_t(x) * work.x_step + ptrdiff_t(y) * work.y_step;
}

// Rows of contiguous pixels, left to right, one row right after the other (in
// either vertical direction): row copies are then plain block copies.
bool has_contiguous_rows(const Surface& s) {
    return s.x_step == 1 && (s.y_step == s.fb_info.cxPixels || s.y_step == -s.fb_info.cxPixels);
}

// The usable area fills the block from first_offset to last_offset without gaps,
// so one block copy moves exactly the visible pixels.
bool is_dense(const Surface& s) {
    const int32_t w = s.fb_info.cxPixels;
    const int32_t h = s.fb_info.cyPixels;
    const int32_t ax = s.x_step < 0 ? -s.x_step : s.x_step;
    const int32_t ay = s.y_step < 0 ? -s.y_step : s.y_step;
    return (ax == 1 && ay == w) || (ay == 1 && ax == h);
}

// Fast-path rows: row i of the usable area in memory order.
uint16_t* frame_row(const Surface& frame, int32_t i) {
    return frame.origin + frame.first_offset + ptrdiff_t(frame.reserved_top) * frame.y_step +
           ptrdiff_t(i) * frame.fb_info.cxPixels;
}

const uint16_t* work_row(const Surface& work, int32_t i) {
    return work.back_buffer + ptrdiff_t(i) * work.fb_info.cxPixels;
}

// General path: n pixels of display row y from column sx of `src` to column dx
// of the frame, through the steps. Walks backwards when the frame itself is the
// source and the run moves right, so overlapping runs come out whole.
void copy_span(const Surface& frame, int32_t dx, const uint16_t* src_row0, int32_t src_x_step,
               int32_t sx, int32_t n, int32_t y, uint8_t backwards) {
    uint16_t* d = frame_pixel(frame, dx, y);
    const uint16_t* s = src_row0 + ptrdiff_t(sx) * src_x_step;
    if (backwards) {
        for (int32_t k = n - 1; k >= 0; --k)
            d[ptrdiff_t(k) * frame.x_step] = s[ptrdiff_t(k) * src_x_step];
    } else {
        for (int32_t k = 0; k < n; ++k)
            d[ptrdiff_t(k) * frame.x_step] = s[ptrdiff_t(k) * src_x_step];
    }
}

int32_t clamp_boundary(int32_t b, int32_t width) {
    if (b < 0) return 0;
    if (b > width) return width;
    return b;
}

// Rows top..bottom of a frame whose pixels run left to right (x_step 1),
// already checked to match the work surface.
void copy_rows(Surface& frame, const Surface& work, int32_t top, int32_t bottom) {
    const int32_t width = frame.fb_info.cxPixels;
    if (has_contiguous_rows(frame)) {
        // One block from the row at the lower address, whichever way rows run.
        const int32_t low = frame.y_step > 0 ? top : bottom;
        std::memcpy(frame_pixel(frame, 0, low), work_pixel(work, 0, low),
                    size_t(bottom - top + 1) * size_t(width) * sizeof(uint16_t));
        return;
    }
    // Padded rows: copy each visible row, leave the padding alone.
    for (int32_t y = top; y <= bottom; ++y)
        std::memcpy(frame_pixel(frame, 0, y), work_pixel(work, 0, y),
                    size_t(width) * sizeof(uint16_t));
}

} // namespace

bool surface_present(Surface& frame, const Surface& work) {
    if (!is_16bit(frame) || !is_16bit(work) || !work.back_buffer || !frame.origin) return false;
    if (!same_geometry(frame, work)) return false;
    const int32_t width = frame.fb_info.cxPixels;
    const int32_t height = frame.fb_info.cyPixels;
    if (is_dense(frame)) {
        const size_t count = size_t(int64_t(frame.last_offset) - frame.first_offset + 1);
        std::memcpy(frame.origin + frame.first_offset +
                        ptrdiff_t(frame.reserved_top) * frame.y_step,
                    work.back_buffer, count * sizeof(uint16_t));
    } else if (frame.x_step == 1) {
        copy_rows(frame, work, 0, height - 1);
    } else if (frame.y_step == 1 || frame.y_step == -1) {
        // Columns in memory with the reserved rows between them: copy each
        // column's visible part from its lowest address, never the bars.
        const int32_t low = frame.y_step == 1 ? 0 : height - 1;
        for (int32_t x = 0; x < width; ++x)
            std::memcpy(frame_pixel(frame, x, low), work_pixel(work, x, low),
                        size_t(height) * sizeof(uint16_t));
    } else {
        for (int32_t y = 0; y < height; ++y)
            copy_span(frame, 0, work_pixel(work, 0, y), work.x_step, 0, width, y, 0);
    }
    display_frame_shown();
    return true;
}

bool surface_rows_presentable(const Surface& frame, const Surface& work) {
    return is_16bit(frame) && is_16bit(work) && work.back_buffer && frame.origin &&
           same_geometry(frame, work) && frame.x_step == 1;
}

bool surface_present_rows(Surface& frame, const Surface& work, int32_t top, int32_t bottom) {
    if (!surface_rows_presentable(frame, work)) return false;
    if (top < 0) top = 0;
    if (bottom > frame.fb_info.cyPixels - 1) bottom = frame.fb_info.cyPixels - 1;
    if (top <= bottom) copy_rows(frame, work, top, bottom);
    return true;
}

bool surface_show_rows(const Surface& frame) {
    if (!frame.origin) return false;
    display_frame_shown();
    return true;
}

bool slide_in_place(Surface& frame, const Surface& incoming, int32_t boundary, int32_t step) {
    if (!is_16bit(frame) || !is_16bit(incoming) || !incoming.back_buffer || !frame.origin)
        return false;
    if (!same_geometry(frame, incoming)) return false;
    const int32_t width = incoming.fb_info.cxPixels;
    const int32_t height = frame.fb_info.cyPixels;
    const int32_t b = clamp_boundary(boundary, width);
    const int64_t s = step;
    const uint8_t fast = has_contiguous_rows(frame);
    for (int32_t y = 0; y < height; ++y) {
        if (fast) {
            uint16_t* row = frame_row(frame, y);
            const uint16_t* in = work_row(incoming, y);
            if (s > 0) {
                if (b - s >= 0)
                    std::memmove(row + b, row + (b - s), size_t(width - b) * sizeof(uint16_t));
                std::memcpy(row, in + (width - b), size_t(b) * sizeof(uint16_t));
            } else {
                if (b - s <= width) std::memmove(row, row + (-s), size_t(b) * sizeof(uint16_t));
                std::memcpy(row + b, in, size_t(width - b) * sizeof(uint16_t));
            }
            continue;
        }
        const uint16_t* frame_row0 = frame_pixel(frame, 0, y);
        const uint16_t* in_row0 = work_pixel(incoming, 0, y);
        if (s > 0) {
            if (b - s >= 0)
                copy_span(frame, b, frame_row0, frame.x_step, int32_t(b - s), width - b, y, 1);
            copy_span(frame, 0, in_row0, incoming.x_step, width - b, b, y, 0);
        } else {
            if (b - s <= width) copy_span(frame, 0, frame_row0, frame.x_step, int32_t(-s), b, y, 0);
            copy_span(frame, b, in_row0, incoming.x_step, 0, width - b, y, 0);
        }
    }
    display_frame_shown();
    return true;
}

bool slide_between(Surface& frame, const Surface& left, const Surface& right, int32_t boundary) {
    if (!is_16bit(frame) || !is_16bit(left) || !is_16bit(right)) return false;
    if (!left.back_buffer || !right.back_buffer || !frame.origin) return false;
    if (!same_geometry(frame, left) || !same_geometry(frame, right)) return false;
    const int32_t height = frame.fb_info.cyPixels;
    const int32_t wl = left.fb_info.cxPixels;
    const int32_t wr = right.fb_info.cxPixels;
    const int32_t b = clamp_boundary(boundary, wl);
    const uint8_t fast = has_contiguous_rows(frame);
    for (int32_t y = 0; y < height; ++y) {
        if (fast) {
            uint16_t* row = frame_row(frame, y);
            std::memcpy(row, work_row(left, y) + (wl - b), size_t(b) * sizeof(uint16_t));
            std::memcpy(row + b, work_row(right, y), size_t(wr - b) * sizeof(uint16_t));
            continue;
        }
        copy_span(frame, 0, work_pixel(left, 0, y), left.x_step, wl - b, b, y, 0);
        copy_span(frame, b, work_pixel(right, 0, y), right.x_step, 0, wr - b, y, 0);
    }
    display_frame_shown();
    return true;
}
