/*
 * Checks the drawing primitives by painting on small in-memory surfaces and comparing the pixels
 * with drawn patterns, source pictures or separately computed values. Canvas builds a Surface over
 * its own memory and reads pixels back through the same mapping from coordinates to memory, so the
 * tests can speak of columns and rows whatever the layout. TestPicture supplies source pixels
 * whose values tell where they came from. Table-driven tests take a new Canvas for each case, so
 * ink from one case cannot hide a fault in the next. The last test repeats a whole scene on
 * mirrored and transposed surfaces.
 */
#include "graphics/draw.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/skin.h"

namespace {

// Differs from the 0 of a cleared canvas, so row() can show it as '#' and count() can tell it from
// untouched pixels.
constexpr uint16_t k_ink = 0xF800;
constexpr uint16_t k_guard = 0x5A5A;
// Counted in pixels on each side of the block. A stray write that lands farther out than this is
// not seen by guards_intact().
constexpr int32_t k_margin = 64;

// A work surface of width x height over plain memory in any layout, with guard
// pixels on both sides of the block so that a write outside it is caught.
struct Canvas {
    // Declared ahead of memory and surface because members are initialised in this order, and
    // index() needs width, height and layout when the constructor sets up the steps.
    int32_t width;
    int32_t height;
    PanelLayout layout;
    std::vector<uint16_t> memory;
    // Holds addresses inside memory, so memory must not be resized once the constructor has run.
    Surface surface;

    Canvas(int32_t w, int32_t h, PanelLayout l = PanelLayout{})
        : width(w), height(h), layout(l), memory(size_t(w) * size_t(h) + 2 * k_margin, k_guard) {
        // The vector starts out full of guard values; clearing the middle leaves the two margins
        // as they were.
        for (size_t i = k_margin; i < memory.size() - k_margin; ++i) memory[i] = 0;
        RawFrameBufferInfo info = {};
        info.wFormat = l.format;
        info.wBPP = 16;
        // Steps are in bytes, two per pixel, and come from index() so that they match the layout.
        // On a 6 x 4 canvas the plain steps are 2 and 12; with mirror_x the column step becomes
        // -2, and with transpose the steps are 8 and 2.
        info.cxStride = 2 * (index(1, 0) - index(0, 0));
        info.cyStride = 2 * (index(0, 1) - index(0, 0));
        info.cxPixels = w;
        info.cyPixels = h;
        surface_set_geometry_from(surface, info, 0, 0);
        // The address of pixel (0, 0), which is not the start of the block when an axis is
        // mirrored: with both mirrors on a 6 x 4 canvas it is element 23, the last one.
        surface.origin = memory.data() + k_margin + index(0, 0);
        surface.back_buffer = memory.data() + k_margin; // not owned: never destroyed
    }
    // Mirrors first, then picks row or column order. With both mirrors and transpose on 6 x 4,
    // pixel (0, 0) becomes column 5, row 3 and lands at 5 * 4 + 3 = 23. Coordinates are not
    // checked, so callers must stay on the surface.
    int32_t index(int32_t x, int32_t y) const {
        const int32_t col = layout.mirror_x ? width - 1 - x : x;
        const int32_t row = layout.mirror_y ? height - 1 - y : y;
        return layout.transpose ? col * height + row : row * width + col;
    }
    uint16_t at(int32_t x, int32_t y) const { return memory[size_t(k_margin + index(x, y))]; }
    // Walks the front margin forwards and the back margin backwards in one loop.
    bool guards_intact() const {
        for (int32_t i = 0; i < k_margin; ++i)
            if (memory[size_t(i)] != k_guard || memory[memory.size() - 1 - size_t(i)] != k_guard)
                return false;
        return true;
    }
    // Row y as '#' (ink), '.' (0) or '?' (anything else), columns x0..x1.
    std::string row(int32_t y, int32_t x0 = 0, int32_t x1 = -1) const {
        // A negative x1, the default, stands for the last column.
        if (x1 < 0) x1 = width - 1;
        std::string s;
        for (int32_t x = x0; x <= x1; ++x) s += at(x, y) == k_ink ? '#' : at(x, y) == 0 ? '.' : '?';
        return s;
    }
    std::vector<std::string> rows() const {
        std::vector<std::string> out;
        for (int32_t y = 0; y < height; ++y) out.push_back(row(y));
        return out;
    }
    // Looks at the surface's own pixels only; the margins are not counted.
    int32_t count(uint16_t value) const {
        int32_t n = 0;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) n += at(x, y) == value;
        return n;
    }
};

// Sets the three orientation flags and leaves the pixel format at the default of PanelLayout.
PanelLayout layout(uint8_t mx, uint8_t my, uint8_t tr) {
    PanelLayout l;
    l.mirror_x = mx;
    l.mirror_y = my;
    l.transpose = tr;
    return l;
}

// A picture whose pixel (x, y) is `tag` | x << 6 | y, unless given.
struct TestPicture {
    std::vector<uint16_t> pixels;
    // Points into pixels, so the vector may be given new values but must keep its storage.
    Picture picture;
    TestPicture(int32_t w, int32_t h, uint16_t tag = 0x1000) : pixels(size_t(w) * size_t(h)) {
        // With the default tag, values are distinct as long as x and y both stay below 64; pixel
        // (2, 1) is 0x1000 | 0x80 | 1 = 0x1081. The tag also keeps them from being 0, so count(0)
        // finds exactly the pixels no picture reached.
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) pixels[size_t(y * w + x)] = uint16_t(tag | x << 6 | y);
        picture.pixels = pixels.data();
        picture.width = w;
        picture.height = h;
    }
    uint16_t at(int32_t x, int32_t y) const { return pixels[size_t(y * picture.width + x)]; }
};

using Art = std::vector<std::string>;

} // namespace

/*=== rectangles and lines ===*/

// The run fill takes wide stores from an even pixel on: every length around
// its thresholds, from both kinds of start, over a patterned row, must set
// exactly the run's pixels and leave the pixels on both sides as they were.
TEST(FillPixels, SetsExactlyTheRunFromAnyStart) {
    const int32_t lengths[] = {0, 1, 2, 3, 7, 8, 15, 16, 17, 31, 32, 33, 34, 63, 64, 65, 719, 720};
    // Neighbouring pixels alternate between the two halves of a 32-bit word, so starts 0 to 3 meet
    // both alignments wherever the vector itself begins.
    for (const int32_t start : {0, 1, 2, 3}) {
        for (const int32_t n : lengths) {
            std::vector<uint16_t> row(size_t(start + n) + 2 * k_margin);
            // The longest row has 3 + 720 + 128 = 851 pixels, so the pattern ends at 0x1352 and
            // cannot be mistaken for the fill value 0xA5C3. Since neighbours differ, a pixel
            // copied from the wrong place shows too.
            for (size_t i = 0; i < row.size(); ++i) row[i] = uint16_t(0x1000 + i);
            std::vector<uint16_t> expected = row;
            for (int32_t i = 0; i < n; ++i) expected[size_t(k_margin + start + i)] = 0xA5C3;
            fill_pixels(row.data() + k_margin + start, n, 0xA5C3);
            // Compares the whole vector, margins included, so a write before or after the run
            // fails as well as a gap in it.
            EXPECT_EQ(row, expected) << "start " << start << " length " << n;
        }
    }
}

TEST(DrawRect, FillsClippedRectangles) {
    // Right and bottom belong to the rectangle: {1, 1, 3, 2} covers columns 1 to 3 of rows 1 and
    // 2, six pixels. Of {-3, -2, 1, 0} only columns 0 and 1 of row 0 remain.
    struct Case {
        int32_t l, t, r, b;
        Art want;
    };
    const Case cases[] = {
        {1, 1, 3, 2, {"......", ".###..", ".###..", "......"}},
        {-3, -2, 1, 0, {"##....", "......", "......", "......"}},
        {4, 2, 40, 40, {"......", "......", "....##", "....##"}},
        {3, 1, 2, 2, {"......", "......", "......", "......"}},   // right < left
        {-9, 0, -1, 3, {"......", "......", "......", "......"}}, // left of column 0
        {0, 4, 5, 9, {"......", "......", "......", "......"}},   // below
        {0, -5, 5, -1, {"......", "......", "......", "......"}}, // above
        {6, 0, 9, 3, {"......", "......", "......", "......"}},   // right of the last column
    };
    for (const Case& c : cases) {
        Canvas canvas(6, 4);
        fill_rect(canvas.surface, c.l, c.t, c.r, c.b, k_ink);
        EXPECT_EQ(canvas.rows(), c.want) << c.l << "," << c.t << "," << c.r << "," << c.b;
        EXPECT_TRUE(canvas.guards_intact());
    }
}

TEST(DrawRect, HorizontalLineClips) {
    struct Case {
        int32_t y, l, r;
        std::string want; // row y, or "" when nothing at all may be drawn
    };
    const Case cases[] = {
        {1, 1, 3, ".###.."}, {0, -4, 1, "##...."}, {3, 4, 99, "....##"},
        {2, 3, 2, "......"}, {-1, 0, 5, ""},       {4, 0, 5, ""},
    };
    for (const Case& c : cases) {
        Canvas canvas(6, 4);
        draw_hline(canvas.surface, c.y, c.l, c.r, k_ink);
        // For y = -1 or 4 the canvas has no such row, and row(y) would read the margin instead, so
        // the ink on the whole surface is counted.
        if (c.want.empty())
            EXPECT_EQ(canvas.count(k_ink), 0) << c.y;
        else
            EXPECT_EQ(canvas.row(c.y), c.want) << c.y << "," << c.l << "," << c.r;
        EXPECT_TRUE(canvas.guards_intact());
    }
}

TEST(DrawFrame, WritesEveryOutlinePixelOnce) {
    Canvas canvas(240, 294);
    draw_frame(canvas.surface, 0, 0, 9, 4, k_ink);
    // Ten columns by five rows: two horizontal sides of 10 and two vertical ones of the 3 rows
    // between, 2 * 10 + 2 * 3 = 26. Counting over the large canvas also rules out ink elsewhere.
    EXPECT_EQ(canvas.count(k_ink), 26);
    const Art want = {"##########", "#........#", "#........#", "#........#", "##########"};
    for (int32_t y = 0; y < 5; ++y) EXPECT_EQ(canvas.row(y, 0, 9), want[size_t(y)]);
    EXPECT_EQ(canvas.row(5, 0, 9), "..........");
}

TEST(DrawFrame, ClippedSidesAreLeftOut) {
    // A side that falls off the surface is dropped, not moved to the nearest edge, so a clipped
    // frame is left open on that side.
    struct Case {
        int32_t l, t, r, b;
        Art want;
    };
    const Case cases[] = {
        // Left edge clipped: no left side, horizontal sides from column 0.
        {-5, 0, 3, 3, {"####..", "...#..", "...#..", "####.."}},
        // Right edge clipped: no right side, and the sides stop one short.
        {2, 0, 9, 2, {"..###.", "..#...", "..###.", "......"}},
        // Top above the surface: no top side; the left side runs from row 0.
        {1, -3, 4, 2, {".#..#.", ".#..#.", ".####.", "......"}},
        // Bottom below: no bottom side; the left side stops at the last row.
        {0, 1, 2, 10, {"......", "###...", "#.#...", "#.#..."}},
        // Wholly beside the surface: nothing, and nothing written outside it.
        {-8, 0, -2, 3, {"......", "......", "......", "......"}},
        {6, 0, 12, 3, {"......", "......", "......", "......"}},
        {0, 4, 5, 8, {"......", "......", "......", "......"}},
    };
    for (const Case& c : cases) {
        Canvas canvas(6, 4);
        draw_frame(canvas.surface, c.l, c.t, c.r, c.b, k_ink);
        EXPECT_EQ(canvas.rows(), c.want) << c.l << "," << c.t << "," << c.r << "," << c.b;
        EXPECT_TRUE(canvas.guards_intact());
    }
}

/*=== gradients ===*/

TEST(DrawGradient, BlackToWhiteStepsOneLevelPerRow) {
    Canvas canvas(3, 300);
    // From 0 to 255 over rows 0 to 255 is a step of 255 / 255 = 1, so row k is the grey with k in
    // all three channels.
    fill_gradient(canvas.surface, 0, 0, 2, 255, 0x000000, 0xFFFFFF);
    for (uint32_t k = 0; k < 256; ++k) {
        // The expected colour goes through the same conversion as the drawing, because 16-bit
        // pixels cannot hold 8 bits per channel and neighbouring greys may share a value.
        const uint16_t want = color_to_pixel(canvas.surface, k | k << 8 | k << 16);
        ASSERT_EQ(canvas.at(0, int32_t(k)), want) << "row " << k;
        ASSERT_EQ(canvas.at(2, int32_t(k)), want) << "row " << k;
    }
    // The canvas is taller than the gradient so that the first row past its bottom can be seen
    // untouched.
    EXPECT_EQ(canvas.at(0, 256), 0);
}

TEST(DrawGradient, RowsAboveTheSurfaceAreSkippedAtOnce) {
    Canvas canvas(2, 300);
    fill_gradient(canvas.surface, 0, -10, 1, 245, 0x000000, 0xFFFFFF);
    // The span is still 245 + 10 = 255, one level per row, so surface row 0 is ten steps in and
    // has level 10 (0x0A), while row 245 reaches 255. Clipping must not restart the ramp at the
    // top colour.
    EXPECT_EQ(canvas.at(0, 0), color_to_pixel(canvas.surface, 0x0A0A0A));
    EXPECT_EQ(canvas.at(1, 245), color_to_pixel(canvas.surface, 0xFFFFFF));
    EXPECT_EQ(canvas.at(0, 246), 0);
}

// Every row of gradients whose three channels run differently (up, down, flat,
// with steps that round either way), whole or begun above the surface, against
// the single-precision walk the header describes, done here channel by channel.
TEST(DrawGradient, EveryRowFollowsTheSinglePrecisionWalkPerChannel) {
    struct Case {
        uint32_t top, bottom;
        int32_t t, b;
    };
    const Case cases[] = {
        {0x00FF8040, 0x00102030, 0, 65},    {0x00102030, 0x00FF8040, -20, 65},
        {0x000000FF, 0x00FF0000, 0, 2},     {0x00C8E0F0, 0x00C8E0F0, 3, 40},
        {0x00010203, 0x00FEFDFC, -7, 130},  {0x007F807F, 0x00808180, 0, 199},
        {0x00FFFFFF, 0x00000000, -150, 40}, {0x00EE2211, 0x001122EE, 5, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.top << " to " << c.bottom << std::dec
                                        << " rows " << c.t << ".." << c.b);
        Canvas canvas(5, 200);
        fill_gradient(canvas.surface, 1, c.t, 3, c.b, c.top, c.bottom);
        // Current value and step per row of the three channels, channel i being bits 8 * i and up
        // of the colour.
        float v[3], d[3];
        for (int32_t i = 0; i < 3; ++i) {
            v[i] = float((c.top >> (8 * i)) & 0xFF);
            // The reciprocal is rounded to float before it is multiplied; dividing the difference
            // directly could round otherwise and shift a row by a level. A gradient of one row
            // gets a step of 0 and avoids a division by zero.
            const float inverse = c.b > c.t ? 1.0f / float(c.b - c.t) : 0.0f;
            d[i] = (float((c.bottom >> (8 * i)) & 0xFF) - v[i]) * inverse;
            // Hidden rows are passed in one multiplication: a gradient begun at row -20 starts at
            // v + 20 * d. Adding the step twenty times would gather different rounding errors.
            if (c.t < 0) v[i] += float(-c.t) * d[i];
        }
        for (int32_t y = c.t < 0 ? 0 : c.t; y <= c.b && y < 200; ++y) {
            uint32_t colour = 0;
            for (int32_t i = 0; i < 3; ++i) {
                // The half is added in double precision so that the sum is not rounded to float
                // before it is cut to an integer.
                const double rounded = double(v[i]) + 0.5;
                colour |= (rounded < 0 ? 0u : uint32_t(int64_t(rounded)) & 0xFF) << (8 * i);
                // Advances only after the row's colour is taken, so the first row drawn has the
                // starting value.
                v[i] += d[i];
            }
            ASSERT_EQ(canvas.at(1, y), color_to_pixel(canvas.surface, colour)) << "row " << y;
            // Columns 1 and 3 are the rectangle's edges and must match; columns 0 and 4 lie just
            // outside and must stay 0.
            ASSERT_EQ(canvas.at(3, y), canvas.at(1, y)) << "row " << y;
            ASSERT_EQ(canvas.at(0, y), 0) << "row " << y;
            ASSERT_EQ(canvas.at(4, y), 0) << "row " << y;
        }
        EXPECT_TRUE(canvas.guards_intact());
    }
}

TEST(DrawGradient, EndsRoundingAndClipping) {
    struct Case {
        int32_t l, t, r, b;
        uint32_t top, bottom;
        // Expected colour of the given rows in column `col`; 0 = untouched.
        int32_t col;
        std::vector<std::pair<int32_t, uint32_t>> rows;
    };
    const Case cases[] = {
        // One row takes the top colour.
        {0, 2, 3, 2, 0x0000FF, 0xFF0000, 0, {{1, 0}, {2, 0x0000FF}, {3, 0}}},
        // Three rows, red to blue: the middle is 127.5 rounded up.
        {0, 0, 3, 2, 0x0000FF, 0xFF0000, 3, {{0, 0x0000FF}, {1, 0x800080}, {2, 0xFF0000}}},
        // Clipped at the sides and below; the visible rows keep their colours.
        {-5, 6, 40, 20, 0x00FF00, 0x00FF00, 0, {{5, 0}, {6, 0x00FF00}, {7, 0x00FF00}}},
        // Upside down rectangles draw nothing.
        {0, 5, 3, 4, 0xFFFFFF, 0xFFFFFF, 0, {{4, 0}, {5, 0}}},
    };
    for (const Case& c : cases) {
        Canvas canvas(4, 8);
        fill_gradient(canvas.surface, c.l, c.t, c.r, c.b, c.top, c.bottom);
        for (auto [y, colour] : c.rows) {
            // A listed 0 means the untouched memory value, not black, so black cannot be used as
            // an expected colour in this table.
            const uint16_t want = colour ? color_to_pixel(canvas.surface, colour) : 0;
            EXPECT_EQ(canvas.at(c.col, y), want) << "case top " << c.t << " row " << y;
        }
        EXPECT_TRUE(canvas.guards_intact());
    }
}

/*=== triangles ===*/

TEST(DrawTriangle, FilledAndOutlinedInBothDirections) {
    // Pointing down, row y spans columns y to 9 - y, narrowing from ten pixels to the two at 4 and
    // 5. Pointing up, it spans 5 - y to 5 + y, from a single pixel at column 5 to a base of
    // columns 1 to 9, so column 0 stays empty although the box begins there.
    struct Case {
        uint8_t filled, up;
        Art want;
    };
    const Case cases[] = {
        {1, 0, {"##########..", ".########...", "..######....", "...####.....", "....##......"}},
        {1, 1, {".....#......", "....###.....", "...#####....", "..#######...", ".#########.."}},
        {0, 0, {"##########..", ".#......#...", "..#....#....", "...#..#.....", "....##......"}},
        {0, 1, {".....#......", "....#.#.....", "...#...#....", "..#.....#...", ".#########.."}},
    };
    for (const Case& c : cases) {
        Canvas canvas(12, 6);
        if (c.filled)
            fill_triangle(canvas.surface, 0, 0, 9, 4, k_ink, c.up);
        else
            draw_triangle(canvas.surface, 0, 0, 9, 4, k_ink, c.up);
        Art want = c.want;
        // The triangle's box ends at row 4, so the canvas's sixth row has to stay blank.
        want.push_back("............");
        EXPECT_EQ(canvas.rows(), want) << "filled " << int(c.filled) << " up " << int(c.up);
    }
}

TEST(DrawTriangle, ClipsSpansAndSkipsClippedEnds) {
    struct Case {
        uint8_t filled, up;
        int32_t l, t, r, b;
        Art want;
    };
    // In the first case row 1 would span columns -3 to 4: the end at 4 is drawn and the other is
    // left out. In the second the triangle begins two rows up, so surface row 0 is its third row,
    // columns 2 to 7, of which 2 to 5 are visible.
    const Case cases[] = {
        // The base row reaches left of column 0: filled from column 0; the
        // clipped left ends of the other rows are not drawn.
        {0, 0, -4, 0, 5, 4, {"######", "....#.", "...#..", "..#...", "##...."}},
        // Rows above the surface still narrow the triangle.
        {1, 0, 0, -2, 9, 2, {"..####", "...###", "....##", "......", "......"}},
        // Base below the surface: never reached, so only the sides show (the
        // right ends fall beyond the last column and are left out).
        {0, 1, 0, 2, 9, 8, {"......", "......", ".....#", ".....#", "....#."}},
        // Wholly right of the surface.
        {1, 0, 8, 0, 14, 4, {"......", "......", "......", "......", "......"}},
        {0, 0, 8, 0, 14, 4, {"......", "......", "......", "......", "......"}},
    };
    for (const Case& c : cases) {
        Canvas canvas(6, 5);
        if (c.filled)
            fill_triangle(canvas.surface, c.l, c.t, c.r, c.b, k_ink, c.up);
        else
            draw_triangle(canvas.surface, c.l, c.t, c.r, c.b, k_ink, c.up);
        EXPECT_EQ(canvas.rows(), c.want) << c.l << "," << c.t << "," << c.r << "," << c.b;
        EXPECT_TRUE(canvas.guards_intact());
    }
}

/*=== pictures ===*/

TEST(DrawPicture, RefusesPartsOutsideThePictureWhole) {
    TestPicture pic(100, 50);
    struct Case {
        int32_t x, y, w, h, sx, sy;
    };
    // The limits are passed by as little as one pixel: 51 rows of a picture with 50, or 10 columns
    // from column 91, which would end at 101 of 100. A negative source position and an empty or
    // negative size are refused too.
    const Case refused[] = {
        {0, 0, 120, 10, 0, 0}, {0, 0, 10, 51, 0, 0}, {0, 0, 10, 10, 91, 0}, {0, 0, 10, 10, 0, 41},
        {0, 0, 10, 10, -1, 0}, {0, 0, 0, 10, 0, 0},  {0, 0, 10, -3, 0, 0},
    };
    for (const Case& c : refused) {
        Canvas canvas(240, 60);
        EXPECT_FALSE(
            blit_picture(canvas.surface, c.x, c.y, c.w, c.h, &pic.picture, c.sx, c.sy, k_no_key));
        // A refused copy leaves the surface untouched; the part that would have fitted is not
        // drawn either.
        EXPECT_EQ(canvas.count(0), 240 * 60) << c.w << "x" << c.h << " from " << c.sx;
    }
    Canvas canvas(240, 60);
    // The refusals also cover a null picture, a picture with a size but no pixels set, and a
    // surface that was never given a geometry.
    EXPECT_FALSE(blit_picture_opaque(canvas.surface, 0, 0, 1, 1, nullptr, 0, 0));
    Picture no_pixels;
    no_pixels.width = no_pixels.height = 4;
    EXPECT_FALSE(blit_picture_opaque(canvas.surface, 0, 0, 1, 1, &no_pixels, 0, 0));
    Surface empty;
    EXPECT_FALSE(blit_picture_opaque(empty, 0, 0, 1, 1, &pic.picture, 0, 0));
}

TEST(DrawPicture, ClipsAtTheSurfaceEdges) {
    TestPicture pic(100, 50);
    Canvas canvas(240, 60);
    ASSERT_TRUE(blit_picture_opaque(canvas.surface, -10, 0, 100, 50, &pic.picture, 0, 0));
    // Ten source columns fall off the left edge, so surface column 0 shows source column 10 and
    // the last one, 99, lands in column 89. Column 90 is the first left alone.
    for (int32_t x = 0; x < 90; ++x) ASSERT_EQ(canvas.at(x, 7), pic.at(x + 10, 7)) << x;
    EXPECT_EQ(canvas.at(90, 7), 0);

    Canvas corner(20, 10);
    // Only a 5 x 5 corner is visible: source rows 45 to 49 land on surface rows 0 to 4, and source
    // columns 0 to 4 on columns 15 to 19.
    ASSERT_TRUE(blit_picture_opaque(corner.surface, 15, -45, 100, 50, &pic.picture, 0, 0));
    EXPECT_EQ(corner.at(15, 0), pic.at(0, 45));
    EXPECT_EQ(corner.at(19, 4), pic.at(4, 49));
    EXPECT_EQ(corner.at(19, 5), 0);
    EXPECT_TRUE(corner.guards_intact());

    // Beyond the right or bottom edge: nothing drawn, but not refused.
    EXPECT_TRUE(blit_picture_opaque(corner.surface, 21, 0, 5, 5, &pic.picture, 0, 0));
    // Column 20 is the first one past the 20-column surface, the nearest position at which nothing
    // is visible.
    EXPECT_TRUE(blit_picture_opaque(corner.surface, 20, 0, 5, 5, &pic.picture, 0, 0));
    EXPECT_TRUE(blit_picture_opaque(corner.surface, 0, 11, 5, 5, &pic.picture, 0, 0));
    EXPECT_TRUE(corner.guards_intact());
}

TEST(DrawPicture, CopiesAPartRowByRowOfThePicture) {
    TestPicture pic(7, 5);
    Canvas canvas(10, 10);
    // The part is 3 wide but the picture's rows are 7 apart, so the copy must step by the
    // picture's width. Columns 4 to 6 also reach the picture's last column, which is still inside.
    ASSERT_TRUE(blit_picture_opaque(canvas.surface, 2, 3, 3, 2, &pic.picture, 4, 1));
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(canvas.at(2 + x, 3 + y), pic.at(4 + x, 1 + y));
    EXPECT_EQ(canvas.count(0), 100 - 6);
}

TEST(DrawPicture, KeyedCopySkipsTheKeyUnlessItIsTheNoKeyValue) {
    TestPicture pic(4, 1);
    // The list has as many elements as before, so the vector reuses its storage and picture.pixels
    // remains valid.
    pic.pixels = {0xF800, 0x001F, 0xF800, 0xFFDF};
    for (uint16_t key : {uint16_t(0xF800), k_no_key}) {
        Canvas canvas(4, 1);
        // The background value does not occur in the picture, so a skipped pixel can be told from
        // a copied one.
        fill_rect(canvas.surface, 0, 0, 3, 0, 0x1234);
        ASSERT_TRUE(blit_picture(canvas.surface, 0, 0, 4, 1, &pic.picture, 0, 0, key));
        const std::vector<uint16_t> want =
            key == k_no_key ? std::vector<uint16_t>{0xF800, 0x001F, 0xF800, 0xFFDF}
                            : std::vector<uint16_t>{0x1234, 0x001F, 0x1234, 0xFFDF};
        for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(canvas.at(x, 0), want[size_t(x)]) << x;
    }
}

TEST(DrawPicture, InBoxCentresOrCrops) {
    // Bit 0 of flags centres across and bit 1 centres down; a cleared bit aligns with the left or
    // top edge. at_x and at_y are where the picture's first pixel must land, copy_w and copy_h the
    // size of the part drawn.
    struct Case {
        int32_t l, t, r, b;
        uint8_t flags;
        int32_t at_x, at_y, copy_w, copy_h;
    };
    // The box size is right - left by bottom - top, without the extra pixel rectangles have. For
    // 100 x 60 and a 40 x 40 picture the offsets are (100 - 40) / 2 = 30 and (60 - 40) / 2 = 10.
    // The last case pins this down: width 41 gives (41 - 40) / 2 = 0 and column 10, whereas an
    // inclusive width of 42 would give column 11.
    const Case cases[] = {
        {0, 0, 100, 60, 3, 30, 10, 40, 40}, {0, 0, 100, 60, 1, 30, 0, 40, 40},
        {0, 0, 100, 60, 2, 0, 10, 40, 40},  {0, 0, 100, 60, 0, 0, 0, 40, 40},
        {5, 5, 25, 15, 3, 5, 5, 20, 10},   // smaller box: the top-left part, uncentred
        {10, 0, 51, 40, 3, 10, 0, 40, 40}, // box width right - left = 41
    };
    TestPicture pic(40, 40);
    for (const Case& c : cases) {
        Canvas canvas(120, 70);
        draw_picture_in_box(canvas.surface, c.l, c.t, c.r, c.b, &pic.picture, c.flags);
        SCOPED_TRACE(testing::Message() << "box " << c.l << "," << c.t << "," << c.r << "," << c.b
                                        << " flags " << int(c.flags));
        EXPECT_EQ(canvas.at(c.at_x, c.at_y), pic.at(0, 0));
        // The first and last pixels fix the position, and the count below fixes the area, so a
        // larger or smaller copy fails.
        EXPECT_EQ(canvas.at(c.at_x + c.copy_w - 1, c.at_y + c.copy_h - 1),
                  pic.at(c.copy_w - 1, c.copy_h - 1));
        EXPECT_EQ(canvas.count(0), 120 * 70 - c.copy_w * c.copy_h);
    }
    Canvas canvas(10, 10);
    // A null picture is accepted and draws nothing.
    draw_picture_in_box(canvas.surface, 0, 0, 9, 9, nullptr, 3);
    EXPECT_EQ(canvas.count(0), 100);
}

/*=== backgrounds and styled boxes ===*/

TEST(DrawBackground, EachStyle) {
    // Exactly the canvas's size, while the next picture lacks one column, which is enough for
    // style 4 to leave the frame as it was.
    TestPicture exact(6, 4);
    TestPicture narrow(5, 4);
    struct Case {
        uint8_t style;
        const Picture* picture;
        int32_t want_value; // every pixel; -1: the picture; -2: the old frame
    };
    const Case cases[] = {
        {1, nullptr, 0x0000},    {2, nullptr, 0xFFFF},     {3, nullptr, 0x07C0},
        {4, &exact.picture, -1}, {4, &narrow.picture, -2}, {4, nullptr, -2},
        {0, &exact.picture, -2}, {5, nullptr, -2},
    };
    for (const Case& c : cases) {
        // The second layout reverses both axes and swaps their order, so the picture comes out
        // right only if its pixels are placed by the surface's steps and not copied as one block.
        for (PanelLayout l : {layout(0, 0, 0), layout(1, 1, 1)}) {
            Canvas canvas(6, 4, l);
            // Style 1 paints 0, the value a new canvas already holds, so the old frame needs a
            // value of its own to tell painting from leaving alone.
            fill_rect(canvas.surface, 0, 0, 5, 3, 0x1111);
            draw_background(c.style, canvas.surface, 0x07C0, c.picture);
            for (int32_t y = 0; y < 4; ++y)
                for (int32_t x = 0; x < 6; ++x) {
                    const uint16_t want = c.want_value == -1   ? exact.at(x, y)
                                          : c.want_value == -2 ? 0x1111
                                                               : uint16_t(c.want_value);
                    ASSERT_EQ(canvas.at(x, y), want)
                        << "style " << int(c.style) << " " << x << "," << y;
                }
            EXPECT_TRUE(canvas.guards_intact());
        }
    }
}

TEST(DrawBox, StylesDrawTheirPrimitive) {
    TestPicture pic(8, 8);
    TestPicture small(3, 3);
    const Rect rect = {1, 1, 6, 4};
    const uint16_t colour = pic.at(2, 1); // also the key of style 10
    using Draw = void (*)(Surface&, const Rect&);
    struct Case {
        uint8_t style;
        const Picture* picture;
        Draw expected;
    };
    // Styles 0 and 11 draw nothing even with a usable picture, style 9 nothing when its picture is
    // smaller than the box, and style 10 nothing without one.
    const Case cases[] = {
        {0, &pic.picture, [](Surface&, const Rect&) {}},
        {1, nullptr,
         [](Surface& s, const Rect& r) {
             fill_gradient(s, r.left, r.top, r.right, r.bottom, 0x102030, 0xF0E0D0);
         }},
        {2, nullptr,
         [](Surface& s, const Rect& r) { fill_rect(s, r.left, r.top, r.right, r.bottom, 0x1041); }},
        {3, nullptr,
         [](Surface& s, const Rect& r) {
             draw_frame(s, r.left, r.top, r.right, r.bottom, 0x1041);
         }},
        {4, nullptr,
         [](Surface& s, const Rect& r) { draw_hline(s, r.bottom, r.left, r.right, 0x1041); }},
        {5, nullptr,
         [](Surface& s, const Rect& r) {
             draw_triangle(s, r.left, r.top, r.right, r.bottom, 0x1041, 0);
         }},
        {6, nullptr,
         [](Surface& s, const Rect& r) {
             draw_triangle(s, r.left, r.top, r.right, r.bottom, 0x1041, 1);
         }},
        {7, nullptr,
         [](Surface& s, const Rect& r) {
             fill_triangle(s, r.left, r.top, r.right, r.bottom, 0x1041, 0);
         }},
        {8, nullptr,
         [](Surface& s, const Rect& r) {
             fill_triangle(s, r.left, r.top, r.right, r.bottom, 0x1041, 1);
         }},
        {9, &small.picture, [](Surface&, const Rect&) {}}, // picture smaller than the box
        {10, nullptr, [](Surface&, const Rect&) {}},
        {11, &pic.picture, [](Surface&, const Rect&) {}},
    };
    for (const Case& c : cases) {
        Canvas got(8, 6), want(8, 6);
        draw_box(c.style, got.surface, rect, 0x1041, 0x102030, 0xF0E0D0, c.picture);
        c.expected(want.surface, rect);
        // The whole memory is compared, so a difference in the margins fails too.
        EXPECT_EQ(got.memory, want.memory) << "style " << int(c.style);
    }
    // Pictures: the box-sized top-left part, opaque or with the colour as key.
    for (uint8_t style : {uint8_t(9), uint8_t(10)}) {
        Canvas got(8, 6);
        draw_box(style, got.surface, rect, colour, 0, 0, &pic.picture);
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 6; ++x) {
                const uint16_t p = pic.at(x, y);
                // The key 0x1081 belongs to picture pixel (2, 1) alone, so style 10 leaves surface
                // pixel (3, 2) at 0.
                const uint16_t want = style == 10 && p == colour ? 0 : p;
                ASSERT_EQ(got.at(1 + x, 1 + y), want) << "style " << int(style);
            }
        // The canvas has 8 * 6 = 48 pixels and the box, right and bottom included, 6 * 4 = 24, so
        // 24 stay 0, plus the one keyed pixel for style 10.
        EXPECT_EQ(got.count(0), 48 - 24 + (style == 10 ? 1 : 0));
    }
}

TEST(DrawBox, SkinRecordsDrawThroughTheSameStyles) {
    SkinElement element;
    element.style = 2;
    element.color = 0x07C0;
    Canvas canvas(6, 4);
    draw_box(canvas.surface, element, Rect{1, 1, 2, 2});
    // The box from (1, 1) to (2, 2) includes both corners and so has 2 * 2 = 4 pixels.
    EXPECT_EQ(canvas.count(0x07C0), 4);
    EXPECT_EQ(canvas.at(1, 1), 0x07C0);

    SkinBackground background;
    background.style = 3;
    background.color = 0x001F;
    draw_background(canvas.surface, background);
    // The background covers the full 6 x 4 surface, the box drawn before it included, so in real
    // use it has to be drawn first.
    EXPECT_EQ(canvas.count(0x001F), 24);
}

/*=== layouts ===*/

// Every primitive walks the surface's steps: a scene drawn on a mirrored or
// column-ordered surface looks exactly like the same scene on a plain one.
TEST(DrawLayouts, SceneLooksTheSameInEveryLayout) {
    TestPicture pic(5, 4);
    // The order matters, as later shapes overlap earlier ones. The gradient reaches past all four
    // edges and covers the surface, so a pixel that a later shape fails to cover shows the
    // gradient.
    auto scene = [&](Surface& s) {
        fill_gradient(s, -2, -3, 20, 14, 0x0000FF, 0xFF8000);
        fill_rect(s, 2, 1, 6, 3, 0x1234);
        draw_hline(s, 5, -1, 8, 0x2345);
        draw_frame(s, 8, 2, 14, 9, 0x3456);
        fill_triangle(s, 0, 6, 7, 10, 0x4567, 1);
        draw_triangle(s, 9, 10, 16, 12, 0x5678, 0);
        // The first picture row is clipped above the surface and the fifth column on the right.
        // The key pixel (1, 1) falls on (13, 0), where the gradient must show through.
        blit_picture(s, 12, -1, 5, 4, &pic.picture, 0, 0, pic.at(1, 1));
        // The box is 12 x 4 and the picture 5 x 4, so it starts at column 3 + (12 - 5) / 2 = 6,
        // row 8; the odd remainder is cut off.
        draw_picture_in_box(s, 3, 8, 15, 12, &pic.picture, 3);
    };
    // The sides differ, so a layout that confuses width with height when transposed cannot give
    // the same image.
    Canvas plain(16, 12);
    scene(plain.surface);
    const PanelLayout layouts[] = {layout(1, 0, 0), layout(0, 1, 0), layout(1, 1, 0),
                                   layout(0, 0, 1), layout(1, 0, 1), layout(1, 1, 1)};
    for (PanelLayout l : layouts) {
        Canvas other(16, 12, l);
        scene(other.surface);
        // at() undoes each canvas's own layout, so equal coordinates are compared although the
        // pixels lie at different places in memory.
        for (int32_t y = 0; y < 12; ++y)
            for (int32_t x = 0; x < 16; ++x)
                ASSERT_EQ(other.at(x, y), plain.at(x, y))
                    << x << "," << y << " mirror " << int(l.mirror_x) << int(l.mirror_y)
                    << " transpose " << int(l.transpose);
        EXPECT_TRUE(other.guards_intact());
    }
}
