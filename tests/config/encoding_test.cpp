// Windows-1251 <-> UTF-8 conversion.

#include <gtest/gtest.h>

#include <iconv.h>
#include <string>

#include "config/code_point.h"

#include "config/encoding.h"

namespace {

// Wraps the two converters, which fill a TextString, so that the tests can compare plain
// std::string values. Input length is passed explicitly, and a null c_str() from the output is
// read as an empty string.
std::string to_utf8(const std::string& cp1251) {
    TextString out;
    cp1251_to_utf8(cp1251.data(), int32_t(cp1251.size()), out);
    return out.c_str() ? std::string(out.c_str(), size_t(out.length())) : std::string();
}

std::string to_cp1251(const std::string& utf8) {
    TextString out;
    utf8_to_cp1251(utf8.data(), int32_t(utf8.size()), out);
    return out.c_str() ? std::string(out.c_str(), size_t(out.length())) : std::string();
}

// One text in both encodings. The fields are zero-terminated, so a pair cannot hold a zero byte.
struct Pair {
    const char* cp1251;
    const char* utf8;
};

// Both directions agree on these.
const Pair kPairs[] = {
    {"", ""},
    {"Plain ASCII 09 ~", "Plain ASCII 09 ~"},
    {"\xC0\xE1\xE2", "\xD0\x90\xD0\xB1\xD0\xB2"}, // Абв
    {"\xA8\xB8", "\xD0\x81\xD1\x91"},             // Ёё
    {"\xDF\xFF", "\xD0\xAF\xD1\x8F"},             // Яя
    {"\x88", "\xE2\x82\xAC"},                     // euro sign
    {"\xB9", "\xE2\x84\x96"},                     // numero sign
    {"\xA1\xA2", "\xD0\x8E\xD1\x9E"},             // Ўў
    {"\x96\x97", "\xE2\x80\x93\xE2\x80\x94"},     // en and em dash
    {"\xCF\xF0\xE8\xE2\xE5\xF2, world", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, world"},
};

TEST(Encoding, RoundTripsEveryPair) {
    for (const Pair& p : kPairs) {
        EXPECT_EQ(to_utf8(p.cp1251), p.utf8) << p.utf8;
        EXPECT_EQ(to_cp1251(p.utf8), p.cp1251) << p.utf8;
    }
}

TEST(Encoding, EveryDefinedByteRoundTrips) {
    for (int32_t c = 1; c < 256; ++c) {
        std::string one(1, char(c));
        // Byte 0x98 turns into "?" on the way to UTF-8 and stays "?" on the way back.
        std::string back = to_cp1251(to_utf8(one));
        if (c == 0x98)
            EXPECT_EQ(back, "?"); // the one byte without a character
        else
            EXPECT_EQ(back, one) << c;
    }
}

TEST(Encoding, LongTextsConvertWhole) {
    // The Cyrillic letter takes one byte in Windows-1251 and two in UTF-8, so 1000 bytes grow to
    // 2000 and must shrink back without being cut.
    std::string cp(1000, '\xE0'), utf;
    for (int32_t i = 0; i < 1000; ++i) utf += "\xD0\xB0";
    EXPECT_EQ(to_utf8(cp), utf);
    EXPECT_EQ(to_cp1251(utf), cp);
}

TEST(Encoding, MissingCharactersAndMalformedBytesBecomeQuestionMarks) {
    // Read from right to left only: the UTF-8 input is second, the expected result first. A
    // well-formed character without a Windows-1251 byte gives one "?" whatever its length, while
    // malformed input gives one for each bad byte. A bad lead byte does not swallow what follows,
    // so the "x" after 0xE9 survives.
    const Pair kCases[] = {
        {"a?b", "a\xE4\xB8\xAD"
                "b"},                 // CJK character: not in Windows-1251
        {"?", "\xF0\x9F\x98\x80"},    // outside the BMP
        {"?x", "\xE9x"},              // Latin-1 byte, not UTF-8
        {"??", "\xC0\xAF"},           // overlong "/"
        {"???", "\xE0\x80\xAF"},      // overlong "/" in three bytes
        {"???", "\xED\xA0\x80"},      // surrogate
        {"??", "\xE2\x82"},           // cut-off sequence at the end
        {"?\xC0", "\x80\xD0\x90"},    // stray continuation byte, then А
        {"????", "\xF5\x80\x80\x80"}, // beyond U+10FFFF
        {"\xC0?", "\xD0\x90\xFF"},
    };
    for (const Pair& p : kCases) EXPECT_EQ(to_cp1251(p.utf8), p.cp1251) << p.cp1251;
    EXPECT_EQ(to_utf8("\x98"), "?");
}

// The program's one Windows-1251 table, against the system's converter.
TEST(Encoding, TableAgreesWithIconv) {
    // Naming the byte order keeps iconv from writing a byte order mark ahead of the character.
    iconv_t cd = iconv_open("UTF-32LE", "WINDOWS-1251");
    ASSERT_NE(cd, iconv_t(-1));
    for (int32_t b = 1; b < 0x100; ++b) {
        if (b == 0x98) continue; // unused in Windows-1251
        char in[1] = {char(b)};
        unsigned char out[8] = {};
        char* src = in;
        char* dst = reinterpret_cast<char*>(out);
        // iconv advances the pointers and lowers both counts, so they are set anew for each byte.
        size_t src_left = 1, dst_left = sizeof out;
        ASSERT_NE(iconv(cd, &src, &src_left, &dst, &dst_left), size_t(-1)) << b;
        // Lowest byte first: 0xC0 comes out as 10 04 00 00, which makes 0x0410. The fourth byte is
        // zero for any code point and can be left out.
        const uint32_t cp = out[0] | uint32_t(out[1]) << 8 | uint32_t(out[2]) << 16;
        EXPECT_EQ(cp1251_code_point(uint8_t(b)), cp) << b;
        // The reverse lookup has to lead back to the same byte.
        EXPECT_EQ(cp1251_byte(cp), b) << b;
    }
    iconv_close(cd);
}

TEST(Encoding, OutputIsReplacedNotAppended) {
    TextString out("old");
    cp1251_to_utf8("new", 3, out);
    EXPECT_STREQ(out.c_str(), "new");
    // Empty input must still clear the "new" left by the previous call.
    utf8_to_cp1251("", 0, out);
    EXPECT_EQ(out.length(), 0);
}

} // namespace
