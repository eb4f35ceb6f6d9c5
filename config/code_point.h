#pragma once
// Characters of the program's two text encodings: UTF-8, the form of every
// text in memory, and Windows-1251, the form of older configuration files and
// fonts. This is the program's one Windows-1251 table. Both decoders yield
// Unicode code points; the fonts are looked up by code point.

#include <cstdint>
#include <string>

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

// Writes the UTF-8 form of a code point (at most 4 bytes); returns its length.
int32_t put_utf8(uint32_t code_point, char* out);
void append_utf8(std::string& out, uint32_t code_point);
// Like utf8_next, but a byte that starts no well-formed sequence is taken for
// one Windows-1251 character, so 8-bit text that reached memory unconverted
// still compares and folds as it did.
uint32_t text_next(const char* text, int32_t length, int32_t* at);
// 1 when all `length` bytes are well-formed UTF-8.
uint8_t is_valid_utf8(const char* text, int32_t length);
// The UTF-8 text with every malformed sequence replaced by U+FFFD (as
// utf8_next reads it), cut to at most `limit` bytes without splitting a
// character. Replaces `out`.
void repair_utf8(const char* text, int32_t length, int32_t limit, std::string& out);
// The longest prefix of at most `limit` bytes that ends on a character
// boundary of well-formed UTF-8 text.
int32_t utf8_cut_length(const char* text, int32_t length, int32_t limit);
// `length` less a last character cut short: a lead byte followed by fewer
// continuation bytes than it announces, at the very end.
int32_t utf8_whole_length(const char* text, int32_t length);
// The text as text_next reads it, in well-formed UTF-8 (each byte outside
// well-formed UTF-8 as its Windows-1251 character). Replaces `out`.
void text_to_utf8(const char* text, int32_t length, std::string& out);
