#pragma once
// Grouping, filtering and layout of the contact list: which rows the company
// or category filter keeps, where each row and letter header lies, the height
// of the list, the alphabet grid (letter_list) and the group selector entries
// (group_list).
//
// A cell size or scroll strip that leaves no whole column or row (a size of 0,
// a cell wider than the screen) counts as one column or row, so the grid is
// always defined.

#include <cstdint>

#include "config/text_string.h"

struct Contact;
struct ContactList;

// The filter in force. filter_kind 0 keeps every contact, 1 those whose company
// equals filter_value, 2 those with a category equal to it; an empty value
// keeps the contacts without a company (or without any category). caption is
// the text of the header drawn above a filtered list.
struct GroupFilter {
    uint8_t filter_kind = 0;
    TextString filter_value;
    TextString caption;
};

// The grouping of the run and the selector flags it computes. Touched by the
// UI thread only.
struct GroupingState {
    GroupFilter filter;
    uint8_t group_mode = 0;        // names the group selector offers: 0 companies, 1 categories
    uint8_t letters_scrollbar = 0; // the alphabet grid keeps room for its scroll strip
    uint8_t groups_scrollbar = 0;  // the group entries are at least as tall as the screen
};

extern GroupingState g_grouping;

// The visible rows of the last layout in list order, so that the list painter
// can find the first row on screen by bisection instead of walking from the
// head. Entry i is the i-th visible contact and the number of letter headers
// down to and including its own; positions follow from the skin's heights at
// paint time. Valid only while `list` still has the `changes` it had when the
// index was built (a record linked, unlinked or freed since makes it stale).
// The storage is kept from layout to layout. Touched by the UI thread only.
struct ListIndexEntry {
    Contact* contact = nullptr;
    int32_t headers_through = 0;
};
struct ListIndex {
    const ContactList* list = nullptr;
    uint32_t changes = 0;
    ListIndexEntry* entries = nullptr; // owned
    int32_t count = 0;
    int32_t capacity = 0;
};

extern ListIndex g_list_index;

// Where the list painter's walk may start for a frame at `offset` (screen y =
// content y + offset) that ends above screen row `height`: the first visible
// row whose bottom reaches the screen and the content y where its header (or,
// without one, its row) begins; *start is none when no row reaches the
// screen. *last_bottom is the content bottom of the row before *start (of the
// last row when *start is none), or `no_bottom` when there is none. Returns 0
// when the index cannot be used for `list` (stale, or a skin whose rows do not
// follow one another downwards); the caller then walks from the head.
uint8_t list_index_start(const ContactList& list, int32_t offset, int32_t height, int32_t no_bottom,
                         Contact** start, int32_t* y, int32_t* last_bottom);
// Frees the index's storage.
void release_list_index();

// Letter code of a row: its folded group letter, or 1 when it has none.
int32_t letter_code(const Contact& contact);
// 1 when the contact passes `filter` (the new-contact row is not special here).
uint8_t passes_filter(const Contact& contact, const GroupFilter& filter);

// Marks the visible rows and their letter headers, gives each visible row its
// rectangle in list coordinates, sets the alphabet grid's columns, scroll flag
// and offset clamp, clamps list_offset, and returns the list height (the
// caller stores it in g_view.list_height). With `reset_selection` the first
// visible contact (never the new-contact row) becomes selected_contact.
int32_t layout_contacts(uint8_t reset_selection);
// Rebuilds g_letter_list: one cell per letter header, each letter once with the
// list y of its first header; sets letters_height and letter_target_y = -1.
void build_letter_list();
// Rebuilds g_group_list for group_mode: the special entries whose language text
// is set, then the company or category names in order; selects the entry of
// the filter in force (else the first), sets groups_height, the scroll flag,
// the offset clamp and the entry rectangles.
void build_group_list();
// Applies g_view.selected_group to the filter and lays the list out again with
// the selection reset (g_view.list_height receives the new height).
void apply_group_entry();
