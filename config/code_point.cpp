// Windows-1251 both ways, the UTF-8 decoder and encoder, and the combining-mark
// ranges.

#include "config/code_point.h"

#include <cstring>

namespace {

// Code points of bytes 0x80..0xBF; 0xC0..0xFF are U+0410..U+044F in order.
const uint16_t k_cp1251_high[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, // B8
};

// Nonspacing and enclosing marks of the scripts a contact name is likely in;
// first and last code point of each run, ascending.
const uint32_t k_combining_marks[][2] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF},   {0x05C1, 0x05C2},
    {0x05C4, 0x05C5}, {0x05C7, 0x05C7}, {0x0610, 0x061A}, {0x064B, 0x065F},   {0x0670, 0x0670},
    {0x06D6, 0x06DC}, {0x06DF, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED},   {0x0711, 0x0711},
    {0x0730, 0x074A}, {0x0900, 0x0902}, {0x093A, 0x093A}, {0x093C, 0x093C},   {0x0941, 0x0948},
    {0x094D, 0x094D}, {0x0951, 0x0957}, {0x0962, 0x0963}, {0x0E31, 0x0E31},   {0x0E34, 0x0E3A},
    {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x20D0, 0x20F0},   {0x302A, 0x302D},
    {0x3099, 0x309A}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xE0100, 0xE01EF},
};

} // namespace

// Three ranges: ASCII maps to itself, the top 64 bytes follow Unicode order and need only an
// offset, and the middle 64 go through the table. Byte 0xE0 gives 0x0410 + 0x20 = U+0430.
uint32_t cp1251_code_point(uint8_t byte) {
    if (byte < 0x80) return byte;
    if (byte >= 0xC0) return 0x0410u + (byte - 0xC0u);
    return k_cp1251_high[byte - 0x80];
}

// A result of 0 is ambiguous: code point 0 also yields it, so a caller that must tell the two
// apart checks the code point as well.
uint8_t cp1251_byte(uint32_t code_point) {
    if (code_point < 0x80) return static_cast<uint8_t>(code_point);
    if (code_point >= 0x0410 && code_point <= 0x044F)
        return static_cast<uint8_t>(0xC0 + (code_point - 0x0410));
    // The table is in byte order, not code point order, so it is searched from end to end. U+0401
    // is found at index 40 and gives 0x80 + 40 = 0xA8.
    for (int32_t i = 0; i < 64; ++i)
        if (k_cp1251_high[i] == code_point) return static_cast<uint8_t>(0x80 + i);
    return 0;
}

// `*at` moves past the lead byte at once and then past each accepted continuation byte, so an
// early return leaves it just behind the ill-formed prefix. A loop over the text therefore
// advances on every call, even through garbage.
uint32_t utf8_next(const char* text, int32_t length, int32_t* at) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    int32_t i = *at;
    const uint8_t lead = p[i++];
    *at = i;
    if (lead < 0x80) return lead;
    int32_t extra;
    uint32_t code;
    uint8_t low = 0x80, high = 0xBF; // the range of the first continuation byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        code = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;  // overlong
        if (lead == 0xED) high = 0x9F; // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        code = lead & 0x07;
        if (lead == 0xF0) low = 0x90;  // overlong
        if (lead == 0xF4) high = 0x8F; // beyond U+10FFFF
    } else {
        return k_replacement_character;
    }
    for (int32_t k = 0; k < extra; ++k) {
        if (i >= length) return k_replacement_character;
        const uint8_t c = p[i];
        // For E2 82 41 the 41 fails here with `*at` at 2: one U+FFFD stands for E2 82, and the
        // next call reads "A".
        if (c < low || c > high) return k_replacement_character; // c starts the next character
        // Only the first continuation byte has a narrowed range; later ones may be anything from
        // 80 to BF.
        low = 0x80;
        high = 0xBF;
        // Each continuation byte adds six bits: D0 9F gives 0x10 << 6 | 0x1F = U+041F.
        code = code << 6 | (c & 0x3F);
        *at = ++i;
    }
    return code;
}

uint8_t is_combining_mark(uint32_t code_point) {
    if (code_point < 0x0300) return 0;
    int32_t lo = 0,
            hi = static_cast<int32_t>(sizeof k_combining_marks / sizeof k_combining_marks[0]);
    // Binary search over the half-open range lo..hi. It relies on the runs being ascending and not
    // overlapping, so a new run must go in at its sorted place.
    while (lo < hi) {
        const int32_t mid = (lo + hi) / 2;
        if (code_point < k_combining_marks[mid][0])
            hi = mid;
        else if (code_point > k_combining_marks[mid][1])
            lo = mid + 1;
        else
            return 1;
    }
    return 0;
}

// `out` needs room for the bytes written and gets no terminating zero. The value is not checked,
// so the caller keeps it within U+10FFFF. U+20AC takes the three-byte branch and becomes E2 82 AC.
int32_t put_utf8(uint32_t cp, char* out) {
    if (cp < 0x80) {
        out[0] = char(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = char(0xC0 | cp >> 6);
        out[1] = char(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = char(0xE0 | cp >> 12);
        out[1] = char(0x80 | (cp >> 6 & 0x3F));
        out[2] = char(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | cp >> 18);
    out[1] = char(0x80 | (cp >> 12 & 0x3F));
    out[2] = char(0x80 | (cp >> 6 & 0x3F));
    out[3] = char(0x80 | (cp & 0x3F));
    return 4;
}

void append_utf8(std::string& out, uint32_t code_point) {
    char buf[4];
    out.append(buf, size_t(put_utf8(code_point, buf)));
}

uint32_t text_next(const char* text, int32_t length, int32_t* at) {
    const int32_t start = *at;
    const uint8_t lead = static_cast<uint8_t>(text[start]);
    if (lead < 0x80) {
        *at = start + 1;
        return lead;
    }
    const uint32_t cp = utf8_next(text, length, at);
    // A malformed sequence led by EF ends after at most two bytes, so three bytes consumed with
    // that lead can only be a genuine EF BF BD. Otherwise the position goes back to one past the
    // lead, because utf8_next may have taken more: E2 82 41 reads as U+0432, U+201A and "A".
    if (cp == k_replacement_character && !(*at - start == 3 && lead == 0xEF)) {
        *at = start + 1; // not the character U+FFFD itself: an 8-bit byte
        return cp1251_code_point(lead);
    }
    return cp;
}

uint8_t is_valid_utf8(const char* text, int32_t length) {
    for (int32_t i = 0; i < length;) {
        // Eight ASCII bytes at a time.
        uint64_t word;
        // The length test comes first, so the copy never reads past the end. memcpy allows any
        // alignment, and the mask tests the top bit of all eight bytes, whatever the byte order.
        if (i + 8 <= length && (memcpy(&word, text + i, 8), (word & 0x8080808080808080ull) == 0)) {
            i += 8;
            continue;
        }
        if (static_cast<uint8_t>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const int32_t start = i;
        if (utf8_next(text, length, &i) == k_replacement_character &&
            !(i - start == 3 && static_cast<uint8_t>(text[start]) == 0xEF))
            return 0;
    }
    return 1;
}

// `text` must not point into `out`, which is emptied before the text is read.
void repair_utf8(const char* text, int32_t length, int32_t limit, std::string& out) {
    out.clear();
    // The usual text, well formed and within the limit, comes through whole.
    if (length <= limit && is_valid_utf8(text, length)) {
        if (length > 0) out.assign(text, size_t(length));
        return;
    }
    char buf[4];
    for (int32_t i = 0; i < length;) {
        const uint32_t cp = utf8_next(text, length, &i);
        const int32_t n = put_utf8(cp, buf);
        // The limit counts output bytes, and a single bad byte grows to the three of U+FFFD.
        // Stopping here, rather than skipping, keeps a shorter later character from closing up
        // behind a dropped one.
        if (int32_t(out.size()) + n > limit) break;
        out.append(buf, size_t(n));
    }
}

int32_t utf8_cut_length(const char* text, int32_t length, int32_t limit) {
    if (length <= limit) return length;
    // text[cut] is the first byte left out; while it is a continuation byte, the cut would split a
    // character. With 61 62 E2 82 AC and a limit of 4, the cut moves back from 4 to 2.
    int32_t cut = limit < 0 ? 0 : limit;
    while (cut > 0 && (static_cast<uint8_t>(text[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}

int32_t utf8_whole_length(const char* text, int32_t length) {
    int32_t lead = length;
    while (lead > 0 && length - lead < 3 && (static_cast<uint8_t>(text[lead - 1]) & 0xC0) == 0x80)
        --lead;
    // Nothing but continuation bytes, or no text at all: there is no lead byte to judge by, so the
    // length stays.
    if (lead == 0) return length;
    const uint8_t c = static_cast<uint8_t>(text[lead - 1]);
    const int32_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    // For 41 E2 82 the lead E2 needs three bytes and has two, so 1 is returned.
    return length - (lead - 1) < need ? lead - 1 : length;
}

// The result may be longer than the input: a lone byte CF becomes the two bytes D0 9F.
void text_to_utf8(const char* text, int32_t length, std::string& out) {
    out.clear();
    for (int32_t i = 0; i < length;) append_utf8(out, text_next(text, length, &i));
}
