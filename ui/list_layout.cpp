#include "ui/list_layout.h"

#include "contacts/grouping.h"

#include <new>

#include "config/settings.h"
#include "config/skin.h"
#include "contacts/contact.h"
#include "ui/view_state.h"

ContactList g_contacts;
ContactCursor g_cursor{&g_contacts, nullptr};
GroupList g_letter_list;
GroupList g_group_list;
GroupList g_menu_list;
GroupingState g_grouping; // UI thread only
ListIndex g_list_index;   // UI thread only

namespace {

// Whole cells of `size` in `extent`, never below one.
int32_t cells_in(int32_t extent, int32_t size) {
    if (size <= 0) return 1;
    int32_t count = extent / size;
    return count < 1 ? 1 : count;
}

int32_t clamp_offset(int32_t offset, int32_t content_height, int32_t screen_height) {
    if (offset < screen_height - content_height) offset = screen_height - content_height;
    if (offset > 0) offset = 0;
    return offset;
}

// Room for one more entry; 0 when memory runs out (the index is then unusable).
uint8_t reserve_entry(ListIndex& index) {
    if (index.count < index.capacity) return 1;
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

/*=== filter ===*/

/*=== layout ===*/

int32_t layout_contacts(uint8_t reset_selection) {
    const Skin& skin = g_skin;
    const GroupFilter& filter = g_grouping.filter;
    const int32_t header_step = skin.group_head_height + skin.contact_pixels_after;
    const int32_t row_step = skin.contact_height + skin.contact_pixels_after;
    if (reset_selection) g_view.selected_contact = nullptr;

    int32_t previous_code = 0;
    int32_t headers = 0;
    int32_t rows = 0;
    int32_t y = filter.filter_kind > 0 ? header_step : 0; // the caption header's room
    ListIndex& index = g_list_index;
    index.list = nullptr;
    index.count = 0;
    uint8_t indexed = 1;
    for (Contact* c = first(g_cursor); c; c = next(g_cursor)) {
        if (c->oid == 0) {
            c->visible = 1;
            c->starts_group = 0;
        } else {
            c->starts_group = 0;
            c->visible = passes_filter(*c, filter);
            if (!c->visible) continue;
            if (reset_selection && !g_view.selected_contact) g_view.selected_contact = c;
            int32_t code = letter_code(*c);
            if (code != previous_code) {
                c->starts_group = 1;
                ++headers;
                y += header_step;
            }
            previous_code = code;
        }
        c->row_top = y;
        c->row_bottom = y + skin.contact_height - 1;
        c->row_left = skin.contact_list_left;
        c->row_right = skin.contact_list_right;
        ++rows;
        y = c->row_bottom + skin.contact_pixels_after + 1;
        if (indexed && (indexed = reserve_entry(index)))
            index.entries[index.count++] = ListIndexEntry{c, headers};
    }
    if (indexed && g_cursor.list) {
        index.list = g_cursor.list;
        index.changes = g_cursor.list->changes;
    }
    if (filter.filter_kind > 0) ++headers;

    // The alphabet grid has one cell per header (the caption counts as one).
    const int32_t w = g_metrics.w;
    const int32_t h = g_metrics.h;
    int32_t columns = cells_in(w, skin.abc_select_cell_width);
    g_grouping.letters_scrollbar = 0;
    if (headers > columns * cells_in(h, skin.abc_select_cell_height)) {
        columns = cells_in(w - skin.abc_select_scrollbar_width, skin.abc_select_cell_width);
        g_grouping.letters_scrollbar = 1;
    }
    g_view.letter_columns = columns;
    int32_t grid_height = (headers + columns - 1) / columns * skin.abc_select_cell_height;
    g_view.letters_offset =
        grid_height < h ? 0 : clamp_offset(g_view.letters_offset, grid_height, h);

    int32_t height = headers * header_step + rows * row_step;
    g_view.list_offset = clamp_offset(g_view.list_offset, height, h);
    return height;
}

/*=== row index ===*/

uint8_t list_index_start(const ContactList& list, int32_t offset, int32_t height, int32_t no_bottom,
                         Contact** start, int32_t* y, int32_t* last_bottom) {
    const ListIndex& index = g_list_index;
    const Skin& skin = g_skin;
    if (index.list != &list || index.changes != list.changes) return 0;
    // Bisection needs row bottoms that grow down the list, and rows above the
    // screen whose tops lie above it too (the walk would stop at them).
    if (skin.contact_height < 1 || skin.contact_pixels_after < 0 || skin.group_head_height < 0 ||
        height < 0)
        return 0;
    const int64_t header_step = int64_t(skin.group_head_height) + skin.contact_pixels_after;
    const int64_t row_step = int64_t(skin.contact_height) + skin.contact_pixels_after;
    const int64_t base = g_grouping.filter.filter_kind > 0 ? header_step : 0;
    auto bottom = [&](int32_t i) {
        return base + index.entries[i].headers_through * header_step + int64_t(i) * row_step +
               skin.contact_height - 1;
    };
    if (index.count > 0 && bottom(index.count - 1) > INT32_MAX) return 0;

    // The first row whose bottom is on or below screen row 0.
    const int64_t reach = -int64_t(offset);
    int32_t lo = 0, hi = index.count;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (bottom(mid) < reach)
            lo = mid + 1;
        else
            hi = mid;
    }
    *last_bottom = lo > 0 ? int32_t(bottom(lo - 1)) : no_bottom;
    if (lo == index.count) {
        *start = nullptr;
        *y = 0;
        return 1;
    }
    const int32_t before = lo > 0 ? index.entries[lo - 1].headers_through : 0;
    const int64_t own_header = index.entries[lo].headers_through - before;
    *start = index.entries[lo].contact;
    *y = int32_t(bottom(lo) - (skin.contact_height - 1) - own_header * header_step);
    return 1;
}

void release_list_index() {
    delete[] g_list_index.entries;
    g_list_index = ListIndex{};
}

/*=== alphabet selector ===*/

namespace {

// Letters go in the order of their first headers, which is the index order
// (the index's own order, not the collation's: "..." for the scripts without
// letters of their own comes last). None when the letter is there already.
GroupNode* append_letter(GroupList& list, const TextString& letter) {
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

void build_letter_list() {
    const Skin& skin = g_skin;
    clear(g_letter_list);
    g_view.letter_target_y = -1;

    const int32_t columns = g_view.letter_columns < 1 ? 1 : g_view.letter_columns;
    const int32_t cell_w = skin.abc_select_cell_width;
    const int32_t cell_h = skin.abc_select_cell_height;
    int32_t y =
        g_grouping.filter.filter_kind > 0 ? skin.contact_pixels_after + skin.group_head_height : 0;
    int32_t index = 0;
    int32_t last_bottom = -1;
    for (Contact* c = first(g_cursor); c; c = next(g_cursor)) {
        if (!c->visible) continue;
        y += skin.contact_height + skin.contact_pixels_after;
        if (!c->starts_group) continue;
        y += skin.group_head_height + skin.contact_pixels_after;
        int32_t row = index / columns;
        int32_t column = index % columns;
        int32_t left = skin.abc_select_scrollbar_on_left ? g_metrics.w - (columns - column) * cell_w
                                                         : column * cell_w;
        int32_t top = row * cell_h;
        last_bottom = top + cell_h - 1;
        ++index;
        // A letter seen before keeps its first cell; this cell stays empty.
        GroupNode* node = append_letter(g_letter_list, c->group_letter);
        if (!node) continue;
        node->left = left;
        node->top = top;
        node->right = left + cell_w - 1;
        node->bottom = last_bottom;
        node->list_y =
            y - 2 * skin.contact_pixels_after - skin.contact_height - skin.group_head_height;
    }
    g_view.letters_height = last_bottom + 1;
}

/*=== group selector ===*/

void build_group_list() {
    const GroupFilter& filter = g_grouping.filter;
    const uint8_t mode = g_grouping.group_mode;
    clear(g_group_list);
    g_view.selected_group = nullptr;

    auto offer = [&](const TextString& name) {
        if (name.empty()) return;
        GroupNode* node =
            insert_sorted_unique(g_group_list, name.c_str(), static_cast<uint8_t>(GroupKind::Name));
        if (node && !g_view.selected_group && !filter.filter_value.empty() &&
            compare_text(filter.filter_value.c_str(), node->name.c_str()) == 0)
            g_view.selected_group = node;
    };
    for (Contact* c = first(g_cursor); c; c = next(g_cursor)) {
        if (mode == 0)
            offer(c->company);
        else if (mode == 1)
            for (int32_t i = 0; i < c->category_count && c->categories; ++i)
                offer(c->categories[i]);
    }

    // Pushed in reverse: all contacts, the mode switch, no group, then the names.
    push_front(g_group_list, g_language.group_no_group.c_str(),
               static_cast<uint8_t>(GroupKind::NoGroup));
    const char* other_mode = mode == 0   ? g_language.group_categories.c_str()
                             : mode == 1 ? g_language.group_companies.c_str()
                                         : nullptr;
    push_front(g_group_list, other_mode, static_cast<uint8_t>(GroupKind::SwitchMode));
    push_front(g_group_list, g_language.group_all_contacts.c_str(),
               static_cast<uint8_t>(GroupKind::AllContacts));
    if (!g_view.selected_group) g_view.selected_group = g_group_list.head;

    const Skin& skin = g_skin;
    const int32_t w = g_metrics.w;
    const int32_t h = g_metrics.h;
    const int32_t item_h = skin.group_select_item_height;
    g_view.groups_height = g_group_list.count * item_h;
    g_grouping.groups_scrollbar = g_view.groups_height >= h;
    if (g_view.groups_height < h || filter.filter_value.empty())
        g_view.groups_offset = 0;
    else
        g_view.groups_offset = clamp_offset(g_view.groups_offset, g_view.groups_height, h);

    int32_t left = 0;
    int32_t right = w - 1;
    if (g_settings.one_touch_group_select && g_grouping.groups_scrollbar) {
        if (skin.group_select_scrollbar_on_left)
            left = skin.group_select_scrollbar_width;
        else
            right = w - skin.group_select_scrollbar_width - 1;
    }
    int32_t k = 0;
    for (GroupNode* node = g_group_list.head; node; node = node->next, ++k) {
        node->left = left;
        node->right = right;
        node->top = k * item_h;
        node->bottom = node->top + item_h - 1;
    }
}

void apply_group_entry() {
    GroupFilter& filter = g_grouping.filter;
    const GroupNode* entry = g_view.selected_group;
    const uint8_t categories = g_grouping.group_mode == 1;
    if (entry) {
        switch (static_cast<GroupKind>(entry->kind)) {
        case GroupKind::AllContacts:
            clear(filter.filter_value);
            g_view.list_offset = 0;
            filter.filter_kind = 0;
            break;
        case GroupKind::SwitchMode:
            clear(filter.filter_value);
            if (g_grouping.group_mode <= 1) g_grouping.group_mode = !g_grouping.group_mode;
            break;
        case GroupKind::Name: {
            g_view.list_offset = 0;
            filter.filter_kind = static_cast<uint8_t>(g_grouping.group_mode + 1);
            TextString name(entry->name); // the entry may be the caption's source
            assign(filter.filter_value, name);
            assign(filter.caption,
                   categories ? g_language.group_category : g_language.group_company);
            append(filter.caption, ": ");
            append(filter.caption, name);
            break;
        }
        case GroupKind::NoGroup:
            g_view.list_offset = 0;
            filter.filter_kind = static_cast<uint8_t>(g_grouping.group_mode + 1);
            clear(filter.filter_value);
            assign(filter.caption,
                   categories ? g_language.group_no_category : g_language.group_no_company);
            break;
        }
    }
    g_view.list_height = layout_contacts(1);
}
