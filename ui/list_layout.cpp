/*
 * Lays out the process-wide contact list and fills its letter and group selectors, leaving
 * heights, offsets and selections in g_view and the filter and scroll flags in g_grouping.
 * layout_contacts comes first: it sets the column count build_letter_list works with and hands
 * g_list_index to the row layout, which list_index_start later reads. A choice in the group
 * selector changes the filter and then runs the layout again.
 */
#include "ui/list_layout.h"

#include "config/settings.h"
#include "config/skin.h"
#include "contacts/contact.h"
#include "ui/search.h"
#include "ui/view_state.h"

ContactList g_contacts;
ContactCursor g_cursor{&g_contacts, nullptr};
GroupList g_letter_list;
GroupList g_group_list;
GroupList g_menu_list;
GroupingState g_grouping; // UI thread only
ListIndex g_list_index;   // UI thread only

namespace {

// Valid offsets run from screen_height - content_height up to 0. The test against 0 comes last so
// that content shorter than the screen ends at the top: height 300 on a 480 screen first gives
// 180, then 0. With height 1000, an offset of -700 becomes -520.
int32_t clamp_offset(int32_t offset, int32_t content_height, int32_t screen_height) {
    if (offset < screen_height - content_height) offset = screen_height - content_height;
    if (offset > 0) offset = 0;
    return offset;
}

} // namespace

/*=== layout ===*/

int32_t layout_contacts(uint8_t reset_selection) {
    SearchIndex* search = search_index();
    if (!search) g_search_index.shown_valid = 0; // records are set without it now
    const RowLayout rows = search ? lay_out_search_rows(g_contacts, *search, search_filtering(),
                                                        g_grouping.filter, g_skin, g_list_index)
                                  : lay_out_rows(g_cursor, g_grouping.filter, g_skin, g_list_index);
    if (reset_selection) g_view.selected_contact = rows.first_visible;

    // The alphabet grid has one cell per header (the caption counts as one).
    const int32_t h = g_metrics.h;
    const LetterGrid grid = letter_grid(rows.headers, g_metrics.w, h, g_skin);
    g_grouping.letters_scrollbar = grid.scrollbar;
    g_view.letter_columns = grid.columns;
    g_view.letters_offset =
        grid.grid_height < h ? 0 : clamp_offset(g_view.letters_offset, grid.grid_height, h);

    // A filter or a removed row can shorten the list, so the old offset is clamped against the new
    // height.
    g_view.list_offset = clamp_offset(g_view.list_offset, rows.height, h);
    return rows.height;
}

/*=== row index ===*/

uint8_t list_index_start(const ContactList& list, int32_t offset, int32_t height, int32_t no_bottom,
                         Contact** start, int32_t* y, int32_t* last_bottom) {
    return index_start(g_list_index, list, g_skin, g_grouping.filter, offset, height, no_bottom,
                       start, y, last_bottom);
}

void release_list_index() {
    release(g_list_index);
}

/*=== alphabet selector ===*/

void build_letter_list() {
    // The old cells are freed: no selection may point into them.
    g_view.selected_letter = nullptr;
    g_view.letter_target_y = -1;
    g_view.letters_height = build_letter_cells(g_cursor, g_grouping.filter, g_skin,
                                               g_view.letter_columns, g_metrics.w, g_letter_list);
}

/*=== group selector ===*/

void build_group_list() {
    const GroupFilter& filter = g_grouping.filter;
    g_view.selected_group = nullptr;
    g_view.selected_group =
        build_group_entries(g_cursor, filter, g_grouping.group_mode, g_language, g_group_list);

    const Skin& skin = g_skin;
    const int32_t w = g_metrics.w;
    const int32_t h = g_metrics.h;
    const int32_t item_h = skin.group_select_item_height;
    g_view.groups_height = g_group_list.count * item_h;
    // Entries that exactly fill the screen already set the flag: 10 of height 48 on 480 do, though
    // the clamp then leaves 0 as the only offset.
    g_grouping.groups_scrollbar = g_view.groups_height >= h;
    if (g_view.groups_height < h || filter.filter_value.empty())
        g_view.groups_offset = 0;
    else
        g_view.groups_offset = clamp_offset(g_view.groups_offset, g_view.groups_height, h);

    // Both edges are inclusive. With w = 480 and a strip of 30, entries span 30 to 479 beside a
    // left strip and 0 to 449 beside a right one.
    int32_t left = 0;
    int32_t right = w - 1;
    if (g_settings.one_touch_group_select && g_grouping.groups_scrollbar) {
        if (skin.group_select_scrollbar_on_left)
            left = skin.group_select_scrollbar_width;
        else
            right = w - skin.group_select_scrollbar_width - 1;
    }
    place_group_entries(g_group_list, left, right, item_h);
}

void apply_group_entry() {
    const GroupNode* entry = g_view.selected_group;
    if (entry && apply_group_choice(*entry, g_language, g_grouping.filter, g_grouping.group_mode))
        g_view.list_offset = 0;
    g_view.list_height = layout_contacts(1);
}

// Call this while the record is still linked, because the photo pass moves on to record->next. The
// two painted-row references are dropped together, since they describe one range.
void forget_list_row(Contact* record) {
    if (g_view.photo_cursor.current == record) g_view.photo_cursor.current = record->next;
    if (g_cursor.current == record) g_cursor.current = nullptr;
    if (g_view.first_painted == record || g_view.last_painted == record) {
        g_view.first_painted = nullptr;
        g_view.last_painted = nullptr;
    }
}
