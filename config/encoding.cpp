// cp1251 <-> UTF-8 through the code page table of config/code_point.h. The
// byte without a character (0x98) and every character that Windows-1251
// lacks become "?".

#include "config/encoding.h"

#include "config/code_point.h"

namespace {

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

char cp1251_char(uint32_t cp) {
    const uint8_t byte = cp == 0x98 ? 0 : cp1251_byte(cp);
    return byte || cp == 0 ? char(byte) : '?';
}

} // namespace

void cp1251_to_utf8(const char* text, int32_t length, TextString& out) {
    clear(out);
    if (!text || length <= 0) return;
    char buf[256];
    int32_t used = 0;
    for (int32_t i = 0; i < length; ++i) {
        if (used > int32_t(sizeof buf) - 4) {
            append_bytes(out, buf, used);
            used = 0;
        }
        uint8_t c = uint8_t(text[i]);
        const uint32_t cp = c == 0x98 ? '?' : cp1251_code_point(c);
        used += put_utf8(cp, buf + used);
    }
    append_bytes(out, buf, used);
}

void utf8_to_cp1251(const char* text, int32_t length, TextString& out) {
    clear(out);
    if (!text || length <= 0) return;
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
        buf[used++] = cp1251_char(cp);
        i += n;
    }
    append_bytes(out, buf, used);
}
