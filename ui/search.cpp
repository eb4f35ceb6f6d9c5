/*
 * Narrows the contact list to what is typed in a search box. Each edit of the typed text is parsed
 * into a query, then the list is laid out from its top and the screen repainted; text still being
 * composed is only repainted. Opening saves the selection and scroll offset, and closing puts them
 * back.
 */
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
    // Rect edges are inclusive, hence the + 1: left 10 and right 109 give a width of 100.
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

// Null while the search is closed. Typing alone reruns just the match; the index is rebuilt when
// the list or its change count differs.
SearchIndex* search_index() {
    if (!g_search.open) return nullptr;
    SearchIndex& index = g_search_index;
    if (index.list != &g_contacts || index.changes != g_contacts.changes)
        build_search_index(g_contacts, index);
    match_search_index(index, g_search.query);
    return &index;
}

uint8_t search_box_placed() {
    const Rect& r = g_skin.contact_list_search_box.element.rect;
    return r.right > r.left && r.bottom > r.top;
}

// An open search without words filters nothing, so search_keeps then accepts every contact.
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
    // Reset first, since the saved values live in the same struct and would be wiped.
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
    // Steps back over UTF-8 continuation bytes to remove a whole character: for C3 A9, end moves
    // from A9 to C3 and both go.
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
    // Copied before the reset, which must precede the layout so that search_filtering is already
    // off.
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

// Leaving the list stops text input but keeps the search open with its query.
void search_follow_screen(uint8_t list_shown) {
    if (!g_search.open) return;
    if (list_shown)
        start_text_input();
    else
        text_input_stop();
}
