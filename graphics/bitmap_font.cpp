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
#include <vector>

#include "config/code_point.h"
#include "graphics/surface.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

/*=== reading ===*/

namespace {

constexpr off_t k_font_read_whole = off_t(64) << 20;

// A byte source over either a FILE or a memory block.
struct FontSource {
    FILE* file = nullptr;
    const uint8_t* data = nullptr;
    int32_t size = 0;
    int32_t position = 0;
    // Over memory, every glyph's bits go into one block of the font, as large
    // as the bytes left after the height (no glyph holds more than those).
    uint8_t* block = nullptr;
    int32_t block_size = 0;
    int32_t block_used = 0;
};

// Room for a glyph's bits: from the block while it lasts, else its own.
uint8_t* glyph_room(FontSource& source, int32_t bytes) {
    if (source.block && bytes <= source.block_size - source.block_used) {
        uint8_t* room = source.block + source.block_used;
        source.block_used += bytes;
        return room;
    }
    return static_cast<uint8_t*>(malloc(static_cast<size_t>(bytes)));
}

uint8_t in_source_block(const FontSource& source, const uint8_t* bits) {
    return source.block && bits >= source.block && bits < source.block + source.block_size;
}

// The font takes the block its glyphs were read into.
void adopt_block(FontSource& source, BitmapFont& font) {
    font.bit_block = source.block;
    font.bit_block_size = source.block_size;
    source.block = nullptr;
    source.block_size = source.block_used = 0;
}

uint8_t in_block(const BitmapFont& font, const uint8_t* bits) {
    return font.bit_block && bits >= font.bit_block && bits < font.bit_block + font.bit_block_size;
}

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

// The four bytes that open a Unicode font; as a height they would be damage,
// so no Windows-1251 font starts with them.
const uint8_t k_unicode_magic[4] = {'T', 'F', 'U', '1'};

void release_glyphs(BitmapFont& font) {
    if (font.unicode_glyphs) {
        int32_t total = 0;
        for (int32_t r = 0; r < font.range_count; ++r) total += font.ranges[r].count;
        for (int32_t i = 0; i < total; ++i)
            if (!in_block(font, font.unicode_glyphs[i].bits)) free(font.unicode_glyphs[i].bits);
    } else {
        for (Glyph& g : font.glyphs)
            if (!in_block(font, g.bits)) free(g.bits);
    }
    free(font.bit_block);
    font.bit_block = nullptr;
    font.bit_block_size = 0;
    for (Glyph& g : font.glyphs) g = Glyph{};
    free(font.unicode_glyphs);
    free(font.ranges);
    free(font.direct);
    font.unicode_glyphs = nullptr;
    font.ranges = nullptr;
    font.range_count = 0;
    font.direct = nullptr;
}

// The rows from the first to the last ink pixel, from the bytes at both ends.
void find_ink_rows(Glyph& glyph, int32_t bytes) {
    int32_t first = 0;
    while (first < bytes && !glyph.bits[first]) ++first;
    if (first == bytes) {
        glyph.ink_top = glyph.ink_bottom = 0;
        return;
    }
    int32_t last = bytes - 1;
    while (!glyph.bits[last]) --last;
    const int64_t top_bit = int64_t(first) * 8 + std::countl_zero(glyph.bits[first]);
    const int64_t bottom_bit = int64_t(last) * 8 + 7 - std::countr_zero(glyph.bits[last]);
    glyph.ink_top = static_cast<int32_t>(top_bit / glyph.width);
    glyph.ink_bottom = static_cast<int32_t>(bottom_bit / glyph.width + 1);
}

// One glyph record: 1 when it was read whole. A damaged width leaves `glyph`
// empty; an early end inside the bits leaves it its width and what arrived
// (`*partial` = 1).
uint8_t read_glyph(FontSource& source, int32_t height, Glyph& glyph, uint8_t* partial) {
    glyph = Glyph{};
    *partial = 0;
    int32_t width = 0;
    if (!source_read_int(source, width) || width < 0 || width > k_font_max_size) return 0;
    const int32_t bytes = glyph_byte_count(width, height);
    glyph.width = width;
    if (bytes == 0) return 1;
    glyph.bits = glyph_room(source, bytes);
    if (!glyph.bits) {
        glyph.width = 0;
        return 0;
    }
    const int32_t got = source_read(source, glyph.bits, bytes);
    // The bits missing at an early end are background.
    if (got < bytes) memset(glyph.bits + got, 0, static_cast<size_t>(bytes - got));
    find_ink_rows(glyph, bytes);
    if (got != bytes) {
        *partial = 1;
        return 0;
    }
    return 1;
}

FontLoadResult read_cp1251_font(FontSource& source, BitmapFont& font, int32_t height) {
    Glyph glyphs[k_font_glyph_count];
    for (int32_t i = 0; i < k_font_glyph_count; ++i) {
        uint8_t partial = 0;
        if (!read_glyph(source, height, glyphs[i], &partial))
            break; // this glyph (unless partial) and every later one stay empty
    }
    release_glyphs(font);
    adopt_block(source, font);
    font.height = height;
    for (int32_t i = 0; i < k_font_glyph_count; ++i) font.glyphs[i] = glyphs[i];
    return FontLoadResult::Loaded;
}

// Growing arrays of the Unicode reader; free() releases them.
template <typename T> uint8_t grow(T*& items, int32_t& capacity, int32_t needed) {
    if (needed <= capacity) return 1;
    int32_t next = capacity ? capacity : 16;
    while (next < needed) next = next > INT32_MAX / 2 ? needed : next * 2;
    T* bigger = static_cast<T*>(realloc(items, sizeof(T) * static_cast<size_t>(next)));
    if (!bigger) return 0;
    items = bigger;
    capacity = next;
    return 1;
}

FontLoadResult read_unicode_font(FontSource& source, BitmapFont& font, int32_t height) {
    Glyph* glyphs = nullptr;
    FontRange* ranges = nullptr;
    int32_t glyph_total = 0, glyph_capacity = 0, range_total = 0, range_capacity = 0;
    int32_t declared = 0;
    if (!source_read_int(source, declared)) declared = 0;
    int32_t next_free = 0; // the lowest code point a next range may start at
    for (int32_t r = 0; r < declared; ++r) {
        int32_t first = 0, count = 0;
        if (!source_read_int(source, first) || !source_read_int(source, count)) break;
        if (first < next_free || count < 0 || first > static_cast<int32_t>(k_max_code_point) ||
            count > static_cast<int32_t>(k_max_code_point) + 1 - first)
            break;
        if (!grow(ranges, range_capacity, range_total + 1)) break;
        FontRange& range = ranges[range_total++];
        range.first = first;
        range.glyph = glyph_total;
        range.count = 0;
        uint8_t whole = 1;
        for (int32_t i = 0; i < count && whole; ++i) {
            if (!grow(glyphs, glyph_capacity, glyph_total + 1)) {
                whole = 0;
                break;
            }
            uint8_t partial = 0;
            whole = read_glyph(source, height, glyphs[glyph_total], &partial);
            if (whole || partial) {
                ++range.count;
                ++glyph_total;
            }
        }
        next_free = first + range.count;
        if (!whole) break;
    }
    int32_t* direct = static_cast<int32_t*>(calloc(k_font_direct_count, sizeof(int32_t)));
    // A font always owns a glyph list, even an empty one, so it reads as Unicode.
    if (!glyphs) glyphs = static_cast<Glyph*>(malloc(sizeof(Glyph)));
    if (!direct || !glyphs) {
        for (int32_t i = 0; i < glyph_total; ++i)
            if (!in_source_block(source, glyphs[i].bits)) free(glyphs[i].bits);
        free(glyphs);
        free(ranges);
        free(direct);
        return FontLoadResult::CannotOpen; // out of memory: nothing usable
    }
    release_glyphs(font);
    adopt_block(source, font);
    font.height = height;
    font.unicode_glyphs = glyphs;
    font.ranges = ranges;
    font.range_count = range_total;
    font.direct = direct;
    for (int32_t r = 0; r < range_total; ++r)
        for (int32_t i = 0; i < ranges[r].count && ranges[r].first + i < k_font_direct_count; ++i)
            direct[ranges[r].first + i] = ranges[r].glyph + i + 1;
    for (int32_t b = 0; b < k_font_glyph_count; ++b) {
        const Glyph* g = font_glyph(font, cp1251_code_point(static_cast<uint8_t>(b + 32)));
        if (g) font.glyphs[b] = *g;
    }
    return FontLoadResult::Loaded;
}

FontLoadResult read_glyphs(FontSource& source, BitmapFont& font);

FontLoadResult read_font(FontSource& source, BitmapFont& font) {
    if (source.data && source.size > 4) {
        source.block_size = source.size - 4;
        source.block = static_cast<uint8_t*>(malloc(static_cast<size_t>(source.block_size)));
        if (!source.block) source.block_size = 0;
    }
    const FontLoadResult result = read_glyphs(source, font);
    free(source.block); // not taken: the font was left as it was
    return result;
}

// The head of either format: whether the font is a Unicode one, and its
// height as the reader takes it (a file too short for one has height 0).
FontLoadResult read_head(FontSource& source, uint8_t* unicode, int32_t* height) {
    uint8_t head[4];
    *height = 0;
    const int32_t n = source_read(source, head, 4);
    *unicode = n == 4 && memcmp(head, k_unicode_magic, 4) == 0;
    if (*unicode) {
        if (!source_read_int(source, *height)) *height = 0;
    } else if (n == 4) {
        *height = static_cast<int32_t>(
            static_cast<uint32_t>(head[0]) | static_cast<uint32_t>(head[1]) << 8 |
            static_cast<uint32_t>(head[2]) << 16 | static_cast<uint32_t>(head[3]) << 24);
    }
    return *height < 0 || *height > k_font_max_size ? FontLoadResult::BadHeight
                                                    : FontLoadResult::Loaded;
}

FontLoadResult read_glyphs(FontSource& source, BitmapFont& font) {
    uint8_t unicode = 0;
    int32_t height = 0;
    const FontLoadResult head = read_head(source, &unicode, &height);
    if (head != FontLoadResult::Loaded) return head;
    return unicode ? read_unicode_font(source, font, height)
                   : read_cp1251_font(source, font, height);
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
    // Read whole, so the many small reads of the glyph records cost no stdio
    // call each; a file too large for that is read as a stream.
    if (info.st_size > 0 && info.st_size <= k_font_read_whole) {
        std::vector<uint8_t> bytes(static_cast<size_t>(info.st_size));
        const size_t got = fread(bytes.data(), 1, bytes.size(), source.file);
        fclose(source.file);
        source.file = nullptr;
        source.data = bytes.data();
        source.size = static_cast<int32_t>(got);
        return read_font(source, font);
    }
    FontLoadResult result = read_font(source, font);
    fclose(source.file);
    return result;
}

FontLoadResult font_defer(const char* path, BitmapFont& font) {
    FILE* file = path ? fopen(path, "rb") : nullptr;
    if (!file) return FontLoadResult::CannotOpen;
    struct stat info;
    uint8_t head[8] = {};
    const int32_t n = fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode)
                          ? static_cast<int32_t>(fread(head, 1, sizeof head, file))
                          : -1;
    fclose(file);
    if (n < 0) return FontLoadResult::CannotOpen;
    FontSource source;
    source.data = head;
    source.size = n;
    uint8_t unicode = 0;
    int32_t height = 0;
    const FontLoadResult result = read_head(source, &unicode, &height);
    if (result != FontLoadResult::Loaded) return result;
    release_glyphs(font);
    font.height = height;
    assign(font.deferred_path, path);
    return FontLoadResult::Loaded;
}

namespace {

// Reads a deferred font now. Its file was sound when deferred; one spoilt
// since reads as far as it is sound, or leaves the font without glyphs.
void load_deferred(const BitmapFont& font) {
    BitmapFont& loading = const_cast<BitmapFont&>(font);
    TextString path(std::move(loading.deferred_path));
    clear(loading.deferred_path);
    if (font_load(path.c_str(), loading) != FontLoadResult::Loaded) release_glyphs(loading);
}

} // namespace

const Glyph* font_glyph(const BitmapFont& font, uint32_t code_point) {
    if (font.deferred_path.buffer) load_deferred(font);
    if (!font.unicode_glyphs) {
        const uint8_t byte = cp1251_byte(code_point);
        return byte >= k_font_first_char ? &font.glyphs[byte - k_font_first_char] : nullptr;
    }
    if (code_point < static_cast<uint32_t>(k_font_direct_count)) {
        const int32_t index = font.direct[code_point];
        return index ? &font.unicode_glyphs[index - 1] : nullptr;
    }
    int32_t lo = 0, hi = font.range_count;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        const FontRange& r = font.ranges[mid];
        if (code_point < static_cast<uint32_t>(r.first))
            hi = mid;
        else if (code_point - static_cast<uint32_t>(r.first) >= static_cast<uint32_t>(r.count))
            lo = mid + 1;
        else
            return &font.unicode_glyphs[r.glyph + static_cast<int32_t>(code_point - r.first)];
    }
    return nullptr;
}

FontLoadResult font_load_bytes(const uint8_t* data, int32_t size, BitmapFont& font) {
    FontSource source;
    source.data = data;
    source.size = data && size > 0 ? size : 0;
    return read_font(source, font);
}

void font_destroy(BitmapFont& font) {
    release_glyphs(font);
    clear(font.deferred_path);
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
// `y_step` pixels from one row to the next. With `spare` 1, the pixels up to
// the next multiple of four past each run belong to the surface row (with 2,
// up to the next multiple of eight): four (eight) pixels at a time are then
// blended, without a branch on the ink, and those past the run are written
// back as they were. Otherwise each ink pixel is written alone.
void write_glyph_rows(const uint8_t* bits, int64_t count, int64_t bit, int32_t width, int64_t rows,
                      int64_t n, uint16_t* row, ptrdiff_t y_step, uint16_t color, uint8_t spare) {
#if defined(__SSE2__)
    if (n <= 56 && spare == 2) {
        const __m128i ink = _mm_set1_epi16(static_cast<int16_t>(color));
        // Lane i takes bit 7 - i of a glyph byte (the first bit is the pixel
        // at the lowest address).
        const __m128i lanes = _mm_setr_epi16(0x80, 0x40, 0x20, 0x10, 8, 4, 2, 1);
        const uint64_t keep = ~uint64_t(0) << (64 - n);
        for (int64_t k = 0; k < rows; ++k, bit += width, row += y_step) {
            uint64_t word = glyph_bits_at(bits, count, bit) & keep;
            for (uint16_t* p = row; word; word <<= 8, p += 8) {
                const __m128i byte = _mm_set1_epi16(static_cast<int16_t>(word >> 56));
                const __m128i mask = _mm_cmpeq_epi16(_mm_and_si128(byte, lanes), lanes);
                __m128i* at = reinterpret_cast<__m128i*>(p);
                const __m128i old_pixels = _mm_loadu_si128(at);
                _mm_storeu_si128(
                    at, _mm_or_si128(_mm_and_si128(mask, ink), _mm_andnot_si128(mask, old_pixels)));
            }
        }
        return;
    }
#endif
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

// The glyph a character is drawn with and the height of the font it came from.
struct FoundGlyph {
    const Glyph* glyph = nullptr; // null: nothing to draw, no room
    int32_t height = 0;
};

// The fonts of one text and how its bytes are read.
struct TextFonts {
    const BitmapFont* font;
    const BitmapFont* const* fallbacks;
    int32_t fallback_count;
    uint8_t utf8;
};

inline uint32_t next_code_point(const TextFonts& fonts, const char* text, int32_t length,
                                int32_t* at) {
    if (fonts.utf8) return utf8_next(text, length, at);
    return cp1251_code_point(static_cast<uint8_t>(text[(*at)++]));
}

// The font's own glyph, else the first fallback's, else the font's "?".
FoundGlyph find_glyph(const TextFonts& fonts, uint32_t code_point) {
    if (const Glyph* g = font_glyph(*fonts.font, code_point)) return {g, fonts.font->height};
    for (int32_t i = 0; i < fonts.fallback_count; ++i) {
        const BitmapFont* f = fonts.fallbacks[i];
        if (!f) continue;
        if (const Glyph* g = font_glyph(*f, code_point)) return {g, f->height};
    }
    return {font_glyph(*fonts.font, '?'), fonts.font->height};
}

int32_t measure(const TextFonts& fonts, const char* text, int32_t length) {
    int64_t total = 0;
    for (int32_t i = 0; text && i < length;) {
        const uint32_t c = next_code_point(fonts, text, length, &i);
        if (c < static_cast<uint32_t>(k_font_first_char) || is_combining_mark(c)) continue;
        const FoundGlyph found = find_glyph(fonts, c);
        if (found.glyph) total += found.glyph->width;
    }
    return total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
}

// The clip box and the line of one text.
struct TextClip {
    int32_t cl, cr, ct, cb; // clip box, inside the surface
    int64_t line_top;       // surface row of the line's first glyph row
    int64_t line_rows;      // rows of the line that may be drawn
};

// Draws one glyph of a font `fh` rows high with its top row at `y_first` and
// its left column at `pen`, inside the clip box and the line's rows.
void draw_glyph(Surface& surface, const Glyph& g, int32_t fh, int64_t pen, int64_t y_first,
                const TextClip& clip, uint16_t color) {
    const int32_t sw = surface_width(surface);
    const int32_t w = g.width;
    const int32_t xs = surface.x_step;
    const int32_t ys = surface.y_step;
    // Only the glyph rows inside the clip box and the line are visited.
    int64_t k0 = clip.ct - y_first > 0 ? clip.ct - y_first : 0;
    if (clip.line_top - y_first > k0) k0 = clip.line_top - y_first;
    if (g.ink_top > k0) k0 = g.ink_top;
    int64_t k1 = clip.cb - y_first + 1 < fh ? clip.cb - y_first + 1 : fh;
    if (g.ink_bottom < k1) k1 = g.ink_bottom;
    if (clip.line_top + clip.line_rows - y_first < k1)
        k1 = clip.line_top + clip.line_rows - y_first;
    // Only the columns inside the clip box are visited; the bit position
    // follows rows and columns, so the stream stays in step.
    const int64_t j0 = pen < clip.cl ? clip.cl - pen : 0;
    const int64_t j1 = clip.cr - pen + 1 < w ? clip.cr - pen + 1 : w;
    if (!g.bits || !surface.origin || pen > clip.cr || j0 >= j1 || k0 >= k1) return;
    int64_t bit = k0 * w + j0;
    uint16_t* row = surface.origin + (pen + j0) * xs + (y_first + k0) * ys;
    if (xs == 1) {
        // Rows of contiguous pixels: whole words of glyph bits at a time. A
        // glyph of under eight bytes is read from a padded copy.
        const uint8_t* bits = g.bits;
        int64_t count = glyph_byte_count(w, fh);
        uint8_t padded[8] = {};
        if (count < 8) {
            std::memcpy(padded, bits, static_cast<size_t>(count));
            bits = padded;
            count = 8;
        }
        const int64_t n = j1 - j0;
        const uint8_t spare = pen + j0 + ((n + 7) & ~int64_t(7)) <= sw   ? 2
                              : pen + j0 + ((n + 3) & ~int64_t(3)) <= sw ? 1
                                                                         : 0;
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

int32_t draw(Surface& surface, int32_t left, int32_t top, int32_t right, int32_t bottom,
             const char* text, int32_t length, const TextFonts& fonts, uint16_t color,
             uint8_t centre_x, uint8_t centre_y, int32_t offset_x, int32_t offset_y) {
    const int32_t sw = surface_width(surface);
    const int32_t sh = surface_height(surface);
    if (top >= sh || bottom < 0) return 0;
    if (!text || length < 0) length = 0;
    const int32_t fh = fonts.font->height;
    const int32_t rows = bottom - top < fh ? bottom - top : fh;

    int32_t x0 = left;
    if (centre_x) {
        x0 = left + (right - measure(fonts, text, length) - left) / 2;
        if (x0 < left) x0 = left;
    }
    const int32_t y0 = centre_y ? top + (bottom - top - fh) / 2 : top;

    TextClip clip;
    clip.cl = left > 0 ? left : 0;
    clip.cr = right < sw - 1 ? right : sw - 1;
    clip.ct = top > 0 ? top : 0;
    clip.cb = bottom < sh - 1 ? bottom : sh - 1;
    clip.line_top = static_cast<int64_t>(y0) + offset_y;
    clip.line_rows = rows;

    int64_t pen = static_cast<int64_t>(x0) + offset_x;
    int64_t base_pen = pen; // cell of the last character that took room, for marks
    int32_t base_width = 0;
    for (int32_t i = 0; i < length;) {
        const uint32_t c = next_code_point(fonts, text, length, &i);
        if (c < static_cast<uint32_t>(k_font_first_char))
            continue; // control characters have no glyph and take no room
        const FoundGlyph found = find_glyph(fonts, c);
        if (!found.glyph) continue;
        const Glyph& g = *found.glyph;
        // A glyph of a fallback font sits centred on the line, cut to it.
        const int64_t y_first = clip.line_top + (fh - found.height) / 2;
        if (is_combining_mark(c)) {
            draw_glyph(surface, g, found.height, base_pen + (base_width - g.width) / 2, y_first,
                       clip, color);
            continue;
        }
        draw_glyph(surface, g, found.height, pen, y_first, clip, color);
        base_pen = pen;
        base_width = g.width;
        pen += g.width;
    }
    const int64_t reach = pen - clip.cl;
    return reach > INT32_MAX   ? INT32_MAX
           : reach < INT32_MIN ? INT32_MIN
                               : static_cast<int32_t>(reach);
}

} // namespace

int32_t text_width(const BitmapFont& font, const char* text, int32_t length) {
    return measure(TextFonts{&font, nullptr, 0, 0}, text, length);
}

int32_t text_width_utf8(const BitmapFont& font, const BitmapFont* const* fallbacks,
                        int32_t fallback_count, const char* text, int32_t length) {
    return measure(TextFonts{&font, fallbacks, fallback_count, 1}, text, length);
}

int32_t draw_text(Surface& surface, int32_t left, int32_t top, int32_t right, int32_t bottom,
                  const char* text, int32_t length, const BitmapFont& font, uint16_t color,
                  uint8_t centre_x, uint8_t centre_y, int32_t offset_x, int32_t offset_y) {
    return draw(surface, left, top, right, bottom, text, length, TextFonts{&font, nullptr, 0, 0},
                color, centre_x, centre_y, offset_x, offset_y);
}

int32_t draw_text_utf8(Surface& surface, int32_t left, int32_t top, int32_t right, int32_t bottom,
                       const char* text, int32_t length, const BitmapFont& font,
                       const BitmapFont* const* fallbacks, int32_t fallback_count, uint16_t color,
                       uint8_t centre_x, uint8_t centre_y, int32_t offset_x, int32_t offset_y) {
    return draw(surface, left, top, right, bottom, text, length,
                TextFonts{&font, fallbacks, fallback_count, 1}, color, centre_x, centre_y, offset_x,
                offset_y);
}
