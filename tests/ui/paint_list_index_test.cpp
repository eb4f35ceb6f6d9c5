// The list painter's start through the layout's row index: the frames and the
// published first and last rows are those of the walk from the head at every
// offset, and any change to the list's links makes the index unusable.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "config/settings.h"
#include "config/skin.h"
#include "contacts/contact.h"
#include "contacts/grouping.h"
#include "graphics/picture.h"
#include "graphics/surface.h"
#include "ui/list_layout.h"
#include "ui/painters.h"
#include "ui/view_state.h"

namespace {

constexpr int32_t k_width = 60;
constexpr int32_t k_height = 90;
// One hundred and fifty contacts and the new-contact row at 14 pixels each take 2114 pixels before
// any header, over 23 screens of 90. The 50 contacts in company "Acme" still take 600 at 12 pixels
// each, above the 5 * 90 = 450 the first test demands.
constexpr int32_t k_contacts = 150;

struct Frame {
    std::vector<uint16_t> pixels;
    const Contact* first = nullptr;
    const Contact* last = nullptr;
};

// Every row carries a photo of its own colour, so a row drawn at the wrong
// place or the wrong row at a place shows in the frame.
struct IndexTest : ::testing::Test {
    // Backing store for the pictures. Each Picture points into this vector and each contact points
    // at an element of photos, so both are sized in full before an address is taken; growing
    // either later would leave those pointers dangling.
    std::vector<uint16_t> photo_pixels;
    std::vector<Picture> photos;

    void SetUp() override {
        reset();
        Skin& s = g_skin;
        s.background.style = uint8_t(BackgroundStyle::Fill);
        s.background.color = 1;
        s.contact_list_left = 0;
        s.contact_list_right = k_width - 1;
        s.contact_height = 12;
        s.contact_pixels_after = 2;
        s.group_head_height = 7;
        s.group_head.style = uint8_t(BoxStyle::Fill);
        s.group_head.color = 2;
        s.contact.element.style = uint8_t(BoxStyle::Fill);
        s.contact.element.color = 3;
        s.selected_contact.element.style = uint8_t(BoxStyle::Fill);
        s.selected_contact.element.color = 4;
        s.contact_has_photo = 1;
        s.contact.photo_rect = {40, 2, 49, 9};
        g_metrics = ScreenMetrics{k_width, k_height, k_width, k_height};
        g_cursor = ContactCursor{&g_contacts, nullptr};

        // Names in runs of one to five per letter; a third in company "Acme".
        photo_pixels.assign(size_t(k_contacts) * 16, 0);
        photos.assign(size_t(k_contacts), Picture{});
        std::vector<Contact*> records;
        for (int32_t i = 0; i < k_contacts; ++i) {
            Contact* c = new Contact;
            c->oid = uint32_t(i + 1);
            char name[16];
            // The letter moves on every two or three contacts and wraps after Z: i = 3 gives 21 /
            // 17 = 1, so "B003", while i = 64 gives 448 / 17 = 26, which wraps to "A064". Records
            // are therefore created out of name order.
            std::snprintf(name, sizeof name, "%c%03d", 'A' + (i * 7 / 17) % 26, i);
            assign(c->list_text, name);
            derive_group_letter(*c);
            if (i % 3 == 0) assign(c->company, "Acme");
            for (int32_t p = 0; p < 16; ++p)
                photo_pixels[size_t(i) * 16 + size_t(p)] = uint16_t(100 + i);
            photos[size_t(i)] = Picture{photo_pixels.data() + size_t(i) * 16, 4, 4};
            c->list_photo = &photos[size_t(i)];
            records.push_back(c);
        }
        insert_sorted_bulk(g_contacts, records.data(), int32_t(records.size()));
        Contact new_row;
        assign(new_row.list_text, "New");
        insert_sorted(g_contacts, &new_row, 1); // oid 0: the new-contact row first
    }
    void TearDown() override { reset(); }

    void reset() {
        for (Contact* c = g_contacts.head; c; c = c->next) c->list_photo = nullptr; // not owned
        teardown(g_contacts);
        release_list_index();
        g_skin = Skin{};
        g_view = ViewState{};
        g_settings = Settings{};
        g_grouping = GroupingState{};
    }

    // Paints one frame into fresh zeroed memory and returns it with the published rows. With
    // use_index 0 the index's list pointer is cleared for the duration of the call, which forces
    // the walk from the head; it is put back afterwards so that the next call can use the index
    // again without a new layout.
    Frame paint(int32_t offset, uint8_t use_index) {
        Frame f;
        f.pixels.assign(size_t(k_width) * size_t(k_height), 0);
        RawFrameBufferInfo info = {1, 16, nullptr, 2, 2 * k_width, k_width, k_height};
        Surface surface;
        surface_set_geometry_from(surface, info, 0, 0);
        surface.origin = f.pixels.data();
        surface.back_buffer = surface.origin;
        g_view.list_offset = offset;
        const ContactList* indexed = g_list_index.list;
        if (!use_index) g_list_index.list = nullptr;
        paint_contact_list(surface);
        g_list_index.list = indexed;
        f.first = g_view.first_painted;
        f.last = g_view.last_painted;
        return f;
    }
};

TEST_F(IndexTest, FramesMatchTheWalkFromTheHeadAtEveryOffset) {
    struct Case {
        const char* what;
        uint8_t filter_kind;
        uint8_t header_on_top;
        int32_t pixels_after;
        int32_t head_height;
    };
    const Case cases[] = {
        {"whole list", 0, 0, 2, 7},
        {"company filter, caption scrolls", 1, 0, 2, 7},
        {"company filter, caption on top", 1, 1, 0, 7},
        {"no gaps, no header height", 0, 0, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        g_grouping.filter.filter_kind = k.filter_kind;
        assign(g_grouping.filter.filter_value, "Acme");
        assign(g_grouping.filter.caption, "Acme");
        g_settings.selected_group_header_on_top = k.header_on_top;
        g_skin.contact_pixels_after = k.pixels_after;
        g_skin.group_head_height = k.head_height;
        // The layout has to run after the filter, the settings and the skin's heights are set,
        // because the row positions and the index are built from them.
        const int32_t height = layout_contacts(1);
        g_view.selected_contact = g_contacts.head->next->next;
        ASSERT_GT(height, 5 * k_height);

        Contact* start = nullptr;
        int32_t y = 0, last_bottom = 0;
        // Without a usable index both paints below would be walks, and comparing them would prove
        // nothing. Half the list's height is deep enough that the start is far from the head.
        ASSERT_TRUE(
            list_index_start(g_contacts, -height / 2, k_height, 0, &start, &y, &last_bottom));
        ASSERT_NE(start, nullptr);

        // Offsets past both ends too: rows only above, and a gap above the list.
        int32_t differing = 0;
        // A step of 3 shares no factor with the 14-pixel row pitch of the first two cases, so the
        // top edge comes to cut rows at every one of their 14 pixel lines.
        for (int32_t offset = 25; offset >= -height - 25; offset -= 3) {
            const Frame fast = paint(offset, 1);
            const Frame walk = paint(offset, 0);
            const bool same =
                fast.pixels == walk.pixels && fast.first == walk.first && fast.last == walk.last;
            // The counter rises on each differing offset, but just the first three are reported;
            // the total is checked after the loop.
            if (!same && differing++ < 3) ADD_FAILURE() << "offset " << offset;
            // In this range the screen is filled by the list, so a first row must exist. Two
            // frames that agreed on painting no rows would otherwise pass.
            if (offset <= 0 && offset > -height + k_height) {
                EXPECT_NE(walk.first, nullptr);
            }
        }
        EXPECT_EQ(differing, 0);
    }
}

// Each operation that links, unlinks or frees records leaves the index stale,
// and the frame after it is still the walk's (the sanitizers see any use of a
// freed record).
TEST_F(IndexTest, ListChangesMakeTheIndexStale) {
    struct Case {
        const char* what;
        void (*change)();
    };
    const Case cases[] = {
        {"insert_sorted",
         [] {
             Contact c;
             assign(c.list_text, "B500");
             insert_sorted(g_contacts, &c, 1);
         }},
        {"insert_sorted_bulk",
         [] {
             Contact* c = new Contact;
             c->oid = 999;
             assign(c->list_text, "C500");
             insert_sorted_bulk(g_contacts, &c, 1);
         }},
        {"push_front_copy",
         [] {
             Contact c;
             push_front_copy(g_contacts, c);
         }},
        {"unlink and delete",
         [] {
             Contact* c = g_contacts.head->next->next->next;
             // The record must leave the list before it is deleted, or its neighbours would keep
             // links to freed memory. Its photo pointer is cleared as well, since the picture
             // belongs to the fixture's vector.
             unlink(g_contacts, c);
             c->list_photo = nullptr;
             delete c;
         }},
        {"teardown",
         [] {
             for (Contact* c = g_contacts.head; c; c = c->next) c->list_photo = nullptr;
             teardown(g_contacts);
         }},
    };
    // The changes pile up on one list, and teardown stands last because the unlink case needs at
    // least four records. Laying out again at the start of each round builds a usable index for
    // the next change to spoil.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        layout_contacts(0);
        // Works out at -180, two screens down, so a start taken from the index lies well past the
        // head.
        const int32_t offset = -20 * k_height / 10;
        Contact* start = nullptr;
        int32_t y = 0, last_bottom = 0;
        ASSERT_TRUE(list_index_start(g_contacts, offset, k_height, 0, &start, &y, &last_bottom));
        k.change();
        EXPECT_FALSE(list_index_start(g_contacts, offset, k_height, 0, &start, &y, &last_bottom));
        // Painting with the index allowed checks that the painter itself turns the stale index
        // down, not just the direct query above.
        const Frame fast = paint(offset, 1);
        const Frame walk = paint(offset, 0);
        EXPECT_EQ(fast.pixels, walk.pixels);
        EXPECT_EQ(fast.first, walk.first);
    }
}

// Skins whose rows do not follow one another downwards are walked.
TEST_F(IndexTest, UnorderedRowsAreWalked) {
    // Height and gap pairs. Zero height gives rows without lines; 12 with -3 advances 9, so rows
    // overlap; -5 with 2 advances -3, so each row lies above the one before.
    const int32_t heights[][2] = {{0, 2}, {12, -3}, {-5, 2}};
    for (const auto& k : heights) {
        g_skin.contact_height = k[0];
        g_skin.contact_pixels_after = k[1];
        layout_contacts(0);
        Contact* start = nullptr;
        int32_t y = 0, last_bottom = 0;
        EXPECT_FALSE(list_index_start(g_contacts, -100, k_height, 0, &start, &y, &last_bottom))
            << k[0] << " " << k[1];
    }
}

} // namespace
