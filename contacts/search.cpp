#include "contacts/search.h"

#include <cstring>
#include <vector>

#include "contacts/contact.h"
#include "contacts/grouping.h"
#include "platform/collation.h"

// The prepared text is " word word ... \n" then each number's digits followed
// by "\n": the words part holds only letters, digits and blanks, so a needle
// starting with a blank can only match there at a word start, and the numbers
// part holds no blank.

namespace {

// Where each word of the prepared text lies, to keep every word once.
struct WordSpan {
    uint32_t at, length;
};

uint8_t known_word(const std::string& out, const std::vector<WordSpan>& words, size_t at,
                   size_t length) {
    const char* d = out.data();
    for (const WordSpan& w : words)
        if (w.length == length && d[w.at] == d[at] && memcmp(d + w.at, d + at, length) == 0)
            return 1;
    return 0;
}

// Appends the text's folded words that are not there yet: a word found once
// matches as well as twice (the list text and the file-as name often hold
// the same words). The text is folded in place at the end of `out`, and the
// new words are moved down over the repeated ones.
void add_words(const TextString& text, std::string& out, std::vector<WordSpan>& words) {
    if (text.empty()) return;
    if (out.back() != ' ') out += ' ';
    const size_t base = out.size();
    fold_for_matching(text.buffer, text.length(), out);
    char* const d = out.data();
    const size_t size = out.size();
    size_t write = base;
    for (size_t at = base; at < size;) {
        while (at < size && d[at] == ' ') ++at;
        if (at == size) break;
        const void* blank = memchr(d + at, ' ', size - at);
        const size_t end = blank ? size_t(static_cast<const char*>(blank) - d) : size;
        if (!known_word(out, words, at, end - at)) {
            // Words are apart by a blank: `write` stays before `at`.
            if (write > base) d[write++] = ' ';
            memmove(d + write, d + at, end - at);
            words.push_back({uint32_t(write), uint32_t(end - at)});
            write += end - at;
        }
        at = end;
    }
    out.resize(write);
}

// 1 when every run of `text` between blanks is also such a run of `known`. A
// blank ends every fold (no character folds together with its neighbour across
// one), so the words of such a text are all among the words of `known`.
uint8_t runs_within(const TextString& text, const TextString& known) {
    const char* t = text.buffer;
    const char* k = known.buffer;
    const char* const t_end = t + text.length();
    const char* const k_end = k + known.length();
    if (!t || !k) return 0;
    while (t < t_end) {
        if (*t == ' ') {
            ++t;
            continue;
        }
        const char* run_end = t;
        while (run_end < t_end && *run_end != ' ') ++run_end;
        const size_t length = size_t(run_end - t);
        uint8_t found = 0;
        for (const char* at = k; at < k_end && !found;) {
            if (*at == ' ') {
                ++at;
                continue;
            }
            const char* end = at;
            while (end < k_end && *end != ' ') ++end;
            found = size_t(end - at) == length && memcmp(at, t, length) == 0;
            at = end;
        }
        if (!found) return 0;
        t = run_end;
    }
    return 1;
}

uint8_t is_digit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

void parse_search_query(const char* utf8, size_t length, SearchQuery& query) {
    query.words.clear();
    std::string folded;
    fold_for_matching(utf8, int32_t(length), folded);
    size_t at = 0;
    while (at < folded.size()) {
        while (at < folded.size() && folded[at] == ' ') ++at;
        size_t end = at;
        while (end < folded.size() && folded[end] != ' ') ++end;
        if (end == at) break;
        SearchWord word;
        word.needle.reserve(end - at + 1);
        word.needle += ' ';
        word.needle.append(folded, at, end - at);
        word.digits = 1;
        for (size_t i = at; i < end; ++i)
            if (!is_digit(folded[i])) word.digits = 0;
        query.words.push_back(std::move(word));
        at = end;
    }
}

void prepare_search_text(Contact& contact) {
    thread_local std::string out;
    thread_local std::vector<WordSpan> words;
    out.assign(1, ' ');
    words.clear();
    add_words(contact.list_text, out, words);
    // The file-as name is most often the list text's words in another order.
    if (!runs_within(contact.file_as, contact.list_text)) add_words(contact.file_as, out, words);
    add_words(contact.company, out, words);
    for (int32_t i = 0; i < contact.email_count && contact.emails; ++i)
        add_words(contact.emails[i], out, words);
    if (out.back() != ' ') out += ' ';
    out += '\n';
    for (int32_t i = 0; i < contact.phone_count && contact.phones; ++i) {
        const TextString& number = contact.phones[i].number;
        const size_t before = out.size();
        out.resize(before + size_t(number.length()) + 1);
        char* to = &out[before];
        for (int32_t k = 0; k < number.length(); ++k)
            if (is_digit(number.buffer[k])) *to++ = number.buffer[k];
        if (to > &out[before]) *to++ = '\n';
        out.resize(size_t(to - out.data()));
    }
    assign_bytes(contact.search_text, out.data(), int32_t(out.size()));
}

uint8_t search_matches(const Contact& contact, const SearchQuery& query) {
    return search_text_matches(contact.search_text.buffer, size_t(contact.search_text.length()),
                               query);
}

uint8_t search_text_matches(const char* text, size_t length, const SearchQuery& query) {
    if (query.words.empty()) return 1;
    if (!text) return 0;
    const char* numbers = static_cast<const char*>(memchr(text, '\n', length));
    const size_t words_length = numbers ? size_t(numbers - text) : length;
    for (const SearchWord& word : query.words) {
        if (memmem(text, words_length, word.needle.data(), word.needle.size())) continue;
        if (word.digits && numbers &&
            memmem(numbers, length - words_length, word.needle.data() + 1, word.needle.size() - 1))
            continue;
        return 0;
    }
    return 1;
}

// glibc's memmem goes byte by byte for short needles, and a typed word is
// short: the needle's first two bytes are looked for sixteen places at a time.
const char* search_find(const char* text, size_t from, size_t total, const char* needle,
                        size_t length) {
    if (length == 0 || total < length || from > total - length) return nullptr;
    if (length == 1) return static_cast<const char*>(memchr(text + from, needle[0], total - from));
#if __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
    // The lanes below are read as little-endian words.
    return static_cast<const char*>(memmem(text + from, total - from, needle, length));
#endif
    typedef char Bytes __attribute__((vector_size(16)));
    Bytes first, second;
    for (int32_t k = 0; k < 16; ++k) {
        first[k] = needle[0];
        second[k] = needle[1];
    }
    const size_t last = total - length; // the last place a match can start
    size_t at = from;
    while (at + 16 <= last) {
        Bytes a, b;
        memcpy(&a, text + at, 16);
        memcpy(&b, text + at + 1, 16);
        const Bytes both = (a == first) & (b == second);
        uint64_t half[2];
        memcpy(half, &both, 16);
        if (!(half[0] | half[1])) {
            at += 16;
            continue;
        }
        for (int32_t h = 0; h < 2; ++h) {
            uint64_t bits = half[h];
            while (bits) {
                const int32_t byte = __builtin_ctzll(bits) / 8;
                const size_t p = at + size_t(h) * 8 + size_t(byte);
                if (memcmp(text + p + 2, needle + 2, length - 2) == 0) return text + p;
                bits &= ~(uint64_t(0xFF) << (byte * 8));
            }
        }
        at += 16;
    }
    for (; at <= last; ++at)
        if (text[at] == needle[0] && memcmp(text + at + 1, needle + 1, length - 1) == 0)
            return text + at;
    return nullptr;
}

uint8_t search_narrows(const SearchQuery& wider, const SearchQuery& narrower) {
    if (narrower.words.size() < wider.words.size()) return 0;
    for (size_t i = 0; i < wider.words.size(); ++i) {
        const std::string& w = wider.words[i].needle;
        if (narrower.words[i].needle.compare(0, w.size(), w) != 0) return 0;
    }
    return 1;
}

/*=== index ===*/

void build_search_index(const ContactList& list, SearchIndex& index) {
    index.rows.clear();
    index.start.clear();
    index.numbers.clear();
    index.letters.clear();
    index.texts.clear();
    for (Contact* c = list.head; c; c = c->next) {
        if (c->oid == 0) continue;
        index.rows.push_back(c);
        index.start.push_back(uint32_t(index.texts.size()));
        index.letters.push_back(letter_code(*c));
        const char* text = c->search_text.buffer;
        const size_t length = size_t(c->search_text.length());
        const char* numbers = text ? static_cast<const char*>(memchr(text, '\n', length)) : nullptr;
        index.numbers.push_back(uint32_t(index.texts.size() + (numbers ? numbers - text : length)));
        if (length) index.texts.append(text, length);
    }
    index.start.push_back(uint32_t(index.texts.size()));
    index.keep.assign(index.rows.size(), 0);
    index.shown.assign(index.rows.size(), 0);
    index.shown_valid = 0;
    index.list = &list;
    index.changes = list.changes;
}

namespace {

// Marks in `hit` every row where `needle` occurs, in the words part
// (numbers_part 0) or in the numbers part (1) of the row.
void scan_rows(const SearchIndex& index, const char* needle, size_t length, uint8_t numbers_part,
               std::vector<uint8_t>& hit) {
    const char* texts = index.texts.data();
    const size_t total = index.texts.size();
    size_t at = 0, row = 0;
    const size_t rows = index.rows.size();
    while (at < total) {
        const char* found = search_find(texts, at, total, needle, length);
        if (!found) break;
        const size_t p = size_t(found - texts);
        while (row + 1 < rows && index.start[row + 1] <= p) ++row;
        const uint8_t in_numbers = p >= index.numbers[row];
        if (in_numbers == numbers_part) {
            hit[row] = 1;
            at = index.start[row + 1]; // the row has it: on to the next one
        } else {
            at = p + 1;
        }
    }
}

} // namespace

void match_search_index(SearchIndex& index, const SearchQuery& query) {
    const size_t rows = index.rows.size();
    index.keep.assign(rows, 1);
    thread_local std::vector<uint8_t> hit;
    for (const SearchWord& word : query.words) {
        hit.assign(rows, 0);
        scan_rows(index, word.needle.data(), word.needle.size(), 0, hit);
        if (word.digits) scan_rows(index, word.needle.data() + 1, word.needle.size() - 1, 1, hit);
        for (size_t i = 0; i < rows; ++i) index.keep[i] &= hit[i];
    }
}
