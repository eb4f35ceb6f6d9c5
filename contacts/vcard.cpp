#include "contacts/vcard.h"

#include "config/code_point.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

/*=== small helpers ===*/

namespace {

uint8_t lower_ascii(uint8_t c) {
    return (c >= 'A' && c <= 'Z') ? c + 32 : c;
}

// A literal's length is known where this is inlined: most calls differ in length.
inline uint8_t equal_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return 0;
    for (size_t i = 0; i < b.size(); ++i)
        if (lower_ascii(uint8_t(a[i])) != lower_ascii(uint8_t(b[i]))) return 0;
    return 1;
}

uint8_t starts_nocase(std::string_view a, std::string_view prefix) {
    return a.size() >= prefix.size() && equal_nocase(a.substr(0, prefix.size()), prefix);
}

std::string_view view(const VcardFile& file, VcardSpan span) {
    return std::string_view(file.logical.data() + span.offset, span.length);
}

} // namespace

std::string_view unquote(std::string_view v) {
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') return v.substr(1, v.size() - 2);
    return v;
}

uint8_t next_param(std::string_view params, size_t* pos, VcardParam* out) {
    if (*pos >= params.size()) return 0;
    size_t start = *pos, i = start;
    uint8_t quoted = 0;
    for (; i < params.size(); ++i) {
        char c = params[i];
        if (c == '"')
            quoted = !quoted;
        else if (c == ';' && !quoted)
            break;
    }
    std::string_view whole = params.substr(start, i - start);
    *pos = i + 1;
    size_t eq = whole.find('=');
    if (eq == std::string_view::npos) {
        out->name = std::string_view();
        out->value = whole;
    } else {
        out->name = whole.substr(0, eq);
        out->value = whole.substr(eq + 1);
    }
    out->whole = whole;
    return 1;
}

namespace {

using Param = VcardParam;

// Calls visit(item) for each comma-separated item of a TYPE value, quoted as a
// whole ("home,fax") or item by item ("home","fax"): a quote at either end of
// an item is not part of it.
template <typename F> uint8_t any_type_item(std::string_view value, F visit) {
    size_t start = 0;
    while (start <= value.size()) {
        size_t comma = value.find(',', start);
        if (comma == std::string_view::npos) comma = value.size();
        std::string_view item = value.substr(start, comma - start);
        if (!item.empty() && item.front() == '"') item.remove_prefix(1);
        if (!item.empty() && item.back() == '"') item.remove_suffix(1);
        if (visit(item)) return 1;
        start = comma + 1;
    }
    return 0;
}

enum class Encoding : uint8_t { None, QuotedPrintable, Base64 };

struct ByteSet {
    uint8_t has[256];
};
constexpr ByteSet encoding_letters() {
    ByteSet set{};
    for (char c : {'G', 'g', 'Q', 'q', '6'}) set.has[uint8_t(c)] = 1;
    return set;
}
constexpr ByteSet kEncodingLetters = encoding_letters();
constexpr const uint8_t* kEncodingLetter = kEncodingLetters.has;

Encoding property_encoding(const VcardFile& file, const VcardProperty& property) {
    std::string_view params = view(file, property.params);
    // ENCODING, QUOTED-PRINTABLE and BASE64 each hold a G, a Q or a 6: most
    // parameter lists (TYPE=CELL and the like) hold none of them.
    uint8_t may_encode = 0;
    for (char c : params) may_encode |= kEncodingLetter[uint8_t(c)];
    if (!may_encode) return Encoding::None;
    size_t pos = 0;
    Param p;
    while (next_param(params, &pos, &p)) {
        std::string_view v = unquote(p.value);
        if (p.name.empty() || equal_nocase(p.name, "ENCODING")) {
            if (equal_nocase(v, "QUOTED-PRINTABLE")) return Encoding::QuotedPrintable;
            if (equal_nocase(v, "BASE64") || (!p.name.empty() && equal_nocase(v, "b")))
                return Encoding::Base64;
        }
    }
    return Encoding::None;
}

constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

uint8_t is_ascii(const char* s, size_t n) {
    if (n < 8) {
        uint8_t high = 0;
        for (size_t i = 0; i < n; ++i) high |= uint8_t(s[i]);
        return high < 0x80;
    }
    // Whole words, the last one overlapping the one before.
    uint64_t word;
    for (size_t i = 0; i + 8 <= n; i += 8) {
        memcpy(&word, s + i, 8);
        if (word & 0x8080808080808080ull) return 0;
    }
    memcpy(&word, s + n - 8, 8);
    return (word & 0x8080808080808080ull) == 0;
}

uint8_t valid_utf8(const char* s, size_t n) {
    if (is_ascii(s, n)) return 1;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(s);
    size_t i = 0;
    while (i < n) {
        // Eight ASCII bytes at a time.
        uint64_t word;
        if (i + 8 <= n && (memcpy(&word, p + i, 8), (word & 0x8080808080808080ull) == 0)) {
            i += 8;
            continue;
        }
        uint8_t c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        // Two-byte characters (Latin, Greek, Cyrillic) need no code point:
        // four at a time when eight bytes are lead, continuation, lead... with
        // no lead below 0xC2 (the low five bits of each 0xC0 to 0xDF lead, less
        // its lowest, are not all zero).
        if (c >= 0xC2 && c <= 0xDF) {
            if (kLittleEndian && i + 8 <= n) {
                memcpy(&word, p + i, 8);
                const uint64_t leads = word & 0x001E001E001E001Eull;
                if ((word & 0xC0E0C0E0C0E0C0E0ull) == 0x80C080C080C080C0ull &&
                    ((leads + 0x7FFF7FFF7FFF7FFFull) & 0x8000800080008000ull) ==
                        0x8000800080008000ull) {
                    i += 8;
                    continue;
                }
            }
            if (i + 1 < n && (p[i + 1] & 0xC0) == 0x80) {
                i += 2;
                continue;
            }
        }
        int32_t extra;
        uint32_t cp;
        if (c >= 0xC2 && c <= 0xDF)
            extra = 1, cp = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF)
            extra = 2, cp = c & 0x0F;
        else if (c >= 0xF0 && c <= 0xF4)
            extra = 3, cp = c & 0x07;
        else
            return 0;
        for (int32_t k = 1; k <= extra; ++k) {
            if (i + k >= n || (p[i + k] & 0xC0) != 0x80) return 0;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return 0;
        i += extra + 1;
    }
    return 1;
}

// Code points of Windows-1252 bytes 0x80 to 0x9F (0 where unused); the rest is Latin-1.
const uint16_t kCp1252Low[32] = {0x20AC, 0x0000, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x0000, 0x017D, 0x0000,
                                 0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x0000, 0x017E, 0x0178};

void cp1252_to_utf8(std::string_view in, std::string& out) {
    out.clear();
    for (char ch : in) {
        uint8_t c = uint8_t(ch);
        uint32_t cp = c;
        if (c >= 0x80 && c < 0xA0) cp = kCp1252Low[c - 0x80] ? kCp1252Low[c - 0x80] : 0xFFFD;
        append_utf8(out, cp);
    }
}

// Converts bytes in `charset` to UTF-8; 0 when iconv does not know the charset.
uint8_t charset_to_utf8(const std::string& charset, std::string_view in, std::string& out) {
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    if (cd == iconv_t(-1)) return 0;
    out.assign(in.size() * 4 + 4, '\0');
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    char* dst = out.data();
    size_t dst_left = out.size();
    while (src_left > 0) {
        if (iconv(cd, &src, &src_left, &dst, &dst_left) != size_t(-1)) break;
        if (errno == E2BIG) break;
        // An undecodable byte becomes "?".
        if (dst_left == 0) break;
        *dst++ = '?';
        --dst_left;
        ++src;
        --src_left;
    }
    out.resize(out.size() - dst_left);
    iconv_close(cd);
    return 1;
}

int32_t hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

void quoted_printable_decode(std::string_view in, std::string& out) {
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '=' && i + 1 == in.size()) break; // a soft line break with no line after
        if (in[i] == '=' && i + 2 < in.size()) {
            int32_t hi = hex_digit(in[i + 1]), lo = hex_digit(in[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(char(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(in[i]);
    }
}

int32_t base64_value(uint8_t c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
}

} // namespace

/*=== reading files ===*/

namespace {

// A 2.1 quoted-printable value continues on the next line after a final "=".
uint8_t names_quoted_printable(std::string_view line) {
    size_t colon = line.find(':');
    std::string_view head = line.substr(0, colon == std::string_view::npos ? line.size() : colon);
    for (size_t i = 0; i + 16 <= head.size(); ++i)
        if (equal_nocase(head.substr(i, 16), "QUOTED-PRINTABLE")) return 1;
    return 0;
}

// Bytes of a property's head (group, name, parameters) looked at to tell a
// photo or a quoted-printable value.
constexpr int64_t kHeadBytes = 4096;

uint8_t is_blank(char c) {
    return c == ' ' || c == '\t';
}

// Bytes of the line ending at the CR or LF `k`: LF, CR LF, CR CR LF (a
// phone's export) or a bare CR (classic Mac exports). 0 when the bytes stop
// before that can be told and more may follow (`final` 0).
size_t ending_length(const char* d, size_t n, size_t k, uint8_t final) {
    if (d[k] == '\n') return 1;
    if (k + 1 >= n) return final ? 1 : 0;
    if (d[k + 1] == '\n') return 2;
    if (d[k + 1] != '\r') return 1;
    if (k + 2 >= n) return final ? 1 : 0;
    return d[k + 2] == '\n' ? 3 : 1;
}

// Whether bare CRs end the lines of these bytes: 1 when the first line ends
// in one, 0 when it ends in LF (after at most two CRs), -1 when that cannot
// be told yet. Elsewhere a bare CR is part of a value.
int32_t bare_cr_lines(const char* d, size_t n, uint8_t final) {
    size_t i = 0;
    while (i < n && d[i] != '\r' && d[i] != '\n') ++i;
    if (i == n) return final ? 0 : -1;
    const size_t ending = ending_length(d, n, i, final);
    if (ending == 0) return -1;
    return d[i] == '\r' && ending == 1;
}

// Finds line breaks from a position on, remembering where the next LF and CR
// lie, so that a file is scanned once whatever its line endings.
struct BreakFinder {
    const char* data;
    size_t size;
    uint8_t bare_cr = 0; // see bare_cr_lines
    size_t next_lf = 0, next_cr = 0;
    uint8_t lf_known = 0, cr_known = 0;
    // The last physical line found (physical_line): unfolding looks at each
    // line twice, once as the continuation of the line before.
    size_t line_at = SIZE_MAX, line_end = 0, line_next = 0;
};

size_t next_of(const BreakFinder& f, char c, size_t pos) {
    const void* p = memchr(f.data + pos, c, f.size - pos);
    return p ? size_t(static_cast<const char*>(p) - f.data) : f.size;
}

// The next line ending at or after `pos`: returns its offset (size when there
// is none) and its length in *ending, 0 when the bytes stop before it can be
// told and more may follow (`final` 0).
size_t next_break(BreakFinder& f, size_t pos, uint8_t final, size_t* ending) {
    if (!f.lf_known || f.next_lf < pos) f.next_lf = next_of(f, '\n', pos), f.lf_known = 1;
    if (f.bare_cr) {
        if (!f.cr_known || f.next_cr < pos) f.next_cr = next_of(f, '\r', pos), f.cr_known = 1;
        const size_t k = f.next_lf < f.next_cr ? f.next_lf : f.next_cr;
        *ending = k < f.size ? ending_length(f.data, f.size, k, final) : 0;
        return k;
    }
    // LF endings, with up to two CRs before the LF; CRs at the very end may
    // still become one.
    const size_t lf = f.next_lf;
    size_t k = lf;
    while (k > pos && lf - k < 2 && f.data[k - 1] == '\r') --k;
    if (lf < f.size) {
        *ending = lf + 1 - k;
        return k;
    }
    *ending = final ? f.size - k : 0;
    return k < f.size ? k : f.size;
}

// Appends bytes to file.raw a property at a time, dropping every property
// (its first line and all its continuation lines) whose unfolded value grows
// past its limit, without ever keeping more than the limit of it. The bytes
// may come in pieces of any size; UTF-16 input is decoded to UTF-8 first.
struct LineFilter {
    int64_t property_start = 0; // raw offset of the current property's first line
    int64_t property_bytes = 0; // its unfolded bytes so far
    int64_t limit = kVcardMaxLineBytes;
    uint8_t at_line_start = 1;
    uint8_t continuation = 0; // the current line continues the property
    uint8_t dropping = 0;     // the current property is over its limit
    uint8_t head_read = 0;    // its name and parameters were looked at
    uint8_t quoted_printable = 0;
    uint8_t last = 0;     // the current line's last byte
    std::string carry;    // a line ending's first CRs, held until the next piece tells it
    int32_t bare_cr = -1; // see bare_cr_lines; -1 until the first line ends
    uint8_t form = 0;     // a TextForm, once the first bytes are seen
    uint8_t has_odd = 0, odd_byte = 0; // half a UTF-16 unit at the end of a piece
    uint16_t high_surrogate = 0;
};

enum TextForm : uint8_t { kFormUnknown = 0, kFormBytes, kFormUtf16Le, kFormUtf16Be };

// UTF-16 is told by its byte-order mark, or by BEGIN:VCARD (after any blank
// lines) with every other byte zero. *skip: the mark's bytes.
uint8_t text_form(const char* d, size_t n, size_t* skip) {
    *skip = 0;
    if (n >= 2 && uint8_t(d[0]) == 0xFF && uint8_t(d[1]) == 0xFE) return *skip = 2, kFormUtf16Le;
    if (n >= 2 && uint8_t(d[0]) == 0xFE && uint8_t(d[1]) == 0xFF) return *skip = 2, kFormUtf16Be;
    for (uint8_t form : {kFormUtf16Le, kFormUtf16Be}) {
        const size_t ascii = form == kFormUtf16Le ? 0 : 1, zero = 1 - ascii;
        size_t i = 0;
        while (i + 1 < n && d[i + zero] == 0 &&
               (is_blank(d[i + ascii]) || d[i + ascii] == '\r' || d[i + ascii] == '\n'))
            i += 2;
        const char* word = "begin:vcard";
        size_t matched = 0;
        while (word[matched] && i + 1 < n && d[i + zero] == 0 &&
               lower_ascii(uint8_t(d[i + ascii])) == uint8_t(word[matched]))
            ++matched, i += 2;
        if (!word[matched] || (matched >= 2 && i + 1 >= n)) return form;
    }
    return kFormBytes;
}

void utf16_to_utf8(LineFilter& state, const char* d, size_t n, std::string& out) {
    out.clear();
    out.reserve(n / 2 * 3 + 4);
    size_t i = 0;
    while (i < n) {
        uint8_t b0, b1;
        if (state.has_odd) {
            b0 = state.odd_byte, b1 = uint8_t(d[i]), i += 1;
            state.has_odd = 0;
        } else if (i + 1 < n) {
            b0 = uint8_t(d[i]), b1 = uint8_t(d[i + 1]), i += 2;
        } else {
            state.odd_byte = uint8_t(d[i]), state.has_odd = 1;
            break;
        }
        const uint32_t unit =
            state.form == kFormUtf16Le ? b0 | uint32_t(b1) << 8 : uint32_t(b0) << 8 | b1;
        if (state.high_surrogate) {
            const uint32_t high = state.high_surrogate;
            state.high_surrogate = 0;
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                append_utf8(out, 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
                continue;
            }
            append_utf8(out, 0xFFFD); // a lone half of a pair
        }
        if (unit >= 0xD800 && unit <= 0xDBFF)
            state.high_surrogate = uint16_t(unit);
        else
            append_utf8(out, unit >= 0xDC00 && unit <= 0xDFFF ? 0xFFFD : unit);
    }
}

// Looks at the property's head (name and parameters, unfolded, up to its
// colon) as far as it has come. Until the colon or kHeadBytes of the property
// have arrived it is looked at again with each line: a folded line may still
// name the encoding.
void read_head(VcardFile& file, LineFilter& state) {
    const char* p = file.raw.data() + state.property_start;
    const size_t n = file.raw.size() - size_t(state.property_start);
    char unfolded[kHeadBytes];
    size_t length = 0;
    uint8_t complete = n >= size_t(kHeadBytes);
    for (size_t i = 0; i < n && i < size_t(kHeadBytes); ++i) {
        const char c = p[i];
        if (c == ':') {
            complete = 1;
            break;
        }
        if (c == '\r' || c == '\n') {
            // A line break, and the blank of a fold after it.
            while (i + 1 < n && (p[i + 1] == '\r' || p[i + 1] == '\n')) ++i;
            if (i + 1 < n && is_blank(p[i + 1])) ++i;
            continue;
        }
        unfolded[length++] = c;
    }
    const std::string_view head(unfolded, length);
    state.head_read = complete;
    state.quoted_printable = names_quoted_printable(head);
    std::string_view name = head.substr(0, head.find(';'));
    size_t dot = name.rfind('.');
    if (dot != std::string_view::npos) name = name.substr(dot + 1);
    // A photo may hold a whole picture: its limit is the decoded picture's.
    state.limit = equal_nocase(name, "PHOTO")
                      ? int64_t(kVcardMaxPhotoBytes) / 3 * 4 + kVcardMaxLineBytes
                      : kVcardMaxLineBytes;
}

// A new physical line starts with `c`: does it continue the property?
void start_line(VcardFile& file, LineFilter& state, char c) {
    state.continuation = is_blank(c) || (state.quoted_printable && state.last == '=');
    if (!state.continuation) {
        state.property_start = int64_t(file.raw.size());
        state.property_bytes = 0;
        state.limit = kVcardMaxLineBytes;
        state.dropping = 0;
        state.head_read = 0;
        state.quoted_printable = 0;
    } else if (is_blank(c)) {
        --state.property_bytes; // the folding blank is no part of the value
    }
    state.at_line_start = 0;
    state.last = 0;
}

// Keeps [begin, stop) of a line whose content ends at `content_end`, unless
// its property is being dropped; drops the property once it is over its limit.
void keep_line_bytes(VcardFile& file, LineFilter& state, const char* data, size_t begin,
                     size_t content_end, size_t stop) {
    if (content_end > begin) state.last = uint8_t(data[content_end - 1]);
    if (state.dropping) return;
    file.raw.append(data + begin, stop - begin);
    state.property_bytes += int64_t(content_end - begin);
    if (!state.head_read) read_head(file, state);
    if (state.property_bytes > state.limit) {
        file.raw.resize(size_t(state.property_start));
        file.skipped_line = 1;
        file.dropped_at.push_back(int32_t(state.property_start));
        state.dropping = 1;
    }
}

void filter_lines(VcardFile& file, LineFilter& state, const char* data, size_t length,
                  uint8_t final) {
    if (state.bare_cr < 0) state.bare_cr = bare_cr_lines(data, length, final);
    BreakFinder breaks{data, length};
    breaks.bare_cr = state.bare_cr == 1;
    size_t pos = 0;
    while (pos < length) {
        if (state.at_line_start) start_line(file, state, data[pos]);
        size_t ending = 0;
        const size_t k = next_break(breaks, pos, final, &ending);
        if (k < length && ending == 0) {
            // The line ends in CRs that the next piece may turn into CR LF.
            keep_line_bytes(file, state, data, pos, k, k);
            state.carry.assign(data + k, length - k);
            return;
        }
        const size_t stop = k + ending < length ? k + ending : length;
        keep_line_bytes(file, state, data, pos, k < length ? k : length, stop);
        if (ending) state.at_line_start = 1;
        pos = stop;
    }
}

void filter_append(VcardFile& file, LineFilter& state, const char* data, size_t length) {
    if (state.carry.empty()) {
        filter_lines(file, state, data, length, 0);
        return;
    }
    std::string joined;
    joined.swap(state.carry);
    joined.append(data, length);
    filter_lines(file, state, joined.data(), joined.size(), 0);
}

// The reader's input: tells its text form from the first piece.
void feed(VcardFile& file, LineFilter& state, const char* data, int64_t length) {
    if (state.form == kFormUnknown && length > 0) {
        size_t skip = 0;
        state.form = text_form(data, size_t(length), &skip);
        file.utf16 = state.form != kFormBytes;
        data += skip;
        length -= int64_t(skip);
    }
    if (state.form != kFormUtf16Le && state.form != kFormUtf16Be) {
        filter_append(file, state, data, size_t(length));
        return;
    }
    std::string utf8;
    utf16_to_utf8(state, data, size_t(length), utf8);
    filter_append(file, state, utf8.data(), utf8.size());
}

// The end of the input: a held line ending, half a surrogate pair.
void feed_end(VcardFile& file, LineFilter& state) {
    if (state.high_surrogate) {
        std::string replacement;
        append_utf8(replacement, 0xFFFD);
        state.high_surrogate = 0;
        filter_append(file, state, replacement.data(), replacement.size());
    }
    std::string rest;
    rest.swap(state.carry);
    filter_lines(file, state, rest.data(), rest.size(), 1);
}

void reset_file(VcardFile& file) {
    file.raw.clear();
    file.logical.clear();
    file.properties.clear();
    file.cards.clear();
    file.skipped_line = 0;
    file.dropped_at.clear();
    file.malformed = 0;
    file.unclosed = 0;
    file.cp1252 = 0;
    file.utf16 = 0;
    file.named_charset.clear();
}

// Reads the rest of `fd` through the filter in bounded pieces, keeping at most
// `max_kept` bytes. Returns 0, -3 when more would be kept, -4 on a read error.
int32_t stream_into(int fd, int64_t max_kept, VcardFile& file, LineFilter& state) {
    char chunk[64 * 1024];
    int64_t total = 0;
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -4;
        if (n == 0) {
            feed_end(file, state);
            return int64_t(file.raw.size()) > max_kept ? -3 : 0;
        }
        total += n;
        if (total > kVcardMaxReadBytes) return -3;
        feed(file, state, chunk, n);
        if (int64_t(file.raw.size()) > max_kept) return -3;
    }
}

} // namespace

void stamp_of_file(const struct stat& st, VcardFileStamp& stamp) {
    stamp.mtime_ns = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.inode = uint64_t(st.st_ino);
    stamp.size = int64_t(st.st_size);
    stamp.ctime_ns = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
}

int32_t read_vcard_file(int dir_fd, const char* name, VcardFile& file, VcardFileStamp* stamp) {
    reset_file(file);
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    int fd = openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return errno == ENOENT ? -2 : -6;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kVcardMaxReadBytes) {
        close(fd);
        return -3;
    }
    if (stamp) stamp_of_file(st, *stamp);
    LineFilter state;
    if (st.st_size <= 256 * 1024) {
        // Small files, the usual case: one read straight into the buffer (no
        // property of them can be overlong). One byte more tells a file that grew.
        file.raw.resize(size_t(st.st_size) + 1);
        size_t got = 0;
        while (got < file.raw.size()) {
            ssize_t n = read(fd, file.raw.data() + got, file.raw.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                close(fd);
                reset_file(file);
                return -4;
            }
            if (n == 0) break;
            got += size_t(n);
            // Short of the extra byte at the stat's size: the end, without a read of nothing.
            if (got == size_t(st.st_size)) break;
        }
        size_t skip = 0;
        if (got <= size_t(st.st_size) && text_form(file.raw.data(), got, &skip) == kFormBytes) {
            file.raw.resize(got);
            close(fd);
            parse_vcard(file);
            return 0;
        }
        // It grew while being read, or it is UTF-16: through the filter.
        std::string bytes;
        bytes.swap(file.raw);
        feed(file, state, bytes.data(), int64_t(got));
    } else if (st.st_size <= kVcardMaxFileBytes) {
        file.raw.reserve(size_t(st.st_size));
    }
    int32_t r = stream_into(fd, kVcardMaxFileBytes, file, state);
    close(fd);
    if (r < 0) {
        reset_file(file);
        return r;
    }
    parse_vcard(file);
    return 0;
}

int32_t read_vcard_stream(int fd, int64_t max_kept, VcardFile& file) {
    reset_file(file);
    LineFilter state;
    int32_t r = stream_into(fd, max_kept, file, state);
    if (r < 0) {
        reset_file(file);
        return r;
    }
    parse_vcard(file);
    return 0;
}

void parse_vcard_bytes(const char* data, int64_t length, VcardFile& file) {
    reset_file(file);
    LineFilter state;
    feed(file, state, data, length);
    feed_end(file, state);
    parse_vcard(file);
}

/*=== parsing ===*/

namespace {

// The physical line at `pos`: content [begin, content_end), next line at `next`.
struct PhysicalLine {
    size_t begin, content_end, next;
};

PhysicalLine physical_line(BreakFinder& breaks, size_t pos) {
    PhysicalLine line;
    line.begin = pos;
    if (pos == breaks.line_at) {
        line.content_end = breaks.line_end;
        line.next = breaks.line_next;
        return line;
    }
    size_t ending = 0;
    line.content_end = next_break(breaks, pos, 1, &ending);
    line.next = line.content_end + ending;
    breaks.line_at = pos;
    breaks.line_end = line.content_end;
    breaks.line_next = line.next;
    return line;
}

std::string_view trim_blanks_slowly(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

// Most texts have no blank at either end: told inline.
inline std::string_view trim_blanks(std::string_view text) {
    if (text.empty() || (!is_blank(text.front()) && !is_blank(text.back()))) return text;
    return trim_blanks_slowly(text);
}

// END:VCARD, with the blanks the 2.1 grammar allows around its colon and after it.
uint8_t is_end_line(std::string_view line) {
    const size_t colon = line.find(':');
    return colon != std::string_view::npos &&
           equal_nocase(trim_blanks(line.substr(0, colon)), "END") &&
           equal_nocase(trim_blanks(line.substr(colon + 1)), "VCARD");
}

// Whether the logical line from `start` names quoted-printable, looked at
// until its colon has come: the head may itself go on over folded lines.
uint8_t head_names_quoted_printable(const VcardFile& file, size_t start, uint8_t* qp,
                                    uint8_t* head_known) {
    if (!*qp && !*head_known) {
        std::string_view so_far(file.logical.data() + start, file.logical.size() - start);
        *qp = names_quoted_printable(so_far);
        *head_known = so_far.find(':') != std::string_view::npos;
    }
    return *qp;
}

// Unfolds the logical line at *pos onto file.logical, moving *pos past its
// last physical line. 0 for an empty line or a continuation without a line
// to continue (nothing appended).
uint8_t unfold_line(VcardFile& file, BreakFinder& breaks, size_t* pos) {
    const std::string& raw = file.raw;
    PhysicalLine first = physical_line(breaks, *pos);
    *pos = first.next;
    if (first.content_end == first.begin || is_blank(raw[first.begin])) return 0;
    const size_t start = file.logical.size();
    file.logical.append(raw, first.begin, first.content_end - first.begin);
    uint8_t qp = 0, head_known = 0;
    while (*pos < raw.size()) {
        // Most lines are neither continued nor quoted-printable: told by a byte each.
        if (!is_blank(raw[*pos]) && file.logical.back() != '=') break;
        PhysicalLine more = physical_line(breaks, *pos);
        std::string_view text(raw.data() + more.begin, more.content_end - more.begin);
        if (!text.empty() && is_blank(text[0])) {
            file.logical.append(text.substr(1));
        } else if (file.logical.size() > start && file.logical.back() == '=' &&
                   !is_end_line(text) &&
                   head_names_quoted_printable(file, start, &qp, &head_known)) {
            // A soft line break; one right before END ends the value instead.
            file.logical.pop_back();
            file.logical.append(text);
        } else {
            break;
        }
        *pos = more.next;
    }
    return 1;
}

// Splits the logical line from `start`, [group.]name[;params]:value, into
// spans; 0 when it is no property line.
uint8_t split_property(const VcardFile& file, size_t start, VcardProperty& property) {
    std::string_view line(file.logical.data() + start, file.logical.size() - start);
    size_t name_end = 0;
    while (name_end < line.size() && line[name_end] != ';' && line[name_end] != ':') ++name_end;
    size_t colon = name_end;
    if (colon < line.size() && line[colon] == ';') {
        uint8_t quoted = 0;
        for (; colon < line.size(); ++colon) {
            if (line[colon] == '"')
                quoted = !quoted;
            else if (line[colon] == ':' && !quoted)
                break;
        }
        if (colon == line.size()) {
            // Unbalanced quote: take the first colon.
            colon = line.find(':', name_end);
            if (colon == std::string_view::npos) colon = line.size();
        }
    }
    if (colon >= line.size() || name_end == 0) return 0;
    std::string_view full_name = line.substr(0, name_end);
    size_t dot = full_name.rfind('.');
    int32_t base = int32_t(start);
    if (dot != std::string_view::npos) {
        property.group = {base, int32_t(dot)};
        property.name = {base + int32_t(dot) + 1, int32_t(name_end - dot - 1)};
    } else {
        property.name = {base, int32_t(name_end)};
    }
    if (name_end < colon)
        property.params = {base + int32_t(name_end) + 1, int32_t(colon - name_end - 1)};
    else
        property.params = {base + int32_t(colon), 0};
    property.value = {base + int32_t(colon) + 1, int32_t(line.size() - colon - 1)};
    return 1;
}

// Where the parse stands in the file's cards.
struct CardScan {
    int32_t depth = 0; // 0 outside any card, 1 in a card, more in an embedded one
    VcardCard card;
    int32_t embedding = -1;      // the property whose value opened the embedded card
    uint8_t embedding_fresh = 0; // ...on the line just before
    std::string charset;         // the first CHARSET the file names
    uint8_t charsets_differ = 0; // it names more than one
};

// The one charset a file without valid UTF-8 names: its unnamed 8-bit texts
// are most likely in it too. A file naming several tells nothing.
void note_named_charset(VcardFile& file, CardScan& scan, const VcardProperty& property) {
    std::string charset;
    if (!file.cp1252 || scan.charsets_differ ||
        !property_param(file, property, "CHARSET", charset) || equal_nocase(charset, "US-ASCII") ||
        equal_nocase(charset, "ASCII"))
        return;
    if (scan.charset.empty())
        scan.charset = charset;
    else if (!equal_nocase(scan.charset, charset.c_str()))
        scan.charsets_differ = 1;
}

// Files the property: a card's BEGIN, END or VERSION, a property of the card,
// or a line of an embedded card (part of its outer card's value).
void add_property(VcardFile& file, CardScan& scan, const VcardProperty& property) {
    const std::string_view name = trim_blanks(view(file, property.name));
    const std::string_view value = trim_blanks(view(file, property.value));
    const uint8_t fresh = scan.embedding_fresh;
    scan.embedding_fresh = 0;
    // Only BEGIN, END and VERSION steer the scan: other names are told apart
    // by their first letter.
    const uint8_t first = name.empty() ? 0 : lower_ascii(uint8_t(name[0]));
    if (first == 'b' && equal_nocase(name, "BEGIN") && equal_nocase(value, "VCARD")) {
        if (fresh) return; // AGENT:BEGIN:VCARD and then its own BEGIN line
        if (scan.depth++ > 0) return;
        scan.card = VcardCard();
        scan.card.begin = property.line_begin;
        scan.card.first_property = int32_t(file.properties.size());
        return;
    }
    if (first == 'e' && equal_nocase(name, "END") && equal_nocase(value, "VCARD")) {
        if (scan.depth == 0) {
            file.malformed = 1;
        } else if (--scan.depth == 0) {
            scan.card.end = property.line_end;
            scan.card.property_count = int32_t(file.properties.size()) - scan.card.first_property;
            file.cards.push_back(scan.card);
        } else if (scan.depth == 1 && scan.embedding >= 0) {
            file.properties[size_t(scan.embedding)].line_end = property.line_end;
            scan.embedding = -1;
        }
        return;
    }
    if (scan.depth != 1) return; // outside any card, or inside an embedded one
    if (first == 'v' && equal_nocase(name, "VERSION")) {
        if (starts_nocase(value, "2.1") || starts_nocase(value, "2.0"))
            scan.card.version = 21;
        else if (starts_nocase(value, "4."))
            scan.card.version = 40;
        else
            scan.card.version = 30;
        return;
    }
    // AGENT:BEGIN:VCARD: the value is a card whose lines follow, up to its END.
    if (equal_nocase(value, "BEGIN:VCARD")) {
        scan.embedding = int32_t(file.properties.size());
        scan.embedding_fresh = 1;
        ++scan.depth;
    }
    file.properties.push_back(property);
    note_named_charset(file, scan, property);
}

} // namespace

void parse_vcard(VcardFile& file) {
    file.logical.clear();
    file.properties.clear();
    file.cards.clear();
    file.malformed = 0;
    file.unclosed = 0;
    file.named_charset.clear();
    const std::string& raw = file.raw;
    size_t pos = 0;
    if (raw.size() >= 3 && memcmp(raw.data(), "\xEF\xBB\xBF", 3) == 0) pos = 3;
    file.cp1252 = !valid_utf8(raw.data() + pos, raw.size() - pos);
    file.logical.reserve(raw.size());
    BreakFinder breaks{raw.data(), raw.size()};
    breaks.bare_cr = bare_cr_lines(raw.data() + pos, raw.size() - pos, 1) == 1;
    CardScan scan;
    while (pos < raw.size()) {
        const size_t line_begin = pos;
        const size_t start = file.logical.size();
        if (!unfold_line(file, breaks, &pos)) continue;
        VcardProperty property;
        if (!split_property(file, start, property)) {
            file.logical.resize(start);
            continue;
        }
        property.line_begin = int32_t(line_begin);
        property.line_end = int32_t(pos);
        add_property(file, scan, property);
    }
    if (!scan.charsets_differ && !equal_nocase(scan.charset, "UTF-8") &&
        !equal_nocase(scan.charset, "UTF8"))
        file.named_charset = scan.charset;
    if (scan.depth != 0) {
        // A card without its END: not loaded, and the file is never rewritten.
        file.malformed = 1;
        file.unclosed = 1;
        file.properties.resize(size_t(scan.card.first_property));
    }
}

/*=== properties ===*/

uint8_t property_is(const VcardFile& file, const VcardProperty& property, const char* name) {
    return equal_nocase(view(file, property.name), name);
}

uint8_t property_has_type(const VcardFile& file, const VcardProperty& property, const char* type) {
    std::string_view params = view(file, property.params);
    size_t pos = 0;
    Param p;
    while (next_param(params, &pos, &p)) {
        if (p.name.empty()) {
            if (equal_nocase(unquote(p.value), type)) return 1;
        } else if (equal_nocase(p.name, "TYPE")) {
            if (any_type_item(p.value,
                              [&](std::string_view item) { return equal_nocase(item, type); }))
                return 1;
        }
    }
    return 0;
}

uint8_t property_param(const VcardFile& file, const VcardProperty& property, const char* name,
                       std::string& out) {
    std::string_view params = view(file, property.params);
    size_t pos = 0;
    Param p;
    while (next_param(params, &pos, &p)) {
        if (!p.name.empty() && equal_nocase(p.name, name)) {
            out.assign(unquote(p.value));
            return 1;
        }
    }
    out.clear();
    return 0;
}

void property_value_utf8(const VcardFile& file, const VcardProperty& property, std::string& out) {
    std::string_view value = view(file, property.value);
    // Without parameters nothing is encoded or named: see property_value_as_written.
    if (property.params.length == 0 && !file.cp1252) {
        out.assign(value);
        return;
    }
    std::string decoded;
    uint8_t qp = property_encoding(file, property) == Encoding::QuotedPrintable;
    if (qp) {
        quoted_printable_decode(value, decoded);
        value = decoded;
    }
    if (is_ascii(value.data(), value.size())) {
        out.assign(value);
        return;
    }
    std::string charset;
    if (property_param(file, property, "CHARSET", charset)) {
        if (equal_nocase(charset, "UTF-8") || equal_nocase(charset, "UTF8")) {
            out.assign(value); // malformed bytes become "?" on conversion
            return;
        }
        if (charset_to_utf8(charset, value, out)) return;
    }
    // No (known) charset: UTF-8 unless the file, or a decoded value, is not;
    // then the charset the file names elsewhere, else Windows-1252.
    uint8_t valid = valid_utf8(value.data(), value.size());
    if (valid && (qp || !file.cp1252)) {
        out.assign(value);
        return;
    }
    if (!file.named_charset.empty() && charset_to_utf8(file.named_charset, value, out)) return;
    cp1252_to_utf8(value, out);
}

uint8_t property_value_as_written(const VcardFile& file, const VcardProperty& property) {
    const std::string_view value = view(file, property.value);
    if (property.params.length == 0) return !file.cp1252 || is_ascii(value.data(), value.size());
    if (property_encoding(file, property) == Encoding::QuotedPrintable) return 0;
    if (is_ascii(value.data(), value.size())) return 1;
    if (file.cp1252) return 0;
    std::string charset;
    return !property_param(file, property, "CHARSET", charset) || equal_nocase(charset, "UTF-8") ||
           equal_nocase(charset, "UTF8");
}

void unescape_value(const char* text, int32_t length, std::string& out) {
    out.clear();
    // Runs without a backslash, most values whole, are copied at once.
    for (int32_t i = 0; i < length;) {
        const void* slash = memchr(text + i, '\\', size_t(length - i));
        const int32_t run =
            slash ? int32_t(static_cast<const char*>(slash) - text) - i : length - i;
        out.append(text + i, size_t(run));
        i += run;
        if (i >= length) break;
        if (i + 1 >= length) { // a backslash at the end stands for itself
            out.push_back('\\');
            break;
        }
        const char e = text[i + 1];
        out.push_back(e == 'n' || e == 'N' ? '\n' : e);
        i += 2;
    }
}

void split_value(const std::string& value, char separator, std::vector<std::string>& pieces) {
    split_value(value.data(), value.size(), separator, pieces);
}

size_t piece_end(const char* value, size_t length, size_t start, char separator, uint8_t* escaped) {
    *escaped = 0;
    size_t i = start;
    for (; i < length && value[i] != separator; ++i) {
        if (i + 1 < length && value[i] == '\\') {
            ++i;
            *escaped = 1;
        }
    }
    return i;
}

void split_value(const char* value, size_t length, char separator,
                 std::vector<std::string>& pieces) {
    // The strings already in `pieces` are reused for their room; a piece
    // without an escape is taken as it is.
    size_t count = 0;
    for (size_t start = 0;;) {
        uint8_t escaped;
        const size_t end = piece_end(value, length, start, separator, &escaped);
        if (count == pieces.size()) pieces.emplace_back();
        std::string& piece = pieces[count++];
        if (escaped)
            unescape_value(value + start, int32_t(end - start), piece);
        else
            piece.assign(value + start, end - start);
        if (end >= length) break;
        start = end + 1;
    }
    pieces.resize(count);
}

void escape_value(const std::string& text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\' || c == ',' || c == ';') {
            out.push_back('\\');
            out.push_back(c);
        } else if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += "\\n";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out.push_back(c);
        }
    }
}

void card_uid(const VcardFile& file, const VcardCard& card, std::string& out) {
    out.clear();
    for (int32_t i = 0; i < card.property_count; ++i) {
        const VcardProperty& p = file.properties[size_t(card.first_property + i)];
        if (property_is(file, p, "UID")) {
            if (property_value_as_written(file, p)) {
                unescape_value(span_text(file, p.value), p.value.length, out);
                return;
            }
            std::string utf8;
            property_value_utf8(file, p, utf8);
            unescape_value(utf8.data(), int32_t(utf8.size()), out);
            return;
        }
    }
}

/*=== pictures ===*/

void base64_decode(const char* text, int32_t length, std::string& out) {
    out.clear();
    out.reserve(size_t(length) / 4 * 3 + 3);
    uint32_t bits = 0;
    int32_t count = 0;
    for (int32_t i = 0; i < length; ++i) {
        uint8_t c = uint8_t(text[i]);
        if (c == '=') break;
        int32_t v = base64_value(c);
        if (v < 0) continue; // folding whitespace and stray bytes
        bits = (bits << 6) | uint32_t(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(char((bits >> count) & 0xFF));
        }
    }
}

void base64_encode(const char* data, int64_t length, std::string& out) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    out.clear();
    out.reserve(size_t((length + 2) / 3 * 4));
    const uint8_t* p = reinterpret_cast<const uint8_t*>(data);
    int64_t i = 0;
    for (; i + 3 <= length; i += 3) {
        uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8) | p[i + 2];
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back(kAlphabet[v & 63]);
    }
    if (i < length) {
        uint32_t v = uint32_t(p[i]) << 16;
        if (i + 1 < length) v |= uint32_t(p[i + 1]) << 8;
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(i + 1 < length ? kAlphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
}

namespace {

void percent_decode(std::string_view in, std::string& out) {
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '%' && i + 2 < in.size() && hex_digit(in[i + 1]) >= 0 &&
            hex_digit(in[i + 2]) >= 0) {
            out.push_back(char(hex_digit(in[i + 1]) * 16 + hex_digit(in[i + 2])));
            i += 2;
        } else {
            out.push_back(in[i]);
        }
    }
}

// Reads a local picture named by a file: URI.
int32_t read_photo_file(std::string_view uri, std::string& bytes) {
    std::string_view rest = uri.substr(5); // after "file:"
    if (starts_nocase(rest, "//")) {
        rest.remove_prefix(2);
        size_t slash = rest.find('/');
        if (slash == std::string_view::npos) return -1;
        std::string_view host = rest.substr(0, slash);
        if (!host.empty() && !equal_nocase(host, "localhost")) return -1; // never the network
        rest.remove_prefix(slash);
    }
    if (rest.empty() || rest[0] != '/') return -1;
    size_t query = rest.find_first_of("?#");
    if (query != std::string_view::npos) rest = rest.substr(0, query);
    std::string path;
    percent_decode(rest, path);
    if (path.find('\0') != std::string::npos) return -1;
    return read_picture_file(path.c_str(), bytes);
}

} // namespace

int32_t read_picture_file(const char* path, std::string& bytes) {
    bytes.clear();
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return errno == ENOENT ? -2 : -6;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
        st.st_size > kVcardMaxPhotoBytes) {
        close(fd);
        return -3;
    }
    bytes.resize(size_t(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    close(fd);
    if (got != bytes.size()) {
        bytes.clear();
        return -4;
    }
    return 0;
}

int32_t card_photo_bytes(const VcardFile& file, const VcardCard& card, std::string& bytes) {
    bytes.clear();
    for (int32_t i = 0; i < card.property_count; ++i) {
        const VcardProperty& p = file.properties[size_t(card.first_property + i)];
        if (!property_is(file, p, "PHOTO")) continue;
        std::string_view value = view(file, p.value);
        // Base64 grows data by 4/3: anything past the limit is treated as absent.
        if (int64_t(value.size()) > int64_t(kVcardMaxPhotoBytes) / 3 * 4 + 4096) return -5;
        int32_t result = -1;
        if (property_encoding(file, p) == Encoding::Base64) {
            base64_decode(value.data(), int32_t(value.size()), bytes);
            result = 0;
        } else if (starts_nocase(value, "data:")) {
            size_t comma = value.find(',');
            if (comma != std::string_view::npos) {
                std::string_view meta = value.substr(5, comma - 5);
                std::string_view payload = value.substr(comma + 1);
                uint8_t is_base64 =
                    meta.size() >= 7 && equal_nocase(meta.substr(meta.size() - 7), ";base64");
                if (is_base64)
                    base64_decode(payload.data(), int32_t(payload.size()), bytes);
                else
                    percent_decode(payload, bytes);
                result = 0;
            }
        } else if (starts_nocase(value, "file:")) {
            result = read_photo_file(value, bytes);
        }
        if (result == 0 && !bytes.empty() && int64_t(bytes.size()) <= kVcardMaxPhotoBytes) return 0;
        bytes.clear();
    }
    return -1;
}

/*=== text conversion ===*/

uint8_t utf8_is_store_text(std::string_view utf8, int32_t limit) {
    return int64_t(utf8.size()) <= int64_t(limit) && valid_utf8(utf8.data(), utf8.size());
}

void utf8_to_store_text(std::string_view utf8, int32_t limit, std::string& out) {
    if (utf8_is_store_text(utf8, limit)) {
        out.assign(utf8);
        return;
    }
    repair_utf8(utf8.data(), int32_t(utf8.size()), limit, out);
}

void store_text_to_utf8(const char* text, int32_t length, std::string& out) {
    out.assign(text ? text : "", text && length > 0 ? size_t(length) : 0);
}

/*=== dates ===*/

namespace {

uint8_t read_digits(const char* s, int32_t length, int32_t count, int32_t* value) {
    if (length < count) return 0;
    int32_t v = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (s[i] < '0' || s[i] > '9') return 0;
        v = v * 10 + (s[i] - '0');
    }
    *value = v;
    return 1;
}

// Month and day of --MMDD or --MM-DD (after the dashes).
uint8_t read_month_day(const char* s, int32_t n, int32_t* m, int32_t* d) {
    if (n == 4) return read_digits(s, n, 2, m) && read_digits(s + 2, 2, 2, d);
    return n == 5 && s[2] == '-' && read_digits(s, n, 2, m) && read_digits(s + 3, 2, 2, d);
}

// YYYYMMDD or YYYY-MM-DD.
uint8_t read_full_date(const char* s, int32_t n, int32_t* y, int32_t* m, int32_t* d) {
    if (n == 8)
        return read_digits(s, 8, 4, y) && read_digits(s + 4, 4, 2, m) &&
               read_digits(s + 6, 2, 2, d);
    return n == 10 && s[4] == '-' && s[7] == '-' && read_digits(s, 4, 4, y) &&
           read_digits(s + 5, 2, 2, m) && read_digits(s + 8, 2, 2, d);
}

// A day that exists (29 February only in leap years, or without a year).
uint8_t valid_day(int32_t y, int32_t m, int32_t d) {
    static const int32_t kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12 || d < 1 || d > kDays[m - 1]) return 0;
    return y == 0 || m != 2 || d != 29 || (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

} // namespace

int32_t parse_vcard_date(const char* text, int32_t length, VcardDate& date) {
    date = VcardDate();
    while (length > 0 && (*text == ' ' || *text == '\t')) ++text, --length;
    int32_t t = 0;
    while (t < length && text[t] != 'T' && text[t] != 't') ++t;
    length = t; // the time, if any, is not shown
    while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\t')) --length;
    int32_t y = 0, m = 0, d = 0;
    const uint8_t read = length >= 2 && text[0] == '-' && text[1] == '-'
                             ? read_month_day(text + 2, length - 2, &m, &d)
                             : read_full_date(text, length, &y, &m, &d);
    if (!read || !valid_day(y, m, d)) return -1;
    date.year = y;
    date.month = m;
    date.day = d;
    return 0;
}

void format_short_date(const VcardDate& date, std::string& out) {
    struct tm tm;
    memset(&tm, 0, sizeof tm);
    tm.tm_mday = date.day;
    tm.tm_mon = date.month - 1;
    tm.tm_year = (date.year ? date.year : 2000) - 1900; // 2000 has a 29 February
    char buffer[128];
    std::string format = "%x";
    if (date.year == 0) {
        // The locale's date order without its year: drop the year conversion and
        // the separator that joins it to the rest.
        const char* d_fmt = nl_langinfo(D_FMT);
        std::string f = d_fmt && *d_fmt ? d_fmt : "%m/%d/%y";
        size_t y = std::string::npos, ylen = 0;
        for (size_t i = 0; i + 1 < f.size(); ++i) {
            if (f[i] != '%') continue;
            size_t j = i + 1;
            if (f[j] == 'E' || f[j] == 'O') ++j;
            if (j < f.size() && (f[j] == 'y' || f[j] == 'Y' || f[j] == 'C')) {
                y = i;
                ylen = j + 1 - i;
                break;
            }
            i = j;
        }
        if (y == std::string::npos) {
            format = f;
        } else if (y == 0) {
            size_t cut = ylen;
            while (cut < f.size() && f[cut] != '%') ++cut;
            format = f.substr(cut);
        } else {
            size_t cut = y;
            while (cut > 0 && f[cut - 1] != 'd' && f[cut - 1] != 'm' && f[cut - 1] != 'e' &&
                   f[cut - 1] != 'b' && f[cut - 1] != 'B')
                --cut;
            format = f.substr(0, cut) + f.substr(y + ylen);
        }
        if (format.find('%') == std::string::npos) format = "%d.%m";
    }
    size_t n = strftime(buffer, sizeof buffer, format.c_str(), &tm);
    out.assign(buffer, n);
}

/*=== edits ===*/

const char* card_line_ending(const VcardFile& file, const VcardCard& card) {
    BreakFinder breaks{file.raw.data(), file.raw.size()};
    breaks.bare_cr = bare_cr_lines(file.raw.data(), file.raw.size(), 1) == 1;
    size_t ending = 0;
    const size_t k = next_break(breaks, size_t(card.begin), 1, &ending);
    if (k >= file.raw.size()) return "\r\n";
    if (ending == 3) return "\r\r\n";
    if (ending == 2) return "\r\n";
    return file.raw[k] == '\n' ? "\n" : "\r";
}

void end_lines_as_read(const VcardFile& file, std::string& card) {
    if (bare_cr_lines(file.raw.data(), file.raw.size(), 1) != 1) return;
    const size_t first = card.find_first_of("\r\n");
    if (first == std::string::npos) return;
    const size_t first_length = ending_length(card.data(), card.size(), first, 1);
    if (card[first] == '\r' && first_length == 1) return; // it reads with bare CRs alone too
    const std::string ending = card.substr(first, first_length);
    // Every CR and LF of the card is part of a line ending here.
    std::string out;
    out.reserve(card.size() + card.size() / 8);
    size_t pos = 0;
    while (pos < card.size()) {
        const size_t k = card.find_first_of("\r\n", pos);
        if (k == std::string::npos) {
            out.append(card, pos, std::string::npos);
            break;
        }
        const size_t length = ending_length(card.data(), card.size(), k, 1);
        out.append(card, pos, k - pos);
        if (card[k] == '\r' && length == 1)
            out += ending;
        else
            out.append(card, k, length);
        pos = k + length;
    }
    card.swap(out);
}

void begin_line_as_read(const VcardFile& file, std::string& card) {
    if (bare_cr_lines(file.raw.data(), file.raw.size(), 1) == 1 ||
        bare_cr_lines(card.data(), card.size(), 1) != 1)
        return;
    // The file's lines end in LF (after at most two CRs).
    const size_t lf = card.find('\n');
    if (lf == std::string::npos || (lf + 1 < card.size() && is_blank(card[lf + 1]))) return;
    size_t ending = lf;
    while (ending > 0 && lf - ending < 2 && card[ending - 1] == '\r') --ending;
    card.replace(0, ending, "BEGIN:VCARD");
}

namespace {

// Start of the last non-empty line that ends by `end`, not before `floor` (a
// line start); of a folded line, its first physical line. Lines break where
// the reader breaks them: in an LF file a CR may start a line's text.
size_t last_line_start(const VcardFile& file, size_t floor, size_t end) {
    BreakFinder breaks{file.raw.data(), end};
    breaks.bare_cr = bare_cr_lines(file.raw.data(), file.raw.size(), 1) == 1;
    size_t pos = floor, start = floor;
    while (pos < end) {
        const PhysicalLine line = physical_line(breaks, pos);
        if (line.content_end != line.begin && !is_blank(file.raw[line.begin])) start = line.begin;
        pos = line.next;
    }
    return start;
}

// Where lines added to a card go: before its END line, or before the logical
// line just before END when that ends in a soft break (an "=" left in a
// quoted-printable head or value), which would otherwise join the added line
// to it. That line need not be a property: one without a colon joins too.
size_t added_lines_start(const VcardFile& file, const VcardCard& card, size_t floor) {
    const size_t end_line = last_line_start(file, floor, size_t(card.end));
    size_t from = floor; // a logical line's start
    if (card.property_count > 0) {
        const VcardProperty& last =
            file.properties[size_t(card.first_property + card.property_count - 1)];
        if (size_t(last.line_begin) >= floor && size_t(last.line_begin) <= end_line)
            from = size_t(last.line_begin);
    }
    // The lines from there to END, unfolded as the reader unfolds them.
    VcardFile lines;
    lines.raw.assign(file.raw, from, end_line - from);
    BreakFinder breaks{lines.raw.data(), lines.raw.size()};
    breaks.bare_cr = bare_cr_lines(file.raw.data(), file.raw.size(), 1) == 1;
    size_t pos = 0, last_begin = std::string::npos, last_start = 0;
    while (pos < lines.raw.size()) {
        const size_t begin = pos, start = lines.logical.size();
        if (unfold_line(lines, breaks, &pos))
            last_begin = begin, last_start = start;
        else
            last_begin = std::string::npos; // an empty line joins nothing after it
    }
    if (last_begin == std::string::npos) return end_line;
    const std::string_view last_line(lines.logical.data() + last_start,
                                     lines.logical.size() - last_start);
    return !last_line.empty() && last_line.back() == '=' && names_quoted_printable(last_line)
               ? from + last_begin
               : end_line;
}

} // namespace

void append_folded(std::string& out, const std::string& line, const char* ending) {
    size_t pos = 0, width = 75;
    while (line.size() - pos > width) {
        size_t cut = pos + width;
        while (cut > pos + 1 && (uint8_t(line[cut]) & 0xC0) == 0x80) --cut;
        // No character boundary in reach: these bytes are no UTF-8 anyway.
        if ((uint8_t(line[cut]) & 0xC0) == 0x80) cut = pos + width;
        // A fold right after a carriage return would make it part of the line
        // ending, and readers would drop it from the value.
        while (cut > pos + 1 && line[cut - 1] == '\r') --cut;
        while (line[cut - 1] == '\r' && cut < line.size()) ++cut;
        out.append(line, pos, cut - pos);
        out += ending;
        out.push_back(' ');
        pos = cut;
        width = 74;
    }
    out.append(line, pos, std::string::npos);
    out += ending;
}

void append_after_written(std::string& out, size_t* written, const char* data, size_t length) {
    if (length == 0) return;
    const uint8_t joins = data[0] == '\n' || (length > 1 && data[0] == '\r' && data[1] == '\n');
    if (joins && !out.empty() && out.back() == '\r') {
        if (out.size() > *written) {
            // Every bare CR of the run: a CR before "\r\n" would make CR CR LF.
            size_t run = out.size();
            while (run > *written && out[run - 1] == '\r') --run;
            const size_t count = out.size() - run;
            out.resize(run);
            for (size_t i = 0; i < count; ++i) out += "\r\n";
        } else {
            // The line before is the file's own (the lines between went): the
            // empty lines after it end in bare CRs instead.
            while (length > 0 &&
                   (data[0] == '\n' || (length > 1 && data[0] == '\r' && data[1] == '\n'))) {
                const size_t ending = data[0] == '\n' ? 1 : 2;
                out.push_back('\r');
                data += ending;
                length -= ending;
            }
        }
    }
    out.append(data, length);
    *written = out.size();
}

namespace {

// The parameter text without any preferred-number mark.
std::string params_without_pref(std::string_view params) {
    std::string result;
    size_t pos = 0;
    Param p;
    while (next_param(params, &pos, &p)) {
        std::string piece;
        if (equal_nocase(p.name, "PREF")) continue;
        // A bare 2.1 value may be a comma list too (CELL,PREF).
        if (p.name.empty() || equal_nocase(p.name, "TYPE")) {
            std::string_view v = p.value;
            uint8_t quoted = v.size() >= 2 && v.front() == '"' && v.back() == '"';
            std::string items;
            uint8_t had_pref = 0;
            any_type_item(v, [&](std::string_view item) {
                if (equal_nocase(item, "pref")) {
                    had_pref = 1;
                } else {
                    if (!items.empty()) items.push_back(',');
                    items.append(item);
                }
                return uint8_t(0);
            });
            if (!had_pref) {
                piece.assign(p.whole);
            } else if (items.empty()) {
                continue;
            } else if (p.name.empty()) {
                piece = quoted ? "\"" + items + "\"" : items;
            } else {
                piece.assign(p.name);
                piece += quoted ? "=\"" + items + "\"" : "=" + items;
            }
        } else {
            piece.assign(p.whole);
        }
        if (!result.empty()) result.push_back(';');
        result += piece;
    }
    return result;
}

std::string params_with_pref(const std::string& params, uint8_t version) {
    if (version == 21) return params.empty() ? "PREF" : params + ";PREF";
    if (version == 40) return params.empty() ? "PREF=1" : params + ";PREF=1";
    // 3.0: join the first TYPE list, else add one.
    size_t pos = 0;
    Param p;
    std::string_view all(params);
    while (next_param(all, &pos, &p)) {
        if (!equal_nocase(p.name, "TYPE")) continue;
        size_t at = size_t(p.whole.data() - all.data()) + p.whole.size();
        std::string result = params;
        if (p.value.size() >= 2 && p.value.front() == '"' && p.value.back() == '"')
            result.insert(at - 1, ",pref");
        else
            result.insert(at, ",pref");
        return result;
    }
    return params.empty() ? "TYPE=pref" : params + ";TYPE=pref";
}

// The property's group and name with these parameters and this value, folded.
void rebuild_line(const VcardFile& file, const VcardProperty& property, const std::string& params,
                  std::string_view value, const char* ending, std::string& out) {
    std::string line;
    if (property.group.length) {
        line.append(view(file, property.group));
        line.push_back('.');
    }
    line.append(view(file, property.name));
    if (!params.empty()) {
        line.push_back(';');
        line += params;
    }
    line.push_back(':');
    line.append(value);
    append_folded(out, line, ending);
}

} // namespace

void card_with_preferred_tel(const VcardFile& file, const VcardCard& card, int32_t tel_property,
                             std::string& out) {
    out.clear();
    const char* ending = card_line_ending(file, card);
    size_t copied = size_t(card.begin), written = 0;
    for (int32_t i = 0; i < card.property_count; ++i) {
        int32_t index = card.first_property + i;
        const VcardProperty& p = file.properties[size_t(index)];
        if (!property_is(file, p, "TEL")) continue;
        std::string_view old_params = view(file, p.params);
        std::string params = params_without_pref(old_params);
        if (index == tel_property) params = params_with_pref(params, card.version);
        if (params == old_params) continue;
        append_after_written(out, &written, file.raw.data() + copied,
                             size_t(p.line_begin) - copied);
        rebuild_line(file, p, params, view(file, p.value), ending, out);
        copied = size_t(p.line_end);
    }
    append_after_written(out, &written, file.raw.data() + copied, size_t(card.end) - copied);
}

void card_with_photo(const VcardFile& file, const VcardCard& card, const std::string& bytes,
                     const char* mime, std::string& out) {
    out.clear();
    const char* ending = card_line_ending(file, card);
    std::string photo;
    if (!bytes.empty()) {
        uint8_t png = strcmp(mime, "image/png") == 0;
        std::string encoded;
        base64_encode(bytes.data(), int64_t(bytes.size()), encoded);
        if (card.version == 40) {
            append_folded(photo, std::string("PHOTO:data:") + mime + ";base64," + encoded, ending);
        } else if (card.version == 21) {
            append_folded(photo,
                          std::string("PHOTO;ENCODING=BASE64;TYPE=") + (png ? "PNG" : "JPEG") +
                              ":" + encoded,
                          ending);
            photo += ending; // 2.1 ends inline base64 with an empty line
        } else {
            append_folded(photo,
                          std::string("PHOTO;ENCODING=b;TYPE=") + (png ? "PNG" : "JPEG") + ":" +
                              encoded,
                          ending);
        }
    }
    // The new photo takes the place of the first old one, else goes before END.
    size_t copied = size_t(card.begin), written = 0;
    BreakFinder breaks{file.raw.data(), size_t(card.end)};
    breaks.bare_cr = bare_cr_lines(file.raw.data(), file.raw.size(), 1) == 1;
    for (int32_t i = 0; i < card.property_count; ++i) {
        const VcardProperty& p = file.properties[size_t(card.first_property + i)];
        if (!property_is(file, p, "PHOTO")) continue;
        append_after_written(out, &written, file.raw.data() + copied,
                             size_t(p.line_begin) - copied);
        out += photo;
        photo.clear();
        copied = size_t(p.line_end);
        // The empty line that closes 2.1 inline base64 goes with it, unless
        // a stray continuation line follows: without the empty line it would
        // join the line before and change that property's value. Only whole
        // empty lines go: a CR that is no line ending starts the next line.
        size_t after = copied;
        while (after < size_t(card.end)) {
            const PhysicalLine line = physical_line(breaks, after);
            if (line.content_end != line.begin) break;
            after = line.next;
        }
        if (after >= size_t(card.end) || (file.raw[after] != ' ' && file.raw[after] != '\t'))
            copied = after;
    }
    // The END line: the last non-empty line of the card (of a folded one its
    // first piece: the photo must not go between them).
    const size_t end_line = added_lines_start(file, card, copied);
    append_after_written(out, &written, file.raw.data() + copied, end_line - copied);
    out += photo;
    append_after_written(out, &written, file.raw.data() + end_line, size_t(card.end) - end_line);
}

void property_with_value(const VcardFile& file, const VcardProperty& property, uint8_t version,
                         const std::string& value, const char* ending, std::string& out,
                         const char* value_type) {
    std::string params;
    std::string_view all = view(file, property.params);
    size_t pos = 0;
    Param p;
    while (next_param(all, &pos, &p)) {
        std::string_view v = unquote(p.value);
        if (equal_nocase(p.name, "CHARSET")) continue;
        if (value_type && equal_nocase(p.name, "VALUE")) continue;
        if ((p.name.empty() || equal_nocase(p.name, "ENCODING")) &&
            (equal_nocase(v, "QUOTED-PRINTABLE") || equal_nocase(v, "8BIT")))
            continue;
        if (!params.empty()) params.push_back(';');
        params.append(p.whole);
    }
    if (value_type) {
        if (!params.empty()) params.push_back(';');
        params += "VALUE=";
        params += value_type;
    }
    uint8_t ascii = 1;
    for (char c : value) ascii &= uint8_t(c) < 0x80;
    if (version == 21 && !ascii) params += params.empty() ? "CHARSET=UTF-8" : ";CHARSET=UTF-8";
    rebuild_line(file, property, params, value, ending, out);
}

void split_raw(const std::string& value, char separator, std::vector<std::string>& pieces) {
    pieces.clear();
    size_t start = 0;
    for (size_t i = 0; i <= value.size(); ++i) {
        if (i + 1 < value.size() && value[i] == '\\') {
            ++i;
            continue;
        }
        if (i == value.size() || value[i] == separator) {
            pieces.emplace_back(value, start, i - start);
            start = i + 1;
        }
    }
}

int32_t card_end_line(const VcardFile& file, const VcardCard& card) {
    return int32_t(added_lines_start(file, card, size_t(card.begin)));
}

/*=== checking an edit ===*/

namespace {

std::string_view span_view(const VcardFile& file, VcardSpan span) {
    return std::string_view(span_text(file, span), size_t(span.length));
}

// A value ending in a bare "\r" cannot be written before a "\n" line ending
// (the reader takes "\r\n" for the ending): compared without it.
std::string_view compared_value(const VcardFile& file, const VcardProperty& p) {
    std::string_view value = span_view(file, p.value);
    while (!value.empty() && value.back() == '\r') value.remove_suffix(1);
    return value;
}

uint8_t same_card(const VcardFile& a, const VcardCard& ca, const VcardFile& b, const VcardCard& cb,
                  uint8_t may) {
    const uint8_t photo = may & kEditPhoto;
    int32_t i = 0, j = 0;
    for (;;) {
        while (photo && i < ca.property_count &&
               property_is(a, a.properties[size_t(ca.first_property + i)], "PHOTO"))
            ++i;
        while (photo && j < cb.property_count &&
               property_is(b, b.properties[size_t(cb.first_property + j)], "PHOTO"))
            ++j;
        if (i == ca.property_count || j == cb.property_count)
            return i == ca.property_count && j == cb.property_count;
        const VcardProperty& pa = a.properties[size_t(ca.first_property + i)];
        const VcardProperty& pb = b.properties[size_t(cb.first_property + j)];
        const uint8_t tel_params = (may & kEditTelParams) && property_is(a, pa, "TEL");
        if (span_view(a, pa.group) != span_view(b, pb.group) ||
            span_view(a, pa.name) != span_view(b, pb.name) ||
            compared_value(a, pa) != compared_value(b, pb) ||
            (!tel_params && span_view(a, pa.params) != span_view(b, pb.params)))
            return 0;
        ++i;
        ++j;
    }
}

} // namespace

uint8_t edit_reads_back(const VcardFile& before, const VcardFile& after, int32_t edited,
                        uint8_t may, uint8_t removed) {
    if (after.malformed || after.skipped_line) return 0;
    if (after.cards.size() + removed != before.cards.size()) return 0;
    for (size_t k = 0, m = 0; k < before.cards.size(); ++k) {
        if (int32_t(k) == edited && removed) continue;
        const uint8_t own = int32_t(k) == edited ? may : 0;
        if (!(own & kEditAnything) &&
            !same_card(before, before.cards[k], after, after.cards[m], own))
            return 0;
        ++m;
    }
    return 1;
}
