// Text and picture copies take word-at-a-time routes on surfaces whose rows are
// contiguous (x_step 1) and walk the steps pixel by pixel on every other layout.
// Each scene here is drawn on surfaces of both kinds over the same patterned
// background and must come out pixel for pixel the same, with the same result,
// nothing written outside the pixel block and row padding left alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/bitmap_font.h"
#include "graphics/draw.h"

namespace {

constexpr uint16_t k_guard = 0x5A5A;
constexpr int32_t k_margin = 64;

struct Layout {
    uint8_t mirror_x, mirror_y, transpose;
    int32_t pad; // unused pixels after each row (after each column when transposed)
};

// x_step 1: the word-at-a-time routes.
const Layout k_contiguous[] = {{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 5}, {0, 1, 0, 3}};
// Every other step: the pixel-by-pixel walk.
const Layout k_stepped[] = {{1, 0, 0, 0}, {1, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 1, 2}, {1, 1, 1, 0}};

// A surface over plain memory in the given layout, with guard pixels around
// the block and in the row padding, and a background that differs at every
// pixel so that a pixel written back wrongly shows.
struct Canvas {
    int32_t width, height;
    Layout layout;
    std::vector<uint16_t> memory;
    std::vector<uint8_t> used;
    Surface surface;

    Canvas(int32_t w, int32_t h, Layout l) : width(w), height(h), layout(l) {
        const int32_t line = l.transpose ? h + l.pad : w + l.pad;
        const int32_t lines = l.transpose ? w : h;
        memory.assign(size_t(line) * size_t(lines) + 2 * k_margin, k_guard);
        used.assign(memory.size(), 0);
        RawFrameBufferInfo info = {};
        info.wFormat = 1;
        info.wBPP = 16;
        info.cxStride = 2 * (index(1, 0) - index(0, 0));
        info.cyStride = 2 * (index(0, 1) - index(0, 0));
        info.cxPixels = w;
        info.cyPixels = h;
        surface_set_geometry_from(surface, info, 0, 0);
        surface.origin = memory.data() + k_margin + index(0, 0);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const size_t i = size_t(k_margin + index(x, y));
                memory[i] = uint16_t(0x0101 * (x & 0x3F) + 0x0801 * (y & 0x1F) + 7);
                used[i] = 1;
            }
    }
    int32_t index(int32_t x, int32_t y) const {
        const int32_t col = layout.mirror_x ? width - 1 - x : x;
        const int32_t row = layout.mirror_y ? height - 1 - y : y;
        return layout.transpose ? col * (height + layout.pad) + row
                                : row * (width + layout.pad) + col;
    }
    uint16_t at(int32_t x, int32_t y) const { return memory[size_t(k_margin + index(x, y))]; }
    bool guards_intact() const {
        for (size_t i = 0; i < memory.size(); ++i)
            if (!used[i] && memory[i] != k_guard) return false;
        return true;
    }
};

std::string name(const Layout& l) {
    return "mirror " + std::to_string(l.mirror_x) + std::to_string(l.mirror_y) + " transpose " +
           std::to_string(l.transpose) + " pad " + std::to_string(l.pad);
}

// Draws `scene` on every layout and compares each with the first contiguous one;
// the scene returns a number (a result) that must agree as well.
template <typename Scene>
void expect_same_in_every_layout(int32_t w, int32_t h, const Scene& scene) {
    Canvas reference(w, h, k_contiguous[0]);
    const int64_t want = scene(reference.surface);
    ASSERT_TRUE(reference.guards_intact());
    std::vector<Layout> others(std::begin(k_contiguous) + 1, std::end(k_contiguous));
    others.insert(others.end(), std::begin(k_stepped), std::end(k_stepped));
    for (const Layout& l : others) {
        Canvas other(w, h, l);
        EXPECT_EQ(scene(other.surface), want) << name(l);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                ASSERT_EQ(other.at(x, y), reference.at(x, y))
                    << "pixel " << x << "," << y << " " << name(l);
        EXPECT_TRUE(other.guards_intact()) << name(l);
    }
}

/*=== text ===*/

// A font of height 11 whose glyphs carry a fixed scatter of ink. Widths cover
// none, narrow glyphs of under eight bytes, the common sizes, and glyphs wider
// than one word of bits.
struct TestFont {
    BitmapFont font;
    TestFont() {
        std::vector<uint8_t> bytes;
        auto put = [&](int32_t v) {
            for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(uint32_t(v) >> (8 * i)));
        };
        const int32_t height = 11;
        put(height);
        uint32_t seed = 12345;
        for (int32_t c = k_font_first_char; c < 256; ++c) {
            int32_t width = 3 + c % 11;
            if (c == ' ') width = 0;
            if (c == '!') width = 1;
            if (c == 'W') width = 57;
            if (c == 'M') width = 70;
            if (c == '#') width = 13; // every bit ink
            put(width);
            for (int32_t i = 0; i < glyph_byte_count(width, height); ++i) {
                seed = seed * 1103515245u + 12345u;
                const uint8_t b = uint8_t(seed >> 16) & uint8_t(seed >> 8); // about 1/4 ink
                bytes.push_back(c == '#' ? 0xFF : b);
            }
        }
        EXPECT_EQ(font_load_bytes(bytes.data(), int32_t(bytes.size()), font),
                  FontLoadResult::Loaded);
    }
    ~TestFont() { font_destroy(font); }
};

struct TextCase {
    const char* what;
    int32_t left, top, right, bottom;
    const char* text;
    uint8_t centre_x, centre_y;
    int32_t offset_x, offset_y;
};

int32_t draw_case(Surface& s, const TextCase& c, const BitmapFont& font) {
    return draw_text(s, c.left, c.top, c.right, c.bottom, c.text, int32_t(std::strlen(c.text)),
                     font, 0xF800, c.centre_x, c.centre_y, c.offset_x, c.offset_y);
}

// The text straight from the font format: pixel (column, row) of a glyph is bit
// row * width + column of its stream, drawn where it falls inside the box's
// first `height` rows, the box and the surface. Shared faults of both routes
// (a clipped run reading the wrong bits) show against it.
void expect_text_as_the_format_defines(const TextCase& c, const BitmapFont& font) {
    Canvas canvas(80, 34, k_contiguous[0]);
    Canvas before(80, 34, k_contiguous[0]);
    const int32_t length = int32_t(std::strlen(c.text));
    const int32_t reach = draw_case(canvas.surface, c, font);
    const int32_t h = font.height;
    int32_t x0 = c.left;
    if (c.centre_x)
        x0 = std::max(c.left, c.left + (c.right - text_width(font, c.text, length) - c.left) / 2);
    const int32_t y0 = (c.centre_y ? c.top + (c.bottom - c.top - h) / 2 : c.top) + c.offset_y;
    std::vector<uint8_t> ink(80 * 34, 0);
    int32_t pen = x0 + c.offset_x;
    for (int32_t i = 0; i < length; ++i) {
        const uint8_t ch = uint8_t(c.text[i]);
        if (ch < k_font_first_char) continue;
        const Glyph& g = font.glyphs[ch - k_font_first_char];
        for (int32_t row = 0; row < h && row < c.bottom - c.top; ++row)
            for (int32_t col = 0; col < g.width; ++col) {
                const int32_t b = row * g.width + col, x = pen + col, y = y0 + row;
                if (!(g.bits[b / 8] & (0x80 >> (b % 8)))) continue;
                if (x < std::max(c.left, 0) || x > std::min(c.right, 79)) continue;
                if (y < std::max(c.top, 0) || y > std::min(c.bottom, 33)) continue;
                ink[size_t(y * 80 + x)] = 1;
            }
        pen += g.width;
    }
    for (int32_t y = 0; y < 34; ++y)
        for (int32_t x = 0; x < 80; ++x)
            ASSERT_EQ(canvas.at(x, y), ink[size_t(y * 80 + x)] ? 0xF800 : before.at(x, y))
                << "pixel " << x << "," << y;
    EXPECT_EQ(reach, c.top >= 34 || c.bottom < 0 ? 0 : pen - std::max(c.left, 0));
}

TEST(TextFastPath, SameTextOnContiguousAndSteppedRows) {
    TestFont tf;
    using Case = TextCase;
    const Case cases[] = {
        {"inside", 2, 2, 60, 20, "Hello, world", 0, 0, 0, 0},
        {"zero-width and control bytes", 1, 3, 70, 20, "a b!c\x01 \x1f!d", 0, 0, 0, 0},
        {"full ink", 4, 4, 70, 30, "###", 0, 0, 0, 0},
        {"left edge", -7, 5, 40, 20, "left edge", 0, 0, 0, 0},
        {"right edge", 40, 5, 200, 20, "runs past the right edge", 0, 0, 0, 0},
        {"last columns", 71, 5, 79, 20, "xyz", 0, 0, 0, 0},
        {"last column", 79, 5, 79, 20, "#", 0, 0, 0, 0},
        {"top edge", 3, -6, 70, 20, "top edge", 0, 0, 0, 0},
        {"bottom edge", 3, 30, 70, 60, "bottom edge", 0, 0, 0, 0},
        {"every edge", -5, -4, 99, 40, "MWMWM", 0, 0, 0, 0},
        {"box clips inside glyphs", 10, 6, 33, 12, "MqWjg", 0, 0, 0, 0},
        {"box narrower than a glyph", 20, 6, 21, 16, "M", 0, 0, 0, 0},
        {"rows cut by the box", 3, 10, 70, 14, "cut rows", 0, 0, 0, 0},
        {"centred", 0, 0, 79, 33, "centred", 1, 1, 0, 0},
        {"centred wider than box", 10, 0, 30, 33, "much too wide for it", 1, 1, 0, 0},
        {"offsets", 8, 8, 60, 25, "shifted", 0, 0, -11, 3},
        {"offsets past the top", 8, 0, 60, 25, "shifted", 0, 1, 5, -9},
        {"offset past the right", 0, 0, 79, 20, "gone", 0, 0, 90, 0},
        {"wide glyphs", 0, 1, 79, 20, "WM", 0, 0, 0, 0},
        {"wide glyph at the right", 30, 1, 79, 20, "W", 0, 0, 0, 0},
        {"wide glyph from the left", -40, 1, 79, 20, "MW", 0, 0, 0, 0},
        {"box above", 0, -30, 79, -1, "above", 0, 0, 0, 0},
        {"box below", 0, 34, 79, 50, "below", 0, 0, 0, 0},
        {"empty box", 30, 10, 20, 5, "empty", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_text_as_the_format_defines(c, tf.font);
        expect_same_in_every_layout(80, 34,
                                    [&](Surface& s) { return int64_t(draw_case(s, c, tf.font)); });
    }
}

// Every start column and every narrow box near the right edge, where a run may
// end anywhere inside a group of four or eight pixels and at the very last
// column.
TEST(TextFastPath, EveryStartColumnNearTheRightEdge) {
    TestFont tf;
    for (int32_t left = 50; left < 40 + 32; ++left)
        for (int32_t right : {left, left + 2, left + 5, 71, 79}) {
            SCOPED_TRACE(testing::Message() << "box " << left << ".." << right);
            expect_same_in_every_layout(72, 14, [&](Surface& s) {
                return int64_t(
                    draw_text(s, left, 1, right, 13, "#kW", 3, tf.font, 0x001F, 0, 0, 0, 0));
            });
        }
}

/*=== pictures ===*/

// A picture whose pixels all differ; every pixel of row 2 and a scatter of
// others equal the key used below.
struct TestPicture {
    std::vector<uint16_t> pixels;
    Picture picture;
    static constexpr uint16_t k_key = 0x07E0;
    TestPicture(int32_t w, int32_t h) : pixels(size_t(w) * size_t(h)) {
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                pixels[size_t(y * w + x)] =
                    y == 2 || (x * 7 + y * 3) % 5 == 0 ? k_key : uint16_t(0x8000 | x << 6 | y);
        picture.pixels = pixels.data();
        picture.width = w;
        picture.height = h;
    }
};

TEST(BlitFastPath, SameCopiesOnContiguousAndSteppedRows) {
    TestPicture pic(30, 20);
    struct Case {
        int32_t x, y, width, height, source_x, source_y;
    };
    const Case cases[] = {
        {3, 2, 30, 20, 0, 0},     // whole picture inside
        {5, 4, 7, 9, 11, 6},      // a part of it
        {-9, 3, 30, 20, 0, 0},    // left edge
        {30, 3, 30, 20, 0, 0},    // right edge
        {4, -13, 30, 20, 0, 0},   // top edge
        {4, 17, 30, 20, 0, 0},    // bottom edge
        {-20, -15, 30, 20, 0, 0}, // top-left corner
        {35, 19, 30, 20, 0, 0},   // bottom-right corner, one column and row left
        {39, 0, 1, 1, 29, 19},    // the last column
        {-40, 0, 30, 20, 0, 0},   // wholly left: clipped away, not refused
        {0, -25, 30, 20, 0, 0},   // wholly above
        {40, 0, 5, 5, 0, 0},      // starting at the right edge
        {0, 24, 5, 5, 0, 0},      // starting at the bottom edge
        {0, 0, 31, 5, 0, 0},      // reaches outside the picture: refused
        {0, 0, 5, 5, -1, 0},      // refused
    };
    for (const Case& c : cases) {
        for (uint16_t key : {k_no_key, TestPicture::k_key}) {
            SCOPED_TRACE(testing::Message() << "at " << c.x << "," << c.y << " " << c.width << "x"
                                            << c.height << " key " << key);
            expect_same_in_every_layout(40, 24, [&](Surface& s) {
                return int64_t(blit_picture(s, c.x, c.y, c.width, c.height, &pic.picture,
                                            c.source_x, c.source_y, key));
            });
        }
    }
}

TEST(BlitFastPath, PictureBoxesBackgroundsAndStyledBoxes) {
    TestPicture pic(30, 20);
    TestPicture screen(40, 24);
    const Rect rect = {-4, 5, 21, 19};
    const auto scenes = {
        +[](Surface& s, const Picture* p, const Picture*, const Rect&) {
            draw_picture_in_box(s, 2, 1, 39, 23, p, 3); // centred both ways
        },
        +[](Surface& s, const Picture* p, const Picture*, const Rect&) {
            draw_picture_in_box(s, 25, 10, 45, 30, p, 1); // cropped, past the corner
        },
        +[](Surface& s, const Picture* p, const Picture*, const Rect&) {
            draw_picture_in_box(s, -6, -3, 30, 14, p, 2);
        },
        +[](Surface& s, const Picture*, const Picture* whole, const Rect&) {
            draw_background(4, s, 0, whole);
        },
        +[](Surface& s, const Picture* p, const Picture*, const Rect& r) {
            draw_box(9, s, r, 0, 0, 0, p);
        },
        +[](Surface& s, const Picture* p, const Picture*, const Rect& r) {
            draw_box(10, s, r, TestPicture::k_key, 0, 0, p);
        },
    };
    int32_t i = 0;
    for (auto scene : scenes) {
        SCOPED_TRACE(testing::Message() << "scene " << i++);
        expect_same_in_every_layout(40, 24, [&](Surface& s) {
            scene(s, &pic.picture, &screen.picture, rect);
            return int64_t(0);
        });
    }
}

} // namespace
