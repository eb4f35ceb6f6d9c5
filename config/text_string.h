#pragma once
// Owned texts (UTF-8) and the case-insensitive comparison used for
// configuration keys, skin names and equal names (the order of names is the
// collation's: platform/collation.h).

#include <cstddef>
#include <cstdint>

// A text in one buffer ending in a zero byte, its length kept in the head
// before it, so the record is one pointer; no buffer when empty, so a C string
// taken from an empty text is null. The buffer is the text's own (heap) or
// lent by a TextArena (not freed with the text: the arena goes at once).
//
// The head is one byte for a text shorter than 64 bytes, else four, and says
// which it is at both ends, so it reads from the buffer back and from a file
// forward: the byte next to the text (and the head's first byte) has its low
// bit set for the short head, clear for the long one. The short head is
// length << 2 | lent << 1 | 1; the long one, first to last byte, holds the
// length's bits 0-6 (shifted up one), 7-14, 15-22, and bits 23-28 with the
// lent mark as the short head has them.
constexpr int32_t kShortTextHead = 64;            // texts this long take the long head
constexpr int32_t kMaxTextLength = (1 << 29) - 1; // longer is refused, as out of memory
// The length the head before `text` gives, read back from the text.
inline int32_t length_from_head(const char* text) {
    const auto* end = reinterpret_cast<const uint8_t*>(text);
    if (end[-1] & 1) return end[-1] >> 2;
    return int32_t(uint32_t(end[-1] >> 2) << 23 | uint32_t(end[-2]) << 15 | uint32_t(end[-3]) << 7 |
                   uint32_t(end[-4]) >> 1);
}

struct TextString {
    char* buffer = nullptr;

    TextString() = default;
    TextString(const TextString& other);
    TextString(TextString&& other) noexcept;
    explicit TextString(const char* text);
    TextString& operator=(const TextString& other);
    TextString& operator=(TextString&& other) noexcept;
    ~TextString();

    const char* c_str() const { return buffer; }
    int32_t length() const { return buffer ? length_from_head(buffer) : 0; }
    uint8_t empty() const { return buffer == nullptr; }
};

// Blocks from which texts (and any other parts of records made on one
// thread) are handed out by bumping a pointer; all freed at once by
// free_arena. Texts lent by an arena never free their buffer.
struct ArenaBlock;
struct TextArena {
    ArenaBlock* blocks = nullptr; // newest first
    uint32_t block_size = 0;      // bytes a block holds; 0: 256 KB
};
// `size` bytes aligned to `align` (a power of two, at most 16), or null when
// memory ran out.
void* arena_allocate(TextArena& arena, size_t size, size_t align);
// Keeps the `size` bytes mapped at `map` (mmap) until free_arena unmaps them,
// so texts lent from a mapped file (lend_text) last as long as the arena's
// own. 0 when memory ran out (the mapping is then the caller's still).
uint8_t arena_keep_mapping(TextArena& arena, const void* map, size_t size);
// Moves every block of `from` into `to` (from ends empty).
void move_arena(TextArena& to, TextArena& from);
void free_arena(TextArena& arena);
// Bytes the arena holds in its blocks.
size_t arena_bytes(const TextArena& arena);
// While a thread has an arena in use, every text that thread makes (assign,
// append, copies) takes its buffer from it; returns the one in use before.
// For readers that build many records which are dropped together.
TextArena* use_text_arena(TextArena* arena);
TextArena* text_arena_in_use();
// 1 when the text's buffer is lent by an arena.
uint8_t lent(const TextString& s);
// The head a lent buffer of `length` bytes (1 to kMaxTextLength) starts
// with, as files this machine maps back keep it (lend_text): written to `out`
// (room for 4); returns its size.
int32_t lent_head(int32_t length, char* out);
// The head of a lent buffer at `at`, of `available` bytes, read forward: its
// size, and the text's length in `length`; 0 when the bytes there are not a
// lent buffer's head of a text of 1 byte or more.
int32_t read_lent_head(const char* at, size_t available, int32_t& length);
// s := the text at `buffer`, laid out as a lent buffer (lent_head before it,
// its zero byte after) in memory someone else keeps, such as a mapped file
// an arena keeps (arena_keep_mapping). Nothing frees or writes it; it must
// outlast s.
void lend_text(TextString& s, const char* buffer);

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
