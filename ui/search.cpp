#include "ui/search.h"

#include "config/skin.h"
#include "contacts/contact.h"
#include "contacts/grouping.h"

#include "platform/display.h"
#include "ui/list_layout.h"
#include "ui/view_state.h"
#include <cstring>

SearchState g_search;       // UI thread only
SearchIndex g_search_index; // UI thread only

namespace {

void start_text_input() {
    const Rect& r = g_skin.contact_list_search_box.element.rect;
    text_input_start(r.left, r.top, r.right - r.left + 1, r.bottom - r.top + 1);
}

void apply_query() {
    search_relayout();
    paint_screen();
}

} // namespace

void search_relayout() {
    parse_search_query(g_search.typed.data(), g_search.typed.size(), g_search.query);
    g_view.list_offset = 0;
    g_view.list_height = layout_contacts(1);
}

SearchIndex* search_index() {
    if (!g_search.open) return nullptr;
    SearchIndex& index = g_search_index;
    if (index.list == &g_contacts && index.changes == g_contacts.changes) return &index;
    index.rows.clear();
    index.start.clear();
    index.numbers.clear();
    index.letters.clear();
    index.texts.clear();
    for (Contact* c = g_contacts.head; c; c = c->next) {
        if (c->oid == 0) continue;
        index.rows.push_back(c);
        index.start.push_back(uint32_t(index.texts.size()));
        index.letters.push_back(letter_code(*c));
        const char* text = c->search_text.buffer;
        const size_t length = size_t(c->search_text.length);
        const char* numbers = text ? static_cast<const char*>(memchr(text, '\n', length)) : nullptr;
        index.numbers.push_back(uint32_t(index.texts.size() + (numbers ? numbers - text : length)));
        if (length) index.texts.append(text, length);
    }
    index.start.push_back(uint32_t(index.texts.size()));
    index.keep.assign(index.rows.size(), 0);
    index.shown.assign(index.rows.size(), 0);
    index.shown_valid = 0;
    index.list = &g_contacts;
    index.changes = g_contacts.changes;
    return &index;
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

void search_index_match(SearchIndex& index) {
    const size_t rows = index.rows.size();
    index.keep.assign(rows, 1);
    thread_local std::vector<uint8_t> hit;
    for (const SearchWord& word : g_search.query.words) {
        hit.assign(rows, 0);
        scan_rows(index, word.needle.data(), word.needle.size(), 0, hit);
        if (word.digits) scan_rows(index, word.needle.data() + 1, word.needle.size() - 1, 1, hit);
        for (size_t i = 0; i < rows; ++i) index.keep[i] &= hit[i];
    }
}

uint8_t search_box_placed() {
    const Rect& r = g_skin.contact_list_search_box.element.rect;
    return r.right > r.left && r.bottom > r.top;
}

uint8_t search_filtering() {
    return g_search.open && !g_search.query.words.empty();
}

uint8_t search_keeps(const Contact& contact) {
    if (!search_filtering()) return 1;
    if (contact.oid == 0) return 0; // the new-contact row is no match
    return search_matches(contact, g_search.query);
}

void open_search() {
    if (g_search.open) {
        start_text_input(); // a tap again raises a keyboard dismissed meanwhile
        return;
    }
    g_search = SearchState{};
    g_search.open = 1;
    g_search.saved_selection = g_view.selected_contact;
    g_search.saved_offset = g_view.list_offset;
    g_search.saved_changes = g_contacts.changes;
    start_text_input();
    paint_screen();
}

void search_type(const char* utf8) {
    if (!g_search.open || !utf8 || !*utf8) return;
    g_search.typed += utf8;
    g_search.composing.clear();
    apply_query();
}

void search_backspace() {
    if (!g_search.open || g_search.typed.empty()) return;
    std::string& t = g_search.typed;
    size_t end = t.size() - 1;
    while (end > 0 && (static_cast<unsigned char>(t[end]) & 0xC0) == 0x80) --end;
    t.resize(end);
    apply_query();
}

void search_compose(const char* utf8) {
    if (!g_search.open) return;
    g_search.composing = utf8 ? utf8 : "";
    paint_screen();
}

void close_search() {
    if (!g_search.open) return;
    const SearchState before = g_search;
    g_search = SearchState{};
    text_input_stop();
    g_view.list_offset = before.saved_offset;
    g_view.list_height = layout_contacts(0);
    // A record freed meanwhile must not come back as the selection.
    g_view.selected_contact =
        before.saved_changes == g_contacts.changes ? before.saved_selection : nullptr;
    paint_screen();
}

void search_follow_screen(uint8_t list_shown) {
    if (!g_search.open) return;
    if (list_shown)
        start_text_input();
    else
        text_input_stop();
}
