#include "config/text_string.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>

#include "config/code_point.h"
#include "platform/collation.h"

/*=== buffers ===*/

namespace {

// The lent mark of a head (both forms), in the byte next to the text.
constexpr uint8_t kLent = 2;

thread_local TextArena* t_arena = nullptr;

int32_t head_size(int32_t length) {
    return length < kShortTextHead ? 1 : 4;
}

// Bytes before `buffer` its head takes.
int32_t head_size_of(const char* buffer) {
    return (uint8_t(buffer[-1]) & 1) ? 1 : 4;
}

uint8_t is_lent(const char* buffer) {
    return (uint8_t(buffer[-1]) & kLent) ? 1 : 0;
}

// Writes the head of a text of `length` bytes into the head_size(length)
// bytes at `head`.
void write_head(uint8_t* head, int32_t length, uint8_t lent) {
    const uint32_t n = uint32_t(length);
    const uint8_t mark = lent ? kLent : 0;
    if (length < kShortTextHead) {
        head[0] = uint8_t(n << 2 | mark | 1);
        return;
    }
    head[0] = uint8_t((n & 0x7f) << 1);
    head[1] = uint8_t(n >> 7);
    head[2] = uint8_t(n >> 15);
    head[3] = uint8_t((n >> 23) << 2 | mark);
}

// A buffer for `length` bytes and the zero byte, from the thread's arena when
// it has one in use; its length is set.
char* new_buffer(int32_t length) {
    if (length > kMaxTextLength) return nullptr;
    const int32_t head_bytes = head_size(length);
    const size_t bytes = static_cast<size_t>(length) + size_t(head_bytes) + 1;
    uint8_t lent = 0;
    void* head = nullptr;
    if (t_arena) {
        // Packed, unaligned: heads are read and written bytewise.
        head = arena_allocate(*t_arena, bytes, 1);
        lent = 1;
    } else {
        head = std::malloc(bytes);
    }
    if (!head) return nullptr;
    write_head(static_cast<uint8_t*>(head), length, lent);
    char* buffer = static_cast<char*>(head) + head_bytes;
    buffer[length] = 0;
    return buffer;
}

void release_buffer(char* buffer) {
    if (buffer && !is_lent(buffer)) std::free(buffer - head_size_of(buffer));
}

} // namespace

uint8_t lent(const TextString& s) {
    return s.buffer && is_lent(s.buffer);
}

int32_t lent_head(int32_t length, char* out) {
    write_head(reinterpret_cast<uint8_t*>(out), length, 1);
    return head_size(length);
}

int32_t read_lent_head(const char* at, size_t available, int32_t& length) {
    length = 0;
    if (available < 1) return 0;
    const auto* head = reinterpret_cast<const uint8_t*>(at);
    // The form by the head's first byte; the length as the text reads it back.
    const int32_t size = (head[0] & 1) ? 1 : 4;
    if (available < size_t(size)) return 0;
    length = length_from_head(at + size);
    // Each length has one head: its form, at both ends, and the lent mark.
    if (length < 1 || head_size(length) != size || !(head[size - 1] & kLent)) {
        length = 0;
        return 0;
    }
    return size;
}

void lend_text(TextString& s, const char* buffer) {
    release_buffer(s.buffer);
    s.buffer = const_cast<char*>(buffer);
}

/*=== arenas ===*/

struct ArenaBlock {
    ArenaBlock* next;
    size_t size;     // bytes of data
    size_t used;     // bytes of data handed out
    char* last_text; // the newest text, which an append may grow where it is
    void* mapped;    // a mapping kept (no data of its own), or null
    size_t mapped_size;
};

namespace {

constexpr size_t kBlockData = 256 * 1024 - 64;
constexpr size_t kFirstBlockData = 16 * 1024 - 64;
constexpr size_t kBlockHead = (sizeof(ArenaBlock) + 15) & ~size_t(15);

char* data_of(ArenaBlock* block) {
    return reinterpret_cast<char*>(block) + kBlockHead;
}

} // namespace

void* arena_allocate(TextArena& arena, size_t size, size_t align) {
    ArenaBlock* block = arena.blocks;
    size_t at = block ? (block->used + align - 1) & ~(align - 1) : 0;
    if (!block || at + size > block->size) {
        // Without a size of its own an arena starts small and doubles up to
        // its usual blocks, so one that lends little costs little.
        size_t usual = arena.block_size;
        if (!usual) usual = block ? std::min(block->size * 2 + 64, kBlockData) : kFirstBlockData;
        const size_t data = size > usual ? size : usual;
        // Through operator new, so a new-handler may give memory back first.
        block = static_cast<ArenaBlock*>(::operator new(kBlockHead + data, std::nothrow));
        if (!block) return nullptr;
        block->next = arena.blocks;
        block->size = data;
        block->used = 0;
        block->last_text = nullptr;
        block->mapped = nullptr;
        block->mapped_size = 0;
        arena.blocks = block;
        at = 0;
    }
    block->used = at + size;
    block->last_text = nullptr;
    return data_of(block) + at;
}

uint8_t arena_keep_mapping(TextArena& arena, const void* map, size_t size) {
    ArenaBlock* block = static_cast<ArenaBlock*>(::operator new(kBlockHead, std::nothrow));
    if (!block) return 0;
    block->size = 0;
    block->used = 0;
    block->last_text = nullptr;
    block->mapped = const_cast<void*>(map);
    block->mapped_size = size;
    // Behind the newest block, which stays the one texts are handed out from.
    ArenaBlock** at = arena.blocks ? &arena.blocks->next : &arena.blocks;
    block->next = *at;
    *at = block;
    return 1;
}

void move_arena(TextArena& to, TextArena& from) {
    if (!from.blocks) return;
    ArenaBlock* tail = from.blocks;
    while (tail->next) tail = tail->next;
    // The receiving arena's newest block stays the one it hands out from.
    if (to.blocks) {
        tail->next = to.blocks->next;
        to.blocks->next = from.blocks;
    } else {
        to.blocks = from.blocks;
    }
    from.blocks = nullptr;
}

void free_arena(TextArena& arena) {
    for (ArenaBlock* block = arena.blocks; block;) {
        ArenaBlock* next = block->next;
        if (block->mapped) munmap(block->mapped, block->mapped_size);
        ::operator delete(block);
        block = next;
    }
    arena.blocks = nullptr;
}

size_t arena_bytes(const TextArena& arena) {
    size_t total = 0;
    for (const ArenaBlock* block = arena.blocks; block; block = block->next) total += block->size;
    return total;
}

TextArena* use_text_arena(TextArena* arena) {
    TextArena* before = t_arena;
    t_arena = arena;
    return before;
}

TextArena* text_arena_in_use() {
    return t_arena;
}

namespace {

// Marks a text just made by the thread's arena as its newest.
void note_last(char* buffer) {
    if (t_arena && t_arena->blocks && buffer && is_lent(buffer))
        t_arena->blocks->last_text = buffer;
}

// Grows the arena's newest text by `extra` bytes where it is, its head
// rewritten; 0 when it is not the newest, the block has no room or the longer
// text needs the longer head.
uint8_t grow_in_place(char* buffer, int32_t length, int32_t extra) {
    if (!t_arena || !t_arena->blocks || !buffer) return 0;
    if (length + extra > kMaxTextLength || head_size(length + extra) != head_size_of(buffer))
        return 0;
    ArenaBlock* block = t_arena->blocks;
    if (block->last_text != buffer) return 0;
    const size_t end =
        static_cast<size_t>(buffer - data_of(block)) + size_t(length) + size_t(extra) + 1;
    if (end > block->size) return 0;
    block->used = end;
    write_head(reinterpret_cast<uint8_t*>(buffer) - head_size_of(buffer), length + extra, 1);
    return 1;
}

} // namespace

/*=== construction ===*/

TextString::TextString(const TextString& other) {
    assign_bytes(*this, other.buffer, other.length());
}

TextString::TextString(TextString&& other) noexcept {
    // A lent buffer moves only within the thread that builds with its arena;
    // elsewhere the text gets its own, so it cannot outlive the arena.
    if (other.buffer && is_lent(other.buffer) && !t_arena) {
        assign_bytes(*this, other.buffer, other.length());
        return;
    }
    buffer = other.buffer;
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
    if (this == &other) return *this;
    if (other.buffer && is_lent(other.buffer) && !t_arena) {
        assign_bytes(*this, other.buffer, other.length());
        return *this;
    }
    release_buffer(buffer);
    buffer = other.buffer;
    other.buffer = nullptr;
    return *this;
}

TextString::~TextString() {
    release_buffer(buffer);
}

/*=== assignment ===*/

void clear(TextString& s) {
    release_buffer(s.buffer);
    s.buffer = nullptr;
}

void assign_bytes(TextString& s, const char* text, int32_t length) {
    if (text == s.buffer && length == s.length()) return;
    char* fresh = nullptr;
    if (text && length > 0) {
        fresh = new_buffer(length);
        if (fresh) {
            std::memcpy(fresh, text, static_cast<size_t>(length));
            note_last(fresh);
        }
    }
    release_buffer(s.buffer);
    s.buffer = fresh;
}

void assign(TextString& s, const char* text) {
    assign_bytes(s, text, text ? static_cast<int32_t>(std::strlen(text)) : 0);
}

void assign(TextString& s, const TextString& other) {
    if (&s == &other) return;
    assign_bytes(s, other.buffer, other.length());
}

void assign_char(TextString& s, char c) {
    assign_bytes(s, &c, 1);
}

void append_bytes(TextString& s, const char* text, int32_t length) {
    if (!text || length <= 0) return;
    const int32_t had = s.length();
    if (grow_in_place(s.buffer, had, length)) {
        std::memmove(s.buffer + had, text, static_cast<size_t>(length));
        s.buffer[had + length] = 0;
        return;
    }
    char* fresh = new_buffer(had + length);
    if (!fresh) return;
    if (had) std::memcpy(fresh, s.buffer, static_cast<size_t>(had));
    std::memcpy(fresh + had, text, static_cast<size_t>(length));
    note_last(fresh);
    release_buffer(s.buffer);
    s.buffer = fresh;
}

void append(TextString& s, const char* text) {
    if (text) append_bytes(s, text, static_cast<int32_t>(std::strlen(text)));
}

void append(TextString& s, const TextString& other) {
    if (&s == &other) {
        TextString copy(other);
        append_bytes(s, copy.buffer, copy.length());
        return;
    }
    append_bytes(s, other.buffer, other.length());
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
