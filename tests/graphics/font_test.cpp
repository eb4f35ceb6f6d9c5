/*
 * Builds small fonts in memory from rows of '#' and '.', loads them through the font reader and
 * draws with them on a zeroed surface, then compares pixels, widths and return values with figures
 * worked out by hand. The path is art, encoded bytes, font_load_bytes, draw_text or
 * draw_text_utf8, then the surface read back as art or as counts. Both file formats go through
 * this: the one with 224 Windows-1251 glyphs and the one with ranges of code points. Damaged files
 * are also loaded and then drawn with, so that wrong bounds left by the reader show up in the
 * drawing. A font that loads holds glyph memory, so each test destroys it before loading into it
 * again or leaving.
 */
#include "graphics/bitmap_font.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "config/code_point.h"
#include "graphics/surface.h"

namespace {

// Must differ from 0, the value a TestSurface starts with, since the helpers below tell ink from
// background by this value alone.
constexpr uint16_t k_ink = 0xF800;

// Encodes a font file: height, then 224 glyphs; `art` gives the glyphs that
// are not blank as rows of '#' (ink) and '.', all rows of one glyph as wide.
std::vector<uint8_t> font_bytes(int32_t height,
                                const std::vector<std::pair<char, std::vector<std::string>>>& art,
                                int32_t blank_width = 0) {
    // Each art entry needs `height` rows, as the loop below indexes that many. The glyph width
    // comes from the first row, and a shorter later row would be read past its end.
    std::vector<uint8_t> out;
    auto put = [&](int32_t v) {
        // Integers in the file are little-endian. The shift is done on the unsigned value, so
        // negative test values such as -1 come out as their two's complement bytes.
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    };
    put(height);
    for (int32_t c = 32; c < 256; ++c) {
        std::vector<std::string> rows;
        // The cast to uint8_t matters for characters above 0x7F: where char is signed, 0xC6 would
        // compare as -58 and match no slot. If a character is listed twice, the later entry wins.
        for (const auto& a : art)
            if (static_cast<uint8_t>(a.first) == c) rows = a.second;
        int32_t w = rows.empty() ? blank_width : static_cast<int32_t>(rows[0].size());
        put(w);
        // Starts with all bits clear, so a blank glyph with a width still gets its full run of
        // bytes. Without them the next glyph's width would be read from the wrong place.
        std::vector<uint8_t> bits(static_cast<size_t>(glyph_byte_count(w, height)), 0);
        for (int32_t r = 0; r < height; ++r)
            for (int32_t x = 0; x < w; ++x)
                if (!rows.empty() && rows[r][x] == '#') {
                    // Bits are numbered through the whole glyph with no padding at row ends,
                    // highest bit of a byte first. In a 5 wide glyph, row 1 column 3 is bit 8:
                    // byte 1, mask 0x80.
                    int32_t k = r * w + x;
                    bits[k >> 3] |= static_cast<uint8_t>(0x80 >> (k & 7));
                }
        out.insert(out.end(), bits.begin(), bits.end());
    }
    return out;
}

// The caller owns the result and has to pass it to font_destroy. A load that fails is reported but
// does not stop the test, so the checks that follow may then fail as well.
BitmapFont make_font(const std::vector<uint8_t>& bytes) {
    BitmapFont font;
    EXPECT_EQ(font_load_bytes(bytes.data(), static_cast<int32_t>(bytes.size()), font),
              FontLoadResult::Loaded);
    return font;
}

// A plain top-down surface over a vector.
struct TestSurface {
    // surface.origin points into this vector, so it must not be resized, and a copied TestSurface
    // would still draw into the pixels of the one it was copied from.
    std::vector<uint16_t> pixels;
    Surface surface;
    int32_t width, height;
    TestSurface(int32_t w, int32_t h) : pixels(static_cast<size_t>(w * h), 0), width(w), height(h) {
        surface.origin = pixels.data();
        surface.x_step = 1;
        // Rows follow each other without padding, so a run that passes the right edge lands at the
        // start of the next row and shows up as stray ink there.
        surface.y_step = w;
        surface.fb_info.wFormat = 1;
        surface.fb_info.wBPP = 16;
        surface.fb_info.cxPixels = w;
        surface.fb_info.cyPixels = h;
    }
    // Rows of the surface as '#' for ink and '.' for untouched.
    std::string art(int32_t x0, int32_t y0, int32_t x1, int32_t y1) const {
        // Both corners are included, so (0, 0, 8, 6) gives seven lines of nine characters. The
        // bounds are not checked against the surface; callers keep them inside it.
        std::string s;
        for (int32_t y = y0; y <= y1; ++y) {
            for (int32_t x = x0; x <= x1; ++x)
                s += pixels[static_cast<size_t>(y * width + x)] == k_ink ? '#' : '.';
            s += '\n';
        }
        return s;
    }
    int32_t ink_count() const {
        int32_t n = 0;
        for (uint16_t p : pixels) n += p == k_ink;
        return n;
    }
    std::vector<int32_t> ink_rows() const {
        std::vector<int32_t> rows;
        // Stops at the first ink in a row, so each row is listed once and in rising order. That
        // lets callers take front() and back() as the first and last inked rows.
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                if (pixels[static_cast<size_t>(y * width + x)] == k_ink) {
                    rows.push_back(y);
                    break;
                }
        return rows;
    }
};

// Five columns by seven rows, 35 bits. As 35 is no multiple of 8, the last byte has five unused
// bits, and the rows start at different bit positions.
const std::vector<std::string> k_glyph_a = {
    ".###.", "#...#", "#...#", "#####", "#...#", "#...#", "##.##",
};

// Fully inked glyphs make the clipping sums simple: the ink count is the number of visible columns
// times the number of visible rows.
std::vector<std::string> solid(int32_t w, int32_t h) {
    return std::vector<std::string>(static_cast<size_t>(h),
                                    std::string(static_cast<size_t>(w), '#'));
}

} // namespace

// The return value of draw_text here is the pen's final column measured from the box's left edge:
// 5 for 'A' plus 3 for 'B' gives 8. The art then shows that both glyphs were decoded from the
// right bits.
TEST(FontFile, GlyphBitsRunAcrossByteEdgesWithoutRowAlignment) {
    EXPECT_EQ(glyph_byte_count(5, 7), 5); // 35 bits
    EXPECT_EQ(glyph_byte_count(8, 2), 2);
    EXPECT_EQ(glyph_byte_count(0, 7), 0);
    // 'A' is 5 x 7 (its second row starts at bit 5 of the first byte); 'B'
    // follows it in the file, so a wrong byte count for 'A' shifts 'B'.
    BitmapFont font = make_font(font_bytes(7, {{'A', k_glyph_a}, {'B', solid(3, 7)}}));
    EXPECT_EQ(font.height, 7);
    EXPECT_EQ(font.glyphs['A' - 32].width, 5);
    EXPECT_EQ(font.glyphs['A' - 32].bits[0], 0x74); // 01110 100..
    EXPECT_EQ(font.glyphs['B' - 32].width, 3);
    TestSurface t(12, 8);
    EXPECT_EQ(draw_text(t.surface, 0, 0, 11, 7, "AB", 2, font, k_ink, 0, 0, 0, 0), 8);
    EXPECT_EQ(t.art(0, 0, 8, 6), ".###.###.\n"
                                 "#...####.\n"
                                 "#...####.\n"
                                 "########.\n"
                                 "#...####.\n"
                                 "#...####.\n"
                                 "##.#####.\n");
    font_destroy(font);
}

// Takes the same bytes through the file system instead of memory. mkstemp replaces the X's in
// `name` with a unique suffix, so the array must be writable and the name is reused for the later
// calls.
TEST(FontFile, ReadsARealFile) {
    std::vector<uint8_t> bytes = font_bytes(7, {{'A', k_glyph_a}});
    char name[] = "/tmp/talv-font-XXXXXX";
    int fd = mkstemp(name);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
    BitmapFont font;
    EXPECT_EQ(font_load(name, font), FontLoadResult::Loaded);
    EXPECT_EQ(font.glyphs['A' - 32].width, 5);
    font_destroy(font);
    unlink(name);
    EXPECT_EQ(font_load(name, font), FontLoadResult::CannotOpen);
    EXPECT_EQ(font.height, 0);
    // On Linux a folder can be opened for reading and fails only when it is read, so testing the
    // open alone would not catch this.
    EXPECT_EQ(font_load("/tmp", font), FontLoadResult::CannotOpen); // a folder is no font
}

TEST(DrawText, ZeroWidthAndControlBytesTakeNoRoom) {
    BitmapFont font = make_font(font_bytes(2, {{'x', solid(2, 2)}}));
    EXPECT_EQ(font.glyphs[0].width, 0); // the space is blank with width 0
    // A glyph of width 0 has no bits, so its pointer is null and anything that walks glyphs has to
    // check the width before following it.
    EXPECT_EQ(font.glyphs[0].bits, nullptr);
    TestSurface t(10, 3);
    // Six bytes, but just the two x's have a width: 2 + 0 + 0 + 0 + 2 + 0 = 4. The second x
    // therefore sits directly against the first, as the art below shows.
    EXPECT_EQ(draw_text(t.surface, 0, 0, 9, 2, "x \n\tx\x01", 6, font, k_ink, 0, 0, 0, 0), 4);
    EXPECT_EQ(t.art(0, 0, 5, 1), "####..\n####..\n");
    font_destroy(font);
}

TEST(DrawText, CentresWithTruncatingDivision) {
    // The box is 15 rows high, from 20 to 35, which puts one font below that height and one above
    // it. The taller one makes the centring term negative, where truncating and rounding down
    // differ: rounding -2.5 down would give -3 and end the ink at row 31 instead of 32.
    BitmapFont f12 = make_font(font_bytes(12, {{'M', solid(4, 12)}}));
    BitmapFont f20 = make_font(font_bytes(20, {{'M', solid(4, 20)}}));
    const struct {
        const BitmapFont* font;
        uint8_t cx, cy;
        int32_t first_row, last_row, first_col;
    } cases[] = {
        // Rows drawn are min(bottom - top, height): 12 of 12, 15 of 20.
        {&f12, 0, 1, 21, 32, 10},
        {&f12, 0, 0, 20, 31, 10},
        // (15 - 20) / 2 truncates to -2: rows 18..32 are visited, 20..32 drawn.
        {&f20, 0, 1, 20, 32, 10},
        {&f20, 0, 0, 20, 34, 10},
        // Four columns in 10..110: 10 + (110 - 4 - 10) / 2 = 58.
        {&f12, 1, 0, 20, 31, 58},
        {&f12, 1, 1, 21, 32, 58},
    };
    // A fresh surface for each case keeps ink from an earlier case out of the row list.
    for (const auto& c : cases) {
        TestSurface t(120, 40);
        int32_t reach =
            draw_text(t.surface, 10, 20, 110, 35, "M", 1, *c.font, k_ink, c.cx, c.cy, 0, 0);
        std::vector<int32_t> rows = t.ink_rows();
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.front(), c.first_row) << int(c.cx) << int(c.cy) << c.font->height;
        EXPECT_EQ(rows.back(), c.last_row) << int(c.cx) << int(c.cy) << c.font->height;
        // Ink at the expected column and background just left of it pin the glyph's left edge
        // exactly, so a shift by one pixel either way fails one of the two checks.
        EXPECT_EQ(t.pixels[static_cast<size_t>(c.first_row * 120 + c.first_col)], k_ink);
        EXPECT_EQ(t.pixels[static_cast<size_t>(c.first_row * 120 + c.first_col - 1)], 0);
        // The result counts from the box's left edge at 10, not from the centred start. For the
        // centred 'M' it is 58 + 4 - 10 = 52.
        EXPECT_EQ(reach, c.first_col + 4 - 10);
    }
    font_destroy(f12);
    font_destroy(f20);
}

// The three glyphs span 12 columns on a 16 by 5 surface. `right` is an inclusive column: a box
// from 1 to 6 shows six columns. With left at -6 the pen ends at column 6, and the result counts
// from column 0, giving 6. With top 1, bottom 3 and an offset of -1, the box allows two rows,
// placed at 0 and 1, and the row above the box is cut, leaving 12 pixels.
TEST(DrawText, ClipsToBoxAndSurfaceAndCountsEveryWidth) {
    BitmapFont font = make_font(font_bytes(3, {{'W', solid(4, 3)}}));
    const struct {
        int32_t left, top, right, bottom;
        uint8_t cx;
        int32_t offset_x, offset_y;
        int32_t reach, ink;
    } cases[] = {
        // A text wider than the box starts at its left even when centred; the
        // cut glyphs still count.
        {1, 0, 6, 3, 1, 0, 0, 12, 6 * 3},
        {1, 0, 6, 3, 0, 0, 0, 12, 6 * 3},
        // Negative left clips at column 0 and measures from there.
        {-6, 0, 15, 3, 0, 0, 0, 6, 6 * 3},
        // Offsets shift the text inside the box and clip at its edges.
        {0, 0, 15, 3, 0, -2, 0, 10, 10 * 3},
        {0, 1, 15, 3, 0, 0, -1, 12, 12 * 1},
        // Right beyond the surface clips at its last column.
        {10, 0, 100, 3, 0, 0, 0, 12, 6 * 3},
        // Wholly above or below the surface: nothing, 0.
        {0, 5, 15, 9, 0, 0, 0, 0, 0},
        {0, -9, 15, -1, 0, 0, 0, 0, 0},
    };
    // Result and ink are checked separately because they follow different rules: clipping removes
    // ink, while the result still counts the full width of glyphs that were cut off on the right.
    for (const auto& c : cases) {
        TestSurface t(16, 5);
        int32_t reach = draw_text(t.surface, c.left, c.top, c.right, c.bottom, "WWW", 3, font,
                                  k_ink, c.cx, 0, c.offset_x, c.offset_y);
        EXPECT_EQ(reach, c.reach) << c.left << "," << c.top << "," << c.right;
        EXPECT_EQ(t.ink_count(), c.ink) << c.left << "," << c.top << "," << c.right;
    }
    font_destroy(font);
}

// With no glyphs to advance the pen, the result is the start column relative to the box. Uncentred
// that is just the offset, 3. Centred it is (40 - 0 - 10) / 2 + 3 = 18. A null text gives 0 even
// with a length of 5.
TEST(DrawText, EmptyTextReturnsStartColumn) {
    BitmapFont font = make_font(font_bytes(3, {}));
    TestSurface t(50, 5);
    EXPECT_EQ(draw_text(t.surface, 10, 0, 40, 4, "", 0, font, k_ink, 0, 0, 3, 0), 3);
    EXPECT_EQ(draw_text(t.surface, 10, 0, 40, 4, "", 0, font, k_ink, 1, 0, 3, 0), 18);
    EXPECT_EQ(draw_text(t.surface, 10, 0, 40, 4, nullptr, 5, font, k_ink, 0, 0, 0, 0), 0);
    font_destroy(font);
}

TEST(FontFile, DamagedFilesLoadAsFarAsTheyGoAndNeverOverrun) {
    // Blank glyphs get a width of 1 here, so a glyph that was read can be told from one the reader
    // never reached, which has width 0.
    std::vector<uint8_t> good = font_bytes(4, {{'!', solid(3, 4)}, {'#', solid(2, 4)}}, 1);
    auto with_int = [](std::vector<uint8_t> bytes, size_t at, int32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
        return bytes;
    };
    // Offsets: height at 0; ' ' width at 4 (1 bit -> 1 byte); '!' at 9 (12 bits
    // -> 2 bytes); '"' at 15 (1 byte); '#' at 20.
    const struct {
        const char* what;
        // The bytes are held by value, because each damaged file is a changed or shortened copy of
        // `good`. The empty one also checks that a size of 0 is accepted.
        std::vector<uint8_t> bytes;
        FontLoadResult result;
        int32_t height;
        // A glyph keeps its width once the width has been read in full, even if its bits are cut
        // short. A width that is incomplete, negative or above 1024 ends the reading there, since
        // without it the next glyph's position is unknown.
        int32_t widths[4]; // of ' ', '!', '"', '#'
        // Width of the glyph for byte 255. In the "largest width" case, '"' takes 1024 * 4 / 8 =
        // 512 bytes, offsets 19 to 530, out of the 1125 in the file. The next width is then read
        // one byte late, at 531, and comes out as 0. The file runs out long before the last glyph,
        // so this is 0 too.
        int32_t last_width;
    } cases[] = {
        {"intact", good, FontLoadResult::Loaded, 4, {1, 3, 1, 2}, 1},
        {"empty", {}, FontLoadResult::Loaded, 0, {0, 0, 0, 0}, 0},
        {"height only",
         std::vector<uint8_t>(good.begin(), good.begin() + 4),
         FontLoadResult::Loaded,
         4,
         {0, 0, 0, 0},
         0},
        {"ends inside '!' bits",
         std::vector<uint8_t>(good.begin(), good.begin() + 14),
         FontLoadResult::Loaded,
         4,
         {1, 3, 0, 0},
         0},
        {"ends inside a width",
         std::vector<uint8_t>(good.begin(), good.begin() + 17),
         FontLoadResult::Loaded,
         4,
         {1, 3, 0, 0},
         0},
        {"negative width", with_int(good, 15, -3), FontLoadResult::Loaded, 4, {1, 3, 0, 0}, 0},
        {"huge width", with_int(good, 15, 1025), FontLoadResult::Loaded, 4, {1, 3, 0, 0}, 0},
        {"largest width", with_int(good, 15, 1024), FontLoadResult::Loaded, 4, {1, 3, 1024, 0}, 0},
        {"negative height", with_int(good, 0, -1), FontLoadResult::BadHeight, 99, {7, 7, 7, 7}, 7},
        {"huge height", with_int(good, 0, 1025), FontLoadResult::BadHeight, 99, {7, 7, 7, 7}, 7},
    };
    for (const auto& c : cases) {
        // A font that held glyphs before: a refused file leaves it untouched.
        BitmapFont font = make_font(font_bytes(99, {}, 7));
        EXPECT_EQ(font_load_bytes(c.bytes.data(), static_cast<int32_t>(c.bytes.size()), font),
                  c.result)
            << c.what;
        // For the two refused heights the expected values are those of the old font, height 99 and
        // widths 7. In the other cases the old glyphs must be gone, even where the new file
        // supplied none.
        EXPECT_EQ(font.height, c.height) << c.what;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(font.glyphs[i].width, c.widths[i]) << c.what << " glyph " << i;
        EXPECT_EQ(font.glyphs[223].width, c.last_width) << c.what;
        // Looks over all 224 slots, so a pointer left behind from the earlier font would be
        // noticed even in a glyph the table above does not list.
        for (const Glyph& g : font.glyphs) {
            if (g.width == 0 || font.height == 0) {
                EXPECT_EQ(g.bits, nullptr) << c.what;
            }
        }
        // Drawing every byte value with whatever was read stays inside the
        // glyphs' bits (checked under AddressSanitizer) and the surface.
        std::string all;
        // Includes the bytes below 32, which have no slot in the glyph table; using them as an
        // index without a check would read in front of it.
        for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
        TestSurface t(64, 8);
        draw_text(t.surface, -5, -3, 70, 9, all.data(), static_cast<int32_t>(all.size()), font,
                  k_ink, 1, 1, 0, 0);
        font_destroy(font);
    }
}

// Apart from the refusal of negative heights, no exact outcome is expected here. The test's worth
// lies in loading and drawing 300 varied files while a memory checker watches, with a fixed seed
// so that the inputs do not depend on the time of the run.
TEST(FontFile, RandomDamageNeverReadsOrWritesOutOfBounds) {
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        // Uses bits 8 to 23 of the state, as the lowest bits of a generator like this one repeat
        // after very few steps.
        return (seed >> 8) & 0xFFFF;
    };
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> bytes;
        auto put = [&](int32_t v) {
            for (int i = 0; i < 4; ++i)
                bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
        };
        // Gives -2 to 37, which covers refused negative heights, a height of 0 and ordinary ones.
        const int32_t height = static_cast<int32_t>(next() % 40) - 2;
        put(height);
        for (int g = 0; g < 224; ++g) {
            // About one glyph in fifty gets a wild width, from -30000 up to tens of millions. The
            // others stay between 0 and 13, so a file often runs well past its first glyphs before
            // it meets a bad one.
            const uint32_t r = next();
            const int32_t width = r % 50 == 0 ? static_cast<int32_t>(next() * 977) - 30000
                                              : static_cast<int32_t>(r % 14);
            put(width);
            const int32_t n = width > 0 && height > 0 ? glyph_byte_count(width, height) : 0;
            // The cap keeps the file small. A glyph with a huge width thus claims more bytes than
            // follow it, which is one of the damages wanted here.
            for (int32_t i = 0; i < n && i < 4096; ++i)
                bytes.push_back(static_cast<uint8_t>(next()));
        }
        // The + 1 makes both ends possible: an empty file and the whole file uncut.
        bytes.resize(next() % (bytes.size() + 1)); // cut anywhere
        BitmapFont font;
        const FontLoadResult result =
            font_load_bytes(bytes.data(), static_cast<int32_t>(bytes.size()), font);
        // A negative height can be refused just when its four bytes survived the cut; a shorter
        // file has no height to judge.
        if (bytes.size() >= 4 && height < 0) {
            EXPECT_EQ(result, FontLoadResult::BadHeight);
        }
        std::string all;
        for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
        TestSurface t(40, 12);
        // Places the box partly or wholly outside the 40 by 12 surface in many rounds, so clipping
        // at each edge is combined with damaged glyphs.
        const int32_t left = static_cast<int32_t>(next() % 60) - 20;
        const int32_t top = static_cast<int32_t>(next() % 30) - 15;
        draw_text(t.surface, left, top, left + static_cast<int32_t>(next() % 60), top + 20,
                  all.data(), static_cast<int32_t>(all.size()), font, k_ink, next() & 1, next() & 1,
                  static_cast<int32_t>(next() % 20) - 10, static_cast<int32_t>(next() % 20) - 10);
        font_destroy(font);
    }
}

namespace {

// A glyph of the Unicode format: its width and rows of '#' and '.' (none: blank).
struct ArtGlyph {
    // The width is kept apart from the rows because a blank glyph has no row to take it from. When
    // rows are given, each must have at least this many characters.
    int32_t width;
    std::vector<std::string> rows;
};

// A run of consecutive code points: glyph i belongs to first + i. The encoder writes ranges in the
// order given and checks nothing, so callers list them rising and without overlap when they want a
// file that loads whole.
struct ArtRange {
    int32_t first;
    std::vector<ArtGlyph> glyphs;
};

void put_int(std::vector<uint8_t>& out, int32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
}

void put_glyph(std::vector<uint8_t>& out, int32_t height, const ArtGlyph& g) {
    put_int(out, g.width);
    std::vector<uint8_t> bits(static_cast<size_t>(glyph_byte_count(g.width, height)), 0);
    // Runs over the rows that are present, not over the height, so missing rows stay blank. More
    // rows than the height would write past the end of `bits`.
    for (int32_t r = 0; r < static_cast<int32_t>(g.rows.size()); ++r)
        for (int32_t x = 0; x < g.width; ++x)
            if (g.rows[r][x] == '#') {
                int32_t k = r * g.width + x;
                bits[k >> 3] |= static_cast<uint8_t>(0x80 >> (k & 7));
            }
    out.insert(out.end(), bits.begin(), bits.end());
}

// Encodes a Unicode font file: "TFU1", height, range count, the ranges.
std::vector<uint8_t> unicode_font_bytes(int32_t height, const std::vector<ArtRange>& ranges) {
    std::vector<uint8_t> out = {'T', 'F', 'U', '1'};
    put_int(out, height);
    put_int(out, static_cast<int32_t>(ranges.size()));
    // A range is its first code point, its glyph count and then the glyphs with no padding. With a
    // height of 3, a 1 wide glyph takes 4 bytes of width and 1 of bits, a 3 wide one 4 and 2.
    for (const ArtRange& r : ranges) {
        put_int(out, r.first);
        put_int(out, static_cast<int32_t>(r.glyphs.size()));
        for (const ArtGlyph& g : r.glyphs) put_glyph(out, height, g);
    }
    return out;
}

ArtGlyph block(int32_t w, int32_t h) {
    return {w, solid(w, h)};
}

// Returns -1 for a missing glyph to keep it apart from one that is present with width 0, such as a
// blank space. On a deferred font this lookup is also what makes the glyphs load.
int32_t width_of(const BitmapFont& font, uint32_t code) {
    const Glyph* g = font_glyph(font, code);
    return g ? g->width : -1;
}

// Encodes without any validity check, so callers pass real code points. The length of the sequence
// follows from the size of the value: U+0416 needs two bytes, 0xC0 | 0x10 = 0xD0 and 0x80 | 0x16 =
// 0x96.
std::string utf8(std::initializer_list<uint32_t> codes) {
    std::string s;
    for (uint32_t c : codes) {
        if (c < 0x80) {
            s += static_cast<char>(c);
        } else if (c < 0x800) {
            s += static_cast<char>(0xC0 | c >> 6);
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            s += static_cast<char>(0xE0 | c >> 12);
            s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            s += static_cast<char>(0xF0 | c >> 18);
            s += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return s;
}

} // namespace

// Drawing visits only the rows between a glyph's first and last ink, as the
// reader finds them from the bits at both ends: ink at the very first or last
// bit, blank rows above, below and between, and no ink at all must each come
// out exactly as the art, in both formats, also with rows cut off by the
// surface's edges.
TEST(FontFile, InkRowsBoundWhatIsDrawn) {
    const std::vector<std::vector<std::string>> arts = {
        {"#....", ".....", ".....", ".....", "....."},
        {".....", ".....", ".....", ".....", "....#"},
        {".....", "..#..", ".....", ".#.#.", "....."},
        {".....", ".....", "#####", ".....", "....."},
        {".....", ".....", ".....", ".....", "....."},
        {"....#", "#....", ".....", ".....", "....#"},
    };
    for (size_t i = 0; i < arts.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "glyph " << i);
        BitmapFont cp1251 = make_font(font_bytes(5, {{'x', arts[i]}}));
        BitmapFont unicode = make_font(unicode_font_bytes(5, {{'x', {{5, arts[i]}}}}));
        // The same art goes through both readers, so a mistake in finding the ink rows in just one
        // of them shows as a failure for that font alone.
        for (const BitmapFont* font : {&cp1251, &unicode}) {
            // From partly above the surface to partly below it.
            for (int32_t top = -4; top <= 5; ++top) {
                SCOPED_TRACE(testing::Message() << "glyph top at row " << top);
                // Nine rows with the glyph top running from -4 to 5: at -4 just its last row is
                // visible, at 5 its last row is cut off. The box is 8 rows high and so cuts none
                // of the glyph's five rows itself.
                TestSurface t(16, 9);
                draw_text(t.surface, 3, top, 15, top + 8, "x", 1, *font, k_ink, 0, 0, 0, 0);
                std::string expected;
                for (int32_t y = 0; y < 9; ++y) {
                    for (int32_t x = 0; x < 16; ++x) {
                        // Works out the wanted pixel from the art directly, by turning surface
                        // coordinates back into glyph coordinates, so it shares no code with the
                        // drawing it checks.
                        const int32_t r = y - top, c = x - 3;
                        const bool inside = r >= 0 && r < 5 && c >= 0 && c < 5;
                        expected += inside && arts[i][size_t(r)][size_t(c)] == '#' ? '#' : '.';
                    }
                    expected += '\n';
                }
                EXPECT_EQ(t.art(0, 0, 15, 8), expected);
            }
        }
        font_destroy(cp1251);
        font_destroy(unicode);
    }
}

TEST(FontLookup, BothFormatsAreLookedUpByCodePoint) {
    // Windows-1251: U+0416 is byte 0xC6, U+2116 is 0xB9; the unused 0x98 keeps
    // its slot as U+0098; characters outside the code page are lacking.
    BitmapFont old_font = make_font(font_bytes(2, {{'A', solid(1, 2)},
                                                   {static_cast<char>(0xC6), solid(2, 2)},
                                                   {static_cast<char>(0xB9), solid(3, 2)}}));
    EXPECT_EQ(width_of(old_font, 'A'), 1);
    EXPECT_EQ(width_of(old_font, 0x0416), 2);
    EXPECT_EQ(width_of(old_font, 0x2116), 3);
    EXPECT_EQ(width_of(old_font, ' '), 0); // in the code page with width 0: present
    // Compares addresses, not widths: the slot is blank and has width 0 like many others, so its
    // width would not show that the right one was found.
    EXPECT_EQ(font_glyph(old_font, 0x0098), &old_font.glyphs[0x98 - 32]);
    for (uint32_t lacking : {0x00EBu, 0x0141u, 0x674Eu, 0x1Fu, 0xFFFDu, 0x110000u})
        EXPECT_EQ(font_glyph(old_font, lacking), nullptr) << lacking;
    font_destroy(old_font);

    // Unicode: ranges below the direct table's end, across it and far above.
    const std::vector<ArtRange> ranges = {
        {0x41, {block(1, 2), block(2, 2)}},                // A B
        {0x0416, {block(3, 2)}},                           // Ж
        {0x052E, {block(4, 2), block(5, 2), block(6, 2)}}, // 052E..0530
        {0x2116, {block(7, 2)}},                           // №
        {0x674E, {block(8, 2)}},                           // 李
        {0x10FFFF, {block(9, 2)}},
    };
    BitmapFont font = make_font(unicode_font_bytes(2, ranges));
    EXPECT_EQ(font.range_count, 6);
    // Tests the code points directly before and after several ranges as well as those inside them,
    // since a search that is off by one would hand out a neighbour's glyph. The last two lie above
    // the highest code point and must be lacking.
    const struct {
        uint32_t code;
        int32_t width; // -1: lacking
    } cases[] = {
        {0x40, -1},   {0x41, 1},   {0x42, 2},    {0x43, -1},    {0x0415, -1},   {0x0416, 3},
        {0x052E, 4},  {0x052F, 5}, {0x0530, 6},  {0x0531, -1},  {0x2115, -1},   {0x2116, 7},
        {0x674D, -1}, {0x674E, 8}, {0x674F, -1}, {0x10FFFF, 9}, {0x110000, -1}, {0xFFFFFFFF, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(width_of(font, c.code), c.width) << std::hex << c.code;
    // The Windows-1251 view holds copies of the glyphs the font has.
    EXPECT_EQ(font.glyphs['A' - 32].width, 1);
    // The bits are compared as pointers: the Windows-1251 slot and the range entry share one block
    // of memory. Freeing it through both would free it twice.
    EXPECT_EQ(font.glyphs[0xC6 - 32].bits, font_glyph(font, 0x0416)->bits);
    EXPECT_EQ(font.glyphs[0xB9 - 32].width, 7);
    EXPECT_EQ(font.glyphs['C' - 32].width, 0);
    // Windows-1251 text draws through the same lookup: "AЖ" is bytes 41 C6.
    TestSurface t(10, 2);
    // Advances are 1 for 'A' and 3 for U+0416, so the pen ends at 4.
    EXPECT_EQ(draw_text(t.surface, 0, 0, 9, 2, "A\xC6", 2, font, k_ink, 0, 0, 0, 0), 4);
    EXPECT_EQ(t.art(0, 0, 4, 1), "####.\n####.\n");
    font_destroy(font);
}

// A deferred font is checked as a load would refuse it, knows its height at
// once and reads its glyphs at the first lookup, the same glyphs a load gives.
TEST(FontFile, ADeferredFontReadsItsGlyphsAtTheFirstLookup) {
    const std::vector<uint8_t> unicode = unicode_font_bytes(6, {{0x3B1, {block(4, 6)}}});
    std::vector<uint8_t> tall = unicode;
    // The height sits at bytes 4 to 7, lowest byte first, so changing its top byte turns 6 into
    // 0x40000006.
    tall[7] = 0x40; // a height far beyond the largest
    const std::vector<uint8_t> cp1251 = font_bytes(7, {{'A', k_glyph_a}});
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        FontLoadResult result;
        int32_t height;
        uint32_t code;
        int32_t width;
    } cases[] = {
        {"Unicode font", unicode, FontLoadResult::Loaded, 6, 0x3B1, 4},
        {"Windows-1251 font", cp1251, FontLoadResult::Loaded, 7, 'A', 5},
        {"damaged height", tall, FontLoadResult::BadHeight, 0, 0x3B1, -1},
        {"too short for a height", {'x'}, FontLoadResult::Loaded, 0, 'A', 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        char name[] = "/tmp/talv-font-XXXXXX";
        const int fd = mkstemp(name);
        ASSERT_EQ(write(fd, c.bytes.data(), c.bytes.size()), static_cast<ssize_t>(c.bytes.size()));
        close(fd);
        // Two fonts from the same file: one deferred and one read at once, which serves as the
        // model for the lookups below.
        BitmapFont deferred, loaded;
        ASSERT_EQ(font_defer(name, deferred), c.result);
        EXPECT_EQ(font_load(name, loaded), c.result);
        // Has to come before the first width_of call: it shows that the height is known while the
        // glyphs are still unread.
        EXPECT_EQ(deferred.height, c.height);
        EXPECT_EQ(width_of(deferred, c.code), c.width);
        EXPECT_EQ(width_of(deferred, c.code), width_of(loaded, c.code));
        // After the first lookup the stored path must be gone, the sign that the font no longer
        // counts as deferred and will not be read again.
        if (c.result == FontLoadResult::Loaded) {
            EXPECT_EQ(deferred.deferred_path.buffer, nullptr);
        }
        font_destroy(deferred);
        font_destroy(loaded);
        // The file may be removed only now, since the deferred font did not read its glyphs until
        // the lookups above.
        unlink(name);
    }
    BitmapFont none;
    EXPECT_EQ(font_defer("/tmp/talv-no-such-font", none), FontLoadResult::CannotOpen);
    EXPECT_EQ(font_defer("/tmp", none), FontLoadResult::CannotOpen);
}

TEST(FontFile, DamagedUnicodeFilesLoadAsFarAsTheyGo) {
    const std::vector<ArtRange> good_ranges = {
        {0x41, {block(1, 3), block(2, 3), block(3, 3)}}, // A B C
        {0x3B1, {block(4, 3)}},                          // α
    };
    const std::vector<uint8_t> good = unicode_font_bytes(3, good_ranges);
    auto with_int = [](std::vector<uint8_t> bytes, size_t at, int32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
        return bytes;
    };
    // Keeps the first n bytes of the 50 byte file, so an offset from the list below is also the
    // length of the file that ends right before that field.
    auto cut = [&good](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + n); };
    // Offsets: height 4, range count 8, first range 12 (count 16); 'A' width
    // 20, bits 24; 'B' width 25, bits 29; 'C' width 30, bits 34..35; second
    // range 36 (count 40); 'α' width 44, bits 48..49.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        FontLoadResult result;
        int32_t height;
        // A bad width ends the reading but keeps the glyphs before it: with 'B' damaged, 'A' stays
        // and 'C' is lost. A bad range head drops that range and all after it. The oversized glyph
        // count therefore loses even 'A', although its bytes are intact.
        int32_t widths[4]; // of A, B, C, α; -1 lacking
        // Counts ranges that were at least partly kept. A range cut off inside 'C' still counts,
        // with just the glyphs that were read.
        int32_t range_count;
    } cases[] = {
        {"intact", good, FontLoadResult::Loaded, 3, {1, 2, 3, 4}, 2},
        {"magic only", cut(4), FontLoadResult::Loaded, 0, {-1, -1, -1, -1}, 0},
        {"no range count", cut(8), FontLoadResult::Loaded, 3, {-1, -1, -1, -1}, 0},
        {"ends inside 'C' bits", cut(35), FontLoadResult::Loaded, 3, {1, 2, 3, -1}, 1},
        {"ends inside 'C' width", cut(32), FontLoadResult::Loaded, 3, {1, 2, -1, -1}, 1},
        {"ends inside a range head", cut(38), FontLoadResult::Loaded, 3, {1, 2, 3, -1}, 1},
        {"negative width", with_int(good, 25, -1), FontLoadResult::Loaded, 3, {1, -1, -1, -1}, 1},
        {"huge width", with_int(good, 25, 1025), FontLoadResult::Loaded, 3, {1, -1, -1, -1}, 1},
        {"negative range count",
         with_int(good, 8, -2),
         FontLoadResult::Loaded,
         3,
         {-1, -1, -1, -1},
         0},
        {"fewer ranges declared",
         with_int(good, 8, 1),
         FontLoadResult::Loaded,
         3,
         {1, 2, 3, -1},
         1},
        {"range overlaps the one before",
         with_int(good, 36, 0x43),
         FontLoadResult::Loaded,
         3,
         {1, 2, 3, -1},
         1},
        {"range beyond U+10FFFF",
         with_int(good, 36, 0x110000),
         FontLoadResult::Loaded,
         3,
         {1, 2, 3, -1},
         1},
        {"range running past U+10FFFF",
         with_int(with_int(good, 36, 0x10FFFF), 40, 2),
         FontLoadResult::Loaded,
         3,
         {1, 2, 3, -1},
         1},
        {"negative first code point",
         with_int(good, 12, -65),
         FontLoadResult::Loaded,
         3,
         {-1, -1, -1, -1},
         0},
        {"negative glyph count",
         with_int(good, 16, -3),
         FontLoadResult::Loaded,
         3,
         {-1, -1, -1, -1},
         0},
        {"glyph count beyond the file",
         with_int(good, 16, 0x7FFFFFF0),
         FontLoadResult::Loaded,
         3,
         {-1, -1, -1, -1},
         0},
        {"negative height",
         with_int(good, 4, -1),
         FontLoadResult::BadHeight,
         2,
         {7, -1, -1, -1},
         1},
        {"huge height", with_int(good, 4, 1025), FontLoadResult::BadHeight, 2, {7, -1, -1, -1}, 1},
    };
    for (const auto& c : cases) {
        // A font that held a glyph before: a refused file leaves it untouched.
        BitmapFont font = make_font(unicode_font_bytes(2, {{0x41, {block(7, 2)}}}));
        EXPECT_EQ(font_load_bytes(c.bytes.data(), static_cast<int32_t>(c.bytes.size()), font),
                  c.result)
            << c.what;
        EXPECT_EQ(font.height, c.height) << c.what;
        EXPECT_EQ(font.range_count, c.range_count) << c.what;
        // The last code is in the second range, so it tells whether reading went on after the
        // first one.
        const uint32_t codes[4] = {0x41, 0x42, 0x43, 0x3B1};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(width_of(font, codes[i]), c.widths[i]) << c.what << i;
        // Drawing every code point around those read stays inside the bits
        // (checked under AddressSanitizer) and the surface.
        std::string all;
        // Covers U+0020 to U+03BF, so it takes in both ranges, the gap between them and one- and
        // two-byte sequences. This font has no '?' either, so most characters have neither a glyph
        // nor a substitute.
        for (uint32_t code = 0x20; code < 0x3C0; ++code) all += utf8({code});
        TestSurface t(64, 8);
        draw_text_utf8(t.surface, -5, -3, 70, 9, all.data(), static_cast<int32_t>(all.size()), font,
                       nullptr, 0, k_ink, 1, 1, 0, 0);
        font_destroy(font);
    }
    // A glyph cut short keeps the bits that arrived; the rest is background.
    BitmapFont font = make_font(cut(35));
    ASSERT_NE(font_glyph(font, 'C'), nullptr);
    // 'C' is 3 by 3 and fully inked, 9 bits, stored as 0xFF 0x80. The cut removes the second byte,
    // so the bottom right pixel must read as background and not as leftover memory.
    EXPECT_EQ(font_glyph(font, 'C')->bits[0], 0xFF);
    EXPECT_EQ(font_glyph(font, 'C')->bits[1], 0x00);
    font_destroy(font);
    // A file of any other first bytes is the Windows-1251 format.
    std::vector<uint8_t> almost = good;
    // Without the exact mark, the first four bytes are taken as a height. "TFU2" read lowest byte
    // first is 0x32554654, far above the limit of 1024, so the file is refused.
    almost[3] = '2';
    EXPECT_EQ(font_load_bytes(almost.data(), static_cast<int32_t>(almost.size()), font),
              FontLoadResult::BadHeight);
}

TEST(Utf8, MalformedBytesDecodeAsReplacementCharacters) {
    // How many replacements come out depends on where a sequence goes wrong. One that is valid so
    // far but cut short gives a single U+FFFD, as with E6 9D. If the second byte is not allowed
    // after the first, as 80 after E0 or A0 after ED, the first byte is replaced alone and each
    // following continuation byte gets its own.
    const struct {
        const char* bytes;
        std::vector<uint32_t> codes;
    } cases[] = {
        {"Zo\xC3\xAB", {'Z', 'o', 0xEB}},
        {"\xE6\x9D\x8E\xF0\x9F\x98\x80", {0x674E, 0x1F600}},
        {"\x80\xBF", {0xFFFD, 0xFFFD}},             // lone continuation bytes
        {"\xC3", {0xFFFD}},                         // cut at the end
        {"\xE6\x9Dx", {0xFFFD, 'x'}},               // cut before an ASCII byte: one U+FFFD
        {"\xC0\xAF", {0xFFFD, 0xFFFD}},             // overlong "/"
        {"\xE0\x80\xAF", {0xFFFD, 0xFFFD, 0xFFFD}}, // overlong three-byte form
        {"\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}}, // a surrogate
        {"\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}}, // beyond U+10FFFF
        {"\xF5\xFF", {0xFFFD, 0xFFFD}},
        {"\xF0\x9F\x98", {0xFFFD}},
    };
    for (const auto& c : cases) {
        std::vector<uint32_t> got;
        const int32_t length = static_cast<int32_t>(strlen(c.bytes));
        // The loop has no step of its own: utf8_next moves i on. It has to advance by at least one
        // byte even on malformed input, or this would not end.
        for (int32_t i = 0; i < length;) got.push_back(utf8_next(c.bytes, length, &i));
        EXPECT_EQ(got, c.codes) << c.bytes;
    }
    // Windows-1251 both ways over every byte.
    for (int32_t b = 0; b < 256; ++b)
        EXPECT_EQ(cp1251_byte(cp1251_code_point(static_cast<uint8_t>(b))), b) << b;
    EXPECT_EQ(cp1251_code_point(0xA8), 0x0401u);
    // A character outside the code page gives 0, the same value as for U+0000, so 0 alone does not
    // tell the two apart.
    EXPECT_EQ(cp1251_byte(0x00EB), 0);
}

TEST(DrawTextUtf8, LackingGlyphsComeFromTheFallbacksInOrderElseQuestionMark) {
    // The text font has Latin letters and "?"; the first fallback Greek; the
    // second Greek and CJK, taller, so its glyphs sit centred on the line.
    BitmapFont text = make_font(unicode_font_bytes(
        4, {{'?', {{2, {"##", "..", "##", ".."}}}}, {'Z', {block(1, 4)}}, {'o', {block(1, 4)}}}));
    BitmapFont greek = make_font(unicode_font_bytes(2, {{0x3B1, {block(3, 2)}}}));
    BitmapFont cjk = make_font(
        unicode_font_bytes(8, {{0x3B1, {block(9, 8)}},
                               {0x674E, {{2, {"##", "##", "##", "##", "##", "##", "##", "##"}}}}}));
    // The null entry must be skipped, not taken as the end of the list, or the CJK font behind it
    // would not be reached.
    const BitmapFont* fallbacks[] = {&greek, nullptr, &cjk};
    const struct {
        const char* what;
        std::string text;
        // With a count of 0 the array is still passed but must not be consulted, so U+674E falls
        // back to '?'.
        int32_t fallback_count;
        // The line is 4 rows high. The Greek glyph has 2 rows and starts at (4 - 2) / 2 = 1,
        // filling rows 1 and 2. The CJK glyph has 8 and starts at (4 - 8) / 2 = -2, so its rows 2
        // to 5 are what shows. Rows 4 and 5 of the surface must stay empty.
        std::string art; // rows 0..5, columns 0..7 of a 10 x 6 surface
        // U+03B1 is 3 wide in the Greek font and 9 wide in the CJK one. The expected reach of 4
        // after 'Z' thus shows that the earlier fallback was chosen.
        int32_t reach;
    } cases[] = {
        {"own glyphs", "Zo", 3, "##......\n##......\n##......\n##......\n........\n........\n", 2},
        {"first fallback, centred", utf8({'Z', 0x3B1}), 3,
         "#.......\n####....\n####....\n#.......\n........\n........\n", 4},
        {"second fallback, cut to the line", utf8({0x674E, 'o'}), 3,
         "###.....\n###.....\n###.....\n###.....\n........\n........\n", 3},
        {"no fallbacks: '?'", utf8({0x674E, 'o'}), 0,
         "###.....\n..#.....\n###.....\n..#.....\n........\n........\n", 3},
        {"lacking everywhere: '?'", utf8({'Z', 0x0416}), 3,
         "###.....\n#.......\n###.....\n#.......\n........\n........\n", 3},
        {"malformed byte: '?'", "Z\xFFo", 3,
         "####....\n#..#....\n####....\n#..#....\n........\n........\n", 4},
    };
    for (const auto& c : cases) {
        TestSurface t(10, 6);
        const int32_t length = static_cast<int32_t>(c.text.size());
        EXPECT_EQ(draw_text_utf8(t.surface, 0, 0, 9, 4, c.text.data(), length, text, fallbacks,
                                 c.fallback_count, k_ink, 0, 0, 0, 0),
                  c.reach)
            << c.what;
        // Measuring must agree with drawing, substitutes included, as centring depends on it. The
        // two numbers can be compared directly because the box starts at column 0 and no offset is
        // used.
        EXPECT_EQ(text_width_utf8(text, fallbacks, c.fallback_count, c.text.data(), length),
                  c.reach)
            << c.what;
        EXPECT_EQ(t.art(0, 0, 7, 5), c.art) << c.what;
    }
    font_destroy(text);
    font_destroy(greek);
    font_destroy(cjk);
}

TEST(DrawTextUtf8, WithAWindows1251FontZoeDrawsAsZoQuestionMark) {
    // The three glyphs have different widths, 3, 5 and 1, so the expected total of 9 would not
    // come out if another glyph stood in for the missing letter.
    BitmapFont font = make_font(font_bytes(
        7, {{'Z', solid(3, 7)}, {'o', k_glyph_a}, {'?', {"#", ".", "#", ".", "#", ".", "#"}}}));
    TestSurface expected(20, 7), got(20, 7);
    EXPECT_EQ(draw_text(expected.surface, 0, 0, 19, 7, "Zo?", 3, font, k_ink, 0, 0, 0, 0), 9);
    const std::string zoe = utf8({'Z', 'o', 0xEB});
    EXPECT_EQ(draw_text_utf8(got.surface, 0, 0, 19, 7, zoe.data(), static_cast<int32_t>(zoe.size()),
                             font, nullptr, 0, k_ink, 0, 0, 0, 0),
              9);
    // Compares the whole surface against the drawing of "Zo?", so ink outside the text would be
    // noticed too.
    EXPECT_EQ(got.pixels, expected.pixels);
    font_destroy(font);
}

TEST(DrawTextUtf8, CombiningMarksSitOverTheirBaseWithoutAdvancing) {
    // "e" + U+0301 (acute) + "x", "U+0301" alone at the start, and an
    // enclosing mark U+20DD: the marks are centred on the glyph before them.
    BitmapFont font = make_font(unicode_font_bytes(3, {{'e', {{5, {".....", "#####", "#####"}}}},
                                                       {'x', {{1, {".", "#", "#"}}}},
                                                       {0x0301, {{1, {"#", ".", "."}}}},
                                                       {0x20DD, {{3, {"#.#", "...", "..."}}}}}));
    // A mark is placed by the difference in widths: the acute is 1 wide over a 5 wide 'e', so it
    // lands at column (5 - 1) / 2 = 2, and the 3 wide enclosing mark starts at column 1. A mark
    // with nothing before it is drawn at the start column. In the last case the second mark is
    // centred on the 'e' as well, not on the first mark.
    const struct {
        std::string text;
        std::string art;
        int32_t reach;
    } cases[] = {
        {utf8({'e', 0x0301, 'x'}), "..#...\n######\n######\n", 6},
        {utf8({'e', 0x20DD}), ".#.#..\n#####.\n#####.\n", 5},
        {utf8({0x0301, 'e'}), "#.....\n#####.\n#####.\n", 5},
        {utf8({'e', 0x0301, 0x0301}), "..#...\n#####.\n#####.\n", 5},
    };
    for (const auto& c : cases) {
        TestSurface t(8, 3);
        const int32_t length = static_cast<int32_t>(c.text.size());
        EXPECT_EQ(draw_text_utf8(t.surface, 0, 0, 7, 3, c.text.data(), length, font, nullptr, 0,
                                 k_ink, 0, 0, 0, 0),
                  c.reach);
        // The width must leave out the marks too, or centred text containing them would sit too
        // far to the left.
        EXPECT_EQ(text_width_utf8(font, nullptr, 0, c.text.data(), length), c.reach);
        EXPECT_EQ(t.art(0, 0, 5, 2), c.art) << c.text;
    }
    font_destroy(font);
}
