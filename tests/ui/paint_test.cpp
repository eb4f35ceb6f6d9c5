// The screen painters on real frames: a tiny skin built here (solid-block
// glyphs, filled boxes in distinct pixels) so that each rule shows as the
// colour of a few pixels, and one pass over every screen with the demo skin.

#include "ui/painters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/platform_settings.h"
#include "config/settings.h"
#include "config/skin.h"
#include "contacts/contact.h"
#include "contacts/grouping.h"
#include "graphics/bitmap_font.h"
#include "graphics/draw.h"
#include "graphics/picture.h"
#include "graphics/skin_loading.h"
#include "ui/list_layout.h"
#include "ui/search.h"
#include "ui/view_state.h"

namespace {

/*=== fixture ===*/

constexpr uint16_t k_guard = 0x5A5A;
// Guard pixels before the first and after the last visible pixel. They catch a write off either
// end of the memory by up to 32 pixels; a row that runs too far sideways in the middle lands in
// the next row instead and shows up in the pixel checks.
constexpr int32_t k_margin = 32;

// A 5-6-5 surface over plain memory with guard pixels on both sides.
struct Canvas {
    int32_t width, height;
    std::vector<uint16_t> memory;
    // Points into memory of the same object, so a copied Canvas would go on drawing into the
    // original's pixels. The tests build each one in place.
    Surface surface;
    Canvas(int32_t w, int32_t h)
        : width(w), height(h), memory(size_t(w) * size_t(h) + 2 * k_margin, k_guard) {
        // Visible pixels start at 0, a value that no entry of the colour enum has, so a pixel no
        // painter touched can be told from a painted background.
        for (size_t i = k_margin; i < memory.size() - k_margin; ++i) memory[i] = 0;
        RawFrameBufferInfo info = {1, 16, nullptr, 2, 2 * w, w, h};
        surface_set_geometry_from(surface, info, 0, 0);
        surface.origin = memory.data() + k_margin;
        surface.back_buffer = surface.origin; // not owned: never destroyed
    }
    // Does no range check: x = width reads the first pixel of the next row, and x = -1 the last
    // one of the row before. Callers keep both coordinates inside the canvas.
    uint16_t at(int32_t x, int32_t y) const { return memory[size_t(k_margin + y * width + x)]; }
    bool guards_intact() const {
        for (int32_t i = 0; i < k_margin; ++i)
            if (memory[size_t(i)] != k_guard || memory[memory.size() - 1 - size_t(i)] != k_guard)
                return false;
        return true;
    }
    // Both edges of the rectangle are included, as in the skin's rectangles: {100, 150, 119, 170}
    // covers 20 columns and 21 rows, 420 pixels.
    int32_t count(const Rect& r, uint16_t pixel) const {
        int32_t n = 0;
        for (int32_t y = r.top; y <= r.bottom; ++y)
            for (int32_t x = r.left; x <= r.right; ++x) n += at(x, y) == pixel;
        return n;
    }
    // Column x from top to bottom as runs "pixel:first-last".
    std::vector<std::string> runs(int32_t x) const {
        // A run is closed when the colour changes or the column ends. The end test comes first, so
        // the pixel below the last row is never read. With HEAD = 2 on rows 0 to 19 and BG = 1 on
        // 20 and 21, the result is "2:0-19", "1:20-21".
        std::vector<std::string> out;
        int32_t start = 0;
        for (int32_t y = 1; y <= height; ++y)
            if (y == height || at(x, y) != at(x, start)) {
                out.push_back(std::to_string(at(x, start)) + ":" + std::to_string(start) + "-" +
                              std::to_string(y - 1));
                start = y;
            }
        return out;
    }
};

// Builds one entry in the very format Canvas::runs produces, so expected columns can be written
// with the enum's names and compared as strings. Both ends are inclusive.
std::string run(uint16_t pixel, int32_t first, int32_t last) {
    return std::to_string(pixel) + ":" + std::to_string(first) + "-" + std::to_string(last);
}

// Every glyph a solid block two columns wide and `height` rows tall.
BitmapFont solid_font(int32_t height) {
    // Assembles a font file in memory: the height, then for every glyph its width of 2 and its
    // bitmap, with the numbers as four bytes, lowest first. Bitmap bytes are 0xFF, so every pixel
    // is set whatever the bit order. A text of n glyphs is then 2 * n pixels wide, which the tests
    // use to predict positions.
    std::vector<uint8_t> bytes;
    auto put = [&](int32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    };
    put(height);
    for (int32_t g = 0; g < k_font_glyph_count; ++g) {
        put(2);
        bytes.insert(bytes.end(), size_t(glyph_byte_count(2, height)), 0xFF);
    }
    BitmapFont font;
    // A failed load is reported as a test failure, but the font is still returned, so the tests
    // that follow would run with whatever the loader left in it.
    EXPECT_EQ(font_load_bytes(bytes.data(), int32_t(bytes.size()), font), FontLoadResult::Loaded);
    return font;
}

// Pixels of the tiny skins; each rule is told apart by its own value.
enum : uint16_t {
    // Counting starts at 1 so that 0 stays free for untouched canvas pixels. The numbers are raw
    // 5-6-5 pixels compared for equality; how they would look on a screen does not matter.
    BG = 1,
    HEAD,
    HEAD_TEXT,
    CAPTION_TEXT,
    ROW,
    ROW_TEXT,
    SEL,
    SEL_TEXT,
    PHONE,
    PHONE_DEF,
    SEL_PHONE,
    SEL_PHONE_DEF,
    NEW_TEXT,
    NEW_SEL_TEXT,
    BUTTON,
    BUTTON_TEXT,
    PHOTO,
    FILLED,
    OUTLINED,
    ITEM,
    ITEM_TEXT,
    ITEM_SPEC,
    SEL_ITEM,
    SEL_ITEM_TEXT,
    SEL_ITEM_SPEC,
    ENGLISH,
    RUSSIAN,
    SEL_ENGLISH,
    SEL_RUSSIAN,
    NAME,
    INFO,
    INFO_TEXT,
    PHONE_BOX,
    PHONE_TEXT,
    CALL,
    CALL_TEXT,
    CALL_SEL,
    CALL_SEL_TEXT,
    MENU,
    MENU_TEXT,
    // The card's four buttons take B1 + i and B1_SEL + i for i from 0 to 3, so 100 to 103 and 110
    // to 113 must stay unused by other entries.
    B1 = 100,
    B1_SEL = 110
};

// Also overwrites the rectangle. Selected looks are set up without one and get an empty rectangle,
// while the tests expect their texts where the plain element's rectangle puts them. The font is
// kept by pointer and has to outlive the skin.
void fill_element(SkinElement& e, uint16_t box, uint16_t text, const BitmapFont* font,
                  Rect rect = {}) {
    e.style = uint8_t(BoxStyle::Fill);
    e.color = box;
    e.text_color = text;
    e.font = font;
    e.rect = rect;
}

void fill_background(SkinBackground& b) {
    b.style = uint8_t(BackgroundStyle::Fill);
    b.color = BG;
}

// Resets every process-wide record the painters read, before and after a test.
void reset_world() {
    // Contacts go first, while the view may still point at some of them; resetting the view
    // afterwards drops those pointers. A photo that lives in a test's own memory has to be
    // detached before this call. g_search and g_platform are not touched here, and the test that
    // sets them puts them back itself.
    teardown(g_contacts);
    g_cursor = ContactCursor{&g_contacts, nullptr};
    clear(g_letter_list);
    clear(g_group_list);
    clear(g_menu_list);
    g_skin = Skin{};
    g_view = ViewState{};
    g_settings = Settings{};
    g_grouping = GroupingState{};
}

struct PaintTest : ::testing::Test {
    BitmapFont font = solid_font(12);
    void SetUp() override { reset_world(); }
    void TearDown() override {
        // Photos here are locals or members of the tests, not heap objects the contacts could own.
        // Detaching them at this point also covers a test that left early through a failed ASSERT.
        for (Contact* c = g_contacts.head; c; c = c->next) c->list_photo = nullptr;
        g_view.card_photo = nullptr;
        reset_world();
        // The font goes last, once reset_world has replaced the skin whose elements point at it.
        font_destroy(font);
    }
};

// Appends at the tail, so the list keeps the order of the calls and is not sorted. A null letter
// makes the row continue the group above; any other letter makes it start a group with its own
// header. Row positions are not set here: that takes a layout.
Contact* add_contact(const char* text, const char* letter, uint32_t oid = 1, uint8_t visible = 1) {
    Contact* c = new Contact;
    c->oid = oid;
    c->visible = visible;
    c->starts_group = letter != nullptr;
    if (letter) assign(c->group_letter, letter);
    assign(c->list_text, text);
    Contact** tail = &g_contacts.head;
    while (*tail) {
        // Moves along with the walk, so at the end it names the last record. On an empty list the
        // loop does not run and prev keeps its default.
        c->prev = *tail;
        tail = &(*tail)->next;
    }
    *tail = c;
    return c;
}

// The preferred number is marked by a negative property id: with count 2 and preferred 1 the ids
// are 10 and -11. A preferred of -1 marks none. current is stored unchecked, and several cases
// pass one past the end on purpose.
void set_phones(Contact& c, int32_t count, int32_t current, int32_t preferred) {
    PhoneEntry* p = allocate_phones(c, count);
    for (int32_t i = 0; i < count; ++i) {
        p[i].property_id = i == preferred ? -(10 + i) : 10 + i;
        assign(p[i].number, "555");
    }
    c.current_phone = current;
    assign(c.phone_text, "555");
}

// Appends like add_contact and raises the list's count by hand, as the node is linked directly.
// The rectangle matters to the alphabet grid's cells; groups and menu entries leave it empty and
// are stacked by the skin's item height.
GroupNode* add_entry(GroupList& list, const char* name, uint8_t kind, Rect r = {}) {
    GroupNode* e = new GroupNode;
    assign(e->name, name);
    e->kind = kind;
    e->left = r.left, e->top = r.top, e->right = r.right, e->bottom = r.bottom;
    GroupNode** tail = &list.head;
    while (*tail) {
        e->prev = *tail;
        tail = &(*tail)->next;
    }
    *tail = e;
    ++list.count;
    return e;
}

/*=== contact list ===*/

// Rows 40 high, headers 20, 2 pixels after each, rows over the whole width.
struct ListTest : PaintTest {
    // With these numbers a header advances the list by 22 pixels and a row by 42. A first header
    // thus fills 0 to 19 and the row after it 22 to 61. Texts, photos and buttons start at x = 10
    // or further right, so column 2 shows nothing but boxes and background.
    void SetUp() override {
        PaintTest::SetUp();
        Skin& s = g_skin;
        fill_background(s.background);
        s.contact_list_left = 0;
        s.contact_list_right = 119;
        s.contact_height = 40;
        s.contact_pixels_after = 2;
        s.group_head_height = 20;
        fill_element(s.group_head, HEAD, HEAD_TEXT, &font, {30, 2, 100, 17});
        s.group_head_group_text_color = CAPTION_TEXT;
        fill_element(s.contact.element, ROW, ROW_TEXT, &font, {10, 2, 60, 16});
        s.contact.phone_rect = {10, 20, 60, 34};
        s.contact.phone_font = &font;
        s.contact.phone_color = PHONE;
        s.contact_phone_def_color = PHONE_DEF;
        s.contact.photo_rect = {80, 4, 110, 34};
        // No rectangle is given for the selected look, so a selected row shows its texts at the
        // right place only if the positions come from the plain contact element.
        fill_element(s.selected_contact.element, SEL, SEL_TEXT, &font);
        s.selected_contact.phone_font = &font;
        s.selected_contact.phone_color = SEL_PHONE;
        s.selected_contact_phone_def_color = SEL_PHONE_DEF;
        s.new_contact_text_color = NEW_TEXT;
        s.new_contact_text_sel_color = NEW_SEL_TEXT;
        s.new_contact_text_center = k_center_x;
        fill_element(s.contact_list_abc_select_button.element, BUTTON, BUTTON_TEXT, &font,
                     {100, 30, 119, 50});
        assign(s.contact_list_abc_select_button.text, "Z");
        fill_element(s.contact_list_group_select_button.element, BUTTON, BUTTON_TEXT, &font,
                     {100, 150, 119, 170});
    }
};

TEST_F(ListTest, HeadersAndRowsFollowTheLayout) {
    struct Case {
        const char* what;
        int32_t height;
        uint8_t filtered, on_top;
        int32_t offset;
        std::vector<std::string> column; // x = 2, clear of every text
        const char *first, *last;
    };
    // With the filter on, the caption takes 0 to 19 and the rows lie at 44 to 83, 86 to 125 and
    // 150 to 189. Offset -189 therefore leaves B1 a single line at y = 0, hidden by the fixed
    // caption, yet B1 is still published as first and last. Without the filter, offset -80 moves
    // A1 from 22-61 to -58 to -19, so A2 becomes the first row.
    const Case cases[] = {
        {"plain",
         200,
         0,
         0,
         0,
         {run(HEAD, 0, 19), run(BG, 20, 21), run(ROW, 22, 61), run(BG, 62, 63), run(ROW, 64, 103),
          run(BG, 104, 105), run(HEAD, 106, 125), run(BG, 126, 127), run(ROW, 128, 167),
          run(BG, 168, 199)},
         "A1",
         "B1"},
        {"filtered: all down by 22 under the caption",
         200,
         1,
         0,
         0,
         {run(HEAD, 0, 19), run(BG, 20, 21), run(HEAD, 22, 41), run(BG, 42, 43), run(ROW, 44, 83),
          run(BG, 84, 85), run(ROW, 86, 125), run(BG, 126, 127), run(HEAD, 128, 147),
          run(BG, 148, 149), run(ROW, 150, 189), run(BG, 190, 199)},
         "A1",
         "B1"},
        {"caption on top of the scrolled rows",
         200,
         1,
         1,
         -50,
         {run(HEAD, 0, 19), run(ROW, 20, 33), run(BG, 34, 35), run(ROW, 36, 75), run(BG, 76, 77),
          run(HEAD, 78, 97), run(BG, 98, 99), run(ROW, 100, 139), run(BG, 140, 199)},
         "A1",
         "B1"},
        {"caption scrolled away with the rows",
         200,
         1,
         0,
         -50,
         {run(ROW, 0, 33), run(BG, 34, 35), run(ROW, 36, 75), run(BG, 76, 77), run(HEAD, 78, 97),
          run(BG, 98, 99), run(ROW, 100, 139), run(BG, 140, 199)},
         "A1",
         "B1"},
        {"first row wholly above, second cut by the top",
         200,
         0,
         0,
         -80,
         {run(ROW, 0, 23), run(BG, 24, 25), run(HEAD, 26, 45), run(BG, 46, 47), run(ROW, 48, 87),
          run(BG, 88, 199)},
         "A2",
         "B1"},
        {"the walk ends below the screen",
         70,
         0,
         0,
         0,
         {run(HEAD, 0, 19), run(BG, 20, 21), run(ROW, 22, 61), run(BG, 62, 63), run(ROW, 64, 69)},
         "A1",
         "A2"},
        {"only the last row's bottom line left under the caption",
         200,
         1,
         1,
         -189,
         {run(HEAD, 0, 19), run(BG, 20, 199)},
         "B1",
         "B1"},
    };
    add_contact("A1", "A");
    add_contact("A2", nullptr);
    // It carries a letter of its own, so a header drawn for a hidden row would show in the columns
    // as well as the row itself.
    add_contact("hidden", "H", 9, 0); // takes no room
    add_contact("B1", "B");
    assign(g_grouping.filter.caption, "X");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Canvas canvas(120, k.height);
        g_grouping.filter.filter_kind = k.filtered;
        g_settings.selected_group_header_on_top = k.on_top;
        g_view.list_offset = k.offset;
        paint_contact_list(canvas.surface);
        EXPECT_EQ(canvas.runs(2), k.column);
        // Fatal checks, since the names are read through these pointers just below.
        ASSERT_NE(g_view.first_painted, nullptr);
        ASSERT_NE(g_view.last_painted, nullptr);
        EXPECT_STREQ(g_view.first_painted->list_text.c_str(), k.first);
        EXPECT_STREQ(g_view.last_painted->list_text.c_str(), k.last);
        EXPECT_TRUE(canvas.guards_intact());
    }
}

TEST_F(ListTest, HeaderTextsAndButtonsOnTop) {
    add_contact("A1", "A");
    g_grouping.filter.filter_kind = 2;
    assign(g_grouping.filter.caption, "X");
    Canvas canvas(120, 200);
    paint_contact_list(canvas.surface);
    EXPECT_EQ(canvas.at(30, 2), CAPTION_TEXT);   // caption header
    // The caption header and its gap take 22 pixels, so the letter header starts at 22 and its
    // text 2 lower.
    EXPECT_EQ(canvas.at(30, 22 + 2), HEAD_TEXT); // letter header
    // The buttons are drawn last, over the row, with their text centred.
    EXPECT_EQ(canvas.at(100, 44), BUTTON);
    // One glyph, two columns by twelve rows. A larger or smaller count would mean the caption was
    // cut or drawn twice at different places.
    EXPECT_EQ(canvas.count({100, 30, 119, 50}, BUTTON_TEXT), 2 * 12);
    // Centring puts the glyph's top-left pixel at x = 100 + 17 / 2 = 108 and y = 30 + 8 / 2 = 34;
    // both divisions round down.
    EXPECT_EQ(canvas.at(100 + (119 - 2 - 100) / 2, 30 + (50 - 30 - 12) / 2), BUTTON_TEXT);
    EXPECT_EQ(canvas.count({100, 150, 119, 170}, BUTTON), 20 * 21); // no caption: box only
}

TEST_F(ListTest, RowLooks) {
    struct Case {
        const char* what;
        uint32_t oid;
        uint8_t selected;
        int32_t phones, current, preferred;
        uint16_t box, text;
        int32_t text_x;
        uint16_t phone; // at the phone line's first pixel
    };
    // Where a 2-pixel glyph starts when centred between 10 and 60: 10 + 48 / 2 = 34. The
    // new-contact row is centred, other names start at the left edge.
    const int32_t centred = 10 + (60 - 2 - 10) / 2;
    // A current phone past the end is treated differently by the two looks: a plain row still
    // shows its phone text in the ordinary colour, while a selected row shows no phone line, so
    // the pixel there is the box. The preferred colour needs the current phone to be the preferred
    // one.
    const Case cases[] = {
        {"plain", 5, 0, 2, 0, -1, ROW, ROW_TEXT, 10, PHONE},
        {"preferred number", 5, 0, 2, 1, 1, ROW, ROW_TEXT, 10, PHONE_DEF},
        {"another number than the preferred", 5, 0, 2, 0, 1, ROW, ROW_TEXT, 10, PHONE},
        {"selected", 5, 1, 2, 0, -1, SEL, SEL_TEXT, 10, SEL_PHONE},
        {"selected, preferred number", 5, 1, 2, 1, 1, SEL, SEL_TEXT, 10, SEL_PHONE_DEF},
        {"no phones", 5, 0, 0, 0, -1, ROW, ROW_TEXT, 10, ROW},
        {"selected, no phones", 5, 1, 0, 0, -1, SEL, SEL_TEXT, 10, SEL},
        {"selected, current phone past the end", 5, 1, 2, 2, 0, SEL, SEL_TEXT, 10, SEL},
        {"current phone past the end", 5, 0, 1, 3, 0, ROW, ROW_TEXT, 10, PHONE},
        {"new-contact row", 0, 0, 0, 0, -1, ROW, NEW_TEXT, centred, ROW},
        {"new-contact row, selected", 0, 1, 0, 0, -1, SEL, NEW_SEL_TEXT, centred, SEL},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        teardown(g_contacts);
        // The teardown above has freed the contact of the previous round, so the selection must
        // not keep pointing at it.
        g_view.selected_contact = nullptr;
        // Has no letter, hence no header: the row starts at y = 0 and the skin's rectangles can be
        // used as canvas coordinates.
        Contact* c = add_contact("N", nullptr, k.oid);
        set_phones(*c, k.phones, k.current, k.preferred);
        if (k.selected) g_view.selected_contact = c;
        Canvas canvas(120, 100);
        paint_contact_list(canvas.surface);
        EXPECT_EQ(canvas.at(2, 1), k.box);
        EXPECT_EQ(canvas.at(k.text_x, 2), k.text);
        EXPECT_EQ(canvas.at(k.text_x + 2, 2), k.box); // one glyph only
        EXPECT_EQ(canvas.at(10, 20), k.phone);
    }
}

TEST_F(ListTest, PhotoOverTheRowOnlyWhenTheSkinShowsPhotos) {
    std::vector<uint16_t> pixels(10 * 10, PHOTO);
    Picture photo{pixels.data(), 10, 10};
    for (uint8_t has_photo : {0, 1}) {
        SCOPED_TRACE(int(has_photo));
        g_skin.contact_has_photo = has_photo;
        // Cleared with the list, so that the pointer published in the round before does not
        // outlive its contact.
        g_view.first_painted = nullptr;
        teardown(g_contacts);
        Contact* c = add_contact("N", nullptr);
        c->list_photo = &photo;
        Canvas canvas(120, 100);
        paint_contact_list(canvas.surface);
        // The photo is 10 by 10 and the box is larger, so all 100 pixels show. Centred, it starts
        // at x = 80 + 20 / 2 = 90 and y = 4 + 20 / 2 = 14.
        EXPECT_EQ(canvas.count({80, 4, 110, 34}, PHOTO), has_photo ? 100 : 0);
        EXPECT_EQ(canvas.at(80 + (110 - 80 - 10) / 2, 4 + (34 - 4 - 10) / 2),
                  has_photo ? PHOTO : ROW); // centred both ways
        // Detached before the next round's teardown, because the picture is a local of the test.
        c->list_photo = nullptr;
    }
}

TEST_F(ListTest, EmptyListDrawsCaptionAndButtons) {
    // The filter has no caption text here; the header box is expected all the same, with the
    // background filling everything below it.
    g_grouping.filter.filter_kind = 1;
    Canvas canvas(120, 100);
    paint_contact_list(canvas.surface);
    EXPECT_EQ(g_view.first_painted, nullptr);
    EXPECT_EQ(g_view.last_painted, nullptr);
    EXPECT_EQ(canvas.runs(2), (std::vector<std::string>{run(HEAD, 0, 19), run(BG, 20, 99)}));
    EXPECT_EQ(canvas.at(100, 30), BUTTON);
}

// The layout's row rectangles, used for hit-testing, are where the rows are drawn.
TEST_F(ListTest, RowsLieWhereTheLayoutPutsThem) {
    // The layout works from the screen metrics and the painter from the surface, so both are given
    // the canvas's 120 by 400 pixels.
    g_metrics.w = 120;
    g_metrics.h = 400;
    for (const char* name : {"Anna", "Boris", "Bruno", "Carl", "Dora"}) {
        Contact* c = add_contact(name, nullptr);
        // Just the two names with B match the filter, which makes the expected number of visible
        // rows 2 when filtered and 5 otherwise.
        assign(c->company, name[0] == 'B' ? "Acme" : "");
        derive_group_letter(*c);
    }
    for (uint8_t filtered : {0, 1}) {
        SCOPED_TRACE(int(filtered));
        g_grouping.filter.filter_kind = filtered;
        assign(g_grouping.filter.filter_value, "Acme");
        // Laid out again in each round, after the filter has changed, since the visibility and the
        // row rectangles read below depend on it.
        layout_contacts(0);
        Canvas canvas(120, 400);
        paint_contact_list(canvas.surface);
        int32_t visible = 0;
        for (const Contact* c = g_contacts.head; c; c = c->next) {
            if (!c->visible) continue;
            ++visible;
            EXPECT_EQ(canvas.at(2, c->row_top), ROW) << c->list_text.c_str();
            // row_bottom is the row's last line, not the one after it: the line below must already
            // be background, and the line above row_top must not belong to a row.
            EXPECT_EQ(canvas.at(2, c->row_bottom), ROW) << c->list_text.c_str();
            EXPECT_EQ(canvas.at(2, c->row_bottom + 1), BG) << c->list_text.c_str();
            EXPECT_NE(canvas.at(2, c->row_top - 1), ROW) << c->list_text.c_str();
        }
        EXPECT_EQ(visible, filtered ? 2 : 5);
    }
}

// A filled background is painted around the opaque rows rather than under them;
// the frame must equal the one drawn over a picture of the same colour.
TEST_F(ListTest, FilledBackgroundGivesTheSameFrame) {
    // One setup drawn twice: expected has a picture background, actual a filled one. The cases aim
    // at the places where painting around rows could go astray: outlined boxes that let the
    // background through, gaps of zero or less, rows wider than the screen, and names that leave
    // their row.
    struct Case {
        const char* what;
        uint8_t row_style, selected_style, head_style;
        int32_t left, right, pixels_after, offset;
        uint8_t filtered, on_top;
        // Default for the cases that do not name a rectangle, with the name inside its 40-pixel
        // row. {10, 30, 60, 50} reaches 11 lines below the row, and {10, -9, 60, 9} reaches 9
        // lines above it.
        Rect text = {10, 2, 60, 16};
    };
    const uint8_t fill = uint8_t(BoxStyle::Fill), gradient = uint8_t(BoxStyle::Gradient),
                  frame = uint8_t(BoxStyle::Frame), line = uint8_t(BoxStyle::BottomLine);
    const Case cases[] = {
        {"filled rows", fill, fill, fill, 0, 119, 2, 0, 0, 0},
        {"gradient rows, inset, scrolled", gradient, gradient, fill, 6, 100, 3, -37, 0, 0},
        {"outlined rows", frame, fill, line, 0, 119, 2, -5, 1, 0},
        {"outlined header, caption on top", fill, gradient, frame, 10, 119, 1, -61, 1, 1},
        {"rows that touch", gradient, fill, fill, 0, 119, 0, -3, 0, 0},
        {"rows that overlap", fill, frame, gradient, 0, 119, -4, 0, 1, 0},
        {"rows wider than the screen", fill, fill, fill, -8, 200, 2, -20, 0, 0},
        {"scrolled to the end", gradient, fill, fill, 0, 119, 2, -600, 1, 1},
        {"names reaching below their rows",
         fill,
         fill,
         fill,
         0,
         119,
         6,
         -10,
         1,
         0,
         {10, 30, 60, 50}},
        {"names reaching above their rows",
         gradient,
         fill,
         fill,
         0,
         119,
         6,
         0,
         0,
         0,
         {10, -9, 60, 9}},
    };
    // The mix puts the different looks in one list: oid 0 makes the first entry the new-contact
    // row, every third entry starts a group, odd entries show a preferred number and the fifth is
    // selected.
    for (int32_t i = 0; i < 12; ++i) {
        Contact* c = add_contact(i % 2 ? "Odd" : "Even", i % 3 ? nullptr : "L", uint32_t(i));
        set_phones(*c, 1, 0, i % 2 ? 0 : -1);
        if (i == 4) g_view.selected_contact = c;
    }
    assign(g_grouping.filter.caption, "Caption");
    // As large as the canvas and of the one background colour, so the picture gives the same
    // backdrop as the fill. It must outlive the picture that points into it.
    std::vector<uint16_t> bg(size_t(120 * 150), BG);
    Picture picture{bg.data(), 120, 150};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        g_skin.contact.element.style = k.row_style;
        g_skin.selected_contact.element.style = k.selected_style;
        g_skin.group_head.style = k.head_style;
        g_skin.contact.element.grad1_color = 0x00FF8040;
        g_skin.contact.element.grad2_color = 0x00102030;
        g_skin.contact_list_left = k.left;
        g_skin.contact_list_right = k.right;
        g_skin.contact_pixels_after = k.pixels_after;
        g_skin.contact.element.rect = k.text;
        g_view.list_offset = k.offset;
        g_grouping.filter.filter_kind = k.filtered;
        g_settings.selected_group_header_on_top = k.on_top;
        Canvas expected(120, 150), actual(120, 150);
        g_skin.background.style = uint8_t(BackgroundStyle::Picture);
        g_skin.background.picture = &picture;
        paint_contact_list(expected.surface);
        g_skin.background.style = uint8_t(BackgroundStyle::Fill);
        g_skin.background.picture = nullptr;
        paint_contact_list(actual.surface);
        // Compares the whole memory with its guard pixels, so a stray write outside the visible
        // area counts as a difference too.
        const auto differ =
            std::mismatch(actual.memory.begin(), actual.memory.end(), expected.memory.begin());
        // Turns the position in memory back into a pixel number; 120 pixels make a row, so 250
        // would be reported as (10, 2).
        const int32_t at = int32_t(differ.first - actual.memory.begin()) - k_margin;
        EXPECT_TRUE(differ.first == actual.memory.end())
            << "first difference at (" << at % 120 << ", " << at / 120 << ")";
        // Two frames of bare background would be equal without proving anything, so some other
        // colour has to appear in the expected one.
        EXPECT_EQ(expected.count({0, 0, 119, 149}, BG) < 120 * 150, true); // rows were drawn
    }
}

// A panel laid out as a display may have it, over plain memory: `pad` unused
// pixels after each row, rows bottom up with `mirrored`, `top` rows kept for a
// bar; every pixel starts as a guard, so a row copied wrongly or not at all shows.
struct Panel {
    std::vector<uint16_t> memory;
    // frame lies directly over memory, while work draws into a back buffer of its own. The same
    // geometry is given to both so that the rows of one can be copied to the other.
    Surface frame, work;
    Panel(int32_t w, int32_t h, int32_t pad, uint8_t mirrored, int32_t top) {
        const int32_t line = w + pad;
        memory.assign(size_t(line) * size_t(h), k_guard);
        // Mirrored panels begin at the last line in memory and step backwards. For 120 by 150 with
        // a pad of 3 a line is 123 pixels, so the first row starts at pixel 123 * 149 = 18327 and
        // the line step is -246 bytes.
        uint16_t* first_row = memory.data() + (mirrored ? size_t(line) * size_t(h - 1) : 0);
        RawFrameBufferInfo info = {1, 16, first_row, 2, 2 * (mirrored ? -line : line), w, h};
        surface_set_geometry_from(frame, info, top, 0);
        surface_bind_frame_buffer_from(frame, info);
        surface_set_geometry_from(work, info, top, 0);
        EXPECT_TRUE(surface_create_back_buffer(work));
    }
    // Just the work surface has a buffer to give back; the frame's pixels belong to the vector.
    ~Panel() { surface_destroy(work); }
};

// Rows copied to the panel as the walk leaves them must give the panel the
// frame that painting the whole list and then presenting it gives, in every
// panel layout; where a row's text may reach past it, the list is only painted.
TEST_F(ListTest, RowsPresentedDuringTheWalkGiveThePresentedFrame) {
    struct Case {
        const char* what;
        uint8_t row_style;
        int32_t offset;
        uint8_t filtered, on_top;
        uint8_t search, sync;
        Rect text;
        // What present_contact_list is expected to return: 1 when it has copied the frame to the
        // panel itself, 0 when it has only painted the work surface.
        uint8_t presented;
    };
    const uint8_t fill = uint8_t(BoxStyle::Fill), gradient = uint8_t(BoxStyle::Gradient);
    const Rect inside = {10, 2, 60, 16};
    // The twelve rows take 12 * 42 = 504 pixels, the headers at most 4 * 22 = 88 and the caption
    // 22, 614 together, so offset -600 leaves at most 14 lines of the list on the screen. The last
    // case has names leaving their rows, for which copying during the walk is expected to be
    // refused.
    const Case cases[] = {
        {"at the top", fill, 0, 0, 0, 0, 0, inside, 1},
        {"scrolled, gradient rows", gradient, -37, 0, 0, 0, 0, inside, 1},
        {"filtered, caption on top", fill, -61, 1, 1, 0, 0, inside, 1},
        {"filtered, caption scrolling", gradient, -5, 1, 0, 0, 0, inside, 1},
        {"search box open over the rows", fill, -20, 0, 0, 1, 0, inside, 1},
        {"sync indicator pulled", gradient, 0, 0, 0, 0, 1, inside, 1},
        {"scrolled to the end", fill, -600, 1, 1, 0, 0, inside, 1},
        {"names reaching below their rows", fill, -10, 0, 0, 0, 0, {10, 30, 60, 50}, 0},
    };
    struct Layout {
        int32_t pad;
        uint8_t mirrored;
        int32_t top;
    };
    // Pad, mirrored and top: a plain panel, rows kept for a bar, unused pixels after the rows, and
    // both directions of memory, alone and combined.
    const Layout layouts[] = {{0, 0, 0}, {0, 0, 7}, {5, 0, 0}, {0, 1, 3}, {3, 1, 0}};
    for (int32_t i = 0; i < 12; ++i) {
        Contact* c = add_contact(i % 2 ? "Odd" : "Even", i % 3 ? nullptr : "L", uint32_t(i));
        set_phones(*c, 1, 0, i % 2 ? 0 : -1);
        if (i == 4) g_view.selected_contact = c;
    }
    assign(g_grouping.filter.caption, "Caption");
    fill_element(g_skin.contact_list_search_box.element, BUTTON, BUTTON_TEXT, &font,
                 {20, 60, 110, 75});
    fill_element(g_skin.contact_list_sync.element, HEAD, HEAD_TEXT, &font, {0, 0, 119, 14});
    g_platform.sync_pull = 40;
    for (const Case& k : cases) {
        for (const Layout& l : layouts) {
            SCOPED_TRACE(std::string(k.what) + ", pad " + std::to_string(l.pad) + ", mirrored " +
                         std::to_string(l.mirrored) + ", top " + std::to_string(l.top));
            g_skin.contact.element.style = k.row_style;
            g_skin.contact.element.grad1_color = 0x00FF8040;
            g_skin.contact.element.grad2_color = 0x00102030;
            g_skin.contact.element.rect = k.text;
            g_view.list_offset = k.offset;
            g_grouping.filter.filter_kind = k.filtered;
            g_settings.selected_group_header_on_top = k.on_top;
            g_search.open = k.search;
            g_search.typed = "ab";
            g_view.sync_pull = k.sync ? 25 : 0;
            Panel expected(120, 150, l.pad, l.mirrored, l.top),
                actual(120, 150, l.pad, l.mirrored, l.top);
            // The reference is the two-step way: paint the whole list, then copy the work surface
            // to the panel.
            paint_contact_list(expected.work);
            ASSERT_TRUE(surface_present(expected.frame, expected.work));
            const uint8_t presented = present_contact_list(actual.work, actual.frame);
            EXPECT_EQ(presented, k.presented);
            // A refusal must leave the panel untouched, which shows as guards everywhere. The work
            // surface must still hold the complete frame, so presenting it afterwards has to give
            // the reference as well.
            if (!presented) {
                EXPECT_TRUE(std::all_of(actual.memory.begin(), actual.memory.end(), [](uint16_t p) {
                    return p == k_guard;
                })) << "a frame only painted reached the panel";
                ASSERT_TRUE(surface_present(actual.frame, actual.work));
            }
            // The comparison covers the pad pixels and the rows kept for the bar. The reference
            // leaves guards wherever it does not write, so a copy that strays into those areas
            // shows here.
            const auto differ =
                std::mismatch(actual.memory.begin(), actual.memory.end(), expected.memory.begin());
            EXPECT_TRUE(differ.first == actual.memory.end())
                << "first difference at memory pixel " << differ.first - actual.memory.begin();
        }
    }
    // reset_world does not restore these two, so an open search box would be carried into the
    // tests that run later.
    g_search = SearchState{};
    g_platform = PlatformSettings{};
}

// Opaque buttons and a search box side by side across the bottom hide the rows
// under them, which are then not drawn: the frame must equal the one under the
// same boxes ending a row short of the bottom (where everything under them is
// drawn and then covered) in every row but that last one, painted or presented.
TEST_F(ListTest, BoxesAcrossTheBottomHideWhatIsUnderThem) {
    struct Case {
        const char* what;
        int32_t offset;
        uint8_t filtered;
        uint8_t row_style;
        // The search box ends at column 79. A left edge of 76 overlaps it and 80 just touches it;
        // 81 leaves column 80 open, so the list must still be drawn behind the boxes there.
        int32_t group_left; // past 80, a column between the boxes shows the list
    };
    const uint8_t fill = uint8_t(BoxStyle::Fill), gradient = uint8_t(BoxStyle::Gradient);
    const Case cases[] = {
        {"at the top", 0, 0, fill, 76},
        {"a row crossing the boxes' top", -9, 0, gradient, 80},
        {"a header crossing the boxes' top", -37, 1, fill, 76},
        {"scrolled to the end", -600, 1, gradient, 76},
        {"a column between the boxes", -9, 0, gradient, 81},
    };
    for (int32_t i = 0; i < 12; ++i) {
        Contact* c = add_contact(i % 2 ? "Odd" : "Even", i % 3 ? nullptr : "L", uint32_t(i));
        set_phones(*c, 1, 0, i % 2 ? 0 : -1);
    }
    assign(g_grouping.filter.caption, "Caption");
    fill_element(g_skin.contact_list_search_box.element, PHONE, BUTTON_TEXT, &font, {});
    const int32_t h = 150;
    auto place_boxes = [&](int32_t group_left, int32_t bottom) {
        g_skin.contact_list_abc_select_button.element.rect = {0, 118, 39, bottom};
        g_skin.contact_list_search_box.element.rect = {40, 124, 79, bottom};
        g_skin.contact_list_group_select_button.element.rect = {group_left, 121, 119, bottom};
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        g_skin.contact.element.style = k.row_style;
        g_skin.contact.element.grad1_color = 0x00FF8040;
        g_skin.contact.element.grad2_color = 0x00102030;
        g_view.list_offset = k.offset;
        g_grouping.filter.filter_kind = k.filtered;
        Canvas short_boxes(120, h), covering(120, h);
        place_boxes(k.group_left, h - 2);
        paint_contact_list(short_boxes.surface);
        place_boxes(k.group_left, h - 1);
        paint_contact_list(covering.surface);
        for (int32_t y = 0; y < h - 1; ++y)
            for (int32_t x = 0; x < 120; ++x)
                ASSERT_EQ(covering.at(x, y), short_boxes.at(x, y)) << "pixel " << x << "," << y;
        // Column 60 lies in the search box, so its colour on the last line shows that the longer
        // boxes really reach the bottom.
        EXPECT_EQ(covering.at(60, h - 1), PHONE);
        // Without pad, mirroring or kept rows the panel's memory is laid out like the canvas's
        // visible part, so the two can be compared directly once the canvas's guard margin is
        // skipped.
        Panel presented(120, h, 0, 0, 0);
        ASSERT_EQ(present_contact_list(presented.work, presented.frame), 1);
        EXPECT_TRUE(std::equal(presented.memory.begin(), presented.memory.end(),
                               covering.memory.begin() + k_margin));
    }
}

/*=== selector strip ===*/

// Which of the six arrows are filled ('#') or outlined ('o'), from their rows.
std::string arrow_looks(const Canvas& canvas, const int32_t (&tops)[6]) {
    // Gives one character for each arrow from top to bottom: '#' for the filled colour alone, 'o'
    // for the outline colour alone, '-' for neither, and '?' for a band that holds both.
    std::string out;
    for (int32_t i = 0; i < 6; ++i) {
        // Both ends count, so on a canvas 294 high 294 / 24 = 12 gives bands of 13 rows: 54 to 66
        // for the first arrow. That matches the tops and bottoms checked in the next test.
        const Rect band = {0, tops[i], canvas.width - 1, tops[i] + canvas.height / 24};
        const int32_t filled = canvas.count(band, FILLED);
        const int32_t outlined = canvas.count(band, OUTLINED);
        out += filled && !outlined    ? '#'
               : outlined && !filled  ? 'o'
               : !filled && !outlined ? '-'
                                      : '?';
    }
    return out;
}

TEST_F(PaintTest, StripArrowsSitAtTheirRowsAndColumns) {
    const int32_t tops[6] = {54, 90, 127, 164, 201, 237};
    const int32_t bottoms[6] = {66, 102, 139, 176, 213, 249};
    for (uint8_t on_left : {0, 1}) {
        SCOPED_TRACE(int(on_left));
        Canvas canvas(240, 294);
        // The view has just been reset, so no finger is reported and the arrows come out in the
        // outline colour.
        draw_strip_arrows(canvas.surface, 20, on_left, FILLED, OUTLINED, view_touch());
        // Start values beyond both ends, so the first ink pixel sets both. With no ink they would
        // stay at 240 and -1 and fail the checks.
        int32_t min_x = 240, max_x = -1;
        for (int32_t y = 0; y < 294; ++y) {
            bool ink = false;
            for (int32_t x = 0; x < 240; ++x)
                if (canvas.at(x, y) == OUTLINED) {
                    ink = true;
                    min_x = std::min(min_x, x);
                    max_x = std::max(max_x, x);
                }
            bool in_band = false;
            for (int32_t i = 0; i < 6; ++i) in_band |= y >= tops[i] && y <= bottoms[i];
            // Tested in both directions: a row in an arrow's band must have ink, and a row outside
            // the bands must have none.
            EXPECT_EQ(ink, in_band) << "row " << y;
        }
        // The two sides are not mirror images: in the left strip, columns 0 to 19, the arrows take
        // 4 to 15; in the right one, 220 to 239, they take 225 to 234.
        EXPECT_EQ(min_x, on_left ? 4 : 225);
        EXPECT_EQ(max_x, on_left ? 15 : 234);
        EXPECT_EQ(arrow_looks(canvas, tops), "oooooo");
    }
}

TEST_F(PaintTest, StripArrowsLightTowardsTheFinger) {
    struct Case {
        uint8_t on_left, highlight;
        int32_t x, y;
        const char* looks;
    };
    // Sides other than 0 and 1 keep the strip, and its arrows, nowhere, as the
    // pointer handling does.
    const Case cases[] = {
        {0, 1, 230, 100, "oo#ooo"}, {0, 1, 230, 10, "###ooo"},  {0, 1, 230, 280, "ooo###"},
        {0, 1, 230, 127, "oo#ooo"}, {0, 1, 230, 128, "oooooo"}, {0, 1, 230, 176, "ooo#oo"},
        {0, 0, 230, 10, "oooooo"},  {0, 1, 220, 10, "###ooo"},  {0, 1, 219, 10, "oooooo"},
        {1, 1, 19, 10, "###ooo"},   {1, 1, 20, 10, "oooooo"},   {1, 1, 230, 280, "oooooo"},
        {2, 1, 19, 10, "------"},   {2, 1, 230, 10, "------"},
    };
    const int32_t tops[6] = {54, 90, 127, 164, 201, 237};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.on_left) + " " + std::to_string(k.x) + "," +
                     std::to_string(k.y));
        Canvas canvas(240, 294);
        g_view.highlight_active = k.highlight;
        g_view.last_x = k.x;
        g_view.last_y = k.y;
        draw_strip_arrows(canvas.surface, 20, k.on_left, FILLED, OUTLINED, view_touch());
        EXPECT_EQ(arrow_looks(canvas, tops), k.looks);
    }
}

/*=== group selector and info menu ===*/

struct ColumnTest : PaintTest {
    void SetUp() override {
        PaintTest::SetUp();
        Skin& s = g_skin;
        fill_background(s.group_select_background);
        fill_background(s.contact_info_menu_background);
        s.group_select_item_height = 20;
        s.contact_info_menu_item_height = 20;
        s.group_select_scrollbar_width = 20;
        s.contact_info_menu_scrollbar_width = 20;
        // Relative to an item's box. Columns 5 to 10 hold three glyphs, so the fourth letter of a
        // name is cut off; the bottom of 0 is not expected to cut the text.
        fill_element(s.group_select_item, ITEM, ITEM_TEXT, &font, {5, 2, 10, 0});
        fill_element(s.group_select_sel_item, SEL_ITEM, SEL_ITEM_TEXT, &font);
        s.group_select_item_spec_text_color = ITEM_SPEC;
        s.group_select_sel_item_spec_text_color = SEL_ITEM_SPEC;
        s.group_select_item.color = ITEM;
        fill_element(s.contact_info_menu_item, ITEM, ITEM_TEXT, &font, {5, 2, 90, 0});
        fill_element(s.contact_info_menu_sel_item, SEL_ITEM, SEL_ITEM_TEXT, &font);
    }
};

TEST_F(ColumnTest, GroupEntriesWithLooksTextColoursAndStrip) {
    struct Case {
        const char* what;
        uint8_t one_touch, scrollbar, on_left;
        int32_t a, b; // the boxes' columns
        uint8_t arrows;
    };
    // The strip is 20 pixels wide and takes its columns from the boxes: 0 to 79 remain when it is
    // on the right, 20 to 99 when it is on the left. If the setting or the flag is off, or the
    // side is neither 0 nor 1, the boxes keep all 100 columns.
    const Case cases[] = {
        {"strip on the right", 1, 1, 0, 0, 79, 1},
        {"strip on the left", 1, 1, 1, 20, 99, 1},
        {"no strip without one-touch selection", 0, 1, 0, 0, 99, 0},
        {"no strip without the flag", 1, 0, 0, 0, 99, 0},
        {"no strip on a side other than 0 or 1", 1, 1, 2, 0, 99, 0},
    };
    add_entry(g_group_list, "All", uint8_t(GroupKind::AllContacts));
    GroupNode* acme = add_entry(g_group_list, "Acme", 0);
    add_entry(g_group_list, "Bolt", 0);
    add_entry(g_group_list, "None", uint8_t(GroupKind::NoGroup));
    add_entry(g_group_list, "Zeta", 0);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        g_settings.one_touch_group_select = k.one_touch;
        g_grouping.groups_scrollbar = k.scrollbar;
        g_skin.group_select_scrollbar_on_left = k.on_left;
        g_view.groups_offset = -10;
        g_view.selected_group = acme;
        g_view.highlight_active = 1;
        g_view.last_x = 50; // not in a strip
        // The finger is over the entry at 30 to 49, but Acme at 10 to 29 is the one expected to
        // look selected: the look follows the view's selected group, not the touched position.
        g_view.last_y = 30;
        Canvas canvas(100, 60);
        paint_group_selector(canvas.surface);
        // Entries at -10, 10, 30 and 50; the fifth starts below the screen.
        EXPECT_EQ(
            canvas.runs(k.a),
            (std::vector<std::string>{run(ITEM, 0, 9), run(SEL_ITEM, 10, 29), run(ITEM, 30, 59)}));
        EXPECT_EQ(canvas.at(k.b, 35), ITEM);
        // Guards the read of the column before the box, which does not exist when the box starts
        // at 0. The test on k.b does the same at the right edge.
        if (k.a > 0) {
            EXPECT_NE(canvas.at(k.a - 1, 35), ITEM);
        }
        if (k.b < 99) {
            EXPECT_NE(canvas.at(k.b + 1, 35), ITEM);
        }
        // Texts start at the text rectangle's left inside the box.
        EXPECT_EQ(canvas.at(k.a + 5, 10 + 2), SEL_ITEM_TEXT); // a name, selected
        EXPECT_EQ(canvas.at(k.a + 5, 30 + 2), ITEM_TEXT);     // a name
        EXPECT_EQ(canvas.at(k.a + 10, 30 + 2), ITEM_TEXT);    // cut at the text's right
        EXPECT_EQ(canvas.at(k.a + 11, 30 + 2), ITEM);
        EXPECT_EQ(canvas.at(k.a + 5, 50 + 2), ITEM_SPEC); // the no-group entry
        // The arrows are outlined in the item colour: beside the boxes in the strip,
        // or over the selected box where no strip is kept.
        const Rect strip = k.on_left ? Rect{0, 0, 19, 59} : Rect{80, 0, 99, 59};
        if (k.arrows) {
            EXPECT_GT(canvas.count(strip, ITEM), 0);
        } else {
            // Looks at the selected entry's lines alone, because the other boxes are themselves
            // filled with the item colour and would hide an arrow.
            EXPECT_EQ(canvas.count({80, 10, 99, 29}, ITEM), 0);
        }
    }
    // Carries on with the settings of the last case, where no strip is kept, so the boxes begin at
    // column 0. Acme is still the selected group, but without a finger down it takes the plain
    // look.
    g_view.highlight_active = 0;
    Canvas canvas(100, 60);
    paint_group_selector(canvas.surface);
    EXPECT_EQ(canvas.at(0, 15), ITEM); // no finger, no selected look
}

TEST_F(ColumnTest, MenuEntryUnderTheFingerIsPublished) {
    add_entry(g_menu_list, "New", 0);
    GroupNode* edit = add_entry(g_menu_list, "Edit", 1);
    add_entry(g_menu_list, "Delete", 2);
    GroupNode* third = edit->next;
    struct Case {
        uint8_t highlight;
        int32_t x, y;
        const GroupNode* selected;
    };
    const Case cases[] = {
        {1, 50, 20, edit},  {1, 99, 39, edit},    {0, 50, 25, nullptr},
        {1, 50, 40, third}, {1, -1, -1, nullptr}, {1, 50, 60, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.x) + "," + std::to_string(k.y));
        g_view.highlight_active = k.highlight;
        g_view.last_x = k.x;
        g_view.last_y = k.y;
        // Set anew in each round so that the cases expecting null show that the painter clears the
        // entry and does not just leave it alone.
        g_view.selected_menu_entry = edit; // stale value from an earlier frame
        Canvas canvas(100, 100);
        paint_info_menu(canvas.surface);
        const GroupNode* expected = k.selected;
        EXPECT_EQ(g_view.selected_menu_entry, expected);
        EXPECT_EQ(canvas.at(0, 25), expected == edit ? SEL_ITEM : ITEM);
        EXPECT_EQ(canvas.at(5, 22), expected == edit ? SEL_ITEM_TEXT : ITEM_TEXT);
        EXPECT_EQ(canvas.at(0, 45), expected == third ? SEL_ITEM : ITEM);
        EXPECT_EQ(canvas.at(0, 65), BG);
    }
}

TEST_F(ColumnTest, MenuTallerThanTheScreenMakesRoomForItsStrip) {
    for (int32_t i = 0; i < 6; ++i) add_entry(g_menu_list, "Item", uint8_t(i));
    // Six entries of 20 make 120 lines on a screen of 100. Height and flag are set by hand here.
    // With the strip on the left the boxes start at column 20 and the text 5 further in, at 25.
    g_view.menu_height = 6 * 20;
    g_view.menu_scrollbar = 1;
    g_skin.contact_info_menu_scrollbar_on_left = 1;
    Canvas canvas(100, 100);
    paint_info_menu(canvas.surface);
    EXPECT_NE(canvas.at(19, 5), ITEM);
    EXPECT_EQ(canvas.at(20, 5), ITEM);
    EXPECT_EQ(canvas.at(99, 5), ITEM);
    EXPECT_EQ(canvas.at(25, 2), ITEM_TEXT);
}

/*=== alphabet selector ===*/

TEST_F(PaintTest, LetterCellsColouredByAlphabet) {
    Skin& s = g_skin;
    fill_background(s.abc_select_background);
    fill_element(s.abc_select_cell, ITEM, 0, &font);
    fill_element(s.abc_select_sel_cell, SEL_ITEM, 0, &font);
    s.abc_select_cell_english_char_color = ENGLISH;
    s.abc_select_cell_russian_char_color = RUSSIAN;
    s.abc_select_sel_cell_english_char_color = SEL_ENGLISH;
    s.abc_select_sel_cell_russian_char_color = SEL_RUSSIAN;
    GroupNode* q = add_entry(g_letter_list, "Q", 0, {0, 0, 29, 29});
    GroupNode* zhe = add_entry(g_letter_list, "\xD0\x96", 0, {30, 0, 59, 29}); // Ж
    add_entry(g_letter_list, "Z", 0, {0, 30, 29, 59});
    // Where each letter's first row lies in the list. Zero is a valid target for Q, which is why
    // the painter reports -1 for no letter.
    q->list_y = 0;
    zhe->list_y = 300;
    g_view.letters_offset = -10;
    struct Case {
        uint8_t highlight;
        GroupNode* selected;
        uint16_t q_text, zhe_text;
        int32_t target;
    };
    const Case cases[] = {
        {0, zhe, ENGLISH, RUSSIAN, -1},
        {1, zhe, ENGLISH, SEL_RUSSIAN, 300},
        {1, q, SEL_ENGLISH, RUSSIAN, 0},
    };
    for (const Case& k : cases) {
        g_view.highlight_active = k.highlight;
        g_view.selected_letter = k.selected;
        // A leftover value that must be replaced in every case, by the selected letter's list_y or
        // by -1 when no finger is down.
        g_view.letter_target_y = 77;
        Canvas canvas(60, 40);
        paint_alphabet_selector(canvas.surface);
        // Cells moved up by 10; the glyph centred in each.
        const int32_t gx = (29 - 2) / 2, gy = 0; // glyph rows -2 .. 9
        EXPECT_EQ(canvas.at(gx, gy), k.q_text);
        EXPECT_EQ(canvas.at(30 + gx, gy), k.zhe_text);
        EXPECT_EQ(canvas.at(30, 0), k.zhe_text == SEL_RUSSIAN ? SEL_ITEM : ITEM);
        EXPECT_EQ(canvas.at(0, 25), ITEM); // the third cell, cut by the bottom
        EXPECT_EQ(g_view.letter_target_y, k.target);
        EXPECT_TRUE(canvas.guards_intact());
    }
    // With its flag the grid gets the arrows: lit in the cell colour, outlined in the other.
    g_grouping.letters_scrollbar = 1;
    s.abc_select_scrollbar_width = 20;
    g_view.highlight_active = 1;
    g_view.last_x = 235;
    g_view.last_y = 0;
    Canvas canvas(240, 294);
    // With no cells in the grid, item-coloured pixels inside the strip can only come from the
    // arrows.
    clear(g_letter_list);
    paint_alphabet_selector(canvas.surface);
    EXPECT_GT(canvas.count({225, 54, 234, 66}, ITEM), 0);
    EXPECT_EQ(canvas.count({225, 54, 234, 66}, SEL_ITEM), 0);
    EXPECT_GT(canvas.count({225, 237, 234, 249}, SEL_ITEM), 0);
}

/*=== contact card ===*/

struct CardTest : PaintTest {
    BitmapFont tall = solid_font(18);
    std::vector<uint16_t> photo_pixels = std::vector<uint16_t>(30 * 30, PHOTO);
    Picture photo{photo_pixels.data(), 30, 30};
    Contact* contact = nullptr;

    void SetUp() override {
        PaintTest::SetUp();
        Skin& s = g_skin;
        fill_background(s.contact_info_background);
        fill_element(s.contact_info_name, NAME, ROW_TEXT, &font, {5, 2, 115, 17});
        s.contact_info_name_rect = {0, 0, 119, 19};
        // The 30 by 30 photo is centred in this 40 by 40 box and starts at 80 + 9 / 2 = 84 and 25
        // + 9 / 2 = 29, so all 900 of its pixels are visible.
        s.contact_info_photo_rect = {80, 25, 119, 64};
        s.contact_info_photo_center = k_center_x | k_center_y;
        fill_element(s.contact_info_info, INFO, INFO_TEXT, &tall, {2, 27, 77, 118});
        s.contact_info_info_rect = {0, 25, 79, 120};
        // Used when the card has no photo: the box widens over the photo's columns, and its text
        // starts at 12, not at 2, so a test can tell from the ink which pair of rectangles was
        // used.
        s.contact_info_info_no_photo_rect = {0, 25, 119, 120};
        s.contact_info_info_no_photo_text_rect = {12, 27, 117, 118};
        fill_element(s.contact_info_phone, PHONE_BOX, PHONE_TEXT, &font, {5, 127, 115, 142});
        s.contact_info_phone_rect = {0, 125, 119, 144};
        s.contact_info_phone_def_text_color = PHONE_DEF;
        fill_element(s.contact_info_call_button.element, CALL, CALL_TEXT, &tall, {0, 150, 59, 169});
        s.contact_info_call_button.element.text_center = k_center_x | k_center_y;
        assign(s.contact_info_call_button.text, "C");
        fill_element(s.contact_info_call_button_sel.element, CALL_SEL, CALL_SEL_TEXT, &tall);
        s.contact_info_call_button_sel.element.text_center = k_center_x | k_center_y;
        // Four glyphs against one for the plain look, so counting text pixels shows whose caption
        // was drawn.
        assign(s.contact_info_call_button_sel.text, "DDDD");
        for (int32_t i = 0; i < 4; ++i) {
            fill_element(s.contact_info_button[i].element, uint16_t(B1 + i), 0, &font,
                         {30 * i, 170, 30 * i + 29, 199});
            fill_element(s.contact_info_button_sel[i].element, uint16_t(B1_SEL + i), 0, &font);
        }
        fill_element(s.contact_info_menu_button.element, MENU, MENU_TEXT, &tall,
                     {60, 150, 119, 169});
        assign(s.contact_info_menu_button.text, "M");
        assign(g_settings.info_phone_format, "P");
        contact = add_contact("Name", nullptr);
        g_view.selected_contact = contact;
    }
    void TearDown() override {
        // Nothing paints from here on, so the skin may keep its pointer to this font until the
        // base class resets it.
        font_destroy(tall);
        PaintTest::TearDown();
    }
};

TEST_F(CardTest, InformationBoxFollowsThePhoto) {
    assign(g_settings.info_format, "Info");
    for (uint8_t with_photo : {0, 1}) {
        SCOPED_TRACE(int(with_photo));
        g_view.card_photo = with_photo ? &photo : nullptr;
        Canvas canvas(120, 200);
        paint_contact_card(canvas.surface);
        EXPECT_EQ(canvas.at(5, 2), ROW_TEXT); // the name
        EXPECT_EQ(canvas.at(0, 0), NAME);
        EXPECT_EQ(canvas.count({80, 25, 119, 64}, PHOTO), with_photo ? 900 : 0);
        EXPECT_EQ(canvas.at(85 + 2, 30), with_photo ? PHOTO : INFO); // centred in its box
        // Right of the narrow information box and below the photo's box, so it is background
        // beside a photo and part of the box without one.
        EXPECT_EQ(canvas.at(100, 100), with_photo ? BG : INFO);
        EXPECT_EQ(canvas.at(2, 27), with_photo ? INFO_TEXT : INFO);
        EXPECT_EQ(canvas.at(12, 27), with_photo ? INFO : INFO_TEXT);
        // Four glyphs take 8 pixels: 2 to 9 beside a photo, 12 to 19 without one. The points
        // checked are the first and last columns of both.
        EXPECT_EQ(canvas.at(9, 27), with_photo ? INFO_TEXT : INFO); // "Info" is 8 wide
        EXPECT_EQ(canvas.at(19, 27), with_photo ? INFO : INFO_TEXT);
        EXPECT_TRUE(canvas.guards_intact());
    }
}

TEST_F(CardTest, InformationLinesPanAndMeasure) {
    struct Case {
        const char* format;
        int32_t pan_x, pan_y;
        int32_t height, width;
        std::vector<int32_t> line_widths; // ink at x = 2 ... 2 + width - 1 on each line's row
    };
    // The backslash and n are two characters that the card's template turns into a line break.
    // Lines are 18 high, so three give 54; a trailing break counts as one more line, and an empty
    // format has none. An unknown escape is shown as written, three glyphs for "A\x". Panning up
    // by 18 hides the first line without changing the height, while panning left by 2 takes 2 off
    // the measured width.
    const Case cases[] = {
        {"A\\nBB\\nCCC", 0, 0, 54, 6, {2, 4, 6}},
        {"A\\nBB\\nCCC", 0, -18, 54, 6, {4, 6}},
        {"A\\nBB\\nCCC", -2, 0, 54, 4, {0, 2, 4}},
        {"AB\\n", 0, 0, 36, 4, {4}},
        {"\\n\\nA", 0, 0, 54, 2, {0, 0, 2}},
        {"", 0, 0, 0, 0, {}},
        {"A\\x", 0, 0, 18, 6, {6}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.format);
        assign(g_settings.info_format, k.format);
        g_view.info_pan_x = k.pan_x;
        g_view.info_pan_y = k.pan_y;
        g_view.info_text_width = 0;
        // A height no card can have, so the 0 expected for the empty format must have been written
        // by the painter.
        g_view.info_text_height = -1;
        Canvas canvas(120, 200);
        paint_contact_card(canvas.surface);
        EXPECT_EQ(g_view.info_text_height, k.height);
        EXPECT_EQ(g_view.info_text_width, k.width);
        for (size_t i = 0; i < k.line_widths.size(); ++i) {
            const int32_t y = 27 + 18 * int32_t(i);
            int32_t ink = 0;
            // No photo is set, so the text starts at column 12, inside the span counted here; ink
            // is counted wherever in the span it lies.
            for (int32_t x = 2; x <= 77; ++x) ink += canvas.at(x, y) == INFO_TEXT;
            EXPECT_EQ(ink, k.line_widths[i]) << "line " << i;
        }
        EXPECT_EQ(canvas.at(2, 27 + 18 * int32_t(k.line_widths.size())), INFO);
    }
    // The width only grows while the card stays open.
    assign(g_settings.info_format, "CCC");
    g_view.info_pan_x = -4;
    // Panned left by 4, the 6-pixel line would measure 2. The larger width found earlier has to
    // survive.
    g_view.info_text_width = 6;
    Canvas canvas(120, 200);
    paint_contact_card(canvas.surface);
    EXPECT_EQ(g_view.info_text_width, 6);
}

TEST_F(CardTest, PhoneLineOnlyForACurrentPhone) {
    struct Case {
        int32_t phones, current, preferred;
        uint16_t box, text;
    };
    // A current index equal to the count is past the end and, like a contact without phones,
    // leaves both box and text out. The text takes the preferred colour when current and preferred
    // are the same.
    const Case cases[] = {
        {0, 0, -1, BG, BG},
        {2, 0, 1, PHONE_BOX, PHONE_TEXT},
        {2, 1, 1, PHONE_BOX, PHONE_DEF},
        {2, 2, 0, BG, BG},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.phones) + " " + std::to_string(k.current));
        set_phones(*contact, k.phones, k.current, k.preferred);
        Canvas canvas(120, 200);
        paint_contact_card(canvas.surface);
        EXPECT_EQ(canvas.at(0, 125), k.box);
        EXPECT_EQ(canvas.at(5, 127), k.text);
    }
}

TEST_F(CardTest, ButtonsShowTheirPressedLooks) {
    struct Case {
        const char* what;
        int32_t x, y;
        uint8_t overlap;     // button 4 moved over half of button 3
        const char* pressed; // call, 1, 2, 3, 4
    };
    // The test sets just the finger's position and never highlight_active, so the pressed looks
    // follow from the coordinates alone. Edges belong to the button: (30, 170) and (59, 199) are
    // the corners of button 2.
    const Case cases[] = {
        {"no finger", -1, -1, 0, "-----"},
        {"button 2", 45, 185, 0, "--#--"},
        {"button 2, top-left edge", 30, 170, 0, "--#--"},
        {"button 2, bottom-right edge", 59, 199, 0, "--#--"},
        {"call button", 10, 160, 0, "#----"},
        {"menu button has no pressed look", 100, 160, 0, "-----"},
        {"overlapping buttons 3 and 4", 85, 185, 1, "---##"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Set in every round, so the overlap does not leak into a case after it. Moved to 80, the
        // fourth button shares columns 80 to 89 with the third, and a finger at 85 is in both.
        g_skin.contact_info_button[3].element.rect =
            k.overlap ? Rect{80, 170, 119, 199} : Rect{90, 170, 119, 199};
        g_view.last_x = k.x;
        g_view.last_y = k.y;
        Canvas canvas(120, 200);
        paint_contact_card(canvas.surface);
        std::string pressed;
        pressed += canvas.at(0, 150) == CALL_SEL ? '#' : canvas.at(0, 150) == CALL ? '-' : '?';
        for (int32_t i = 0; i < 4; ++i) {
            // The fourth button is sampled near its right end and the others near their left, at
            // 1, 31 and 61, so each sample lies clear of the shared columns.
            const uint16_t p = canvas.at(i == 3 ? 118 : 30 * i + 1, 171);
            pressed += p == B1_SEL + i ? '#' : p == B1 + i ? '-' : '?';
        }
        EXPECT_EQ(pressed, k.pressed);
        // The call button's caption is the look's own; the menu caption is centred.
        const Rect call = {0, 150, 59, 169};
        // The pressed caption has 4 glyphs of 2 by 18, 144 pixels, and the plain one 36. The other
        // look's text must be gone entirely.
        EXPECT_EQ(canvas.count(call, CALL_SEL_TEXT), k.pressed[0] == '#' ? 4 * 2 * 18 : 0);
        EXPECT_EQ(canvas.count(call, CALL_TEXT), k.pressed[0] == '#' ? 0 : 2 * 18);
        EXPECT_EQ(canvas.at(60, 150), MENU);
        EXPECT_EQ(canvas.at(60 + (119 - 2 - 60) / 2, 150), MENU_TEXT);
    }
}

// A card painted without a contact (a caller's slip) shows its boxes and buttons only.
TEST_F(CardTest, NoContactDrawsNoContactParts) {
    assign(g_settings.info_format, "Info");
    g_view.selected_contact = nullptr;
    // A leftover height that has to drop to 0, since there is no text to measure.
    g_view.info_text_height = 40;
    Canvas canvas(120, 200);
    paint_contact_card(canvas.surface);
    EXPECT_EQ(g_view.info_text_height, 0);
    EXPECT_EQ(canvas.at(0, 0), BG);
    EXPECT_EQ(canvas.at(2, 27), INFO);
    EXPECT_EQ(canvas.at(0, 125), BG);
    EXPECT_EQ(canvas.at(0, 150), CALL);
}

/*=== demo skin ===*/

// A 5-6-5 frame as a PPM picture, to look at the demo screens.
void write_ppm(const Surface& surface, const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    const int32_t w = surface_width(surface), h = surface_height(surface);
    std::fprintf(f, "P6\n%d %d\n255\n", w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // Goes through the surface's steps, counted in pixels, so a surface whose lines are
            // longer than its width is written correctly.
            const uint16_t p = surface.origin[x * surface.x_step + y * surface.y_step];
            // Each channel is shifted up to eight bits with zeros below, so full white is written
            // as 248, 252, 248.
            const unsigned char rgb[3] = {uint8_t((p >> 11) << 3), uint8_t(((p >> 5) & 63) << 2),
                                          uint8_t((p & 31) << 3)};
            std::fwrite(rgb, 1, 3, f);
        }
    std::fclose(f);
}

// The demo folder's skin on a real work surface, over 40 contacts, their
// letters and groups and a two-entry menu.
struct DemoSkinScreens : ::testing::Test {
    // Has to stay declared before panel, whose initial size is computed from w and h; members are
    // initialised in the order of declaration.
    const int32_t w = 240, h = 320;
    std::vector<uint16_t> panel = std::vector<uint16_t>(size_t(w * h));
    Surface surface;
    Surface saved_work;

    void SetUp() override {
        reset_world();
        g_metrics = ScreenMetrics{w, h, w, h};
        RawFrameBufferInfo info = {1, 16, panel.data(), 2, 2 * w, w, h};
        surface_set_geometry_from(surface, info, 0, 0);
        ASSERT_TRUE(surface_create_back_buffer(surface));
        // Kept for TearDown, because the line after gives the shared work surface this test's
        // geometry.
        saved_work = g_work_surface;
        surface_set_geometry_from(g_work_surface, info, 0, 0); // the skin's pixel format
        SettingTable table;
        declare_skin(table, g_skin);
        // The table gets the screen's size before the file is read. The skin is then loaded
        // through it and completed, and only after that can the layout below use its heights.
        table.w = table.W = w;
        table.h = table.H = h;
        const std::string folder = std::string(TALV_SOURCE_DIR) + "/demo/Default/";
        ASSERT_NE(load_file(table, (folder + "skin.cfg").c_str(), -1), LoadResult::FileMissing);
        TextString message;
        ASSERT_EQ(complete_skin(g_skin, table, folder.c_str(), g_work_surface, message), kSkinOk)
            << message.c_str();
        assign(g_settings.info_format, "%f %l\\n%c");
        assign(g_settings.info_phone_format, "%p");

        const char* names[][2] = {{"Anna", "Acme"},
                                  {"Boris", "Bolt"},
                                  {"Bruno", "Acme"},
                                  {"\xD0\x96\xD0\xB0\xD0\xBD\xD0\xBD\xD0\xB0", ""}, // Жанна
                                  {"Zed", "Bolt"}};
        for (int32_t i = 0; i < 40; ++i) {
            // Five names repeated eight times, appended in this order and not sorted, so
            // neighbouring rows carry different names.
            Contact* c = add_contact(names[i % 5][0], nullptr, uint32_t(i + 1));
            assign(c->first_name, c->list_text.c_str());
            assign(c->company, names[i % 5][1]);
            set_phones(*c, 2, 0, i % 2);
            derive_group_letter(*c);
        }
        g_view.list_height = layout_contacts(1);
        build_letter_list();
        build_group_list();
        add_entry(g_menu_list, "Edit", 1);
        add_entry(g_menu_list, "Delete", 2);
    }
    void TearDown() override {
        surface_destroy(surface);
        // Must come before reset_world, which overwrites g_skin with an empty one and would lose
        // whatever the loaded skin still holds.
        release_skin(g_skin);
        reset_world();
        g_work_surface = saved_work;
        g_metrics = ScreenMetrics{};
    }
    std::vector<uint16_t> frame() const {
        // Copies line by line through y_step into a packed vector, so two frames can be compared
        // as a whole without any pixels between the lines.
        std::vector<uint16_t> pixels;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                pixels.push_back(surface.origin[y * surface.y_step + x]);
        return pixels;
    }
};

// Every screen: each painter draws more than its background and publishes its
// values. Set TALV_PAINT_PREVIEW=folder to also write the screens as PPM files.
TEST_F(DemoSkinScreens, EveryScreenRenders) {
    // The share of pixels that differ from the top-left one.
    auto varied = [&]() {
        const uint16_t first = surface.origin[0];
        int32_t n = 0;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) n += surface.origin[y * surface.y_step + x] != first;
        return n;
    };
    struct Screen {
        const char* name;
        void (*paint)(Surface&);
    };
    const Screen screens[] = {{"list", paint_contact_list},
                              {"card", paint_contact_card},
                              {"alphabet", paint_alphabet_selector},
                              {"groups", paint_group_selector},
                              {"menu", paint_info_menu}};
    g_view.highlight_active = 1;
    g_view.last_x = w / 2;
    g_view.last_y = 40;
    g_view.selected_letter = g_letter_list.head;
    for (const Screen& screen : screens) {
        SCOPED_TRACE(screen.name);
        // Clears what the previous painter left, so that the pixels counted next were drawn by
        // this one.
        fill_rect(surface, 0, 0, w - 1, h - 1, 0);
        screen.paint(surface);
        // A twentieth of 240 * 320 is 3840 pixels; a screen with just its background in one colour
        // would count 0.
        EXPECT_GT(varied(), w * h / 20);
        if (const char* preview = std::getenv("TALV_PAINT_PREVIEW"))
            write_ppm(surface, std::string(preview) + "/" + screen.name + ".ppm");
    }
    EXPECT_NE(g_view.first_painted, nullptr);
    EXPECT_GT(g_view.info_text_height, 0);
    EXPECT_EQ(g_view.letter_target_y, g_letter_list.head->list_y);
}

// A painter draws the scene it is handed, whatever the view holds: with the
// view emptied, each frame and what the painter returns are those of the
// screen painted from the view.
TEST_F(DemoSkinScreens, PaintersDrawTheirSceneNotTheView) {
    Contact* selected = g_contacts.head->next->next;
    g_view.selected_contact = selected;
    g_view.list_offset = -30;
    g_view.highlight_active = 1;
    g_view.last_x = w / 2;
    g_view.last_y = 40;
    g_view.selected_letter = g_letter_list.head->next;
    g_view.selected_group = g_group_list.head->next;
    g_view.info_pan_y = -5;
    g_view.info_text_width = 7;

    std::vector<uint16_t> expected[5];
    paint_contact_list(surface);
    expected[0] = frame();
    // Taken right after the paint. These copies are what the scene painters' results are compared
    // with once the view has been emptied.
    const ListPaint list_painted{g_view.first_painted, g_view.last_painted};
    paint_contact_card(surface);
    expected[1] = frame();
    const CardPaint card_painted{g_view.info_text_width, g_view.info_text_height};
    paint_alphabet_selector(surface);
    expected[2] = frame();
    const int32_t target = g_view.letter_target_y;
    paint_group_selector(surface);
    expected[3] = frame();
    paint_info_menu(surface);
    expected[4] = frame();
    const GroupNode* menu_entry = g_view.selected_menu_entry;
    // All three must differ from what an emptied view would give, or the comparisons at the end
    // could pass with nothing found.
    ASSERT_NE(list_painted.first_painted, nullptr);
    ASSERT_NE(target, -1);
    ASSERT_NE(menu_entry, nullptr);

    const PaintTouch touch{1, w / 2, 40};
    // The scenes repeat by hand the values set in the view above: the same selection, offset, pan
    // and touch. Changing one side without the other makes the frames differ.
    ListScene list;
    list.skin = &g_skin;
    list.contacts = &g_contacts;
    list.filter = &g_grouping.filter;
    list.index = &g_list_index;
    list.selected = selected;
    list.offset = -30;
    CardScene card;
    card.skin = &g_skin;
    card.contact = selected;
    card.info_format = g_settings.info_format.c_str();
    card.info_phone_format = g_settings.info_phone_format.c_str();
    card.texts = template_texts(g_settings, g_language);
    card.pan_y = -5;
    // The starting width has to match too, since the measured width only grows from the value
    // passed in.
    card.info_text_width = 7;
    card.touch = touch;
    LetterScene letters{
        &g_skin, &g_letter_list, g_letter_list.head->next, 0, g_grouping.letters_scrollbar, touch};
    GroupScene groups{&g_skin, &g_group_list, g_group_list.head->next, 0, 0, touch};
    MenuScene menu{&g_skin, &g_menu_list, 0, g_view.menu_scrollbar, touch};
    // Emptied only after the scenes are built, as the menu scene still reads its scrollbar flag
    // from the view. From here on, a painter that looked at the view would find no selection,
    // offset or finger.
    g_view = ViewState{};

    const ListPaint list_result = paint_list(surface, list);
    EXPECT_TRUE(frame() == expected[0]);
    EXPECT_EQ(list_result.first_painted, list_painted.first_painted);
    EXPECT_EQ(list_result.last_painted, list_painted.last_painted);
    const CardPaint card_result = paint_card(surface, card);
    EXPECT_TRUE(frame() == expected[1]);
    EXPECT_EQ(card_result.info_text_width, card_painted.info_text_width);
    EXPECT_EQ(card_result.info_text_height, card_painted.info_text_height);
    EXPECT_EQ(paint_letters(surface, letters).letter_target_y, target);
    EXPECT_TRUE(frame() == expected[2]);
    paint_groups(surface, groups);
    EXPECT_TRUE(frame() == expected[3]);
    EXPECT_EQ(paint_menu(surface, menu).selected_entry, menu_entry);
    EXPECT_TRUE(frame() == expected[4]);
}

} // namespace
