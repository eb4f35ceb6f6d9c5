/*
 * Tests how surfaces map display pixels to memory and how pictures are copied and slid onto a
 * panel. Panel fakes a display in a vector and locates pixels with its own arithmetic, so
 * expectations do not depend on the surface code being tested. A typical test binds a frame
 * surface to a panel, paints a work surface with values that encode column and row, runs a present
 * or slide, then reads the panel back. Work surfaces own a back buffer that the test must destroy;
 * frames only point into the panel. The last test takes the same path through the headless
 * display, which must be open before geometry is queried.
 */
#include "graphics/surface.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/image.h"

namespace {

/*=== panels over plain memory ===*/

// A panel of width x height pixels in memory, laid out by a PanelLayout the way
// a display driver would: the description points at display pixel (0, 0).
struct Panel {
    int32_t width;
    int32_t height;
    PanelLayout layout;
    std::vector<uint16_t> memory;
    // Its frame pointer aims into this object's own vector, so a copied Panel would still describe
    // the original's pixels. Pass panels by reference and keep them alive as long as a frame is
    // bound to them.
    RawFrameBufferInfo info = {};

    // The constructor sizes memory as (w + pad) * (h + pad), which is enough for both row and
    // column storage and leaves spare space after the last run too.
    int32_t pad; // unused pixels after each row (or column)

    // The default fill doubles as an "untouched" marker. Work pixels have high bytes made of a tag
    // of 0x00, 0x40 or 0x80 plus a small column number, so none of them can equal 0xAAAA.
    Panel(int32_t w, int32_t h, PanelLayout l, int32_t padding = 0, uint16_t fill = 0xAAAA)
        : width(w), height(h), layout(l), memory(size_t(w + padding) * size_t(h + padding), fill),
          pad(padding) {
        // index() reads pad, which is declared last and so initialised last. Calling it here in
        // the body, not in the initialiser list, guarantees that the members it uses are set.
        const int32_t origin = index(0, 0);
        info.wFormat = l.format;
        info.wBPP = 16;
        info.pFramePointer = memory.data() + origin;
        // Strides are the distance to the neighbouring pixel, doubled to bytes, so mirroring makes
        // them negative. For a 5-wide, unpadded mirror_x panel index(0, 0) is 4 and index(1, 0) is
        // 3, giving cxStride -2 while cyStride is 10.
        info.cxStride = 2 * (index(1, 0) - origin);
        info.cyStride = 2 * (index(0, 1) - origin);
        info.cxPixels = w;
        info.cyPixels = h;
    }
    // Where display pixel (x, y) lives, from the layout alone.
    int32_t index(int32_t x, int32_t y) const {
        // Mirroring acts on display coordinates before the transpose picks the memory order. On a
        // 5x7 unpadded panel with all three flags set, pixel (0, 0) becomes col 4, row 6 and lands
        // at 4 * 7 + 6 = 34, the last element.
        const int32_t col = layout.mirror_x ? width - 1 - x : x;
        const int32_t row = layout.mirror_y ? height - 1 - y : y;
        return layout.transpose ? col * (height + pad) + row : row * (width + pad) + col;
    }
    uint16_t at(int32_t x, int32_t y) const { return memory[size_t(index(x, y))]; }
};

// Leaves the pixel format at PanelLayout's default; the headless test overrides it per run.
PanelLayout layout(uint8_t mx, uint8_t my, uint8_t tr) {
    PanelLayout l;
    l.mirror_x = mx;
    l.mirror_y = my;
    l.transpose = tr;
    return l;
}

struct LayoutCase {
    const char* name;
    PanelLayout layout;
    int32_t pad = 0;
};

// Shared by the tests that must hold for each memory order. The padded entries make the stride
// differ from the visible width or height, which exposes code that derives one from the other.
const LayoutCase k_layouts[] = {
    {"rows", layout(0, 0, 0)},
    {"mirror_x", layout(1, 0, 0)},
    {"mirror_y", layout(0, 1, 0)},
    {"mirror_xy", layout(1, 1, 0)},
    {"columns", layout(0, 0, 1)},
    {"columns_mirror_xy", layout(1, 1, 1)},
    {"columns_mirror_x", layout(1, 0, 1)},
    {"rows_padded", layout(0, 1, 0), 3},
    {"mirror_x_padded", layout(1, 0, 0), 2},
    {"columns_padded", layout(0, 0, 1), 1},
};

// A work surface with the panel's geometry, each pixel a function of (x, y).
Surface make_work(const RawFrameBufferInfo& info, int32_t top, int32_t bottom, uint16_t tag) {
    // The caller receives the back buffer along with the returned struct and must pass it to
    // surface_destroy. The check below is EXPECT because gtest's ASSERT macros only compile in
    // functions returning void.
    Surface s;
    surface_set_geometry_from(s, info, top, bottom);
    EXPECT_TRUE(surface_create_back_buffer(s));
    for (int32_t y = 0; y < surface_height(s); ++y)
        for (int32_t x = 0; x < surface_width(s); ++x)
            s.origin[x * s.x_step + y * s.y_step] = uint16_t(tag | x << 8 | y);
    return s;
}

// Must stay the same formula as the painting loop in make_work, since expectations are built from
// it. Column 3, row 2 with tag 0x8000 gives 0x8302.
uint16_t work_value(uint16_t tag, int32_t x, int32_t y) {
    return uint16_t(tag | x << 8 | y);
}

// Reserved rows must match those of the work surface, or presenting is refused for differing
// heights. No buffer is allocated here, so frames need no surface_destroy.
Surface make_frame(Panel& panel, int32_t top, int32_t bottom) {
    Surface f;
    surface_set_geometry_from(f, panel.info, top, bottom);
    surface_bind_frame_buffer_from(f, panel.info);
    return f;
}

} // namespace

/*=== geometry ===*/

TEST(SurfaceGeometry, DerivesStepsHeightAndOffsets) {
    // Strides are in bytes, steps and offsets in 16-bit pixels. first and last are the lowest and
    // highest offsets from display pixel (0, 0) within the usable area: negative steps add to
    // first, positive ones to last.
    struct Case {
        int32_t cx_stride, cy_stride, width, height, top, bottom;
        int32_t x_step, y_step, usable, first, last;
    };
    // In the second row y_step is -240, so the bottom row lies 319 * 240 pixels before the origin
    // and only the 239 columns reach forward. In the first, 26 reserved rows leave 294, so the
    // last row index is 293.
    const Case cases[] = {
        {2, 480, 240, 320, 26, 0, 1, 240, 294, 0, 239 + 293 * 240},
        {2, -480, 240, 320, 0, 0, 1, -240, 320, 319 * -240, 239},
        {-2, 480, 240, 320, 0, 0, -1, 240, 320, -239, 319 * 240},
        {-2, -480, 240, 320, 10, 20, -1, -240, 290, -239 + 289 * -240, 0},
        {640, 2, 240, 320, 26, 0, 320, 1, 294, 0, 239 * 320 + 293},
        {-640, -2, 240, 320, 0, 0, -320, -1, 320, 239 * -320 - 319, 0},
    };
    for (const Case& c : cases) {
        RawFrameBufferInfo info = {1, 16, nullptr, c.cx_stride, c.cy_stride, c.width, c.height};
        Surface s;
        surface_set_geometry_from(s, info, c.top, c.bottom);
        SCOPED_TRACE(testing::Message() << c.cx_stride << "," << c.cy_stride);
        EXPECT_EQ(s.x_step, c.x_step);
        EXPECT_EQ(s.y_step, c.y_step);
        EXPECT_EQ(surface_height(s), c.usable);
        EXPECT_EQ(surface_width(s), c.width);
        EXPECT_EQ(s.reserved_top, c.top);
        EXPECT_EQ(s.reserved_bottom, c.bottom);
        EXPECT_EQ(s.first_offset, c.first);
        EXPECT_EQ(s.last_offset, c.last);
    }
}

// Offsets must be computed afresh, not widened from earlier ones. The first call reaches 319 *
// 240; after the second, with 320 - 26 - 30 = 264 rows, last_offset must shrink to 263 * 240.
TEST(SurfaceGeometry, SecondCallEqualsOneCall) {
    RawFrameBufferInfo info = {1, 16, nullptr, -2, 480, 240, 320};
    Surface twice;
    surface_set_geometry_from(twice, info, 0, 0);
    surface_set_geometry_from(twice, info, 26, 30);
    Surface once;
    surface_set_geometry_from(once, info, 26, 30);
    EXPECT_EQ(twice.first_offset, once.first_offset);
    EXPECT_EQ(twice.last_offset, once.last_offset);
    EXPECT_EQ(surface_height(twice), 264);
    EXPECT_EQ(surface_height(once), 264);
}

TEST(SurfaceGeometry, BackBufferIsZeroedAndHoldsTheOffsetRange) {
    for (const LayoutCase& lc : k_layouts) {
        SCOPED_TRACE(lc.name);
        Panel panel(240, 320, lc.layout, lc.pad);
        Surface s;
        surface_set_geometry_from(s, panel.info, 26, 0);
        ASSERT_TRUE(surface_create_back_buffer(s));
        // The block starts at the lowest offset, so origin sits -first_offset pixels into it. With
        // mirrored axes, origin is therefore not the pointer that was allocated.
        EXPECT_EQ(s.origin - s.back_buffer, -s.first_offset);
        const int32_t count = s.last_offset - s.first_offset + 1;
        // Only unpadded rows pack tightly. Unpadded columns keep their 320-pixel stride although
        // just 294 rows are usable, so the range spans 239 * 320 + 294 = 76774 pixels, more than
        // 240 * 294 = 70560.
        if (!lc.layout.transpose && lc.pad == 0) {
            EXPECT_EQ(count, 240 * 294);
        }
        for (int32_t i = 0; i < count; ++i) ASSERT_EQ(s.back_buffer[i], 0) << i;
        // Every usable pixel lies inside the block.
        for (int32_t y : {0, 293})
            for (int32_t x : {0, 239}) {
                const ptrdiff_t at = s.origin + x * s.x_step + y * s.y_step - s.back_buffer;
                EXPECT_GE(at, 0);
                EXPECT_LT(at, count);
            }
        // A surface that already has a buffer refuses another one, so the first block is not lost.
        EXPECT_FALSE(surface_create_back_buffer(s)) << "second allocation";
        surface_destroy(s);
        EXPECT_EQ(s.back_buffer, nullptr);
    }
}

TEST(SurfaceGeometry, BackBufferRefusedForOtherDepthsAndEmptyPanels) {
    // The strides suit one byte per pixel, leaving the depth as the reason for the refusal.
    RawFrameBufferInfo eight = {1, 8, nullptr, 1, 240, 240, 320};
    Surface a;
    surface_set_geometry_from(a, eight, 0, 0);
    EXPECT_FALSE(surface_create_back_buffer(a));
    EXPECT_EQ(a.origin, nullptr);

    // Reserved rows that eat the whole panel leave nothing to allocate.
    RawFrameBufferInfo small = {1, 16, nullptr, 2, 480, 240, 20};
    // 20 rows minus 15 and 10 leaves -5, so a negative height has to be refused as well as zero.
    Surface b;
    surface_set_geometry_from(b, small, 15, 10);
    EXPECT_FALSE(surface_create_back_buffer(b));
    EXPECT_EQ(b.back_buffer, nullptr);

    // Without a display the query leaves a 0-bit description: nothing happens.
    Surface c;
    surface_init(c);
    EXPECT_FALSE(surface_create_back_buffer(c));
}

TEST(SurfaceGeometry, OffsetsBeyond32BitsMakeTheSurfaceUnusable) {
    // The strides fit in 32 bits, but the last offset would be 59999 * 60000 + 59999 = 3599999999,
    // beyond the int32_t maximum of 2147483647.
    RawFrameBufferInfo huge = {1, 16, nullptr, 2, 2 * 60000, 60000, 60000};
    Surface s;
    surface_set_geometry_from(s, huge, 0, 0);
    EXPECT_FALSE(surface_create_back_buffer(s));
    // White would be 0xFFDF in format 1, so 0 shows that colour conversion is refused too.
    EXPECT_EQ(color_to_pixel(s, 0xFFFFFF), 0);
}

/*=== colours ===*/

TEST(SurfaceColor, ConvertsInBothFormats) {
    // Colours carry red in the low byte and blue in the third. Each channel keeps its top five
    // bits: 0x80 becomes 16, so 0x808080 in format 1 is 16 << 11 | 16 << 6 | 16 = 0x8410. Format 1
    // leaves bit 5 clear, hence 0xFFDF for white; format 2 packs the channels without a gap, and
    // format 3 yields 0.
    struct Case {
        uint16_t format;
        uint32_t colour;
        uint16_t pixel;
    };
    const Case cases[] = {
        {1, 0x0000FF, 0xF800},   {1, 0x00FF00, 0x07C0}, {1, 0xFF0000, 0x001F},
        {1, 0xFFFFFF, 0xFFDF},   {1, 0x808080, 0x8410}, {1, 0x000000, 0x0000},
        {1, 0xFF070707, 0x0000}, // the top byte and the lost low bits change nothing
        {2, 0xFFFFFF, 0x7FFF},   {2, 0x0000FF, 0x7C00}, {2, 0x00FF00, 0x03E0},
        {2, 0xFF0000, 0x001F},   {3, 0xFFFFFF, 0x0000},
    };
    for (const Case& c : cases) {
        Surface s;
        s.fb_info.wFormat = c.format;
        s.fb_info.wBPP = 16;
        EXPECT_EQ(color_to_pixel(s, c.colour), c.pixel)
            << "format " << c.format << " colour " << std::hex << c.colour;
    }
    Surface eight;
    eight.fb_info.wFormat = 1;
    eight.fb_info.wBPP = 8;
    EXPECT_EQ(color_to_pixel(eight, 0xFFFFFF), 0);
}

/*=== present ===*/

TEST(SurfacePresent, PutsWorkPixelsBelowTheReservedRowsInEveryLayout) {
    for (const LayoutCase& lc : k_layouts) {
        SCOPED_TRACE(lc.name);
        Panel panel(5, 7, lc.layout, lc.pad);
        // Two rows above and one below are reserved, leaving 4 of 7. Work row 0 therefore appears
        // on display row 2, and display row 6 keeps the fill.
        Surface frame = make_frame(panel, 2, 1);
        Surface work = make_work(panel.info, 2, 1, 0x8000);
        ASSERT_TRUE(surface_present(frame, work));
        for (int32_t y = 0; y < 7; ++y)
            for (int32_t x = 0; x < 5; ++x) {
                const uint16_t want = (y < 2 || y >= 6) ? 0xAAAA : work_value(0x8000, x, y - 2);
                ASSERT_EQ(panel.at(x, y), want) << x << "," << y;
            }
        // Nothing but the visible pixels changed: bars and padding are untouched.
        size_t untouched = 0;
        for (uint16_t v : panel.memory) untouched += v == 0xAAAA;
        // Exactly 5 * 4 elements may change. The count covers padding as well, which at() cannot
        // reach.
        EXPECT_EQ(untouched, panel.memory.size() - 5 * 4);
        surface_destroy(work);
    }
}

TEST(SurfacePresent, RefusesWhatItCannotCopy) {
    Panel panel(4, 4, layout(0, 0, 0));
    Surface frame = make_frame(panel, 0, 0);
    Surface work = make_work(panel.info, 0, 0, 0);
    Surface no_buffer;
    surface_set_geometry_from(no_buffer, panel.info, 0, 0);
    EXPECT_FALSE(surface_present(frame, no_buffer));

    // The reserved row shortens only this surface, so its height differs from the frame's while
    // the width and strides agree.
    Surface other = make_work(panel.info, 1, 0, 0); // one row shorter
    EXPECT_FALSE(surface_present(frame, other));
    EXPECT_FALSE(slide_between(frame, work, other, 2));
    EXPECT_FALSE(slide_in_place(frame, other, 2, 2));

    Surface unbound;
    surface_set_geometry_from(unbound, panel.info, 0, 0);
    EXPECT_FALSE(surface_present(unbound, work));

    // The copy shares the frame's pixel pointer, so a copy that went ahead despite the wrong depth
    // would show up in the panel check below.
    Surface eight = frame;
    eight.fb_info.wBPP = 8;
    EXPECT_FALSE(surface_present(eight, work));
    EXPECT_FALSE(slide_between(eight, work, work, 0));
    EXPECT_FALSE(slide_in_place(eight, work, 0, 1));
    for (uint16_t v : panel.memory) ASSERT_EQ(v, 0xAAAA);
    surface_destroy(work);
    surface_destroy(other);
}

// Rows copied a band at a time land where the whole present puts them and
// nowhere else, in every layout whose rows run left to right in memory; other
// layouts are refused with nothing copied, and so is what the whole present
// refuses.
TEST(SurfacePresent, RowBandsLandWhereTheWholePresentPutsThem) {
    struct Band {
        int32_t top, bottom;
    };
    // Both ends are inclusive and get clipped to work rows 0..3: {-2, 1} copies rows 0 and 1, {2,
    // 9} copies 2 and 3. Reversed {3, 1} and out-of-range {5, 8} copy nothing yet still report
    // success where the layout allows bands.
    const Band bands[] = {{0, 0}, {1, 3}, {3, 3}, {0, 3}, {-2, 1}, {2, 9}, {3, 1}, {5, 8}};
    for (const LayoutCase& lc : k_layouts) {
        // mirror_y still qualifies: its rows follow each other backwards in memory, but the pixels
        // within a row run forwards.
        const uint8_t rows = !lc.layout.transpose && !lc.layout.mirror_x;
        for (const Band& band : bands) {
            SCOPED_TRACE(testing::Message()
                         << lc.name << ", rows " << band.top << ".." << band.bottom);
            Panel panel(5, 7, lc.layout, lc.pad);
            Surface frame = make_frame(panel, 2, 1);
            Surface work = make_work(panel.info, 2, 1, 0x8000);
            EXPECT_EQ(surface_rows_presentable(frame, work), rows);
            EXPECT_EQ(surface_present_rows(frame, work, band.top, band.bottom), rows);
            size_t changed = 0;
            for (int32_t y = 0; y < 7; ++y)
                for (int32_t x = 0; x < 5; ++x) {
                    const int32_t row = y - 2;
                    const uint8_t copied =
                        rows && row >= 0 && row < 4 && row >= band.top && row <= band.bottom;
                    ASSERT_EQ(panel.at(x, y), copied ? work_value(0x8000, x, row) : 0xAAAA)
                        << x << "," << y;
                    changed += copied;
                }
            size_t untouched = 0;
            for (uint16_t v : panel.memory) untouched += v == 0xAAAA;
            EXPECT_EQ(untouched, panel.memory.size() - changed); // padding stays too
            surface_destroy(work);
        }
    }
    Panel panel(4, 4, layout(0, 0, 0));
    Surface frame = make_frame(panel, 0, 0);
    Surface other = make_work(panel.info, 1, 0, 0); // one row shorter
    Surface no_buffer;
    surface_set_geometry_from(no_buffer, panel.info, 0, 0);
    EXPECT_FALSE(surface_present_rows(frame, other, 0, 2));
    EXPECT_FALSE(surface_present_rows(frame, no_buffer, 0, 2));
    Surface unbound;
    surface_set_geometry_from(unbound, panel.info, 0, 0);
    EXPECT_FALSE(surface_show_rows(unbound));
    for (uint16_t v : panel.memory) ASSERT_EQ(v, 0xAAAA);
    surface_destroy(other);
}

/*=== slides ===*/

TEST(SurfaceSlide, BetweenShowsLeftTailThenRightHead) {
    for (const LayoutCase& lc : k_layouts) {
        for (int32_t b : {0, 1, 3, 6}) {
            SCOPED_TRACE(testing::Message() << lc.name << " boundary " << b);
            Panel panel(6, 5, lc.layout, lc.pad);
            Surface frame = make_frame(panel, 1, 0);
            Surface left = make_work(panel.info, 1, 0, 0x4000);
            Surface right = make_work(panel.info, 1, 0, 0x8000);
            ASSERT_TRUE(slide_between(frame, left, right, b));
            for (int32_t y = 0; y < 4; ++y)
                for (int32_t x = 0; x < 6; ++x) {
                    // The boundary is the display column where the right picture begins; before it
                    // come the last b columns of the left one. With b = 3, display column 0 shows
                    // left column 3 and display column 3 shows right column 0. At 0 or 6 a single
                    // picture fills the screen.
                    const uint16_t want =
                        x < b ? work_value(0x4000, 6 - b + x, y) : work_value(0x8000, x - b, y);
                    ASSERT_EQ(panel.at(x, y + 1), want) << x << "," << y;
                }
            for (int32_t x = 0; x < 6; ++x) ASSERT_EQ(panel.at(x, 0), 0xAAAA);
            surface_destroy(left);
            surface_destroy(right);
        }
    }
}

TEST(SurfaceSlide, InPlaceMovesTheOldPictureAndFillsTheFreedColumns) {
    struct Case {
        // boundary is where the two pictures meet after the move, and step is how far the old one
        // travels, positive to the right. The sign also decides the sides: the incoming picture is
        // left of the boundary for positive steps and right of it for negative ones.
        int32_t boundary, step;
        // Display columns 0..11 of a row afterwards: 'o' + n for the old
        // picture's column n, 'i' + n for the incoming one's.
        const char* want;
    };
    // Old pixels exist only on the panel, so they must move before incoming ones overwrite them.
    // In {9, -3} columns 3..11 go to 0..8, an overlapping move that needs the right copy order. In
    // {3, 5} column 3 would need old column -2, so the old pixels right of the boundary stay where
    // they are.
    const Case cases[] = {
        // Entering from the left: 8 old columns move right, 8 new ones appear.
        {8, 8, "i4 i5 i6 i7 i8 i9 i10 i11 o0 o1 o2 o3"},
        {10, 2, "i2 i3 i4 i5 i6 i7 i8 i9 i10 i11 o8 o9"},
        // The first frame of a slide: nothing old to keep from before column 0.
        {3, 5, "i9 i10 i11 o3 o4 o5 o6 o7 o8 o9 o10 o11"},
        // Entering from the right: old columns move left.
        {9, -3, "o3 o4 o5 o6 o7 o8 o9 o10 o11 i0 i1 i2"},
        {2, -2, "o2 o3 i0 i1 i2 i3 i4 i5 i6 i7 i8 i9"},
        {0, 0, "i0 i1 i2 i3 i4 i5 i6 i7 i8 i9 i10 i11"},
        {12, 4, "i0 i1 i2 i3 i4 i5 i6 i7 i8 i9 i10 i11"},
    };
    for (const LayoutCase& lc : k_layouts) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << lc.name << " b " << c.boundary << " s " << c.step);
            Panel panel(12, 3, lc.layout, lc.pad);
            Surface frame = make_frame(panel, 0, 1);
            Surface old_picture = make_work(panel.info, 0, 1, 0x4000);
            Surface incoming = make_work(panel.info, 0, 1, 0x8000);
            // Puts the old picture on the panel first, because slide_in_place is given only the
            // incoming one and takes the rest from the frame.
            ASSERT_TRUE(surface_present(frame, old_picture));
            ASSERT_TRUE(slide_in_place(frame, incoming, c.boundary, c.step));
            std::vector<uint16_t> cols;
            // One matched letter plus the terminating zero that sscanf writes.
            char kind[2];
            int n = 0, used = 0;
            // %n stores the characters consumed but does not count towards the result, so a full
            // match returns 2 and p moves on by one token. At the end of the string sscanf returns
            // EOF and the loop stops. "o3" becomes 0x4300 and "i10" becomes 0x8A00.
            for (const char* p = c.want; std::sscanf(p, " %1[oi]%d%n", kind, &n, &used) == 2;
                 p += used)
                cols.push_back(uint16_t((kind[0] == 'o' ? 0x4000 : 0x8000) | n << 8));
            // Catches a mistyped or half-parsed want string before it is indexed below.
            ASSERT_EQ(cols.size(), 12u);
            for (int32_t y = 0; y < 2; ++y)
                for (int32_t x = 0; x < 12; ++x)
                    ASSERT_EQ(panel.at(x, y), uint16_t(cols[size_t(x)] | y)) << x << "," << y;
            for (int32_t x = 0; x < 12; ++x) ASSERT_EQ(panel.at(x, 2), 0xAAAA) << "reserved";
            surface_destroy(old_picture);
            surface_destroy(incoming);
        }
    }
}

TEST(SurfaceSlide, BoundaryOutsideTheScreenIsHeldToIt) {
    Panel panel(6, 2, layout(0, 0, 0));
    Surface frame = make_frame(panel, 0, 0);
    Surface left = make_work(panel.info, 0, 0, 0x4000);
    Surface right = make_work(panel.info, 0, 0, 0x8000);
    // 40 is held to the width of 6, so the left picture fills the screen from its column 0.
    // Unclamped, the first column read would be 6 - 40 = -34.
    ASSERT_TRUE(slide_between(frame, left, right, 40));
    EXPECT_EQ(panel.at(0, 0), work_value(0x4000, 0, 0));
    // -7 is held to 0, which leaves no room for old columns and shows the whole incoming picture.
    ASSERT_TRUE(slide_in_place(frame, right, -7, -3));
    EXPECT_EQ(panel.at(0, 1), work_value(0x8000, 0, 1));
    surface_destroy(left);
    surface_destroy(right);
}

/*=== the headless panel ===*/

// The real panel of the headless backend, read back through its PNG writer,
// which undoes the layout on its own.
TEST(SurfacePanel, PresentAndSlideReachTheHeadlessPanel) {
    const PanelLayout layouts[] = {layout(0, 0, 0), layout(1, 1, 0), layout(0, 1, 1)};
    for (uint16_t format : {uint16_t(1), uint16_t(2)}) {
        // Taken by value so that the format can be set without changing the table.
        for (PanelLayout l : layouts) {
            l.format = format;
            SCOPED_TRACE(testing::Message() << "format " << format << " transpose "
                                            << int(l.transpose) << " mirror " << int(l.mirror_x));
            DisplayConfig config;
            config.backend = DisplayBackend::Headless;
            config.panel_width = 6;
            config.panel_height = 5;
            config.layout = l;
            ASSERT_EQ(display_open(config), 0);
            Surface frame, work;
            surface_init(frame);
            surface_init(work);
            // Reads the geometry of the open display, so it has to follow display_open. One
            // reserved row at each end leaves 3 of the 5.
            surface_set_geometry(frame, 1, 1);
            surface_set_geometry(work, 1, 1);
            surface_bind_frame_buffer(frame);
            ASSERT_TRUE(surface_create_back_buffer(work));
            // Red holds the column, blue the row: both survive any widening.
            const int red_shift = format == 1 ? 11 : 10;
            for (int32_t y = 0; y < 3; ++y)
                for (int32_t x = 0; x < 6; ++x)
                    work.origin[x * work.x_step + y * work.y_step] =
                        uint16_t((x + 1) << red_shift | (y + 1));
            // Compared as a difference because the counter may already hold frames from earlier
            // runs. The present and the slide must each add one; a slide at boundary 0 shows the
            // same picture again, so the pixel checks hold after both.
            const uint32_t shown = display_frames_shown();
            ASSERT_TRUE(surface_present(frame, work));
            ASSERT_TRUE(slide_between(frame, work, work, 0));
            EXPECT_EQ(display_frames_shown(), shown + 2);

            // The process id keeps test processes running at the same time from sharing a file.
            const std::string path =
                testing::TempDir() + "surface_panel_" + std::to_string(getpid()) + ".png";
            ASSERT_EQ(display_write_png(path.c_str()), 0);
            Image image;
            ASSERT_EQ(image_open_file(path.c_str(), &image), 0);
            std::remove(path.c_str());
            ASSERT_EQ(image.width, 6);
            ASSERT_EQ(image.height, 5);
            for (int32_t y = 1; y < 4; ++y)
                for (int32_t x = 0; x < 6; ++x) {
                    const uint8_t* p = image.rgba + (y * 6 + x) * 4;
                    // Dropping the three low bits recovers the five-bit channel from the widened
                    // byte. Display row y shows work row y - 1, whose blue value was stored as (y
                    // - 1) + 1, hence plain y here.
                    EXPECT_EQ(p[0] >> 3, x + 1) << x << "," << y;
                    EXPECT_EQ(p[2] >> 3, y) << x << "," << y;
                }
            for (int32_t x = 0; x < 6; ++x) {
                // Presented pixels have red values from 1 to 6, so zero red is enough to show that
                // nothing was copied to rows 0 and 4.
                EXPECT_EQ(image.rgba[x * 4], 0) << "task bar row untouched";
                EXPECT_EQ(image.rgba[(4 * 6 + x) * 4], 0) << "input bar row untouched";
            }
            image_close(&image);
            surface_destroy(work);
            // Closes the display so that the next format and layout can be opened with a new
            // configuration.
            display_close();
        }
    }
}
