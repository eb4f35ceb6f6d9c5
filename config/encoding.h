#pragma once
// Windows-1251 and UTF-8 both ways: the program's texts are UTF-8; older
// configuration files are Windows-1251, converted as they are read.
// Characters that Windows-1251 lacks become "?". Malformed UTF-8 bytes become "?".

#include "config/text_string.h"

// Replaces `out` with the UTF-8 form of `length` Windows-1251 bytes.
void cp1251_to_utf8(const char* text, int32_t length, TextString& out);
// Replaces `out` with the Windows-1251 form of `length` UTF-8 bytes.
void utf8_to_cp1251(const char* text, int32_t length, TextString& out);
