/*
 * Lays out the contact list and works out where its letter headers, alphabet cells and group
 * entries go. A layout pass comes first: it filters the records, stores each visible row's
 * rectangle and flags on the contact itself, and fills the list index. index_start then bisects
 * that index, and build_letter_cells walks the flags, so both depend on a finished layout. Row
 * positions are computed separately in RowPlacer, index_start and build_letter_cells from the same
 * skin heights, so a change to the spacing must be made in all three. The group selector part
 * builds the entries and turns a chosen one back into the filter that the next layout reads.
 */
#include "contacts/grouping.h"

#include <new>

#include "config/settings.h"
#include "config/skin.h"
#include "config/text_string.h"
#include "contacts/contact.h"
#include "contacts/search.h"

namespace {

// Whole cells of `size` in `extent`, never below one.
int32_t cells_in(int32_t extent, int32_t size) {
    // A zero cell size would divide by zero below; a negative extent, such as a width smaller than
    // the scroll strip, ends up as 1 too. Callers can therefore divide by the result.
    if (size <= 0) return 1;
    int32_t count = extent / size;
    return count < 1 ? 1 : count;
}

// Room for one more entry; 0 when memory runs out (the index is then unusable).
uint8_t reserve_entry(ListIndex& index) {
    if (index.count < index.capacity) return 1;
    // Capacity goes 256, 512, 1024 and so on, so copying stays cheap per row. The old array is
    // given up only after the copy; when the allocation fails, the index still owns it and release
    // can free it.
    const int32_t capacity = index.capacity < 256 ? 256 : index.capacity * 2;
    ListIndexEntry* grown = new (std::nothrow) ListIndexEntry[capacity];
    if (!grown) return 0;
    for (int32_t i = 0; i < index.count; ++i) grown[i] = index.entries[i];
    delete[] index.entries;
    index.entries = grown;
    index.capacity = capacity;
    return 1;
}

} // namespace

int32_t letter_code(const Contact& contact) {
    // The fallback 1 differs from the 0 that RowPlacer starts with, so a list whose first contact
    // has no letter still opens with a header.
    return contact.group_letter.empty() ? 1 : contact.letter;
}

uint8_t passes_filter(const Contact& contact, const GroupFilter& filter) {
    switch (filter.filter_kind) {
    case 0:
        return 1;
    case 1:
        // An empty filter value equals an empty company, which is how the contacts without a
        // company are kept.
        return compare_text(contact.company.c_str(), filter.filter_value.c_str()) == 0;
    case 2:
        // With no categories there is nothing for the loop to compare, so the empty filter value
        // needs its own test.
        if (filter.filter_value.empty() && contact.category_count == 0) return 1;
        for (int32_t i = 0; i < contact.category_count && contact.categories; ++i)
            if (compare_text(contact.categories[i].c_str(), filter.filter_value.c_str()) == 0)
                return 1;
        return 0;
    default:
        return 0;
    }
}

/*=== rows ===*/

namespace {

// Places visible rows one below the other, with a letter header above each
// row whose letter differs from the row before, and indexes them.
struct RowPlacer {
    const Skin& skin;
    ListIndex& index;
    int32_t header_step;
    int32_t row_step;
    RowLayout layout;
    // Code of the last contact placed; 0 until there is one.
    int32_t previous_code = 0;
    int32_t headers = 0;
    int32_t rows = 0;
    // Where the next row, or its header, begins in list coordinates.
    int32_t y;
    // Drops to 0 at the first failed allocation and stays there: later rows still get their
    // rectangles, but no entry is added after a gap.
    uint8_t indexed = 1;

    RowPlacer(const Skin& s, ListIndex& i, const GroupFilter& filter)
        : skin(s), index(i), header_step(s.group_head_height + s.contact_pixels_after),
          row_step(s.contact_height + s.contact_pixels_after),
          y(filter.filter_kind > 0 ? header_step : 0) { // the caption header's room
        // With no list set, index_start refuses the index until finish publishes it. The entries
        // array is kept for reuse.
        index.list = nullptr;
        index.count = 0;
    }

    // `code` is the row's letter_code; the new-contact row has no letter.
    void place(Contact* c, int32_t code) {
        // The new-contact row (oid 0) skips this block: it gets no header, leaves previous_code
        // alone and is never first_visible, yet it takes up a row and an index entry.
        if (c->oid != 0) {
            if (!layout.first_visible) layout.first_visible = c;
            // Only neighbours are compared, so the letters M, N, M give three headers.
            if (code != previous_code) {
                c->starts_group = 1;
                ++headers;
                y += header_step;
            }
            previous_code = code;
        }
        // With rows 40 high, headers 20 and a gap of 2, the first contact of an unfiltered list
        // has its header at 0, its top at 22 and its bottom at 61; the next row starts at 64.
        c->row_top = y;
        c->row_bottom = y + skin.contact_height - 1;
        c->row_left = skin.contact_list_left;
        c->row_right = skin.contact_list_right;
        ++rows;
        y = c->row_bottom + skin.contact_pixels_after + 1;
        if (indexed && (indexed = reserve_entry(index)))
            index.entries[index.count++] = ListIndexEntry{c, headers};
    }

    RowLayout finish(const ContactList* list, const GroupFilter& filter) {
        if (indexed && list) {
            index.list = list;
            index.changes = list->changes;
        }
        // The caption is counted only now, so headers_through in the entries leaves it out and
        // index_start adds its room separately. With the sizes above, a caption, two letters and
        // five rows make 3 * 22 + 5 * 42 = 276 pixels.
        if (filter.filter_kind > 0) ++headers;
        layout.headers = headers;
        layout.height = headers * header_step + rows * row_step;
        return layout;
    }
};

} // namespace

RowLayout lay_out_rows(ContactCursor& cursor, const GroupFilter& filter, const Skin& skin,
                       ListIndex& index) {
    RowPlacer placer(skin, index, filter);
    size_t step = 0;
    for (Contact* c = first(cursor); c; c = next(cursor)) {
        if (cursor.list) fetch_ahead(*cursor.list, c, step, 16);
        // Flags from an earlier layout are still on the record, and place only ever sets
        // starts_group, so it has to be cleared first.
        c->starts_group = 0;
        c->visible = c->oid == 0 || passes_filter(*c, filter);
        if (c->visible) placer.place(c, c->oid == 0 ? 0 : letter_code(*c));
    }
    return placer.finish(cursor.list, filter);
}

RowLayout lay_out_search_rows(ContactList& list, SearchIndex& search, uint8_t query,
                              const GroupFilter& filter, const Skin& skin, ListIndex& index) {
    RowPlacer placer(skin, index, filter);
    // The new-contact row is handled through the list head, ahead of the search rows, so that it
    // is placed on top.
    if (list.head && list.head->oid == 0) {
        Contact* row = list.head;
        row->starts_group = 0;
        row->visible = !query; // the new-contact row is no match
        if (row->visible) placer.place(row, 0);
    }
    // A record is read only when it matches or must be hidden, and then
    // fetched well ahead: 100,000 scattered records read one by one wait on
    // memory at every step.
    const size_t count = search.rows.size();
    // Until one full pass has run, `shown` says nothing about the records' flags, so each record
    // counts as needed and gets its flags written.
    const uint8_t known = search.shown_valid;
    auto needed = [&](size_t i) { return search.keep[i] || !known || search.shown[i]; };
    constexpr size_t ahead = 16;
    // next_fetch is the next row to consider for prefetching; fetched counts the records requested
    // but not yet reached.
    size_t next_fetch = 0, fetched = 0;
    for (size_t i = 0; i < count; ++i) {
        if (!needed(i)) continue;
        if (next_fetch <= i) next_fetch = i + 1, fetched = 0;
        // The first needed row requests the next 16 needed ones. Each later one uses up one
        // request and tops the window up by one, and since next_fetch only moves forward, the
        // whole scan stays linear.
        while (fetched < ahead && next_fetch < count) {
            if (needed(next_fetch)) {
                // The 1 asks for the record with intent to write, since its flags are about to be
                // set.
                __builtin_prefetch(search.rows[next_fetch], 1);
                ++fetched;
            }
            ++next_fetch;
        }
        if (fetched) --fetched;
        Contact* c = search.rows[i];
        c->starts_group = 0;
        // A row shown before but no longer kept comes through here as well, which is what clears
        // its visible flag.
        c->visible = search.keep[i] && passes_filter(*c, filter);
        search.shown[i] = c->visible;
        if (c->visible) placer.place(c, search.letters[i]);
    }
    search.shown_valid = 1;
    return placer.finish(&list, filter);
}

uint8_t index_start(const ListIndex& index, const ContactList& list, const Skin& skin,
                    const GroupFilter& filter, int32_t offset, int32_t height, int32_t no_bottom,
                    Contact** start, int32_t* y, int32_t* last_bottom) {
    if (index.list != &list || index.changes != list.changes) return 0;
    // Bisection needs row bottoms that grow down the list, and rows above the
    // screen whose tops lie above it too (the walk would stop at them).
    if (skin.contact_height < 1 || skin.contact_pixels_after < 0 || skin.group_head_height < 0 ||
        height < 0)
        return 0;
    // Sums are 64-bit so that a long list cannot overflow before the INT32_MAX check below.
    const int64_t header_step = int64_t(skin.group_head_height) + skin.contact_pixels_after;
    const int64_t row_step = int64_t(skin.contact_height) + skin.contact_pixels_after;
    const int64_t base = filter.filter_kind > 0 ? header_step : 0;
    // Rebuilds the row_bottom that place stored: with rows 40, headers 20 and gap 2, entry 2 under
    // one header gives 22 + 2 * 42 + 39 = 145.
    auto bottom = [&](int32_t i) {
        return base + index.entries[i].headers_through * header_step + int64_t(i) * row_step +
               skin.contact_height - 1;
    };
    // Bottoms grow with i, so checking the last one covers the int32_t casts further down.
    if (index.count > 0 && bottom(index.count - 1) > INT32_MAX) return 0;

    // The first row whose bottom is on or below screen row 0.
    const int64_t reach = -int64_t(offset);
    // Rows before lo end above the screen, and rows from hi on reach it. With bottoms 61, 103, 145
    // and offset -100, reach is 100 and lo ends at 1.
    int32_t lo = 0, hi = index.count;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (bottom(mid) < reach)
            lo = mid + 1;
        else
            hi = mid;
    }
    *last_bottom = lo > 0 ? int32_t(bottom(lo - 1)) : no_bottom;
    // Covers an empty index too; the answer is still valid, so the caller need not walk.
    if (lo == index.count) {
        *start = nullptr;
        *y = 0;
        return 1;
    }
    const int32_t before = lo > 0 ? index.entries[lo - 1].headers_through : 0;
    // 1 when this row starts a letter, else 0. It moves *y up to the header: for the first row
    // above, 61 - 39 - 22 = 0.
    const int64_t own_header = index.entries[lo].headers_through - before;
    *start = index.entries[lo].contact;
    *y = int32_t(bottom(lo) - (skin.contact_height - 1) - own_header * header_step);
    return 1;
}

void release(ListIndex& index) {
    delete[] index.entries;
    // Resetting the fields also clears `list`, so index_start refuses the index, and the next
    // layout allocates afresh.
    index = ListIndex{};
}

/*=== alphabet grid ===*/

LetterGrid letter_grid(int32_t headers, int32_t width, int32_t height, const Skin& skin) {
    LetterGrid grid;
    grid.columns = cells_in(width, skin.abc_select_cell_width);
    // Room for the strip is taken only when the cells overflow. 30 headers on 320 x 200 with 60 x
    // 50 cells fit 5 * 4 = 20, so a strip of 30 leaves 290 / 60 = 4 columns.
    if (headers > grid.columns * cells_in(height, skin.abc_select_cell_height)) {
        grid.columns =
            cells_in(width - skin.abc_select_scrollbar_width, skin.abc_select_cell_width);
        grid.scrollbar = 1;
    }
    // Rounds the row count up: 30 headers in 4 columns take 33 / 4 = 8 rows.
    grid.grid_height = (headers + grid.columns - 1) / grid.columns * skin.abc_select_cell_height;
    return grid;
}

namespace {

// Letters go in the order of their first headers, which is the index order
// (the index's own order, not the collation's: "..." for the scripts without
// letters of their own comes last). None when the letter is there already.
GroupNode* append_letter(GroupList& list, const TextString& letter) {
    // The duplicate search passes over the whole list anyway, so it also finds the tail to append
    // to.
    GroupNode* last = nullptr;
    for (GroupNode* at = list.head; at; at = at->next) {
        if (compare_text(at->name.c_str(), letter.c_str()) == 0) return nullptr;
        last = at;
    }
    GroupNode* node = new GroupNode;
    assign(node->name, letter);
    node->prev = last;
    if (last)
        last->next = node;
    else
        list.head = node;
    ++list.count;
    return node;
}

} // namespace

int32_t build_letter_cells(ContactCursor& cursor, const GroupFilter& filter, const Skin& skin,
                           int32_t columns, int32_t width, GroupList& letters) {
    clear(letters);
    if (columns < 1) columns = 1;
    const int32_t cell_w = skin.abc_select_cell_width;
    const int32_t cell_h = skin.abc_select_cell_height;
    // The caption's room, as in RowPlacer, so that list_y matches the laid-out rows.
    int32_t y = filter.filter_kind > 0 ? skin.contact_pixels_after + skin.group_head_height : 0;
    int32_t index = 0;
    // Makes the returned height 0 when there are no headers.
    int32_t last_bottom = -1;
    for (Contact* c = first(cursor); c; c = next(cursor)) {
        if (!c->visible) continue;
        // The row is added before its header, so after both steps y lies below the row and its
        // gap; list_y subtracts them again.
        y += skin.contact_height + skin.contact_pixels_after;
        if (!c->starts_group) continue;
        y += skin.group_head_height + skin.contact_pixels_after;
        int32_t row = index / columns;
        int32_t column = index % columns;
        // With the strip on the left the columns are pushed to the right edge: width 320 and 4
        // columns of 60 start at 80.
        int32_t left = skin.abc_select_scrollbar_on_left ? width - (columns - column) * cell_w
                                                         : column * cell_w;
        int32_t top = row * cell_h;
        // Set before the duplicate check, so the returned height includes cells that stay empty.
        last_bottom = top + cell_h - 1;
        ++index;
        // A letter seen before keeps its first cell; this cell stays empty.
        GroupNode* node = append_letter(letters, c->group_letter);
        if (!node) continue;
        node->left = left;
        node->top = top;
        node->right = left + cell_w - 1;
        node->bottom = last_bottom;
        // Top of the letter's header. For a first row 40 high with header 20 and gap 2, y is 42 +
        // 22 = 64, and 64 - 4 - 40 - 20 = 0.
        node->list_y =
            y - 2 * skin.contact_pixels_after - skin.contact_height - skin.group_head_height;
    }
    return last_bottom + 1;
}

/*=== group selector ===*/

GroupNode* build_group_entries(ContactCursor& cursor, const GroupFilter& filter, uint8_t mode,
                               const Language& language, GroupList& groups) {
    clear(groups);
    GroupNode* selected = nullptr;
    auto offer = [&](const TextString& name) {
        // Contacts without a name here are covered by the no-group entry instead.
        if (name.empty()) return;
        GroupNode* node =
            insert_sorted_unique(groups, name.c_str(), static_cast<uint8_t>(GroupKind::Name));
        if (node && !selected && !filter.filter_value.empty() &&
            compare_text(filter.filter_value.c_str(), node->name.c_str()) == 0)
            selected = node;
    };
    for (Contact* c = first(cursor); c; c = next(cursor)) {
        if (mode == 0)
            offer(c->company);
        else if (mode == 1)
            for (int32_t i = 0; i < c->category_count && c->categories; ++i)
                offer(c->categories[i]);
    }

    // Pushed in reverse: all contacts, the mode switch, no group, then the names.
    push_front(groups, language.group_no_group.c_str(), static_cast<uint8_t>(GroupKind::NoGroup));
    const char* other_mode = mode == 0   ? language.group_categories.c_str()
                             : mode == 1 ? language.group_companies.c_str()
                                         : nullptr;
    push_front(groups, other_mode, static_cast<uint8_t>(GroupKind::SwitchMode));
    push_front(groups, language.group_all_contacts.c_str(),
               static_cast<uint8_t>(GroupKind::AllContacts));
    // A filter for contacts without a company or category has an empty value, matches no name and
    // so falls back to the first entry.
    return selected ? selected : groups.head;
}

void place_group_entries(GroupList& groups, int32_t left, int32_t right, int32_t item_height) {
    int32_t k = 0;
    for (GroupNode* node = groups.head; node; node = node->next, ++k) {
        node->left = left;
        node->right = right;
        // With item_height 30, the third entry spans 60 to 89.
        node->top = k * item_height;
        node->bottom = node->top + item_height - 1;
    }
}

uint8_t apply_group_choice(const GroupNode& entry, const Language& language, GroupFilter& filter,
                           uint8_t& mode) {
    const uint8_t categories = mode == 1;
    switch (static_cast<GroupKind>(entry.kind)) {
    case GroupKind::AllContacts:
        clear(filter.filter_value);
        filter.filter_kind = 0;
        return 1;
    case GroupKind::SwitchMode:
        clear(filter.filter_value);
        // The return of 0 keeps the list where it is, as only the selector's names change sides. A
        // mode above 1 is left alone.
        if (mode <= 1) mode = !mode;
        return 0;
    case GroupKind::Name: {
        // Mode 0 (companies) becomes filter_kind 1 and mode 1 (categories) becomes 2, the numbers
        // passes_filter switches on.
        filter.filter_kind = static_cast<uint8_t>(mode + 1);
        TextString name(entry.name); // the entry may be the caption's source
        assign(filter.filter_value, name);
        assign(filter.caption, categories ? language.group_category : language.group_company);
        append(filter.caption, ": ");
        append(filter.caption, name);
        return 1;
    }
    case GroupKind::NoGroup:
        filter.filter_kind = static_cast<uint8_t>(mode + 1);
        // A nonzero kind with an empty value is what passes_filter reads as "has none".
        clear(filter.filter_value);
        assign(filter.caption, categories ? language.group_no_category : language.group_no_company);
        return 1;
    }
    return 0;
}
