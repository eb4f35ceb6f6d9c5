// talv-font: makes one-bit font files for skins and shows them as text art.
//
//   talv-font render SOURCE PIXELS OUT.fnt [--ranges LIST | --cp1251]
//       render a font FreeType reads (TTF, OTF, BDF, PCF) at PIXELS pixels per
//       em into the Unicode format: the characters of LIST (hexadecimal ranges,
//       "4E00-9FFF,20AC"; by default Latin, Greek and Cyrillic) and those of
//       Windows-1251, as far as the source has them. --cp1251 writes the
//       Windows-1251 format instead: bytes 32..255, a byte without a character
//       there (0x98), or a character the source lacks, as a glyph of width 0.
//   talv-font show FILE.fnt [TEXT]
//       print the glyphs of either format (all, or those of the UTF-8 TEXT) as
//       rows of '#' and '.'.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/code_point.h"
#include "graphics/bitmap_font.h"

/*=== code points ===*/

namespace {

// The default ranges: Basic Latin, Latin-1 Supplement, Latin Extended-A and B,
// Greek and Coptic, Cyrillic (printable characters only).
const char* const k_default_ranges = "20-7E,A0-24F,370-3FF,400-4FF";

// Parses "4E00-9FFF,3000-303F,20AC" (hexadecimal, inclusive) into `out`, in
// ascending order without repeats. 0 when the text is no such list.
uint8_t parse_ranges(const char* text, std::vector<uint32_t>& out) {
    std::vector<uint8_t> wanted(k_max_code_point + 1, 0);
    const char* p = text;
    while (*p) {
        char* end = nullptr;
        const unsigned long first = strtoul(p, &end, 16);
        if (end == p) return 0;
        unsigned long last = first;
        p = end;
        if (*p == '-') {
            ++p;
            last = strtoul(p, &end, 16);
            if (end == p) return 0;
            p = end;
        }
        if (first > last || last > k_max_code_point) return 0;
        for (unsigned long c = first; c <= last; ++c) wanted[c] = 1;
        if (*p == ',')
            ++p;
        else if (*p)
            return 0;
    }
    out.clear();
    for (uint32_t c = 0; c <= k_max_code_point; ++c)
        if (wanted[c]) out.push_back(c);
    return !out.empty();
}

// 1 for the characters of Windows-1251 bytes 32..255 (0x98 has none).
uint8_t in_cp1251(uint32_t code) {
    return code != 0x98 && cp1251_byte(code) >= 32;
}

// Decodes UTF-8 into code points.
std::vector<uint32_t> decode_utf8(const char* text) {
    std::vector<uint32_t> out;
    const int32_t length = static_cast<int32_t>(strlen(text));
    for (int32_t i = 0; i < length;) out.push_back(utf8_next(text, length, &i));
    return out;
}

/*=== rendering ===*/

struct RenderedGlyph {
    uint32_t code = 0;
    int32_t width = 0;
    int32_t left = 0; // ink offset from the pen
    int32_t top = 0;  // ink rows above the baseline
    int32_t rows = 0, columns = 0;
    std::vector<uint8_t> ink; // rows * columns, 1 = ink
};

// Renders `code` into `g`; 0 when the source has no glyph for it.
uint8_t render_glyph(FT_Face face, uint32_t code, RenderedGlyph& g) {
    const FT_UInt index = code ? FT_Get_Char_Index(face, code) : 0;
    if (index == 0) return 0;
    if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO)) return 0;
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    g.code = code;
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
    return 1;
}

// The cell's bits of a glyph: its ink placed `ascent` rows below the top, cut
// to the cell.
std::vector<uint8_t> cell_bits(const RenderedGlyph& g, int32_t ascent, int32_t height) {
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
    return bits;
}

// Writes the Windows-1251 format (`cp1251`: every byte 32..255, width 0 where
// the source lacks the character) or the Unicode format (ranges of the
// rendered glyphs only).
int32_t write_font(const char* out_path, const std::vector<RenderedGlyph>& glyphs, int32_t ascent,
                   int32_t height, uint8_t cp1251) {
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
    auto put_glyph = [&](const RenderedGlyph& g) {
        put(g.width);
        const std::vector<uint8_t> bits = cell_bits(g, ascent, height);
        if (!bits.empty()) fwrite(bits.data(), 1, bits.size(), out);
    };
    if (cp1251) {
        put(height);
        for (int32_t b = k_font_first_char; b < 256; ++b) {
            const uint32_t code = cp1251_code_point(static_cast<uint8_t>(b));
            // Glyphs ascend by code point, not by byte.
            auto found = std::find_if(glyphs.begin(), glyphs.end(),
                                      [code](const RenderedGlyph& g) { return g.code == code; });
            put_glyph(found != glyphs.end() ? *found : RenderedGlyph{});
        }
    } else {
        fwrite("TFU1", 1, 4, out);
        put(height);
        std::vector<std::pair<size_t, size_t>> runs; // first glyph, count
        for (size_t i = 0; i < glyphs.size(); ++i) {
            if (!runs.empty() && glyphs[i - 1].code + 1 == glyphs[i].code)
                ++runs.back().second;
            else
                runs.push_back({i, 1});
        }
        put(static_cast<int32_t>(runs.size()));
        for (const auto& run : runs) {
            put(static_cast<int32_t>(glyphs[run.first].code));
            put(static_cast<int32_t>(run.second));
            for (size_t i = run.first; i < run.first + run.second; ++i) put_glyph(glyphs[i]);
        }
    }
    const bool ok = ferror(out) == 0;
    if (fclose(out) != 0 || !ok) {
        fprintf(stderr, "talv-font: cannot write '%s'\n", out_path);
        return 1;
    }
    return 0;
}

int32_t render(const char* source, int32_t pixels, const char* out_path,
               const std::vector<uint32_t>& codes, uint8_t cp1251) {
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
    std::vector<RenderedGlyph> glyphs;
    for (uint32_t code : codes) {
        RenderedGlyph g;
        if (render_glyph(face, code, g)) glyphs.push_back(std::move(g));
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    // The cell is fitted tightly to the ink of the Windows-1251 characters, so
    // a font keeps the line of its Windows-1251 form whatever else it holds;
    // a font with none of them is fitted to all its glyphs. Ink beyond is cut.
    uint8_t any_cp1251 = 0;
    for (const RenderedGlyph& g : glyphs) any_cp1251 |= in_cp1251(g.code);
    int32_t ascent = 0, descent = 0;
    for (const RenderedGlyph& g : glyphs) {
        if (g.rows == 0 || (any_cp1251 && !in_cp1251(g.code))) continue;
        if (g.top > ascent) ascent = g.top;
        if (g.rows - g.top > descent) descent = g.rows - g.top;
    }
    int32_t height = ascent + descent;
    if (height > k_font_max_size) height = k_font_max_size;
    return write_font(out_path, glyphs, ascent, height, cp1251);
}

/*=== showing ===*/

void show_glyph(const BitmapFont& font, const Glyph& g, const char* label) {
    printf("%s width %d\n", label, g.width);
    for (int32_t y = 0; y < font.height && g.width > 0; ++y) {
        for (int32_t x = 0; x < g.width; ++x) {
            const int32_t k = y * g.width + x;
            putchar(g.bits && (g.bits[k >> 3] & (0x80 >> (k & 7))) ? '#' : '.');
        }
        putchar('\n');
    }
}

// A Windows-1251 font's glyphs are named by byte, a Unicode font's by code point.
void show_code_point(const BitmapFont& font, uint32_t code) {
    char label[32];
    if (!font.unicode_glyphs) {
        const uint8_t byte = cp1251_byte(code);
        if (byte < k_font_first_char) return; // not in the code page: nothing to show
        snprintf(label, sizeof label, "0x%02X", byte);
        show_glyph(font, font.glyphs[byte - k_font_first_char], label);
        return;
    }
    snprintf(label, sizeof label, "U+%04X", static_cast<unsigned>(code));
    const Glyph* g = font_glyph(font, code);
    if (g)
        show_glyph(font, *g, label);
    else
        printf("%s missing\n", label);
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
        for (uint32_t code : decode_utf8(text))
            if (code >= static_cast<uint32_t>(k_font_first_char)) show_code_point(font, code);
    } else if (!font.unicode_glyphs) {
        for (int32_t b = k_font_first_char; b < 256; ++b)
            show_code_point(font, cp1251_code_point(static_cast<uint8_t>(b)));
    } else {
        for (int32_t i = 0; i < font.range_count; ++i) {
            const FontRange& range = font.ranges[i];
            printf("range U+%04X-U+%04X\n", static_cast<unsigned>(range.first),
                   static_cast<unsigned>(range.first + range.count - 1));
            for (int32_t k = 0; k < range.count; ++k)
                show_code_point(font, static_cast<uint32_t>(range.first + k));
        }
    }
    font_destroy(font);
    return 0;
}

int32_t usage() {
    fprintf(stderr, "usage: talv-font render SOURCE PIXELS OUT.fnt [--ranges LIST | --cp1251]\n"
                    "       talv-font show FILE.fnt [TEXT]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 5 && strcmp(argv[1], "render") == 0) {
        char* end = nullptr;
        const long pixels = strtol(argv[3], &end, 10);
        if (!end || *end || pixels < 1 || pixels > 512) return usage();
        const char* ranges = k_default_ranges;
        uint8_t cp1251 = 0, ranges_given = 0;
        for (int i = 5; i < argc; ++i) {
            if (strcmp(argv[i], "--cp1251") == 0) {
                cp1251 = 1;
            } else if (strcmp(argv[i], "--ranges") == 0 && i + 1 < argc) {
                ranges = argv[++i];
                ranges_given = 1;
            } else {
                return usage();
            }
        }
        if (cp1251 && ranges_given) return usage();
        std::vector<uint32_t> codes;
        if (!cp1251 && !parse_ranges(ranges, codes)) {
            fprintf(stderr, "talv-font: '%s' is no list of code point ranges\n", ranges);
            return 2;
        }
        // Every font holds the Windows-1251 characters, whatever else it holds.
        for (int32_t b = k_font_first_char; b < 256; ++b) {
            const uint32_t code = cp1251_code_point(static_cast<uint8_t>(b));
            if (in_cp1251(code)) codes.push_back(code);
        }
        std::sort(codes.begin(), codes.end());
        codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
        return render(argv[2], static_cast<int32_t>(pixels), argv[4], codes, cp1251);
    }
    if (argc >= 2 && strcmp(argv[1], "show") == 0 && (argc == 3 || argc == 4))
        return show(argv[2], argc == 4 ? argv[3] : nullptr);
    return usage();
}
