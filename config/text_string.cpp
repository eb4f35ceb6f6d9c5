#include "config/text_string.h"

#include <cstdlib>
#include <cstring>

#include "config/code_point.h"
#include "platform/collation.h"

/*=== construction ===*/

TextString::TextString(const TextString& other) {
    assign_bytes(*this, other.buffer, other.length);
}

TextString::TextString(TextString&& other) noexcept : length(other.length), buffer(other.buffer) {
    other.length = 0;
    other.buffer = nullptr;
}

TextString::TextString(const char* text) {
    assign(*this, text);
}

TextString& TextString::operator=(const TextString& other) {
    assign(*this, other);
    return *this;
}

TextString& TextString::operator=(TextString&& other) noexcept {
    if (this != &other) {
        std::free(buffer);
        length = other.length;
        buffer = other.buffer;
        other.length = 0;
        other.buffer = nullptr;
    }
    return *this;
}

TextString::~TextString() {
    std::free(buffer);
}

/*=== assignment ===*/

void clear(TextString& s) {
    std::free(s.buffer);
    s.buffer = nullptr;
    s.length = 0;
}

void assign_bytes(TextString& s, const char* text, int32_t length) {
    if (text == s.buffer && length == s.length) return;
    char* fresh = nullptr;
    if (text && length > 0) {
        fresh = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
        if (!fresh)
            length = 0;
        else {
            std::memcpy(fresh, text, static_cast<size_t>(length));
            fresh[length] = 0;
        }
    } else {
        length = 0;
    }
    std::free(s.buffer);
    s.buffer = fresh;
    s.length = length;
}

void assign(TextString& s, const char* text) {
    assign_bytes(s, text, text ? static_cast<int32_t>(std::strlen(text)) : 0);
}

void assign(TextString& s, const TextString& other) {
    if (&s == &other) return;
    assign_bytes(s, other.buffer, other.length);
}

void assign_char(TextString& s, char c) {
    assign_bytes(s, &c, 1);
}

void append_bytes(TextString& s, const char* text, int32_t length) {
    if (!text || length <= 0) return;
    char* fresh = static_cast<char*>(std::malloc(static_cast<size_t>(s.length) + length + 1));
    if (!fresh) return;
    if (s.length) std::memcpy(fresh, s.buffer, static_cast<size_t>(s.length));
    std::memcpy(fresh + s.length, text, static_cast<size_t>(length));
    fresh[s.length + length] = 0;
    std::free(s.buffer);
    s.buffer = fresh;
    s.length += length;
}

void append(TextString& s, const char* text) {
    if (text) append_bytes(s, text, static_cast<int32_t>(std::strlen(text)));
}

void append(TextString& s, const TextString& other) {
    if (&s == &other) {
        TextString copy(other);
        append_bytes(s, copy.buffer, copy.length);
        return;
    }
    append_bytes(s, other.buffer, other.length);
}

/*=== comparison ===*/

namespace {

uint32_t folded_at(const char* text, int32_t* at) {
    const uint8_t c = static_cast<uint8_t>(text[*at]);
    if (c < 0x80) {
        ++*at;
        return c >= 'a' && c <= 'z' ? c - 32u : c;
    }
    // Texts end at their zero byte; a sequence never runs past it.
    int32_t end = *at;
    while (end - *at < 4 && text[end]) ++end;
    return fold_code_point(text_next(text, end, at));
}

} // namespace

int32_t compare_text(const char* a, const char* b) {
    if (!a) return b ? -256 : 0;
    if (!b) return 256;
    int32_t ia = 0, ib = 0;
    while (a[ia] && b[ib]) {
        const uint32_t fa = folded_at(a, &ia);
        const uint32_t fb = folded_at(b, &ib);
        if (fa != fb) return static_cast<int32_t>(fa) - static_cast<int32_t>(fb);
    }
    if (!a[ia] && !b[ib]) return 0;
    return a[ia] ? 256 : -256;
}
