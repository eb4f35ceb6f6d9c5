#pragma once
// Layout of the contact list and its selectors over the process-wide list:
// where each row and letter header lies, the height of the list, the alphabet
// grid (g_letter_list) and the group selector entries (g_group_list). The
// work is done by the plain functions of contacts/grouping.h; here the
// records of the run are handed to them and their results kept in g_view.
//
// A cell size or scroll strip that leaves no whole column or row (a size of 0,
// a cell wider than the screen) counts as one column or row, so the grid is
// always defined.

#include <cstdint>

#include "contacts/contact.h"
#include "contacts/grouping.h"

// The contacts of the run, the cursor of every ordinary pass (layout,
// selectors, painters) and the three selector lists. Touched by the UI thread
// only.
extern ContactList g_contacts;
extern ContactCursor g_cursor;
extern GroupList g_letter_list;
extern GroupList g_group_list;
extern GroupList g_menu_list;

extern GroupingState g_grouping;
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
// Keeps the background photo pass, the cursor and the painters' row
// references off `record`, which is about to leave the list.
void forget_list_row(Contact* record);

// Marks the visible rows and their letter headers, gives each visible row its
// rectangle in list coordinates, sets the alphabet grid's columns, scroll flag
// and offset clamp, clamps list_offset, and returns the list height (the
// caller stores it in g_view.list_height). With `reset_selection` the first
// visible contact (never the new-contact row) becomes selected_contact.
int32_t layout_contacts(uint8_t reset_selection);
// Rebuilds g_letter_list: one cell per letter header, each letter once with the
// list y of its first header; sets letters_height, letter_target_y = -1 and
// selected_letter to none (it pointed into the old list).
void build_letter_list();
// Rebuilds g_group_list for group_mode: the special entries whose language text
// is set, then the company or category names in order; selects the entry of
// the filter in force (else the first), sets groups_height, the scroll flag,
// the offset clamp and the entry rectangles.
void build_group_list();
// Applies g_view.selected_group to the filter and lays the list out again with
// the selection reset (g_view.list_height receives the new height).
void apply_group_entry();
