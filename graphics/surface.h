#pragma once
// The graphics layer (graphics/): surfaces, fonts, pictures, drawing, and the
// completion of a skin with its fonts and pictures. It may use config/ and
// platform/; it is handed the surface to draw on. This is its chief header.
//
// Surfaces: blocks of 16-bit pixels laid out exactly like the display's raw
// frame buffer (same format, same strides, possibly negative, same visible size),
// so a finished frame reaches the display in one block copy. Owns the Surface
// record, colour-to-pixel conversion, the present
// and the two copies that animate a sideways slide between screens.
//
// Pixel (x, y) of a surface is origin[x * x_step + y * y_step]; y counts rows of
// the usable area (the display minus the reserved rows at top and bottom).

#include <cstdint>

#include "platform/display.h"

struct Surface {
    uint16_t* origin = nullptr;       // pixel (0, 0); inside back_buffer for a work surface
    uint16_t* back_buffer = nullptr;  // owned pixel memory of a work surface, else null
    RawFrameBufferInfo fb_info = {};  // as the platform described it; cyPixels = usable height
    uint16_t* write_cursor = nullptr; // run position of the drawing primitives
    int32_t x_step = 0;               // pixels between horizontal neighbours
    int32_t y_step = 0;               // pixels between vertical neighbours
    int32_t reserved_top = 0;         // display rows kept by the task bar
    int32_t reserved_bottom = 0;      // display rows kept by the input-panel bar
    int32_t first_offset = 0;         // smallest pixel offset of the usable area
    int32_t last_offset = 0;          // largest pixel offset of the usable area
};

/*=== geometry ===*/

// Clears the pointers and offsets, then takes the geometry with no reserved rows.
void surface_init(Surface& surface);
// Queries the panel description from the display service and derives the steps,
// the usable height and the offset range. Repeated calls give the same result as
// one call with the last top and bottom.
void surface_set_geometry(Surface& surface, int32_t top, int32_t bottom);
// The same from a given description (any 16-bit pixel array described this way).
void surface_set_geometry_from(Surface& surface, const RawFrameBufferInfo& info, int32_t top,
                               int32_t bottom);
// Makes the surface show the panel: origin = the frame pointer of a fresh query.
void surface_bind_frame_buffer(Surface& surface);
void surface_bind_frame_buffer_from(Surface& surface, const RawFrameBufferInfo& info);

// Gives a work surface zero-filled pixel memory. False, changing nothing, when
// the surface already has an origin or is not 16-bit; false when the allocation
// fails or the size is unusable.
bool surface_create_back_buffer(Surface& surface);
// Frees the back buffer (the frame-buffer surface has none) and clears the origin.
void surface_destroy(Surface& surface);

// Width in pixels and usable height in rows.
inline int32_t surface_width(const Surface& surface) {
    return surface.fb_info.cxPixels;
}
inline int32_t surface_height(const Surface& surface) {
    return surface.fb_info.cyPixels;
}

/*=== pixels ===*/

// 0x00BBGGRR to a pixel of the surface's format: 5-6-5 keeps five bits of green
// (bit 5 is always 0, white is 0xFFDF); 5-5-5 white is 0x7FFF; 0 for any other
// format or depth.
uint16_t color_to_pixel(const Surface& surface, uint32_t color);

/*=== presentation ===*/

// Copies a finished frame from a work surface to the panel: work pixel (x, y)
// lands on display pixel (x, y + reserved_top). False, copying nothing, when a
// surface is not 16-bit, the work surface has no back buffer, the frame surface
// has no origin, or the two geometries differ.
bool surface_present(Surface& frame, const Surface& work);
// Copies the finished rows top..bottom of the usable area from a work surface
// to the panel as surface_present would, telling the display nothing, so that
// rows go out while they are still in cache. False, copying nothing, where
// surface_present would refuse or the surfaces' rows are not contiguous runs
// of pixels (x_step 1); rows outside the usable area are left out.
bool surface_present_rows(Surface& frame, const Surface& work, int32_t top, int32_t bottom);
// Whether surface_present_rows takes these two surfaces.
bool surface_rows_presentable(const Surface& frame, const Surface& work);
// Tells the display that the rows copied make a whole frame; false, telling
// nothing, when the frame surface has no origin.
bool surface_show_rows(const Surface& frame);
// One slide frame with a single work surface: the outgoing picture stays in the
// panel and moves by `step`; the incoming one fills the columns the move freed.
// step > 0 enters from the left, step <= 0 from the right. boundary is a column
// from 0 to the width (values outside are held to that range).
bool slide_in_place(Surface& frame, const Surface& incoming, int32_t boundary, int32_t step);
// One slide frame with two work surfaces: columns 0 .. boundary-1 show the last
// `boundary` columns of `left`, the rest the first columns of `right`.
bool slide_between(Surface& frame, const Surface& left, const Surface& right, int32_t boundary);
