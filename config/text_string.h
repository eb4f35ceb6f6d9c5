#pragma once
// Owned texts (UTF-8) and the case-insensitive comparison used for
// configuration keys, skin names and equal names (the order of names is the
// collation's: platform/collation.h).

#include <cstdint>

// A length and a heap buffer ending in a zero byte; no buffer when empty, so a
// C string taken from an empty text is null.
struct TextString {
    int32_t length = 0;
    char* buffer = nullptr;

    TextString() = default;
    TextString(const TextString& other);
    TextString(TextString&& other) noexcept;
    explicit TextString(const char* text);
    TextString& operator=(const TextString& other);
    TextString& operator=(TextString&& other) noexcept;
    ~TextString();

    const char* c_str() const { return buffer; }
    uint8_t empty() const { return length == 0; }
};

void assign(TextString& s, const char* text);
void assign(TextString& s, const TextString& other);
// Assigns the first `length` bytes of `text` (which need not end in zero).
void assign_bytes(TextString& s, const char* text, int32_t length);
void assign_char(TextString& s, char c);
void append(TextString& s, const char* text);
void append(TextString& s, const TextString& other);
void append_bytes(TextString& s, const char* text, int32_t length);
void clear(TextString& s);

// Compares code point by code point under fold_code_point (platform/
// collation.h: case folded in any script, IO as IE); a byte outside
// well-formed UTF-8 counts as its Windows-1251 character. 0 when equal;
// -256 / +256 when one text is a prefix of the other (or absent), else the
// difference of the first folded code points that differ. Either text may be
// null; null equals only null.
int32_t compare_text(const char* a, const char* b);
