#include "graphics/bitmap_font.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "graphics/surface.h"

namespace {

constexpr uint16_t k_ink = 0xF800;

// Encodes a font file: height, then 224 glyphs; `art` gives the glyphs that
// are not blank as rows of '#' (ink) and '.', all rows of one glyph as wide.
std::vector<uint8_t> font_bytes(int32_t height,
                                const std::vector<std::pair<char, std::vector<std::string>>>& art,
                                int32_t blank_width = 0) {
    std::vector<uint8_t> out;
    auto put = [&](int32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    };
    put(height);
    for (int32_t c = 32; c < 256; ++c) {
        std::vector<std::string> rows;
        for (const auto& a : art)
            if (static_cast<uint8_t>(a.first) == c) rows = a.second;
        int32_t w = rows.empty() ? blank_width : static_cast<int32_t>(rows[0].size());
        put(w);
        std::vector<uint8_t> bits(static_cast<size_t>(glyph_byte_count(w, height)), 0);
        for (int32_t r = 0; r < height; ++r)
            for (int32_t x = 0; x < w; ++x)
                if (!rows.empty() && rows[r][x] == '#') {
                    int32_t k = r * w + x;
                    bits[k >> 3] |= static_cast<uint8_t>(0x80 >> (k & 7));
                }
        out.insert(out.end(), bits.begin(), bits.end());
    }
    return out;
}

BitmapFont make_font(const std::vector<uint8_t>& bytes) {
    BitmapFont font;
    EXPECT_EQ(font_load_bytes(bytes.data(), static_cast<int32_t>(bytes.size()), font),
              FontLoadResult::Loaded);
    return font;
}

// A plain top-down surface over a vector.
struct TestSurface {
    std::vector<uint16_t> pixels;
    Surface surface;
    int32_t width, height;
    TestSurface(int32_t w, int32_t h) : pixels(static_cast<size_t>(w * h), 0), width(w), height(h) {
        surface.origin = pixels.data();
        surface.x_step = 1;
        surface.y_step = w;
        surface.fb_info.wFormat = 1;
        surface.fb_info.wBPP = 16;
        surface.fb_info.cxPixels = w;
        surface.fb_info.cyPixels = h;
    }
    // Rows of the surface as '#' for ink and '.' for untouched.
    std::string art(int32_t x0, int32_t y0, int32_t x1, int32_t y1) const {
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
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                if (pixels[static_cast<size_t>(y * width + x)] == k_ink) {
                    rows.push_back(y);
                    break;
                }
        return rows;
    }
};

const std::vector<std::string> k_glyph_a = {
    ".###.", "#...#", "#...#", "#####", "#...#", "#...#", "##.##",
};

std::vector<std::string> solid(int32_t w, int32_t h) {
    return std::vector<std::string>(static_cast<size_t>(h),
                                    std::string(static_cast<size_t>(w), '#'));
}

} // namespace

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
    EXPECT_EQ(font_load("/tmp", font), FontLoadResult::CannotOpen); // a folder is no font
}

TEST(DrawText, ZeroWidthAndControlBytesTakeNoRoom) {
    BitmapFont font = make_font(font_bytes(2, {{'x', solid(2, 2)}}));
    EXPECT_EQ(font.glyphs[0].width, 0); // the space is blank with width 0
    EXPECT_EQ(font.glyphs[0].bits, nullptr);
    TestSurface t(10, 3);
    EXPECT_EQ(draw_text(t.surface, 0, 0, 9, 2, "x \n\tx\x01", 6, font, k_ink, 0, 0, 0, 0), 4);
    EXPECT_EQ(t.art(0, 0, 5, 1), "####..\n####..\n");
    font_destroy(font);
}

TEST(DrawText, CentresWithTruncatingDivision) {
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
    for (const auto& c : cases) {
        TestSurface t(120, 40);
        int32_t reach =
            draw_text(t.surface, 10, 20, 110, 35, "M", 1, *c.font, k_ink, c.cx, c.cy, 0, 0);
        std::vector<int32_t> rows = t.ink_rows();
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.front(), c.first_row) << int(c.cx) << int(c.cy) << c.font->height;
        EXPECT_EQ(rows.back(), c.last_row) << int(c.cx) << int(c.cy) << c.font->height;
        EXPECT_EQ(t.pixels[static_cast<size_t>(c.first_row * 120 + c.first_col)], k_ink);
        EXPECT_EQ(t.pixels[static_cast<size_t>(c.first_row * 120 + c.first_col - 1)], 0);
        EXPECT_EQ(reach, c.first_col + 4 - 10);
    }
    font_destroy(f12);
    font_destroy(f20);
}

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
    for (const auto& c : cases) {
        TestSurface t(16, 5);
        int32_t reach = draw_text(t.surface, c.left, c.top, c.right, c.bottom, "WWW", 3, font,
                                  k_ink, c.cx, 0, c.offset_x, c.offset_y);
        EXPECT_EQ(reach, c.reach) << c.left << "," << c.top << "," << c.right;
        EXPECT_EQ(t.ink_count(), c.ink) << c.left << "," << c.top << "," << c.right;
    }
    font_destroy(font);
}

TEST(DrawText, EmptyTextReturnsStartColumn) {
    BitmapFont font = make_font(font_bytes(3, {}));
    TestSurface t(50, 5);
    EXPECT_EQ(draw_text(t.surface, 10, 0, 40, 4, "", 0, font, k_ink, 0, 0, 3, 0), 3);
    EXPECT_EQ(draw_text(t.surface, 10, 0, 40, 4, "", 0, font, k_ink, 1, 0, 3, 0), 18);
    EXPECT_EQ(draw_text(t.surface, 10, 0, 40, 4, nullptr, 5, font, k_ink, 0, 0, 0, 0), 0);
    font_destroy(font);
}

TEST(FontFile, DamagedFilesLoadAsFarAsTheyGoAndNeverOverrun) {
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
        std::vector<uint8_t> bytes;
        FontLoadResult result;
        int32_t height;
        int32_t widths[4]; // of ' ', '!', '"', '#'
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
        EXPECT_EQ(font.height, c.height) << c.what;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(font.glyphs[i].width, c.widths[i]) << c.what << " glyph " << i;
        EXPECT_EQ(font.glyphs[223].width, c.last_width) << c.what;
        for (const Glyph& g : font.glyphs) {
            if (g.width == 0 || font.height == 0) {
                EXPECT_EQ(g.bits, nullptr) << c.what;
            }
        }
        // Drawing every byte value with whatever was read stays inside the
        // glyphs' bits (checked under AddressSanitizer) and the surface.
        std::string all;
        for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
        TestSurface t(64, 8);
        draw_text(t.surface, -5, -3, 70, 9, all.data(), static_cast<int32_t>(all.size()), font,
                  k_ink, 1, 1, 0, 0);
        font_destroy(font);
    }
}

TEST(FontFile, RandomDamageNeverReadsOrWritesOutOfBounds) {
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xFFFF;
    };
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> bytes;
        auto put = [&](int32_t v) {
            for (int i = 0; i < 4; ++i)
                bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
        };
        const int32_t height = static_cast<int32_t>(next() % 40) - 2;
        put(height);
        for (int g = 0; g < 224; ++g) {
            const uint32_t r = next();
            const int32_t width = r % 50 == 0 ? static_cast<int32_t>(next() * 977) - 30000
                                              : static_cast<int32_t>(r % 14);
            put(width);
            const int32_t n = width > 0 && height > 0 ? glyph_byte_count(width, height) : 0;
            for (int32_t i = 0; i < n && i < 4096; ++i)
                bytes.push_back(static_cast<uint8_t>(next()));
        }
        bytes.resize(next() % (bytes.size() + 1)); // cut anywhere
        BitmapFont font;
        const FontLoadResult result =
            font_load_bytes(bytes.data(), static_cast<int32_t>(bytes.size()), font);
        if (bytes.size() >= 4 && height < 0) {
            EXPECT_EQ(result, FontLoadResult::BadHeight);
        }
        std::string all;
        for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
        TestSurface t(40, 12);
        const int32_t left = static_cast<int32_t>(next() % 60) - 20;
        const int32_t top = static_cast<int32_t>(next() % 30) - 15;
        draw_text(t.surface, left, top, left + static_cast<int32_t>(next() % 60), top + 20,
                  all.data(), static_cast<int32_t>(all.size()), font, k_ink, next() & 1, next() & 1,
                  static_cast<int32_t>(next() % 20) - 10, static_cast<int32_t>(next() % 20) - 10);
        font_destroy(font);
    }
}
