// Search folding through ICU's C API: UTF-8 to UTF-16, full case folding,
// NFD, then one pass that drops marks and splits words.

#include "platform/text_fold.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <vector>

namespace {

// Latin letters (already case folded) that NFD leaves whole although they
// read as a plain letter with a stroke, or as two letters.
struct PlainLetter {
    UChar32 letter;
    const char* plain;
};
// letter   plain
const PlainLetter kPlainLetters[] = {
    {0x0142, "l"}, {0x0111, "d"},  {0x00F8, "o"},  {0x0127, "h"}, {0x0167, "t"},
    {0x0131, "i"}, {0x00E6, "ae"}, {0x0153, "oe"}, {0x00F0, "d"}, {0x00FE, "th"},
    {0x0180, "b"}, {0x0268, "i"},  {0x01B6, "z"},  {0x0188, "c"}, {0x0192, "f"},
};

const char* plain_letter(UChar32 c) {
    // The lowest code in the table is 0xE6, so ASCII and the characters just above it leave
    // without a search. An entry added below that value would never be found unless this bound
    // moves too.
    if (c < 0xE6) return nullptr;
    for (const PlainLetter& p : kPlainLetters)
        if (p.letter == c) return p.plain;
    return nullptr;
}

void append_utf8(std::string& out, UChar32 c) {
    char buf[4];
    int32_t n = 0;
    UBool error = 0;
    U8_APPEND(reinterpret_cast<uint8_t*>(buf), n, 4, c, error);
    if (!error) out.append(buf, size_t(n));
}

// The common case, plain ASCII, needs no ICU at all.
uint8_t fold_ascii(const char* text, size_t length, std::string& out) {
    // The whole text is checked before anything is appended, so a return of 0 leaves `out`
    // untouched for the ICU path to start on.
    for (size_t i = 0; i < length; ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80) return 0;
    uint8_t gap = 0;
    for (size_t i = 0; i < length; ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            // A run of other characters is written as one blank only when the next letter or digit
            // arrives: "A--1" gives "a 1". A run at the start counts too, so "(Ann" gives " ann".
            if (gap) out += ' ';
            gap = 0;
            out += c;
        } else {
            gap = 1;
        }
    }
    if (gap) out += ' ';
    return 1;
}

} // namespace

void fold_for_search(const char* utf8, size_t length, std::string& out) {
    if (!utf8 || length == 0) return;
    if (fold_ascii(utf8, length, out)) return;

    // Kept per thread for their capacity: readers fold one card after another.
    thread_local std::vector<UChar> wide, folded, decomposed;
    UErrorCode status = U_ZERO_ERROR;
    // UTF-16 never takes more units than UTF-8 takes bytes (four bytes make two units), so this
    // fits with room for the terminator.
    wide.resize(length + 1);
    int32_t wide_length = 0;
    u_strFromUTF8WithSub(wide.data(), int32_t(wide.size()), &wide_length, utf8, int32_t(length),
                         0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) return;

    // Full case folding turns one unit into at most three.
    folded.resize(size_t(wide_length) * 3 + 1);
    status = U_ZERO_ERROR;
    int32_t folded_length = u_strFoldCase(folded.data(), int32_t(folded.size()), wide.data(),
                                          wide_length, U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status)) return;

    const UNormalizer2* nfd = unorm2_getNFDInstance(&status);
    if (U_FAILURE(status)) return;
    decomposed.resize(size_t(folded_length) * 4 + 1);
    int32_t decomposed_length = unorm2_normalize(
        nfd, folded.data(), folded_length, decomposed.data(), int32_t(decomposed.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        decomposed.resize(size_t(decomposed_length) + 1);
        // ICU calls return at once when handed a failure status, so it must be cleared before the
        // retry with the length the first call reported.
        status = U_ZERO_ERROR;
        decomposed_length = unorm2_normalize(nfd, folded.data(), folded_length, decomposed.data(),
                                             int32_t(decomposed.size()), &status);
    }
    if (U_FAILURE(status)) return;

    uint8_t gap = 0;
    for (int32_t i = 0; i < decomposed_length;) {
        UChar32 c;
        U16_NEXT(decomposed.data(), i, decomposed_length, c);
        const int8_t type = u_charType(c);
        // A mark leaves `gap` alone: "ü" is now "u" plus a mark, and treating that as a separator
        // would split "jürgen" into "ju rgen".
        if (type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK) continue;
        // Spacing marks, such as many Indic vowel signs, are not alphanumeric to ICU but belong to
        // their word, so they are kept.
        if (!u_isalnum(c) && type != U_COMBINING_SPACING_MARK) {
            gap = 1;
            continue;
        }
        if (gap) out += ' ';
        gap = 0;
        if (const char* plain = plain_letter(c))
            out += plain;
        else
            append_utf8(out, c);
    }
    // A trailing run leaves one blank, as in fold_ascii, so "Jürgen!" and "Jurgen!" both end as
    // "jurgen ".
    if (gap) out += ' ';
}
