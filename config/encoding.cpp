// cp1251 <-> UTF-8. iconv is asked once for the code point of each byte of the
// upper half; both directions then run from that table, so a character that
// Windows-1251 lacks, or a byte that has no character (0x98), becomes "?"
// without relying on iconv's transliteration.

#include "config/encoding.h"

#include <iconv.h>

namespace {

struct EncodingTable {
    uint8_t ready = 0;
    uint32_t upper[128] = {}; // code point of bytes 0x80..0xFF, 0 when undefined
};

// Filled on first use; touched by the UI thread only.
EncodingTable g_encoding;

void build_table() {
    if (g_encoding.ready) return;
    g_encoding.ready = 1;
    iconv_t cd = iconv_open("UTF-32LE", "CP1251");
    if (cd == (iconv_t)-1) return; // no converter: the upper half reads as "?"
    for (int32_t i = 0; i < 128; ++i) {
        char in = char(0x80 + i);
        unsigned char out[8] = {};
        char* inp = &in;
        size_t in_left = 1;
        char* outp = reinterpret_cast<char*>(out);
        size_t out_left = sizeof out;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &inp, &in_left, &outp, &out_left) == (size_t)-1 || in_left != 0) continue;
        if (sizeof out - out_left != 4) continue;
        g_encoding.upper[i] = uint32_t(out[0]) | uint32_t(out[1]) << 8 | uint32_t(out[2]) << 16 |
                              uint32_t(out[3]) << 24;
    }
    iconv_close(cd);
}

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

// Decodes one well-formed UTF-8 sequence at `s`; returns its length, or 0 when
// the bytes there are malformed (bad lead, missing continuation, overlong form,
// surrogate, beyond U+10FFFF).
int32_t take_utf8(const uint8_t* s, int32_t left, uint32_t* cp) {
    uint8_t c = s[0];
    int32_t n;
    uint32_t v, min;
    if (c < 0x80) {
        *cp = c;
        return 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
        n = 2, v = c & 0x1F, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3, v = c & 0x0F, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4, v = c & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (left < n) return 0;
    for (int32_t i = 1; i < n; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        v = v << 6 | (s[i] & 0x3F);
    }
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    *cp = v;
    return n;
}

char cp1251_byte(uint32_t cp) {
    if (cp < 0x80) return char(cp);
    for (int32_t i = 0; i < 128; ++i)
        if (g_encoding.upper[i] == cp) return char(0x80 + i);
    return '?';
}

} // namespace

void cp1251_to_utf8(const char* text, int32_t length, TextString& out) {
    clear(out);
    if (!text || length <= 0) return;
    build_table();
    char buf[256];
    int32_t used = 0;
    for (int32_t i = 0; i < length; ++i) {
        if (used > int32_t(sizeof buf) - 4) {
            append_bytes(out, buf, used);
            used = 0;
        }
        uint8_t c = uint8_t(text[i]);
        uint32_t cp = c < 0x80 ? c : g_encoding.upper[c - 0x80];
        if (c >= 0x80 && cp == 0) cp = '?';
        used += put_utf8(cp, buf + used);
    }
    append_bytes(out, buf, used);
}

void utf8_to_cp1251(const char* text, int32_t length, TextString& out) {
    clear(out);
    if (!text || length <= 0) return;
    build_table();
    const uint8_t* s = reinterpret_cast<const uint8_t*>(text);
    char buf[256];
    int32_t used = 0;
    for (int32_t i = 0; i < length;) {
        if (used == int32_t(sizeof buf)) {
            append_bytes(out, buf, used);
            used = 0;
        }
        uint32_t cp = 0;
        int32_t n = take_utf8(s + i, length - i, &cp);
        if (n == 0) {
            buf[used++] = '?'; // one "?" per malformed byte
            ++i;
            continue;
        }
        buf[used++] = cp1251_byte(cp);
        i += n;
    }
    append_bytes(out, buf, used);
}
