/*
 * Checks the places and contents of the contact list, the alphabet grid and the group list on a
 * small fixed screen, and what choosing a group entry changes. Each test fills g_contacts, sets
 * filter, skin or view globals, runs the layout or builder in question and reads the result back
 * from the contacts, the list nodes and g_view. layout_contacts runs before build_letter_list,
 * whose cells follow the row places and column count it leaves. As the state is global, the
 * fixture resets it around each test, and tests with several cases set again what an earlier case
 * changed.
 */
#include "contacts/grouping.h"
#include "ui/list_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/settings.h"
#include "config/skin.h"
#include "contacts/contact.h"
#include "ui/view_state.h"

namespace {

// A 240x320 screen; rows 30 high with 2 pixels after, headers 16 high, so a
// header takes 18 and a row 32; alphabet cells 40x40; group items 30 high.
class GroupingTest : public ::testing::Test {
  protected:
    // Leaves g_contacts alone, so it can run again in the middle of a test:
    // GroupListEntriesAndSelection calls it for each case to bring back the language texts while
    // keeping its contacts.
    void SetUp() override {
        g_metrics.w = 240;
        g_metrics.h = 320;
        g_skin.contact_list_left = 2;
        g_skin.contact_list_right = 237;
        g_skin.contact_height = 30;
        g_skin.contact_pixels_after = 2;
        g_skin.group_head_height = 16;
        g_skin.abc_select_cell_width = 40;
        g_skin.abc_select_cell_height = 40;
        g_skin.abc_select_scrollbar_width = 20;
        g_skin.abc_select_scrollbar_on_left = 0;
        g_skin.group_select_item_height = 30;
        g_skin.group_select_scrollbar_width = 20;
        g_skin.group_select_scrollbar_on_left = 0;
        g_settings.one_touch_group_select = 0;
        assign(g_language.group_all_contacts, "All");
        assign(g_language.group_categories, "Categories");
        assign(g_language.group_companies, "Companies");
        assign(g_language.group_no_group, "No group");
        assign(g_language.group_company, "Firm");
        assign(g_language.group_category, "Category");
        assign(g_language.group_no_company, "Without company");
        assign(g_language.group_no_category, "Without category");
        g_grouping = GroupingState();
        g_view = ViewState();
    }
    // The view is reset first because selected_contact and selected_group point into the lists
    // emptied after it.
    void TearDown() override {
        g_view = ViewState();
        clear(g_letter_list);
        clear(g_group_list);
        teardown(g_contacts);
    }

    // The contact goes to its sorted place, so the order of calls does not decide the order of the
    // list. An oid of 0 makes the new-contact row, which the tests expect first, without a letter
    // header and kept by every filter.
    Contact* add(uint32_t oid, const char* text, const char* company = "",
                 std::vector<const char*> categories = {}) {
        Contact* c = new Contact;
        c->oid = oid;
        assign(c->list_text, text);
        // The group letter is derived from list_text, so the text has to be set before this call.
        derive_group_letter(*c);
        assign(c->company, company);
        TextString* entries = allocate_categories(*c, static_cast<int32_t>(categories.size()));
        for (size_t i = 0; i < categories.size(); ++i) assign(entries[i], categories[i]);
        return insert_sorted(g_contacts, c, 0);
    }
    // `count` contacts whose list texts start with distinct letters.
    void add_distinct(int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            // Letters run from A to Z, then on from byte 0xC0: 49 contacts, the largest count used
            // here, end at 0xC0 + 22 = 0xD6. The cast is needed because braces do not allow
            // narrowing an int to char.
            char text[3] = {static_cast<char>(i < 26 ? 'A' + i : 0xC0 + (i - 26)), 'x', 0};
            // Ids from 100 up stay clear of 0, the new-contact row, and of the small ids a test
            // adds by hand, such as 1 in ApplyGroupEntryByKind.
            add(100 + i, text);
        }
    }
    // Gives null for an oid not in the list; most callers dereference the result at once, so they
    // must ask only for contacts they added.
    Contact* find(uint32_t oid) {
        for (Contact* c = g_contacts.head; c; c = c->next)
            if (c->oid == oid) return c;
        return nullptr;
    }
    // The ids come in list order, so comparing them checks the sorting as well as the filter.
    std::vector<uint32_t> visible_oids() {
        std::vector<uint32_t> out;
        for (Contact* c = g_contacts.head; c; c = c->next)
            if (c->visible) out.push_back(c->oid);
        return out;
    }
    // c_str() may be null for an empty text, and a std::string must not be built from a null
    // pointer.
    static std::string name(const GroupNode* n) { return n->name.c_str() ? n->name.c_str() : ""; }
};

/*=== list layout ===*/

TEST_F(GroupingTest, RowsAndHeadersOfAnUnfilteredList) {
    add(0, "New");
    add(1, "Anna");
    add(2, "anton");
    add(3, "Boris");
    add(4, "\xD1\x91\xD0\xB6"); // small IO
    add(5, "\xD0\x95\xD0\xBB"); // capital IE: the same header
    add(6, "");
    g_view.list_offset = -50;

    // The headers are the empty letter, A, B and IE; the new-contact row has none. That makes 72 +
    // 224 = 296, less than the 320 of the screen, so the offset of -50 has to go back to 0.
    EXPECT_EQ(layout_contacts(1), 4 * 18 + 7 * 32);
    const struct {
        uint32_t oid;
        uint8_t starts_group;
        int32_t row_top;
    } rows[] = {{0, 0, 0},   {6, 1, 50},  {1, 1, 100}, {2, 0, 132},
                {3, 1, 182}, {4, 1, 232}, {5, 0, 264}};
    const Contact* c = g_contacts.head;
    // Walks the list itself instead of looking contacts up, so a wrong order fails too. Boris, for
    // example, follows the row at 132: 132 + 32 + 18 for his header gives 182.
    for (const auto& row : rows) {
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->oid, row.oid);
        EXPECT_EQ(c->visible, 1) << row.oid;
        EXPECT_EQ(c->starts_group, row.starts_group) << row.oid;
        EXPECT_EQ(c->row_top, row.row_top) << row.oid;
        // Edges are inclusive: a row 30 high ends at its top + 29, and the 2 pixels after it
        // belong to no row.
        EXPECT_EQ(c->row_bottom, row.row_top + 29) << row.oid;
        EXPECT_EQ(c->row_left, 2);
        EXPECT_EQ(c->row_right, 237);
        c = c->next;
    }
    EXPECT_EQ(g_view.selected_contact, find(6)) << "the reset never picks the new-contact row";
    EXPECT_EQ(g_view.list_offset, 0) << "a list shorter than the screen does not scroll";
    EXPECT_EQ(g_view.letter_columns, 6);
    EXPECT_EQ(g_grouping.letters_scrollbar, 0);

    g_view.selected_contact = find(3);
    layout_contacts(0);
    EXPECT_EQ(g_view.selected_contact, find(3)) << "without reset the selection stays";
}

TEST_F(GroupingTest, FilteredListLeavesRoomForTheCaption) {
    add(0, "New");
    add(1, "Anna", "Lumen");
    add(2, "Boris", "ACME");
    add(3, "Carl", "LUMEN");
    add(4, "Dan");
    // A value no layout would give here, set beforehand to show that the layout does not touch a
    // filtered-out contact.
    find(2)->row_top = 999;
    g_grouping.filter.filter_kind = 1;
    assign(g_grouping.filter.filter_value, "lumen");

    // The headers are the caption, A and C, so the height is 54 + 96 = 150. The caption takes as
    // much room as a letter header and pushes even the new-contact row down to 18.
    EXPECT_EQ(layout_contacts(1), 3 * 18 + 3 * 32) << "two letters and the caption";
    EXPECT_EQ(visible_oids(), (std::vector<uint32_t>{0, 1, 3}));
    EXPECT_EQ(find(0)->row_top, 18);
    EXPECT_EQ(find(1)->row_top, 18 + 32 + 18) << "caption, new-contact row, letter header";
    EXPECT_EQ(find(3)->row_top, 68 + 32 + 18);
    EXPECT_EQ(find(2)->row_top, 999) << "a hidden row keeps its old place";
    EXPECT_EQ(g_view.selected_contact, find(1));
}

TEST_F(GroupingTest, FilterKeepsTheMatchingContacts) {
    add(0, "New");
    add(1, "Anna", "Lumen", {"Work", "Family"});
    add(2, "Boris", "", {"family"});
    add(3, "Carl", "lumen");
    add(4, "Dan", "ACME", {""});
    // Kind 0 keeps everyone, 1 compares the company and 2 each category, ignoring case. An empty
    // value asks for contacts without one: Carl has no category entries and Dan a single blank
    // one, and both count as having none.
    const struct {
        uint8_t kind;
        const char* value;
        std::vector<uint32_t> visible;
    } cases[] = {
        {0, "", {0, 1, 2, 3, 4}}, {1, "LUMEN", {0, 1, 3}},
        {1, "", {0, 2}},          {2, "\x46\x41MILY", {0, 1, 2}},
        {2, "Work", {0, 1}},      {2, "", {0, 3, 4}},
        {1, "Nobody", {0}},
    };
    for (const auto& tc : cases) {
        g_grouping.filter.filter_kind = tc.kind;
        assign(g_grouping.filter.filter_value, tc.value);
        layout_contacts(1);
        EXPECT_EQ(visible_oids(), tc.visible) << int(tc.kind) << " " << tc.value;
    }
}

TEST_F(GroupingTest, AFilterThatKeepsNobodyLeavesTheCaption) {
    add(1, "Anna", "Lumen");
    g_grouping.filter.filter_kind = 1;
    assign(g_grouping.filter.filter_value, "Nobody");
    // No contact is left to select, so the selection must become null instead of keeping an old
    // one.
    EXPECT_EQ(layout_contacts(1), 18);
    EXPECT_EQ(g_view.selected_contact, nullptr);
    add(0, "New");
    EXPECT_EQ(layout_contacts(1), 18 + 32);
}

TEST_F(GroupingTest, AlphabetGridColumnsAndScrollFlag) {
    // Without the strip 240 / 40 = 6 columns by 320 / 40 = 8 rows hold 48 cells. A 49th brings the
    // strip: (240 - 20) / 40 = 5 columns, so 10 rows, 400 high, and an offset no lower than 320 -
    // 400 = -80. A column count of 0 is raised to 1; then 49 rows are 1960 high and -500 is still
    // in range.
    const struct {
        const char* name;
        int32_t letters, cell_w, cell_h, strip;
        uint8_t filtered;
        int32_t columns;
        uint8_t scrollbar;
        int32_t letters_offset; // from -500
    } cases[] = {
        {"fits", 4, 40, 40, 20, 0, 6, 0, 0},
        {"exactly fills the screen", 48, 40, 40, 20, 0, 6, 0, 0},
        {"one more needs the strip", 49, 40, 40, 20, 0, 5, 1, -80},
        {"the caption counts as a cell", 48, 40, 40, 20, 1, 5, 1, -80},
        {"zero cell width", 4, 0, 40, 20, 0, 1, 0, 0},
        {"cell wider than the screen", 4, 300, 40, 20, 0, 1, 0, 0},
        {"strip leaves no column", 49, 40, 40, 240, 0, 1, 1, -500},
        {"zero cell height", 7, 40, 0, 20, 0, 5, 1, 0},
    };
    for (const auto& tc : cases) {
        // Each case needs its own number of letters. The view still points at a contact of the
        // previous case until layout_contacts(1) chooses a new one.
        teardown(g_contacts);
        add_distinct(tc.letters);
        g_skin.abc_select_cell_width = tc.cell_w;
        g_skin.abc_select_cell_height = tc.cell_h;
        g_skin.abc_select_scrollbar_width = tc.strip;
        // With kind 1 the filter value is still empty and these contacts have no company, so all
        // of them stay and only the caption is added.
        g_grouping.filter.filter_kind = tc.filtered;
        g_view.letters_offset = -500;
        layout_contacts(1);
        EXPECT_EQ(g_view.letter_columns, tc.columns) << tc.name;
        EXPECT_EQ(g_grouping.letters_scrollbar, tc.scrollbar) << tc.name;
        EXPECT_EQ(g_view.letters_offset, tc.letters_offset) << tc.name;
        build_letter_list(); // must not divide by zero either
    }
}

TEST_F(GroupingTest, ListOffsetIsClampedToTheContent) {
    add_distinct(20); // 20 x (18 + 32) = 1000 high
    // Offsets are zero or negative. The lowest one puts the end of the list at the bottom of the
    // screen: 320 - 1000 = -680.
    const struct {
        int32_t before, after;
    } cases[] = {{-2000, -680}, {-100, -100}, {0, 0}, {25, 0}};
    for (const auto& tc : cases) {
        g_view.list_offset = tc.before;
        EXPECT_EQ(layout_contacts(0), 1000);
        EXPECT_EQ(g_view.list_offset, tc.after) << tc.before;
    }
}

/*=== alphabet selector ===*/

TEST_F(GroupingTest, LetterCellsAndTheirListPositions) {
    g_metrics.w = 250; // six columns and 10 pixels to spare
    add(0, "New");
    add(1, "Anna");
    add(2, "anton");
    add(3, "Boris");
    add(4, "\xD1\x91\xD0\xB6");
    add(5, "\xD0\x95\xD0\xBB");
    add(6, "");
    // The second pass builds over the list of the first, so a count of 4 again also shows that the
    // old cells are replaced, not added to.
    for (uint8_t on_left : {0, 1}) {
        g_skin.abc_select_scrollbar_on_left = on_left;
        layout_contacts(1);
        // Any value other than -1 would do; it shows that building the list clears the target.
        g_view.letter_target_y = 77;
        build_letter_list();
        EXPECT_EQ(g_view.letter_target_y, -1);
        EXPECT_EQ(g_view.letters_height, 40);
        ASSERT_EQ(g_letter_list.count, 4);
        const struct {
            const char* letter;
            uint32_t first_oid;
            int32_t column;
        } cells[] = {{"", 6, 0}, {"A", 1, 1}, {"B", 3, 2}, {"\xD0\x95", 4, 3}};
        const GroupNode* n = g_letter_list.head;
        for (const auto& cell : cells) {
            ASSERT_NE(n, nullptr);
            EXPECT_EQ(name(n), cell.letter);
            EXPECT_EQ(n->kind, 0);
            EXPECT_EQ(n->list_y, find(cell.first_oid)->row_top - 18) << "the header's top";
            // With the strip on the left the cells are set against the right edge, even though no
            // strip is needed here: column 0 starts at 250 - 240 = 10, and the spare pixels fall
            // on the left.
            int32_t left = on_left ? 250 - (6 - cell.column) * 40 : cell.column * 40;
            EXPECT_EQ(n->left, left) << cell.letter;
            EXPECT_EQ(n->right, left + 39);
            EXPECT_EQ(n->top, 0);
            EXPECT_EQ(n->bottom, 39);
            n = n->next;
        }
    }
}

TEST_F(GroupingTest, LetterListCountsTheCaptionAndKeepsFirstCells) {
    add(0, "New");
    add(1, "Anna", "x");
    add(2, "Boris", "x");
    add(3, "Carl", "x");
    g_grouping.filter.filter_kind = 1;
    assign(g_grouping.filter.filter_value, "x");
    layout_contacts(1);
    // Changed only after the layout, so Boris keeps the header he got as B. Set earlier, he would
    // share Anna's header and there would be no repeated letter to meet.
    find(2)->group_letter = TextString("A"); // a letter met twice
    build_letter_list();
    ASSERT_EQ(g_letter_list.count, 2);
    EXPECT_EQ(name(g_letter_list.head), "A");
    EXPECT_EQ(g_letter_list.head->list_y, find(1)->row_top - 18);
    EXPECT_EQ(g_letter_list.head->left, 0) << "the first cell stays with the first header";
    EXPECT_EQ(g_letter_list.head->next->left, 80) << "the repeated letter's cell stays empty";

    // The new-contact row has no letter, so the grid is empty, and its height is 0 although the
    // filter is still on.
    teardown(g_contacts);
    add(0, "New");
    layout_contacts(1);
    build_letter_list();
    EXPECT_EQ(g_letter_list.count, 0);
    EXPECT_EQ(g_view.letters_height, 0);
}

/*=== group selector ===*/

TEST_F(GroupingTest, GroupListEntriesAndSelection) {
    add(0, "New");
    add(1, "Anna", "Lumen", {"Work", "Family"});
    add(2, "Boris", "lumen", {"work"});
    add(3, "Carl", "ACME");
    add(4, "Dan", "", {""});
    // Names that differ only in case make one entry, spelled as in the first contact met: Anna's
    // "Lumen" stands for Boris's "lumen" too. Groups come sorted after the fixed entries, and
    // Dan's blank category adds none. filter_kind stays 0 throughout, so the selection follows
    // filter_value alone, and an empty value selects the first entry.
    const struct {
        const char* name;
        uint8_t mode;
        const char* blank; // a language text left empty, or none
        const char* filter_value;
        std::vector<std::string> entries;
        std::vector<uint8_t> kinds;
        const char* selected;
    } cases[] = {
        {"companies",
         0,
         nullptr,
         "",
         {"All", "Categories", "No group", "ACME", "Lumen"},
         {1, 3, 2, 0, 0},
         "All"},
        {"categories",
         1,
         nullptr,
         "",
         {"All", "Companies", "No group", "Family", "Work"},
         {1, 3, 2, 0, 0},
         "All"},
        {"the filter's group is selected",
         0,
         nullptr,
         "LUMEN",
         {"All", "Categories", "No group", "ACME", "Lumen"},
         {1, 3, 2, 0, 0},
         "Lumen"},
        {"no no-group text",
         0,
         "No group",
         "",
         {"All", "Categories", "ACME", "Lumen"},
         {1, 3, 0, 0},
         "All"},
        {"no all-contacts text",
         1,
         "All",
         "",
         {"Companies", "No group", "Family", "Work"},
         {3, 2, 0, 0},
         "Companies"},
    };
    for (const auto& tc : cases) {
        SetUp();
        // An entry whose language text is empty is left out of the list, and the entries below it
        // move up.
        if (tc.blank)
            for (TextString* t : {&g_language.group_all_contacts, &g_language.group_no_group})
                if (std::string(t->c_str()) == tc.blank) clear(*t);
        g_grouping.group_mode = tc.mode;
        assign(g_grouping.filter.filter_value, tc.filter_value);
        build_group_list();
        std::vector<std::string> entries;
        std::vector<uint8_t> kinds;
        int32_t k = 0;
        for (const GroupNode* n = g_group_list.head; n; n = n->next, ++k) {
            entries.push_back(name(n));
            kinds.push_back(n->kind);
            EXPECT_EQ(n->top, k * 30);
            EXPECT_EQ(n->bottom, k * 30 + 29);
            EXPECT_EQ(n->left, 0);
            EXPECT_EQ(n->right, 239);
        }
        EXPECT_EQ(entries, tc.entries) << tc.name;
        EXPECT_EQ(kinds, tc.kinds) << tc.name;
        ASSERT_NE(g_view.selected_group, nullptr);
        EXPECT_EQ(name(g_view.selected_group), tc.selected) << tc.name;
        EXPECT_EQ(g_view.groups_height, g_group_list.count * 30);
        EXPECT_EQ(g_grouping.groups_scrollbar, 0);
    }
}

TEST_F(GroupingTest, TallGroupListTakesTheScrollStrip) {
    for (int32_t i = 0; i < 12; ++i) {
        std::string company = "Firm" + std::to_string(10 + i);
        add(1 + i, "Anna", company.c_str());
    }
    // Three fixed entries and 12 companies make 450, so -500 is clamped to 320 - 450 = -130.
    // Firm12, sixth at 150, is then on screen at 20. With no filter value the first entry is
    // selected, and the offset becomes 0 to show it. The strip takes its 20 pixels only with
    // one_touch_group_select on, though groups_scrollbar is set in each case.
    const struct {
        uint8_t one_touch, on_left;
        const char* filter_value;
        int32_t left, right, offset;
    } cases[] = {
        {0, 0, "Firm12", 0, 239, -130},
        {1, 0, "Firm12", 0, 219, -130},
        {1, 1, "Firm12", 20, 239, -130},
        {1, 1, "", 20, 239, 0},
    };
    for (const auto& tc : cases) {
        g_settings.one_touch_group_select = tc.one_touch;
        g_skin.group_select_scrollbar_on_left = tc.on_left;
        assign(g_grouping.filter.filter_value, tc.filter_value);
        g_view.groups_offset = -500;
        build_group_list();
        EXPECT_EQ(g_view.groups_height, 15 * 30);
        EXPECT_EQ(g_grouping.groups_scrollbar, 1);
        EXPECT_EQ(g_view.groups_offset, tc.offset);
        EXPECT_EQ(g_group_list.head->left, tc.left);
        EXPECT_EQ(g_group_list.head->right, tc.right);
    }
    // A group list exactly as tall as the screen already sets the flag, unlike the alphabet grid,
    // where 48 cells that just fill the screen do not.
    for (int32_t h : {450, 451}) {
        g_metrics.h = h;
        build_group_list();
        EXPECT_EQ(g_grouping.groups_scrollbar, h == 450) << "a list as tall as the screen";
    }
}

TEST_F(GroupingTest, ApplyGroupEntryByKind) {
    add(1, "Acme man", "ACME", {"Work"});
    // These 20 keep the "without" lists at 18 + 1000, taller than the screen. There an offset of
    // -40 survives clamping, so the switch cases can show it kept and the no-group cases show it
    // really reset. In a short list, such as ACME's single contact, clamping alone gives 0.
    add_distinct(20); // without company or category: a tall list
    const struct {
        const char* name;
        int32_t entry_kind; // -1: no entry selected
        const char* entry_name;
        uint8_t mode;
        uint8_t filter_kind;
        const char* filter_value;
        const char* caption;
        uint8_t mode_after;
        // Switching changes the mode and empties the filter value but leaves filter_kind and the
        // caption as they were. Choosing all contacts leaves the old caption too, since an
        // unfiltered list has no room for one.
        int32_t list_offset;
    } cases[] = {
        {"all contacts", 1, "All", 0, 0, "", "Firm: ACME", 0, 0},
        {"switch", 3, "Categories", 0, 1, "", "Firm: ACME", 1, -40},
        {"switch back", 3, "Companies", 1, 1, "", "Firm: ACME", 0, -40},
        {"a company", 0, "Lumen", 0, 1, "Lumen", "Firm: Lumen", 0, 0},
        {"a category", 0, "Work", 1, 2, "Work", "Category: Work", 1, 0},
        {"no company", 2, "No group", 0, 1, "", "Without company", 0, 0},
        {"no category", 2, "No group", 1, 2, "", "Without category", 1, 0},
        {"nothing selected", -1, "", 0, 1, "ACME", "Firm: ACME", 0, 0},
    };
    for (const auto& tc : cases) {
        g_grouping.filter.filter_kind = 1;
        assign(g_grouping.filter.filter_value, "ACME");
        assign(g_grouping.filter.caption, "Firm: ACME");
        g_grouping.group_mode = tc.mode;
        g_view.list_offset = -40;
        // A local node stands in for one of g_group_list, so the view's pointer to it is good only
        // within this pass.
        GroupNode entry;
        entry.kind = static_cast<uint8_t>(tc.entry_kind);
        assign(entry.name, tc.entry_name);
        g_view.selected_group = tc.entry_kind < 0 ? nullptr : &entry;
        // No layout gives this height, so the comparison below fails if apply_group_entry does not
        // lay the list out.
        g_view.list_height = -1;

        apply_group_entry();
        EXPECT_EQ(g_grouping.filter.filter_kind, tc.filter_kind) << tc.name;
        EXPECT_EQ(std::string(g_grouping.filter.filter_value.c_str()
                                  ? g_grouping.filter.filter_value.c_str()
                                  : ""),
                  tc.filter_value)
            << tc.name;
        EXPECT_STREQ(g_grouping.filter.caption.c_str(), tc.caption) << tc.name;
        EXPECT_EQ(g_grouping.group_mode, tc.mode_after) << tc.name;
        EXPECT_EQ(g_view.list_offset, tc.list_offset) << tc.name;
        // Both are saved before layout_contacts(1) runs again and overwrites them; equal results
        // mean apply_group_entry had already done the same layout with a reset.
        int32_t height = g_view.list_height;
        Contact* selected = g_view.selected_contact;
        EXPECT_EQ(layout_contacts(1), height) << tc.name << ": the list was laid out again";
        EXPECT_EQ(g_view.selected_contact, selected) << tc.name << ": with the selection reset";
    }
}

} // namespace
