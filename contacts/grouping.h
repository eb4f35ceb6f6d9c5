#pragma once
// Grouping and filtering of the contact list: which rows the company or
// category filter keeps, the letter a row is grouped under, where rows and
// letter headers lie, the alphabet grid's cells, the group selector's entries
// and the filter an entry chooses. Plain functions over the list and the
// records they are handed; the screens (ui/list_layout.h) keep the records of
// the run.

#include <cstdint>

#include "config/text_string.h"

struct Contact;
struct ContactCursor;
struct ContactList;
struct GroupList;
struct GroupNode;
struct Language;
struct SearchIndex;
struct Skin;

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

// Letter code of a row: its folded group letter, or 1 when it has none.
int32_t letter_code(const Contact& contact);
// 1 when the contact passes `filter` (the new-contact row is not special here).
uint8_t passes_filter(const Contact& contact, const GroupFilter& filter);

/*=== rows ===*/

// What laying out the rows found.
struct RowLayout {
    int32_t height = 0;               // of the whole list, in pixels
    int32_t headers = 0;              // letter headers, a filtered list's caption counted
    Contact* first_visible = nullptr; // the first visible contact, never the new-contact row
};
// Walks the cursor's list: marks the rows `filter` keeps (the new-contact row
// always) and those that start a letter header, gives each visible row its
// rectangle in list coordinates from the skin's sizes (a filtered list leaves
// room for its caption on top), and rebuilds `index` (left unusable when
// memory runs out).
RowLayout lay_out_rows(ContactCursor& cursor, const GroupFilter& filter, const Skin& skin,
                       ListIndex& index);
// The same while a search is open, over the rows of its index whose `keep` is
// set (match_search_index, contacts/search.h): the new-contact row shows only
// without a query (`query` 0). Records neither kept nor shown before are not
// touched; `search.shown` follows what the pass sets.
RowLayout lay_out_search_rows(ContactList& list, SearchIndex& search, uint8_t query,
                              const GroupFilter& filter, const Skin& skin, ListIndex& index);

// Where the list painter's walk may start for a frame at `offset` (screen y =
// content y + offset) that ends above screen row `height`: the first visible
// row whose bottom reaches the screen and the content y where its header (or,
// without one, its row) begins; *start is none when no row reaches the
// screen. *last_bottom is the content bottom of the row before *start (of the
// last row when *start is none), or `no_bottom` when there is none. Returns 0
// when `index` cannot be used for `list` (stale, or a skin whose rows do not
// follow one another downwards); the caller then walks from the head.
uint8_t index_start(const ListIndex& index, const ContactList& list, const Skin& skin,
                    const GroupFilter& filter, int32_t offset, int32_t height, int32_t no_bottom,
                    Contact** start, int32_t* y, int32_t* last_bottom);
// Frees the index's storage and empties it.
void release(ListIndex& index);

/*=== alphabet grid ===*/

// The grid of `headers` cells on a screen `width` x `height`: a cell size or
// strip that leaves no whole column or row counts as one.
struct LetterGrid {
    int32_t columns = 1;
    uint8_t scrollbar = 0; // the cells do not fit: room is kept for the scroll strip
    int32_t grid_height = 0;
};
LetterGrid letter_grid(int32_t headers, int32_t width, int32_t height, const Skin& skin);
// Rebuilds `letters`: one cell per letter header of the cursor's list in a
// grid of `columns` (filled from the right edge of a `width` wide screen when
// the strip is on the left), each letter once with the list y of its first
// header. Returns the height of the cells (the bottom of the last one + 1).
int32_t build_letter_cells(ContactCursor& cursor, const GroupFilter& filter, const Skin& skin,
                           int32_t columns, int32_t width, GroupList& letters);

/*=== group selector ===*/

// Rebuilds `groups` for `mode` (0 companies, 1 categories): the special
// entries whose language text is set, then the company or category names in
// order. Returns the entry of the filter in force, else the first.
GroupNode* build_group_entries(ContactCursor& cursor, const GroupFilter& filter, uint8_t mode,
                               const Language& language, GroupList& groups);
// Stacks the entries `item_height` apart from the top, between left and right.
void place_group_entries(GroupList& groups, int32_t left, int32_t right, int32_t item_height);
// Applies a chosen entry to `filter` (a mode switch flips `mode` instead).
// Returns 1 when the list goes back to its top.
uint8_t apply_group_choice(const GroupNode& entry, const Language& language, GroupFilter& filter,
                           uint8_t& mode);
