/*
 * Fills typed program variables from key = value text files and checks such files against the
 * declared keys. A table is sized with allocate, filled with declare, given its expression letters
 * and then loaded with load_file; the order matters, since allocate drops declarations and
 * expressions are computed as lines are stored. Loading and checking share one path:
 * read_setting_lines hands UTF-8 pieces to a callback, which splits them with split_setting_line
 * and looks the key up. The load callback writes through the entry's destination and marks it
 * seen, while the check callback counts uses and stores nothing in the program's variables.
 */
#include "config/setting_table.h"

#include "config/code_point.h"
#include "config/encoding.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

/*=== table ===*/

SettingTable::~SettingTable() {
    delete[] entries;
}

// A capacity of zero or less, or a failed allocation, leaves capacity 0, so later declare calls
// return 0 instead of writing through a null pointer. The letters w, h, W and H keep their values.
void allocate(SettingTable& table, int32_t capacity) {
    delete[] table.entries;
    table.entries = capacity > 0 ? new (std::nothrow) SettingEntry[capacity] : nullptr;
    table.capacity = table.entries ? capacity : 0;
    table.count = 0;
}

// The table keeps the raw pointer: the destination must outlive the loads, and its real type must
// match `type`, because store_value casts without checking.
uint8_t declare(SettingTable& table, const char* key, SettingType type, void* destination) {
    if (!destination || table.count >= table.capacity) return 0;
    SettingEntry& entry = table.entries[table.count++];
    assign(entry.key, key);
    entry.type = type;
    entry.destination = destination;
    entry.seen = 0;
    return 1;
}

/*=== expressions ===*/

namespace {

enum class Operator : uint8_t { None, Add, Subtract, Multiply, Divide };

// Arithmetic wraps around at 32 bits; a division by zero leaves the accumulator
// as it was, and the one overflowing division (-2^31 / -1) wraps like the rest.
int32_t apply_operator(int32_t accumulator, Operator op, int32_t operand) {
    // Signed overflow is undefined in C++, so sums, differences and products are formed unsigned:
    // 2147483647 + 1 becomes -2147483648.
    const uint32_t a = static_cast<uint32_t>(accumulator);
    const uint32_t b = static_cast<uint32_t>(operand);
    switch (op) {
    case Operator::Add:
        return static_cast<int32_t>(a + b);
    case Operator::Subtract:
        return static_cast<int32_t>(a - b);
    case Operator::Multiply:
        return static_cast<int32_t>(a * b);
    case Operator::Divide:
        if (operand == 0) return accumulator;
        if (operand == -1) return static_cast<int32_t>(0u - a);
        // Truncates toward zero: -7 / 2 is -3.
        return accumulator / operand;
    case Operator::None:
        break;
    }
    return accumulator;
}

} // namespace

// Scans once without precedence, applying an operand as soon as an operator is pending: "2+3*4" is
// 20, and "w/2-10" with w = 240 is 110. Blanks and other unknown characters are skipped; null or
// empty text gives 0.
int32_t evaluate(const SettingTable& table, const char* text) {
    int32_t accumulator = 0;
    // Starting from 0 with an Add pending lets the first operand load the accumulator, and "-5"
    // works as 0 - 5. Of several operators in a row the last one counts, so "2*-3" is -1.
    Operator pending = Operator::Add;
    uint8_t has_operand = 0;
    int32_t operand = 0;
    if (!text) return 0;
    for (const char* p = text; *p; ++p) {
        const char c = *p;
        switch (c) {
        case '+':
            pending = Operator::Add;
            break;
        case '-':
            pending = Operator::Subtract;
            break;
        case '*':
            pending = Operator::Multiply;
            break;
        case '/':
            pending = Operator::Divide;
            break;
        case 'w':
            operand = table.w, has_operand = 1;
            break;
        case 'h':
            operand = table.h, has_operand = 1;
            break;
        case 'W':
            operand = table.W, has_operand = 1;
            break;
        case 'H':
            operand = table.H, has_operand = 1;
            break;
        default:
            if (c >= '0' && c <= '9') {
                uint32_t value = 0; // digits beyond 32 bits wrap around
                while (p[0] >= '0' && p[0] <= '9') {
                    value = value * 10u + static_cast<uint32_t>(p[0] - '0');
                    ++p;
                }
                // The digit loop stops on the first character after the number and the for loop
                // advances once more; without this step back the '+' in "10+5" would be skipped,
                // and "10" would run past its terminator.
                --p;
                operand = static_cast<int32_t>(value);
                has_operand = 1;
            }
            break;
        }
        if (pending != Operator::None && has_operand) {
            accumulator = apply_operator(accumulator, pending, operand);
            pending = Operator::None;
            has_operand = 0;
        }
    }
    return accumulator;
}

/*=== line syntax ===*/

namespace {

// Line pieces are at most this many bytes; a longer line continues as a line of its own.
constexpr int32_t kLinePiece = 1022;

uint8_t is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

void assign_trimmed(TextString& out, const char* begin, const char* end) {
    while (begin < end && is_blank(*begin)) ++begin;
    while (end > begin && is_blank(end[-1])) --end;
    assign_bytes(out, begin, static_cast<int32_t>(end - begin));
}

// Takes the next comma-separated component of `*rest`. Without a comma the
// component is the whole rest and the rest stays as it is, so "10,20" reads as
// (10, 20, 20).
void next_component(const char** rest, TextString& component) {
    const char* text = *rest ? *rest : "";
    const char* comma = std::strchr(text, ',');
    if (comma) {
        assign_bytes(component, text, static_cast<int32_t>(comma - text));
        *rest = comma + 1;
    } else {
        assign(component, text);
    }
}

void store_value(const SettingTable& table, SettingEntry& entry, const TextString& value) {
    switch (entry.type) {
    case SettingType::Text:
    case SettingType::FontFile:
    case SettingType::PictureFile:
        assign(*static_cast<TextString*>(entry.destination), value);
        break;
    case SettingType::Color:
    case SettingType::DisplayColor: {
        const char* rest = value.c_str();
        TextString component;
        uint32_t color = 0;
        for (int i = 0; i < 3; ++i) {
            next_component(&rest, component);
            const uint32_t byte = static_cast<uint32_t>(evaluate(table, component.c_str())) & 0xFFu;
            // Red lands in the low byte: "255,128,0" gives 255 + 128 * 256 = 33023. A single
            // number such as "16" sets all three channels, since next_component keeps returning
            // it.
            color |= byte << (8 * i);
        }
        *static_cast<uint32_t*>(entry.destination) = color;
        break;
    }
    case SettingType::Rect: {
        const char* rest = value.c_str();
        TextString component;
        int32_t parts[4];
        for (int32_t& part : parts) {
            next_component(&rest, component);
            // "0,0,w-1,h-1" with w = 240 and h = 320 gives 0, 0, 239, 319.
            part = evaluate(table, component.c_str());
        }
        Rect& rect = *static_cast<Rect*>(entry.destination);
        rect.left = parts[0];
        rect.top = parts[1];
        rect.right = parts[2];
        rect.bottom = parts[3];
        break;
    }
    case SettingType::Byte:
        *static_cast<uint8_t*>(entry.destination) =
            static_cast<uint8_t>(evaluate(table, value.c_str()) & 0xFF);
        break;
    case SettingType::Int:
    case SettingType::Pixels:
        *static_cast<int32_t*>(entry.destination) = evaluate(table, value.c_str());
        break;
    }
}

} // namespace

namespace {

// How a configuration file's bytes are read: a file that starts with the
// UTF-8 byte-order mark, or that is well-formed UTF-8 with some byte above
// ASCII, is UTF-8; any other is Windows-1251. Decided by a first pass over
// the file (it may be huge; it is never held whole).
struct FileForm {
    uint8_t bom = 0;
    uint8_t cp1251 = 0;
};

// Leaves the stream wherever the scan stopped, so the caller has to rewind. Pure ASCII sets
// neither flag, as its bytes are the same in both encodings.
FileForm file_form(FILE* file) {
    FileForm form;
    char block[8192 + 4];
    int32_t carry = 0; // bytes of a character cut by the block's end
    uint8_t high = 0, valid = 1, first = 1;
    size_t got;
    while ((got = std::fread(block + carry, 1, sizeof block - 4 - size_t(carry), file)) > 0) {
        const char* at = block;
        int32_t n = carry + int32_t(got);
        if (first && n >= 3 && std::memcmp(block, "\xEF\xBB\xBF", 3) == 0) {
            // The mark settles the form at once; the bytes after it are not validated.
            form.bom = 1;
            return form;
        }
        first = 0;
        int32_t k = 0;
        while (k < n && static_cast<uint8_t>(at[k]) < 0x80) ++k;
        if (k < n) high = 1;
        if (!high) {
            carry = 0;
            continue;
        }
        // A character cut by the block's end is no error yet: the whole characters are validated,
        // and the rest moves to the front of the block for the next read to complete.
        const int32_t whole = utf8_whole_length(at, n);
        if (!is_valid_utf8(at, whole)) {
            valid = 0;
            break;
        }
        carry = n - whole;
        std::memmove(block, at + whole, size_t(carry));
    }
    if (carry > 0) valid = 0; // the file ends inside a character
    form.cp1251 = high && !valid;
    return form;
}

// Hands `length` UTF-8 bytes to the visitor in pieces of at most kLinePiece
// bytes, each ending on a character boundary.
void visit_pieces(SettingLineVisitor visit, void* context, int32_t line, const char* text,
                  int32_t length) {
    do {
        // Conversion can lengthen a piece: 1022 Cyrillic letters become 2044 bytes and go out as
        // two pieces of 1022.
        int32_t n = length > kLinePiece ? utf8_cut_length(text, length, kLinePiece) : length;
        // Guarantees progress: a cut length of 0 would otherwise repeat the loop forever.
        if (n <= 0) n = length < kLinePiece ? length : kLinePiece;
        visit(context, line, text, n);
        text += n;
        length -= n;
    } while (length > 0);
}

} // namespace

uint8_t read_setting_lines(const char* path, SettingLineVisitor visit, void* context) {
    FILE* file = path ? std::fopen(path, "rb") : nullptr;
    if (!file) return 0;
    const FileForm form = file_form(file);
    std::rewind(file);
    // Left in place, the mark would become part of the first key, which would then match no entry.
    if (form.bom) std::fseek(file, 3, SEEK_SET);
    char piece[kLinePiece + 1];
    int32_t carry = 0; // UTF-8: the start of a character cut at the piece's end
    int32_t line = 1;
    TextString converted;
    while (std::fgets(piece + carry, sizeof piece - carry, file)) {
        // Pieces are C strings: a zero byte ends one, as it always did.
        int32_t length = carry + static_cast<int32_t>(std::strlen(piece + carry));
        carry = 0;
        const uint8_t ends_line = length > 0 && piece[length - 1] == '\n';
        if (form.cp1251) {
            cp1251_to_utf8(piece, length, converted);
            visit_pieces(visit, context, line, converted.c_str() ? converted.c_str() : "",
                         converted.length());
        } else {
            // A piece ending in a newline cannot stop inside a character; one cut by the buffer's
            // size can, and its unfinished tail is held back.
            const int32_t whole = ends_line ? length : utf8_whole_length(piece, length);
            if (whole > 0 || length == 0) {
                char kept[4];
                carry = length - whole;
                // The terminator written next overwrites the first held-back byte, so the tail is
                // copied aside and afterwards put at the buffer's start, where the next fgets
                // extends it.
                std::memcpy(kept, piece + whole, size_t(carry));
                piece[whole] = 0;
                visit(context, line, piece, whole);
                std::memcpy(piece, kept, size_t(carry));
            } else {
                visit(context, line, piece, length); // nothing whole to hand over
            }
        }
        if (ends_line) ++line;
    }
    // Reached when the text ends inside a character, as a file with a byte-order mark may; the
    // leftover bytes go out as a last piece instead of being lost.
    if (carry > 0) {
        piece[carry] = 0;
        visit(context, line, piece, carry);
    }
    std::fclose(file);
    return 1;
}

// The first '=' ends the key and the first '#' after it ends the value, so "a = b=c # d" gives "a"
// and "b=c". A '#' before the '=' stays in the key, which check_line relies on. Without an '='
// both outputs keep their previous contents.
uint8_t split_setting_line(const char* text, int32_t length, TextString& key, TextString& value) {
    const char* end = text + length;
    const char* equals =
        static_cast<const char*>(std::memchr(text, '=', static_cast<size_t>(length)));
    if (!equals) return 0;
    assign_trimmed(key, text, equals);
    const char* value_begin = equals + 1;
    const char* hash = static_cast<const char*>(
        std::memchr(value_begin, '#', static_cast<size_t>(end - value_begin)));
    assign_trimmed(value, value_begin, hash ? hash : end);
    return 1;
}

/*=== load_file ===*/

namespace {

// State of one load_file call. `done` is set only when a single entry was asked for; the remaining
// lines are still read, but load_line returns at once.
struct LoadContext {
    SettingTable* table;
    int32_t only_index;
    uint8_t done;
    TextString key, value;
};

// compare_text(a, b) == 0, with the ASCII start of both (all of nearly every
// key) compared without a fold per character.
uint8_t same_key(const char* a, const char* b) {
    for (int32_t i = 0;; ++i) {
        const uint8_t x = uint8_t(a[i]), y = uint8_t(b[i]);
        if (x >= 0x80 || y >= 0x80) return compare_text(a, b) == 0;
        if ((x >= 'a' && x <= 'z' ? x - 32 : x) != (y >= 'a' && y <= 'z' ? y - 32 : y)) return 0;
        // Both strings end here: with unequal lengths, one terminator has already met a different
        // byte and failed the comparison above.
        if (x == 0) return 1;
    }
}

// Skipping seen entries pairs repeated lines with repeated declarations in order: the second line
// of a key declared twice fills its second entry. For a key declared once the first line wins, and
// later ones find nothing.
SettingEntry* find_unseen_entry(SettingTable& table, int32_t only_index, const char* key) {
    if (!key) return nullptr; // an empty key never matches
    if (only_index >= 0) {
        if (only_index >= table.count) return nullptr;
        SettingEntry& entry = table.entries[only_index];
        return !entry.seen && entry.key.c_str() && same_key(entry.key.c_str(), key) ? &entry
                                                                                    : nullptr;
    }
    for (int32_t i = 0; i < table.count; ++i) {
        SettingEntry& entry = table.entries[i];
        if (!entry.seen && entry.key.c_str() && same_key(entry.key.c_str(), key)) return &entry;
    }
    return nullptr;
}

void load_line(void* raw, int32_t, const char* text, int32_t length) {
    auto& context = *static_cast<LoadContext*>(raw);
    if (context.done) return;
    if (!split_setting_line(text, length, context.key, context.value)) return;
    SettingTable& table = *context.table;
    SettingEntry* entry = find_unseen_entry(table, context.only_index, context.key.c_str());
    if (entry) {
        // An empty value still counts as given: a number becomes 0 and the entry is marked seen.
        store_value(table, *entry, context.value);
        entry->seen = 1;
    }
    if (context.only_index >= 0 && context.only_index < table.count &&
        table.entries[context.only_index].seen)
        context.done = 1;
}

} // namespace

LoadResult load_file(SettingTable& table, const char* path, int32_t only_index) {
    // Probing before the flags are cleared means a missing file leaves the destinations and the
    // seen flags of an earlier load alone.
    FILE* probe = path ? std::fopen(path, "r") : nullptr;
    if (!probe) return LoadResult::FileMissing;
    std::fclose(probe);
    for (int32_t i = 0; i < table.count; ++i) table.entries[i].seen = 0;
    LoadContext context{&table, only_index, 0, {}, {}};
    if (!read_setting_lines(path, load_line, &context)) return LoadResult::FileMissing;
    // Covers the whole table even when only_index names one entry, so reading one key of a larger
    // table returns KeysMissing although that key was found. Destinations of unseen entries keep
    // the values they had before the load.
    for (int32_t i = 0; i < table.count; ++i)
        if (!table.entries[i].seen) return LoadResult::KeysMissing;
    return LoadResult::AllFound;
}

/*=== configuration check ===*/

namespace {

struct CheckContext {
    const SettingTable* table;
    SettingCheckReport report;
    void* report_context;
    std::vector<int32_t> uses; // lines seen per first declaration of a key
    int32_t reported;
    TextString key, value;
};

void check_line(void* raw, int32_t line, const char* text, int32_t length) {
    auto& context = *static_cast<CheckContext*>(raw);
    if (!split_setting_line(text, length, context.key, context.value)) return;
    const char* key = context.key.c_str();
    // split_setting_line leaves a leading '#' in the key, so "#Tap.delay = 5" is passed over here.
    if (key && key[0] == '#') return; // a commented-out setting
    const SettingTable& table = *context.table;
    int32_t first = -1, declarations = 0;
    for (int32_t i = 0; key && i < table.count; ++i) {
        if (compare_text(table.entries[i].key.c_str(), key) != 0) continue;
        if (first < 0) first = i;
        ++declarations;
    }
    if (first < 0) {
        context.report(context.report_context, line, key ? key : "", 0);
        ++context.reported;
    } else if (++context.uses[static_cast<size_t>(first)] > declarations) {
        // A key declared twice may appear on two lines; its third line is the first one reported.
        context.report(context.report_context, line, key, 1);
        ++context.reported;
    }
}

} // namespace

int32_t check_file(const SettingTable& table, const char* path, SettingCheckReport report,
                   void* report_context) {
    CheckContext context{&table,
                         report,
                         report_context,
                         std::vector<int32_t>(static_cast<size_t>(table.count), 0),
                         0,
                         {},
                         {}};
    if (!read_setting_lines(path, check_line, &context)) return -1;
    return context.reported;
}
