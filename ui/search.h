#pragma once
// Search as you type on the list: what has been typed, the query made of it,
// and the view from before the search, which closing it brings back. The list
// layout keeps only the contacts matching the query (ui/list_layout.h), under
// the group filter in force. One process-wide record, touched by the UI
// thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "contacts/search.h"

struct Contact;
struct ContactList;

struct SearchState {
    uint8_t open = 0;
    std::string typed;     // UTF-8
    std::string composing; // text an input method is still composing, drawn after it
    SearchQuery query;     // the words of `typed`
    // The list as it was when the search opened.
    Contact* saved_selection = nullptr;
    int32_t saved_offset = 0;
    uint32_t saved_changes = 0; // the list's changes then: the pointer is stale once they differ
};

extern SearchState g_search;

// The search's index of the list (contacts/search.h).
extern SearchIndex g_search_index;

// The index, made again when g_contacts changed and matched against the
// query in force, while the search is open; else none.
SearchIndex* search_index();

// 1 when the skin places a search box on the list (a box of more than one
// pixel each way); taps on it open the search.
uint8_t search_box_placed();
// 1 while a query with words narrows the list.
uint8_t search_filtering();
// 1 when the contact stays on the list under the query in force.
uint8_t search_keeps(const Contact& contact);

// Opens the search (nothing when it is open) and starts text input with the
// skin's search box as the place of the typed text.
void open_search();
// The list again under `typed`: every row that matches, the first selected,
// scrolled to the top. Paints nothing (search_type and the others paint).
void search_relayout();
// Appends typed text and narrows the list to it; the first match is selected
// and the list scrolls to the top.
void search_type(const char* utf8);
// Deletes the last character typed (nothing when none is left).
void search_backspace();
// Sets the text being composed; it does not narrow the list until typed.
void search_compose(const char* utf8);
// Clears and closes the search: text input stops, the whole list is back with
// the selection and scroll position from before it opened.
void close_search();
// Keeps text input running only while the list shows an open search.
void search_follow_screen(uint8_t list_shown);
