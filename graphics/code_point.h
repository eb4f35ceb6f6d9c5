#pragma once
// Characters of the two text encodings the program draws: Windows-1251 bytes
// and UTF-8. Both decoders yield Unicode code points; the fonts are looked up
// by code point whatever encoding a text is in.

#include <cstdint>

constexpr uint32_t k_replacement_character = 0xFFFD;
constexpr uint32_t k_max_code_point = 0x10FFFF;

// The code point of a Windows-1251 byte. The one byte the code page leaves
// unused, 0x98, maps to U+0098, so every byte has a code point and back.
uint32_t cp1251_code_point(uint8_t byte);
// The Windows-1251 byte of a code point, or 0 when the code page lacks it.
uint8_t cp1251_byte(uint32_t code_point);
// The code point that starts at text[*at], moving *at past it. Malformed or cut
// sequences, surrogates and overlong forms yield U+FFFD, one for each maximal
// ill-formed prefix, so no byte is skipped and none is read twice. *at < length.
uint32_t utf8_next(const char* text, int32_t length, int32_t* at);
// 1 for a combining mark (general categories Mn and Me): drawn over the
// character before it, taking no room of its own.
uint8_t is_combining_mark(uint32_t code_point);
