// The ICU side of text: one collator and one alphabetic index for the locale,
// a copy of the collator for each thread that keys or compares.

#include "platform/collation.h"

#include <unicode/alphaindex.h>
#include <unicode/coll.h>
#include <unicode/tblcoll.h>
#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

struct CollationState {
    std::mutex lock;        // guards the fields below while a thread takes its copy
    char locale[64] = "en"; // the same size as `chosen` below
    UCollator* collator = nullptr;
    icu::AlphabeticIndex::ImmutableIndex* index = nullptr; // const use is thread-safe
    std::atomic<uint32_t> generation{0};                   // bumped by every locale change
    // The index is built on a thread of its own while the program goes on
    // loading; its first user waits for it (index_lock guards the hand-over).
    std::mutex index_lock;
    std::atomic<uint8_t> index_pending{0};
    pthread_t index_builder{};
    char index_locale[64] = "en";
    icu::AlphabeticIndex::ImmutableIndex* built = nullptr;
    // Bytes of a primary sort key that settle its bucket (0: not known, ask
    // the index each time); built with the index, in force with it.
    int32_t key_span = 0;
    int32_t built_span = 0;
};

// Set by the UI thread at start (collation_set_locale); read by every thread.
CollationState g_collation;

// Labels of these locales are added to the locale's own, so that a name in
// any of their scripts is listed under its own letter, not under "...".
const char* const k_index_scripts[] = {"en", "el", "ru", "he", "ar", "ko", "th", "ja"};

UCollator* open_collator(const char* locale, int32_t* result) {
    UErrorCode e = U_ZERO_ERROR;
    UCollator* c = ucol_open(locale, &e);
    if (U_FAILURE(e)) {
        *result = -1;
        e = U_ZERO_ERROR;
        c = ucol_open("", &e);
        if (U_FAILURE(e)) return nullptr;
    }
    ucol_setStrength(c, UCOL_PRIMARY);
    return c;
}

// The bytes of a primary sort key that settle which bucket it falls in: a
// key is placed by comparing it with the buckets' boundaries, which are their
// labels (for the few that are not, a script's first letter or a label with
// a marker before it, a few bytes more), so keys alike that far fall alike. 0 when the index's
// collator is not the one the keys are made with.
int32_t bucket_key_span(const icu::AlphabeticIndex& index,
                        const icu::AlphabeticIndex::ImmutableIndex& built, const UCollator* ours) {
    if (!ours) return 0;
    std::unique_ptr<icu::Collator> primary(index.getCollator().clone());
    if (!primary) return 0;
    primary->setStrength(icu::Collator::PRIMARY);
    if (!(*primary == *icu::Collator::fromUCollator(ours))) return 0;
    int32_t longest = 0;
    for (int32_t i = 0; i < built.getBucketCount(); ++i) {
        const icu::AlphabeticIndex::Bucket* b = built.getBucket(i);
        if (!b) continue;
        const int32_t n = primary->getSortKey(b->getLabel(), nullptr, 0);
        if (n > longest) longest = n;
    }
    return longest + 4;
}

// The index of `locale`, and the key span (bucket_key_span) of keys made by
// `collator`, the collator in force with it.
icu::AlphabeticIndex::ImmutableIndex* build_index(const char* locale, const UCollator* collator,
                                                  int32_t* span) {
    *span = 0;
    UErrorCode e = U_ZERO_ERROR;
    icu::AlphabeticIndex index(icu::Locale(locale), e);
    if (U_FAILURE(e)) return nullptr;
    index.setMaxLabelCount(1000, e);
    for (const char* extra : k_index_scripts) {
        UErrorCode e2 = U_ZERO_ERROR;
        index.addLabels(icu::Locale(extra), e2);
    }
    icu::AlphabeticIndex::ImmutableIndex* built = index.buildImmutableIndex(e);
    if (U_FAILURE(e)) {
        delete built;
        return nullptr;
    }
    *span = bucket_key_span(index, *built, collator);
    return built;
}

void* build_index_apart(void*) {
    // The collator in force was set before this thread started and stays
    // until the thread is joined.
    g_collation.built =
        build_index(g_collation.index_locale, g_collation.collator, &g_collation.built_span);
    return nullptr;
}

// The index in force, once its builder (if any) is done.
const icu::AlphabeticIndex::ImmutableIndex* current_index() {
    if (g_collation.index_pending.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> hold(g_collation.index_lock);
        if (g_collation.index_pending.load(std::memory_order_relaxed)) {
            pthread_join(g_collation.index_builder, nullptr);
            g_collation.index = g_collation.built;
            g_collation.key_span = g_collation.built_span;
            g_collation.built = nullptr;
            g_collation.index_pending.store(0, std::memory_order_release);
        }
    }
    return g_collation.index;
}

// Without an explicit choice the first user, on whatever thread, takes the
// environment's locale, once.
void ensure_locale() {
    if (g_collation.generation.load(std::memory_order_acquire) != 0) return;
    static std::once_flag once;
    std::call_once(once, [] {
        if (g_collation.generation.load(std::memory_order_acquire) == 0)
            collation_set_locale(nullptr);
    });
}

// This thread's copy of the collator, remade after a locale change.
UCollator* thread_collator() {
    struct Copy {
        uint32_t generation = 0;
        UCollator* collator = nullptr;
        ~Copy() {
            if (collator) ucol_close(collator);
        }
    };
    thread_local Copy copy;
    ensure_locale();
    const uint32_t now = g_collation.generation.load(std::memory_order_acquire);
    if (copy.generation != now || !copy.collator) {
        std::lock_guard<std::mutex> hold(g_collation.lock);
        if (copy.collator) ucol_close(copy.collator);
        copy.collator = nullptr;
        if (g_collation.collator) {
            UErrorCode e = U_ZERO_ERROR;
            copy.collator = ucol_clone(g_collation.collator, &e);
            if (U_FAILURE(e)) copy.collator = nullptr;
        }
        copy.generation = now;
    }
    return copy.collator;
}

// UTF-16 of UTF-8 bytes in a per-thread buffer; malformed bytes become U+FFFD.
const UChar* to_utf16(const char* text, int32_t length, int32_t* out_length, int32_t slot) {
    thread_local std::vector<UChar> buffers[2];
    std::vector<UChar>& buffer = buffers[slot];
    if (!text || length <= 0) {
        *out_length = 0;
        buffer.assign(1, 0);
        return buffer.data();
    }
    if (buffer.size() < size_t(length) + 1) buffer.resize(size_t(length) + 1);
    // ASCII and well-formed two-byte characters (Latin, Greek, Cyrillic) are
    // one unit each; anything else goes through ICU from the start.
    {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
        UChar* to = buffer.data();
        int32_t i = 0;
        while (i < length) {
            const uint8_t c = p[i];
            if (c < 0x80) {
                *to++ = UChar(c);
                ++i;
            } else if (c >= 0xC2 && c <= 0xDF && i + 1 < length && (p[i + 1] & 0xC0) == 0x80) {
                *to++ = UChar(uint32_t(c & 0x1F) << 6 | (p[i + 1] & 0x3F));
                i += 2;
            } else {
                break;
            }
        }
        if (i == length) {
            *out_length = int32_t(to - buffer.data());
            *to = 0;
            return buffer.data();
        }
    }
    UErrorCode e = U_ZERO_ERROR;
    int32_t n = 0;
    u_strFromUTF8WithSub(buffer.data(), int32_t(buffer.size()), &n, text, length, 0xFFFD, nullptr,
                         &e);
    if (U_FAILURE(e)) n = 0;
    *out_length = n;
    return buffer.data();
}

void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | cp >> 6));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | cp >> 12));
        out.push_back(char(0x80 | (cp >> 6 & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | cp >> 18));
        out.push_back(char(0x80 | (cp >> 12 & 0x3F)));
        out.push_back(char(0x80 | (cp >> 6 & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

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
    if (c < 0xE6) return nullptr;
    for (const PlainLetter& p : kPlainLetters)
        if (p.letter == c) return p.plain;
    return nullptr;
}

// The language part of a POSIX locale name ("de_DE.UTF-8@euro" -> "de_DE").
void posix_locale(const char* name, char* out, size_t size) {
    size_t n = 0;
    while (name[n] && name[n] != '.' && name[n] != '@' && n + 1 < size) ++n;
    std::memcpy(out, name, n);
    out[n] = 0;
}

} // namespace

int32_t collation_set_locale(const char* locale) {
    char chosen[64] = "en";
    if (locale && *locale) {
        posix_locale(locale, chosen, sizeof chosen);
    } else {
        for (const char* var : {"LC_ALL", "LC_COLLATE", "LANG"}) {
            const char* value = std::getenv(var);
            if (!value || !*value) continue;
            if (std::strcmp(value, "C") == 0 || std::strcmp(value, "POSIX") == 0 ||
                std::strncmp(value, "C.", 2) == 0)
                break; // set, and asking for no language: English
            posix_locale(value, chosen, sizeof chosen);
            break;
        }
    }
    int32_t result = 0;
    UCollator* collator = open_collator(chosen, &result);
    current_index(); // an index still being built is finished first
    std::lock_guard<std::mutex> hold(g_collation.lock);
    if (g_collation.collator) ucol_close(g_collation.collator);
    delete g_collation.index; // no thread is inside a lookup while the locale changes
    g_collation.index = nullptr;
    g_collation.key_span = 0;
    g_collation.collator = collator;
    std::memcpy(g_collation.index_locale, chosen, sizeof chosen);
    {
        std::lock_guard<std::mutex> building(g_collation.index_lock);
        if (pthread_create(&g_collation.index_builder, nullptr, build_index_apart, nullptr) == 0) {
            g_collation.index_pending.store(1, std::memory_order_release);
            // A program that ends at once still lets the builder finish first.
            static std::once_flag once;
            std::call_once(once, [] { atexit([] { current_index(); }); });
        } else
            g_collation.index = build_index(chosen, collator, &g_collation.key_span);
    }
    std::memcpy(g_collation.locale, chosen, sizeof chosen);
    g_collation.generation.fetch_add(1, std::memory_order_release);
    return collator ? result : -1;
}

const char* collation_locale() {
    return g_collation.locale;
}

void collation_identity(std::string& out) {
    ensure_locale();
    std::lock_guard<std::mutex> hold(g_collation.lock);
    out = g_collation.locale;
    out += " icu " U_ICU_VERSION " rules";
    UVersionInfo version = {};
    if (g_collation.collator) ucol_getVersion(g_collation.collator, version);
    char part[8];
    for (uint8_t v : version) {
        snprintf(part, sizeof part, ".%u", unsigned(v));
        out += part;
    }
}

namespace {

uint32_t fold_code_point_by_icu(uint32_t code_point) {
    const uint32_t folded =
        uint32_t(u_toupper(u_foldCase(UChar32(code_point), U_FOLD_CASE_DEFAULT)));
    return folded == 0x0401 ? 0x0415 : folded;
}

} // namespace

namespace {

// What ICU folds each two-byte character to, kept per thread as it is asked
// (0 for not asked yet; no character folds to U+0000); null when out of memory.
uint32_t* two_byte_folds() {
    thread_local struct Table {
        uint32_t* folds = nullptr;
        ~Table() { free(folds); }
    } kept;
    if (!kept.folds) kept.folds = static_cast<uint32_t*>(calloc(0x800, sizeof(uint32_t)));
    return kept.folds;
}

uint32_t fold_two_byte_code_point(uint32_t code_point, uint32_t* folds) {
    if (!folds) return fold_code_point_by_icu(code_point);
    uint32_t& folded = folds[code_point];
    if (folded == 0) folded = fold_code_point_by_icu(code_point);
    return folded;
}

char* put_utf8(char* to, uint32_t cp) {
    if (cp < 0x80) {
        *to++ = char(cp);
    } else if (cp < 0x800) {
        *to++ = char(0xC0 | cp >> 6);
        *to++ = char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *to++ = char(0xE0 | cp >> 12);
        *to++ = char(0x80 | (cp >> 6 & 0x3F));
        *to++ = char(0x80 | (cp & 0x3F));
    } else {
        *to++ = char(0xF0 | cp >> 18);
        *to++ = char(0x80 | (cp >> 12 & 0x3F));
        *to++ = char(0x80 | (cp >> 6 & 0x3F));
        *to++ = char(0x80 | (cp & 0x3F));
    }
    return to;
}

} // namespace

uint32_t fold_code_point(uint32_t code_point) {
    if (code_point < 0x80)
        return code_point >= 'a' && code_point <= 'z' ? code_point - 32 : code_point;
    if (code_point >= 0x800) return fold_code_point_by_icu(code_point);
    // Two-byte characters, the usual names: asked of ICU once a thread.
    return fold_two_byte_code_point(code_point, two_byte_folds());
}

void append_folded_utf8(const char* text, int32_t length, std::string& out) {
    if (!text || length <= 0) return;
    const size_t start = out.size();
    // A fold is at most four bytes; no byte gives more than three (a malformed
    // one gives U+FFFD).
    out.resize(start + size_t(length) * 3 + 4);
    char* to = &out[start];
    uint32_t* folds = two_byte_folds();
    int32_t i = 0;
    while (i < length) {
        UChar32 cp = 0;
        U8_NEXT(reinterpret_cast<const uint8_t*>(text), i, length, cp);
        if (cp < 0) cp = 0xFFFD;
        const uint32_t c = uint32_t(cp);
        const uint32_t folded = c < 0x80    ? (c >= 'a' && c <= 'z' ? c - 32 : c)
                                : c < 0x800 ? fold_two_byte_code_point(c, folds)
                                            : fold_code_point_by_icu(c);
        to = put_utf8(to, folded);
    }
    out.resize(size_t(to - out.data()));
}

void collation_sort_key(const char* text, int32_t length, std::string& key) {
    UCollator* c = thread_collator();
    int32_t n = 0;
    const UChar* s = to_utf16(text, length, &n, 0);
    key.resize(key.capacity() > 32 ? key.capacity() : 32);
    if (!c) {
        key.assign(1, '\0');
        return;
    }
    int32_t need =
        ucol_getSortKey(c, s, n, reinterpret_cast<uint8_t*>(key.data()), int32_t(key.size()));
    if (need > int32_t(key.size())) {
        key.resize(size_t(need));
        need = ucol_getSortKey(c, s, n, reinterpret_cast<uint8_t*>(key.data()), need);
    }
    key.resize(need > 0 ? size_t(need) : 0);
    if (key.empty()) key.push_back('\0');
}

int32_t collation_compare(const char* a, int32_t a_length, const char* b, int32_t b_length) {
    UCollator* c = thread_collator();
    if (!c) return 0;
    int32_t an = 0, bn = 0;
    const UChar* as = to_utf16(a, a_length, &an, 0);
    const UChar* bs = to_utf16(b, b_length, &bn, 1);
    return int32_t(ucol_strcoll(c, as, an, bs, bn));
}

namespace {

// The matching form of UTF-16 `s` through ICU: case folded, decomposed, marks
// dropped, other characters gaps (kGapMark in `out` with `marks`, else a blank
// before the next letter, and one at the end).
constexpr char kGapMark = '\x01';

uint8_t fold_utf16(const UChar* s, int32_t n, std::string& out, uint8_t marks) {
    // Kept per thread for their capacity: readers fold one card after another.
    thread_local std::vector<UChar> folded, decomposed;
    UErrorCode e = U_ZERO_ERROR;
    folded.resize(size_t(n) * 3 + 1);
    int32_t fn =
        u_strFoldCase(folded.data(), int32_t(folded.size()), s, n, U_FOLD_CASE_DEFAULT, &e);
    if (U_FAILURE(e)) return 0;
    const UNormalizer2* nfd = unorm2_getNFDInstance(&e);
    if (U_FAILURE(e)) return 0;
    decomposed.resize(size_t(fn) * 4 + 1);
    int32_t dn =
        unorm2_normalize(nfd, folded.data(), fn, decomposed.data(), int32_t(decomposed.size()), &e);
    if (e == U_BUFFER_OVERFLOW_ERROR) {
        e = U_ZERO_ERROR;
        decomposed.resize(size_t(dn) + 1);
        dn = unorm2_normalize(nfd, folded.data(), fn, decomposed.data(), int32_t(decomposed.size()),
                              &e);
    }
    if (U_FAILURE(e)) return 0;
    uint8_t gap = 0;
    for (int32_t i = 0; i < dn;) {
        UChar32 cp;
        U16_NEXT(decomposed.data(), i, dn, cp);
        const int8_t type = u_charType(cp);
        if (type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK) continue;
        // A spacing mark may be reordered against its neighbours: not taken
        // one character at a time.
        if (marks && type == U_COMBINING_SPACING_MARK) return 0;
        if (!u_isalnum(cp) && type != U_COMBINING_SPACING_MARK) {
            if (marks)
                out += kGapMark;
            else
                gap = 1;
            continue;
        }
        if (gap) out += ' ';
        gap = 0;
        if (const char* plain = plain_letter(cp))
            out += plain;
        else
            append_utf8(out, uint32_t(cp));
    }
    if (gap) out += ' ';
    return 1;
}

// Characters of two UTF-8 bytes (Latin, Greek, Cyrillic and their marks) fold
// one at a time; each thread keeps what ICU made of those it met.
struct TwoByteFold {
    uint8_t state; // 0: not asked yet; 1: `bytes`; 2: only with the whole text; 3: `bytes`,
                   // with gap marks among them
    uint8_t length;
    char bytes[14];
};

// ASCII letters and digits folded; 0 for the bytes that make a gap.
struct AsciiFolds {
    char to[128];
};
constexpr AsciiFolds ascii_folds() {
    AsciiFolds f{};
    for (int32_t c = '0'; c <= '9'; ++c) f.to[c] = char(c);
    for (int32_t c = 'a'; c <= 'z'; ++c) f.to[c] = char(c);
    for (int32_t c = 'A'; c <= 'Z'; ++c) f.to[c] = char(c - 'A' + 'a');
    return f;
}
constexpr AsciiFolds kAsciiFolds = ascii_folds();

uint8_t fold_two_byte(const char* text, int32_t length, std::string& out) {
    thread_local struct Table {
        TwoByteFold* folds = nullptr;
        ~Table() { free(folds); }
    } kept;
    TwoByteFold*& table = kept.folds;
    // Every character gives at most its fold's bytes and a blank; the fold is
    // made in a buffer of the thread's, so that no room is cleared for it.
    thread_local std::vector<char> room;
    const size_t need = size_t(length) * (sizeof table->bytes + 1) + 1;
    if (room.size() < need) room.resize(need);
    char* const begin = room.data();
    char* to = begin;
    uint8_t gap = 0;
    for (int32_t i = 0; i < length; ++i) {
        const uint8_t c = uint8_t(text[i]);
        if (c < 0x80) {
            const char a = kAsciiFolds.to[c];
            if (a) {
                if (gap) *to++ = ' ';
                gap = 0;
                *to++ = a;
            } else {
                gap = 1;
            }
            continue;
        }
        if (c >= 0xE0 || c < 0xC2 || i + 1 >= length || (uint8_t(text[i + 1]) & 0xC0) != 0x80)
            return 0;
        const uint32_t cp = (uint32_t(c & 0x1F) << 6) | (uint8_t(text[++i]) & 0x3F);
        if (!table) {
            table = static_cast<TwoByteFold*>(calloc(0x800, sizeof(TwoByteFold)));
            if (!table) return 0;
        }
        TwoByteFold& f = table[cp];
        if (f.state == 0) {
            const UChar one = UChar(cp);
            std::string piece;
            f.state = fold_utf16(&one, 1, piece, 1) && piece.size() <= sizeof f.bytes ? 1 : 2;
            if (f.state == 1) {
                f.length = uint8_t(piece.size());
                memcpy(f.bytes, piece.data(), piece.size());
                if (memchr(f.bytes, kGapMark, f.length)) f.state = 3;
            }
        }
        if (f.state == 2) return 0;
        if (f.state == 1) {
            // No gap mark: the bytes go whole (the room holds all fourteen).
            if (f.length) {
                if (gap) *to++ = ' ';
                gap = 0;
                memcpy(to, f.bytes, sizeof f.bytes);
                to += f.length;
            }
            continue;
        }
        for (uint8_t k = 0; k < f.length; ++k) {
            if (f.bytes[k] == kGapMark) {
                gap = 1;
                continue;
            }
            if (gap) *to++ = ' ';
            gap = 0;
            *to++ = f.bytes[k];
        }
    }
    if (gap) *to++ = ' ';
    out.append(begin, size_t(to - begin));
    return 1;
}

} // namespace

void fold_for_matching(const char* text, int32_t length, std::string& out) {
    if (!text || length <= 0) return;
    // Plain ASCII, Latin, Greek and Cyrillic need no pass through ICU.
    if (fold_two_byte(text, length, out)) return;
    int32_t n = 0;
    const UChar* s = to_utf16(text, length, &n, 0);
    if (n == 0) return;
    fold_utf16(s, n, out, 0);
}

namespace {

// Buckets by the start of a key, open-addressed in one block of the thread's:
// a load looks up nearly every record's letter here, and a node an entry would
// scatter them over memory.
constexpr size_t kKeyStartBytes = 27;

struct KeyStarts {
    struct Slot {
        uint8_t length; // 0: empty
        char bytes[kKeyStartBytes];
        int32_t bucket;
    };
    std::vector<Slot> slots; // a power of two of them, at most half used
    size_t count = 0;
};

uint64_t start_hash(const char* s, size_t n) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ uint8_t(s[i])) * 0x100000001B3ull;
    return h;
}

const int32_t* find_start(const KeyStarts& t, const char* s, size_t n) {
    if (t.slots.empty()) return nullptr;
    const size_t mask = t.slots.size() - 1;
    for (size_t i = size_t(start_hash(s, n)) & mask;; i = (i + 1) & mask) {
        const KeyStarts::Slot& slot = t.slots[i];
        if (slot.length == 0) return nullptr;
        if (slot.length == n && memcmp(slot.bytes, s, n) == 0) return &slot.bucket;
    }
}

void put_start(std::vector<KeyStarts::Slot>& slots, const char* s, size_t n, int32_t bucket) {
    const size_t mask = slots.size() - 1;
    size_t i = size_t(start_hash(s, n)) & mask;
    while (slots[i].length != 0) i = (i + 1) & mask;
    slots[i].length = uint8_t(n);
    memcpy(slots[i].bytes, s, n);
    slots[i].bucket = bucket;
}

// Keeps a start not yet kept (of 1 to kKeyStartBytes bytes); at most 65536.
void keep_start(KeyStarts& t, const char* s, size_t n, int32_t bucket) {
    if (t.count >= 65536) return;
    if ((t.count + 1) * 2 > t.slots.size()) {
        std::vector<KeyStarts::Slot> grown(t.slots.empty() ? 256 : t.slots.size() * 2,
                                           KeyStarts::Slot{});
        for (const KeyStarts::Slot& slot : t.slots)
            if (slot.length) put_start(grown, slot.bytes, slot.length, slot.bucket);
        t.slots.swap(grown);
    }
    put_start(t.slots, s, n, bucket);
    ++t.count;
}

// The letter of a text; with its primary sort key, buckets are kept per
// thread by the key's start (as far as any bucket boundary reaches), with
// their labels, and forgotten when the locale changes.
int32_t letter_of(const char* text, int32_t length, const char* key, int32_t key_length,
                  std::string& label) {
    label.clear();
    if (!text || length <= 0) return 1;
    int32_t at = 0;
    UChar32 first = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text), at, length, first);
    if (first < 0) first = 0xFFFD; // as the conversion for ICU reads a malformed start
    auto own_character = [&]() {
        const uint32_t folded = fold_code_point(uint32_t(first));
        append_utf8(label, folded);
        return int32_t(folded) + 2;
    };
    if (!u_isalpha(first)) return own_character();
    ensure_locale();
    const icu::AlphabeticIndex::ImmutableIndex* index = current_index();
    if (!index) return own_character();
    struct Buckets {
        uint32_t generation = 0;
        KeyStarts starts;
        std::unordered_map<std::string, int32_t> by_long_key; // starts longer than a slot holds
        std::vector<std::string> labels;
    };
    thread_local Buckets known;
    const uint32_t generation = g_collation.generation.load(std::memory_order_acquire);
    if (known.generation != generation) {
        known.starts = KeyStarts();
        known.by_long_key.clear();
        known.labels.clear();
        known.generation = generation;
    }
    const int32_t span = g_collation.key_span;
    const size_t start_length =
        key && key_length > 0 && span > 0 ? size_t(key_length < span ? key_length : span) : 0;
    const uint8_t in_slot = start_length > 0 && start_length <= kKeyStartBytes;
    std::string long_start;
    if (start_length > kKeyStartBytes) long_start.assign(key, start_length);
    const int32_t* kept = nullptr;
    if (in_slot) {
        kept = find_start(known.starts, key, start_length);
    } else if (!long_start.empty()) {
        auto found = known.by_long_key.find(long_start);
        if (found != known.by_long_key.end()) kept = &found->second;
    }
    int32_t bucket;
    if (kept) {
        bucket = *kept;
    } else {
        int32_t n = 0;
        const UChar* s = to_utf16(text, length, &n, 0);
        UErrorCode e = U_ZERO_ERROR;
        bucket = index->getBucketIndex(icu::UnicodeString(false, s, n), e);
        if (U_FAILURE(e)) bucket = -1;
        if (in_slot)
            keep_start(known.starts, key, start_length, bucket);
        else if (!long_start.empty() && known.by_long_key.size() < 65536)
            known.by_long_key.emplace(long_start, bucket);
    }
    const icu::AlphabeticIndex::Bucket* b = bucket >= 0 ? index->getBucket(bucket) : nullptr;
    if (!b || b->getLabelType() == U_ALPHAINDEX_UNDERFLOW ||
        b->getLabelType() == U_ALPHAINDEX_INFLOW)
        return own_character();
    if (size_t(bucket) >= known.labels.size()) known.labels.resize(size_t(bucket) + 1);
    std::string& kept_label = known.labels[size_t(bucket)];
    if (kept_label.empty()) b->getLabel().toUTF8String(kept_label);
    label = kept_label;
    return 0x200000 + bucket;
}

} // namespace

int32_t index_letter(const char* text, int32_t length, std::string& label) {
    return letter_of(text, length, nullptr, 0, label);
}

int32_t index_letter_keyed(const char* text, int32_t length, const char* key, int32_t key_length,
                           std::string& label) {
    return letter_of(text, length, key, key_length, label);
}
