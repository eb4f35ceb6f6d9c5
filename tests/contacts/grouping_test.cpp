// The grouping functions over a list and records of the test's own: nothing
// of the screens is needed to lay out, index and group a list.

#include "contacts/grouping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/settings.h"
#include "config/skin.h"
#include "contacts/contact.h"

namespace {

// A text whose c_str() is null reads as an empty string; otherwise length() sets how many bytes
// are copied.
std::string str(const TextString& t) {
    return t.c_str() ? std::string(t.c_str(), size_t(t.length())) : "";
}

// The names come out in list order, so the comparisons below check the order of entries as well as
// their presence.
std::vector<std::string> names(const GroupList& list) {
    std::vector<std::string> out;
    for (const GroupNode* n = list.head; n; n = n->next) out.push_back(str(n->name));
    return out;
}

// The cursor points at the list in the same object, so a copy would still walk the original's
// list. The destructor releases the index and both group lists before it tears down the contacts.
struct OwnList {
    ContactList list;
    ContactCursor cursor{&list, nullptr};
    ListIndex index;
    GroupList letters, groups;
    ~OwnList() {
        release(index);
        clear(letters);
        clear(groups);
        teardown(list);
    }
    // Both texts are assigned before the letter is derived and the contact is inserted, so those
    // two calls get the filled record.
    Contact* add(uint32_t oid, const char* text, const char* company) {
        Contact* c = new Contact;
        c->oid = oid;
        assign(c->list_text, text);
        assign(c->company, company);
        derive_group_letter(*c);
        return insert_sorted(list, c, 0);
    }
};

TEST(GroupingOverAnyList, RowsLettersAndGroupsOfAFilteredList) {
    Skin skin; // rows 30 + 2, headers 16 + 2, letter cells 40 x 40, items 30
    skin.contact_height = 30;
    skin.contact_pixels_after = 2;
    skin.group_head_height = 16;
    skin.contact_list_left = 2;
    skin.contact_list_right = 237;
    skin.abc_select_cell_width = 40;
    skin.abc_select_cell_height = 40;
    Language language;
    assign(language.group_all_contacts, "All");
    assign(language.group_categories, "Categories");
    assign(language.group_no_group, "No group");
    assign(language.group_company, "Firm");

    OwnList own;
    own.add(1, "Anna", "Acme");
    own.add(2, "Boris", "Bolt");
    own.add(3, "Bruno", "Acme");
    own.add(4, "Carl", "Acme");
    GroupFilter filter;
    GroupNode acme;
    assign(acme.name, "Acme");
    uint8_t mode = 0;
    // The choice is given by name alone; the call fills the filter and mode that the later calls
    // take.
    EXPECT_EQ(apply_group_choice(acme, language, filter, mode), 1);
    EXPECT_EQ(filter.filter_kind, 1);
    EXPECT_EQ(str(filter.caption), "Firm: Acme");

    // This has to run before index_start: it fills own.index and decides which contacts are
    // visible.
    const RowLayout rows = lay_out_rows(own.cursor, filter, skin, own.index);
    // The caption, then A Anna, B Bruno, C Carl.
    EXPECT_EQ(rows.headers, 4);
    // Four headers of 16 + 2 and three rows of 30 + 2 give 72 + 96 = 168.
    EXPECT_EQ(rows.height, 4 * 18 + 3 * 32);
    ASSERT_NE(rows.first_visible, nullptr);
    EXPECT_EQ(rows.first_visible->oid, 1u);
    std::vector<uint32_t> visible;
    // Filtering hides Boris but leaves him in the list, so the walk has to test the flag.
    for (const Contact* c = own.list.head; c; c = c->next)
        if (c->visible) visible.push_back(c->oid);
    EXPECT_EQ(visible, (std::vector<uint32_t>{1, 3, 4}));
    EXPECT_EQ(own.index.count, 3);

    // Anna's row ends at content y 65: a frame from y 70 down starts at Bruno's
    // header (y 68).
    Contact* start = nullptr;
    int32_t y = 0, last_bottom = 0;
    ASSERT_EQ(
        index_start(own.index, own.list, skin, filter, -70, 320, -1, &start, &y, &last_bottom), 1);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->oid, 3u);
    // The caption takes 0 to 17, header A 18 to 35 and Anna 36 to 65; two pixels of gap put the
    // next header at 68.
    EXPECT_EQ(y, 68);
    EXPECT_EQ(last_bottom, 65);

    const LetterGrid grid = letter_grid(rows.headers, 240, 320, skin);
    // 240 / 40 = 6 columns, so four headers fit in one row.
    EXPECT_EQ(grid.columns, 6);
    EXPECT_EQ(grid.scrollbar, 0);
    EXPECT_EQ(build_letter_cells(own.cursor, filter, skin, grid.columns, 240, own.letters), 40);
    EXPECT_EQ(names(own.letters), (std::vector<std::string>{"A", "B", "C"}));

    // Bolt is listed although its only contact is filtered out, and Acme appears once for its
    // three contacts.
    const GroupNode* selected = build_group_entries(own.cursor, filter, mode, language, own.groups);
    EXPECT_EQ(names(own.groups),
              (std::vector<std::string>{"All", "Categories", "No group", "Acme", "Bolt"}));
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(str(selected->name), "Acme");
}

} // namespace
