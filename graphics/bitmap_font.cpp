// The font file reader and draw_text. The reader trusts nothing in the file:
// a damaged height refuses the file, and a damaged width or an early end stops
// the reading with every remaining glyph empty, so no glyph ever claims more
// bits than it owns.

#include "graphics/bitmap_font.h"

#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "graphics/surface.h"

/*=== reading ===*/

namespace {

// A byte source over either a FILE or a memory block.
struct FontSource {
    FILE* file = nullptr;
    const uint8_t* data = nullptr;
    int32_t size = 0;
    int32_t position = 0;
};

// Reads up to `count` bytes; returns how many arrived.
int32_t source_read(FontSource& source, uint8_t* out, int32_t count) {
    if (source.file)
        return static_cast<int32_t>(fread(out, 1, static_cast<size_t>(count), source.file));
    int32_t left = source.size - source.position;
    int32_t n = count < left ? count : left;
    if (n > 0) {
        memcpy(out, source.data + source.position, static_cast<size_t>(n));
        source.position += n;
    }
    return n > 0 ? n : 0;
}

// 1 when four bytes arrived.
uint8_t source_read_int(FontSource& source, int32_t& value) {
    uint8_t b[4];
    if (source_read(source, b, 4) != 4) return 0;
    value =
        static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                             static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
    return 1;
}

void release_glyphs(Glyph* glyphs) {
    for (int32_t i = 0; i < k_font_glyph_count; ++i) {
        free(glyphs[i].bits);
        glyphs[i].bits = nullptr;
        glyphs[i].width = 0;
    }
}

FontLoadResult read_font(FontSource& source, BitmapFont& font) {
    int32_t height = 0;
    if (source_read_int(source, height) && (height < 0 || height > k_font_max_size))
        return FontLoadResult::BadHeight;
    // A file too short for its height reads as an empty font of height 0.
    Glyph glyphs[k_font_glyph_count];
    for (int32_t i = 0; i < k_font_glyph_count; ++i) {
        int32_t width = 0;
        if (!source_read_int(source, width) || width < 0 || width > k_font_max_size)
            break; // this glyph and every later one stay empty
        int32_t bytes = glyph_byte_count(width, height);
        glyphs[i].width = width;
        if (bytes == 0) continue;
        // Zero-filled, so the bits missing at an early end are background.
        glyphs[i].bits = static_cast<uint8_t*>(calloc(static_cast<size_t>(bytes), 1));
        if (!glyphs[i].bits) {
            glyphs[i].width = 0;
            break;
        }
        if (source_read(source, glyphs[i].bits, bytes) != bytes)
            break; // the glyph keeps what arrived; the file has ended
    }
    release_glyphs(font.glyphs);
    font.height = height;
    for (int32_t i = 0; i < k_font_glyph_count; ++i) font.glyphs[i] = glyphs[i];
    return FontLoadResult::Loaded;
}

} // namespace

int32_t glyph_byte_count(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return 0;
    const int64_t bits = static_cast<int64_t>(width) * height;
    const int64_t bytes = (bits >> 3) + ((bits & 7) ? 1 : 0);
    return bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes);
}

FontLoadResult font_load(const char* path, BitmapFont& font) {
    FontSource source;
    source.file = path ? fopen(path, "rb") : nullptr;
    if (!source.file) return FontLoadResult::CannotOpen;
    // A folder opens for reading here but is no font (an empty file name in
    // the skin names the skin folder itself).
    struct stat info;
    if (fstat(fileno(source.file), &info) != 0 || !S_ISREG(info.st_mode)) {
        fclose(source.file);
        return FontLoadResult::CannotOpen;
    }
    FontLoadResult result = read_font(source, font);
    fclose(source.file);
    return result;
}

FontLoadResult font_load_bytes(const uint8_t* data, int32_t size, BitmapFont& font) {
    FontSource source;
    source.data = data;
    source.size = data && size > 0 ? size : 0;
    return read_font(source, font);
}

void font_destroy(BitmapFont& font) {
    release_glyphs(font.glyphs);
    font.height = 0;
    clear(font.name);
}

/*=== drawing ===*/

namespace {

// Ink lanes of four pixels in one 64-bit word, indexed by four glyph bits
// (the first bit is the pixel at the lowest address).
struct NibbleLanes {
    uint64_t lanes[16];
};

constexpr NibbleLanes make_nibble_lanes() {
    NibbleLanes t = {};
    for (int32_t nibble = 0; nibble < 16; ++nibble)
        for (int32_t i = 0; i < 4; ++i) {
            if (!(nibble & (8 >> i))) continue;
            const int32_t lane = std::endian::native == std::endian::little ? i : 3 - i;
            t.lanes[nibble] |= uint64_t(0xFFFF) << (16 * lane);
        }
    return t;
}

constexpr NibbleLanes k_nibble_lanes = make_nibble_lanes();

// The glyph stream from position `bit` on, its first bit on top; positions
// past the last byte read as 0. `count` >= 8 is the byte size of `bits`, and
// `bit` lies inside it: the load never leaves the bits, and it holds at least
// 57 bits or every bit up to the end.
inline uint64_t glyph_bits_at(const uint8_t* bits, int64_t count, int64_t bit) {
    const int64_t index = bit >> 3;
    const int64_t start = index < count - 8 ? index : count - 8;
    uint64_t word;
    std::memcpy(&word, bits + start, 8);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    return word << (8 * (index - start)) << (bit & 7);
}

// The glyph's rows onto rows of contiguous pixels: `row` is the pixel of stream
// position `bit`, `n` columns a row, the stream `width` bits and the surface
// `y_step` pixels from one row to the next. With `spare`, the pixels up to the
// next multiple of four past each run belong to the surface row: four pixels
// at a time are then blended, without a branch on the ink, and those past the
// run are written back as they were. Otherwise each ink pixel is written alone.
void write_glyph_rows(const uint8_t* bits, int64_t count, int64_t bit, int32_t width, int64_t rows,
                      int64_t n, uint16_t* row, ptrdiff_t y_step, uint16_t color, uint8_t spare) {
    if (n <= 56 && spare) {
        const uint64_t ink = uint64_t(color) * 0x0001000100010001u;
        const uint64_t keep = ~uint64_t(0) << (64 - n);
        for (int64_t k = 0; k < rows; ++k, bit += width, row += y_step) {
            uint64_t word = glyph_bits_at(bits, count, bit) & keep;
            if (!word) continue;
            uint16_t* p = row;
            for (int64_t c = 0; c < n; c += 4, word <<= 4, p += 4) {
                const uint64_t mask = k_nibble_lanes.lanes[word >> 60];
                uint64_t pixels;
                std::memcpy(&pixels, p, 8);
                pixels = (pixels & ~mask) | (ink & mask);
                std::memcpy(p, &pixels, 8);
            }
        }
        return;
    }
    for (int64_t k = 0; k < rows; ++k, bit += width, row += y_step) {
        // Wide runs go in pieces of at most 56 bits, each from one load.
        for (int64_t c = 0; c < n; c += 56) {
            const int64_t piece = n - c < 56 ? n - c : 56;
            uint64_t word = glyph_bits_at(bits, count, bit + c) & ~uint64_t(0) << (64 - piece);
            while (word) {
                row[c + 63 - std::countr_zero(word)] = color;
                word &= word - 1; // the lowest ink bit done
            }
        }
    }
}

} // namespace

int32_t text_width(const BitmapFont& font, const char* text, int32_t length) {
    int64_t total = 0;
    for (int32_t i = 0; text && i < length; ++i) {
        uint8_t c = static_cast<uint8_t>(text[i]);
        if (c >= k_font_first_char) total += font.glyphs[c - k_font_first_char].width;
    }
    return total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
}

int32_t draw_text(Surface& surface, int32_t left, int32_t top, int32_t right, int32_t bottom,
                  const char* text, int32_t length, const BitmapFont& font, uint16_t color,
                  uint8_t centre_x, uint8_t centre_y, int32_t offset_x, int32_t offset_y) {
    const int32_t sw = surface_width(surface);
    const int32_t sh = surface_height(surface);
    if (top >= sh || bottom < 0) return 0;
    if (!text || length < 0) length = 0;
    const int32_t fh = font.height;
    const int32_t rows = bottom - top < fh ? bottom - top : fh;

    int32_t x0 = left;
    if (centre_x) {
        x0 = left + (right - text_width(font, text, length) - left) / 2;
        if (x0 < left) x0 = left;
    }
    const int32_t y0 = centre_y ? top + (bottom - top - fh) / 2 : top;

    const int32_t cl = left > 0 ? left : 0;
    const int32_t cr = right < sw - 1 ? right : sw - 1;
    const int32_t ct = top > 0 ? top : 0;
    const int32_t cb = bottom < sh - 1 ? bottom : sh - 1;
    const int32_t xs = surface.x_step;
    const int32_t ys = surface.y_step;
    const int64_t y_first = static_cast<int64_t>(y0) + offset_y;
    // Only the glyph rows inside the clip box are visited.
    const int64_t k0 = ct - y_first > 0 ? ct - y_first : 0;
    const int64_t k1 = cb - y_first + 1 < rows ? cb - y_first + 1 : rows;

    int64_t pen = static_cast<int64_t>(x0) + offset_x;
    for (int32_t i = 0; i < length; ++i) {
        const uint8_t c = static_cast<uint8_t>(text[i]);
        if (c < k_font_first_char) continue; // control bytes have no glyph and take no room
        const Glyph& g = font.glyphs[c - k_font_first_char];
        const int32_t w = g.width;
        // Only the columns inside the clip box are visited; the bit position
        // follows rows and columns, so the stream stays in step.
        const int64_t j0 = pen < cl ? cl - pen : 0;
        const int64_t j1 = cr - pen + 1 < w ? cr - pen + 1 : w;
        if (g.bits && surface.origin && pen <= cr && j0 < j1 && k0 < k1) {
            int64_t bit = k0 * w + j0;
            uint16_t* row = surface.origin + (pen + j0) * xs + (y_first + k0) * ys;
            if (xs == 1) {
                // Rows of contiguous pixels: whole words of glyph bits at a
                // time. A glyph of under eight bytes is read from a padded copy.
                const uint8_t* bits = g.bits;
                int64_t count = glyph_byte_count(w, fh);
                uint8_t padded[8] = {};
                if (count < 8) {
                    std::memcpy(padded, bits, static_cast<size_t>(count));
                    bits = padded;
                    count = 8;
                }
                const int64_t n = j1 - j0;
                const uint8_t spare = pen + j0 + ((n + 3) & ~int64_t(3)) <= sw;
                write_glyph_rows(bits, count, bit, w, k1 - k0, n, row, ys, color, spare);
                surface.write_cursor = row + (k1 - k0 - 1) * ys + n;
            } else {
                for (int64_t k = k0; k < k1; ++k, bit += w, row += ys) {
                    surface.write_cursor = row;
                    for (int64_t b = bit; b < bit + j1 - j0; ++b) {
                        if (g.bits[b >> 3] & (0x80 >> (b & 7))) *surface.write_cursor = color;
                        surface.write_cursor += xs;
                    }
                }
            }
        }
        pen += w;
    }
    const int64_t reach = pen - cl;
    return reach > INT32_MAX   ? INT32_MAX
           : reach < INT32_MIN ? INT32_MIN
                               : static_cast<int32_t>(reach);
}
