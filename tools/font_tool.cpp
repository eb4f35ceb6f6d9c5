// talv-font: makes one-bit font files for skins and shows them as text art.
//
//   talv-font render SOURCE PIXELS OUT.fnt   render a font FreeType reads (TTF, OTF,
//                                            BDF, PCF) at PIXELS pixels per em
//   talv-font show FILE.fnt [TEXT]           print the glyphs (all, or those of
//                                            the UTF-8 TEXT) as rows of '#' and '.'
//
// Bytes 32..255 are Windows-1251; a byte without a character there (0x98), or
// a character the source font lacks, gets a glyph of width 0.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/bitmap_font.h"

/*=== Windows-1251 ===*/

namespace {

// Unicode of bytes 0x80..0xBF; 0 where the code page has no character.
const uint16_t k_cp1251_high[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, // B8
};

uint32_t cp1251_to_unicode(uint8_t byte) {
    if (byte < 0x80) return byte;
    if (byte >= 0xC0) return 0x0410 + (byte - 0xC0); // А..я in order
    return k_cp1251_high[byte - 0x80];
}

// The byte of a code point, or 0 when the code page lacks it.
uint8_t unicode_to_cp1251(uint32_t code) {
    for (int32_t b = 32; b < 256; ++b)
        if (cp1251_to_unicode(static_cast<uint8_t>(b)) == code) return static_cast<uint8_t>(b);
    return 0;
}

// Decodes UTF-8 into Windows-1251 bytes; characters it cannot hold are dropped.
std::string utf8_to_bytes(const char* text) {
    std::string out;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        uint32_t code = *p;
        int32_t extra = code >= 0xF0 ? 3 : code >= 0xE0 ? 2 : code >= 0xC0 ? 1 : 0;
        if (extra) code &= 0x3F >> extra;
        ++p;
        for (; extra > 0 && (*p & 0xC0) == 0x80; --extra, ++p) code = code << 6 | (*p & 0x3F);
        if (uint8_t b = unicode_to_cp1251(code)) out += static_cast<char>(b);
    }
    return out;
}

/*=== rendering ===*/

struct RenderedGlyph {
    int32_t width = 0;
    int32_t left = 0; // ink offset from the pen
    int32_t top = 0;  // ink rows above the baseline
    int32_t rows = 0, columns = 0;
    std::vector<uint8_t> ink; // rows * columns, 1 = ink
};

int32_t render(const char* source, int32_t pixels, const char* out_path) {
    FT_Library library;
    if (FT_Init_FreeType(&library)) {
        fprintf(stderr, "talv-font: FreeType cannot start\n");
        return 1;
    }
    FT_Face face;
    if (FT_New_Face(library, source, 0, &face)) {
        fprintf(stderr, "talv-font: '%s' is not a font FreeType reads\n", source);
        FT_Done_FreeType(library);
        return 1;
    }
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels))) {
        fprintf(stderr, "talv-font: '%s' has no size of %d pixels\n", source, pixels);
        FT_Done_Face(face);
        FT_Done_FreeType(library);
        return 1;
    }
    std::vector<RenderedGlyph> glyphs(k_font_glyph_count);
    int32_t ascent = 0, descent = 0; // tight bounds over every glyph's ink
    for (int32_t i = 0; i < k_font_glyph_count; ++i) {
        const uint32_t code = cp1251_to_unicode(static_cast<uint8_t>(k_font_first_char + i));
        const FT_UInt index = code ? FT_Get_Char_Index(face, code) : 0;
        if (index == 0) continue; // width 0: nothing to show for this byte
        if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO)) continue;
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        RenderedGlyph& g = glyphs[static_cast<size_t>(i)];
        g.left = slot->bitmap_left > 0 ? slot->bitmap_left : 0;
        g.top = slot->bitmap_top;
        g.rows = static_cast<int32_t>(bitmap.rows);
        g.columns = static_cast<int32_t>(bitmap.width);
        const int32_t advance = static_cast<int32_t>((slot->advance.x + 32) >> 6);
        g.width = advance > g.left + g.columns ? advance : g.left + g.columns;
        if (g.width > k_font_max_size) g.width = k_font_max_size;
        g.ink.assign(static_cast<size_t>(g.rows * g.columns), 0);
        for (int32_t y = 0; y < g.rows; ++y) {
            const uint8_t* row = bitmap.buffer + y * bitmap.pitch;
            for (int32_t x = 0; x < g.columns; ++x) {
                uint8_t on = bitmap.pixel_mode == FT_PIXEL_MODE_MONO
                                 ? (row[x >> 3] >> (7 - (x & 7))) & 1
                                 : row[x] >= 128;
                g.ink[static_cast<size_t>(y * g.columns + x)] = on;
            }
        }
        if (g.rows > 0) {
            if (g.top > ascent) ascent = g.top;
            if (g.rows - g.top > descent) descent = g.rows - g.top;
        }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    int32_t height = ascent + descent;
    if (height > k_font_max_size) height = k_font_max_size;
    FILE* out = fopen(out_path, "wb");
    if (!out) {
        fprintf(stderr, "talv-font: cannot write '%s'\n", out_path);
        return 1;
    }
    auto put = [out](int32_t v) {
        const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                              static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
        fwrite(b, 1, 4, out);
    };
    put(height);
    for (const RenderedGlyph& g : glyphs) {
        put(g.width);
        std::vector<uint8_t> bits(static_cast<size_t>(glyph_byte_count(g.width, height)), 0);
        for (int32_t y = 0; y < g.rows; ++y) {
            const int32_t row = ascent - g.top + y; // cell row of this ink row
            if (row < 0 || row >= height) continue;
            for (int32_t x = 0; x < g.columns; ++x) {
                const int32_t column = g.left + x;
                if (column >= g.width || !g.ink[static_cast<size_t>(y * g.columns + x)]) continue;
                const int32_t k = row * g.width + column;
                bits[static_cast<size_t>(k >> 3)] |= static_cast<uint8_t>(0x80 >> (k & 7));
            }
        }
        if (!bits.empty()) fwrite(bits.data(), 1, bits.size(), out);
    }
    const bool ok = ferror(out) == 0;
    if (fclose(out) != 0 || !ok) {
        fprintf(stderr, "talv-font: cannot write '%s'\n", out_path);
        return 1;
    }
    return 0;
}

/*=== showing ===*/

void show_glyph(const BitmapFont& font, uint8_t byte) {
    const Glyph& g = font.glyphs[byte - k_font_first_char];
    printf("0x%02X width %d\n", byte, g.width);
    for (int32_t y = 0; y < font.height && g.width > 0; ++y) {
        for (int32_t x = 0; x < g.width; ++x) {
            const int32_t k = y * g.width + x;
            putchar(g.bits && (g.bits[k >> 3] & (0x80 >> (k & 7))) ? '#' : '.');
        }
        putchar('\n');
    }
}

int32_t show(const char* path, const char* text) {
    BitmapFont font;
    FontLoadResult r = font_load(path, font);
    if (r != FontLoadResult::Loaded) {
        fprintf(stderr, "talv-font: '%s' %s\n", path,
                r == FontLoadResult::CannotOpen ? "cannot be opened" : "has a damaged height");
        return 1;
    }
    printf("height %d\n", font.height);
    if (text) {
        for (char c : utf8_to_bytes(text))
            if (static_cast<uint8_t>(c) >= k_font_first_char)
                show_glyph(font, static_cast<uint8_t>(c));
    } else {
        for (int32_t b = k_font_first_char; b < 256; ++b) show_glyph(font, static_cast<uint8_t>(b));
    }
    font_destroy(font);
    return 0;
}

int32_t usage() {
    fprintf(stderr, "usage: talv-font render SOURCE PIXELS OUT.fnt\n"
                    "       talv-font show FILE.fnt [TEXT]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && strcmp(argv[1], "render") == 0 && argc == 5) {
        char* end = nullptr;
        const long pixels = strtol(argv[3], &end, 10);
        if (!end || *end || pixels < 1 || pixels > 512) return usage();
        return render(argv[2], static_cast<int32_t>(pixels), argv[4]);
    }
    if (argc >= 2 && strcmp(argv[1], "show") == 0 && (argc == 3 || argc == 4))
        return show(argv[2], argc == 4 ? argv[3] : nullptr);
    return usage();
}
