// Screens on real frames: the loading screen's blocks, slide frames in both
// buffering modes, screen changes and their scroll pairs, leaving the group
// selector and stepping a contact's phone.

#include <cstring>

#include "graphics/draw.h"
#include "screens_test_fixture.h"

namespace {

// A bare headless panel with its three surfaces, for the loading screen.
struct Panel : ::testing::Test {
    // Does by hand what these tests need of a program start, metrics included; TearDown undoes it.
    void open(int32_t w, int32_t h) {
        DisplayConfig config;
        config.backend = DisplayBackend::Headless;
        config.panel_width = w;
        config.panel_height = h;
        ASSERT_EQ(display_open(config), 0);
        surfaces_init();
        surfaces_create_buffers(1);
        g_metrics = {w, h, w, h};
    }
    void TearDown() override {
        surfaces_release();
        display_close();
        g_view = ViewState{};
        g_metrics = ScreenMetrics{};
    }
};

// Goes through the frame surface's own conversion, so the result can be compared directly with
// pixel_at.
uint16_t yellow() {
    return color_to_pixel(g_frame_surface, 0xFFFF);
}

} // namespace

TEST_F(Panel, LoadingScreenShowsOneBlockPerStep) {
    const struct {
        int32_t w, h;
        // y0 and y1 are both lit rows, and block_width is the distance from a block's first lit
        // column to its last. At 240x320 the first block covers columns 40 to 55, column 56 stays
        // dark and the next block starts at 57.
        int32_t block_width, y0, y1, x0;
    } cases[] = {
        {240, 320, 15, 154, 166, 40},
        {480, 800, 31, 384, 416, 80},
    };
    for (const auto& c : cases) {
        open(c.w, c.h);
        g_view.screen = ScreenState::Loading;
        for (int32_t progress : {0, 3, 10}) {
            g_view.load_progress = progress;
            paint_screen();
            // Counting the whole panel also catches pixels lit outside the blocks. Ten blocks at
            // 240x320 make 10 * 16 * 13 = 2080, and progress 0 must leave the panel black.
            int32_t lit = 0;
            for (int32_t y = 0; y < c.h; ++y)
                for (int32_t x = 0; x < c.w; ++x) lit += pixel_at(g_frame_surface, x, y) != 0;
            EXPECT_EQ(lit, progress * (c.block_width + 1) * (c.y1 - c.y0 + 1)) << c.w;
            for (int32_t i = 0; i < progress; ++i) {
                const int32_t x = c.x0 + i * (c.block_width + 2);
                EXPECT_EQ(pixel_at(g_frame_surface, x, c.y0), yellow());
                EXPECT_EQ(pixel_at(g_frame_surface, x + c.block_width, c.y1), yellow());
                EXPECT_EQ(pixel_at(g_frame_surface, x - 1, c.y0), 0) << x;
                EXPECT_EQ(pixel_at(g_frame_surface, x, c.y1 + 1), 0);
            }
        }
        // Closes this panel so that the next size can be opened. The framework calls TearDown once
        // more after the last case, so it has to bear running twice in a row.
        TearDown();
    }
}

TEST_F(Panel, InactiveWindowPaintsNothing) {
    open(240, 320);
    g_view.screen = ScreenState::Loading;
    // Full progress would light the pixel checked below, which lies inside the first block, so a
    // black pixel there shows that painting was held back.
    g_view.load_progress = 10;
    g_view.paint_enabled = 0;
    const uint32_t frames = display_frames_shown();
    paint_screen();
    EXPECT_EQ(display_frames_shown(), frames);
    EXPECT_EQ(pixel_at(g_frame_surface, 40, 160), 0);
}

namespace {

struct Screens : ScreenRun {};

// The frame a slide shows at `offset`: the last `offset` columns of `first`,
// then the first columns of `second`.
std::vector<uint16_t> slide_frame(const std::vector<uint16_t>& first,
                                  const std::vector<uint16_t>& second, int32_t offset) {
    // Both snapshots must be row by row and as wide as the panel. With w = 240 and offset 70,
    // column 0 comes from column 170 of `first`, column 69 from its column 239, and column 70 from
    // column 0 of `second`.
    const int32_t w = g_metrics.w, h = g_metrics.h;
    std::vector<uint16_t> out(size_t(w) * h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            out[size_t(y) * w + x] = x < offset ? first[size_t(y) * w + (w - offset + x)]
                                                : second[size_t(y) * w + x - offset];
    return out;
}

} // namespace

// A card slides in over the list and back, frame by frame, with and without
// the second work surface.
TEST_F(Screens, SlideFramesInBothBufferModes) {
    for (const char* triple : {"1", "0"}) {
        start(std::string("TripleBuffer = ") + triple +
              "\nTimer.resolution = 20\nWindow_change.slide.speed = 70\n");
        g_view.selected_contact = contact_named("Dunn");
        paint_screen();
        const std::vector<uint16_t> list = snapshot(g_frame_surface);
        for (uint8_t backward : {0, 1}) {
            const ScreenState target =
                backward ? ScreenState::ContactList : ScreenState::ContactInfo;
            change_screen(target, 1, backward);
            // Before the first tick the incoming screen is already drawn off the frame: in the
            // second work surface when there is one, otherwise in the ordinary one. Both snapshots
            // are taken now because the ticks change the frame.
            const Surface& back = *triple == '1' ? g_second_surface : g_work_surface;
            const std::vector<uint16_t> incoming = snapshot(back);
            const std::vector<uint16_t> outgoing = snapshot(g_frame_surface);
            // Equal pictures would let the frame comparisons below pass whatever the offset.
            EXPECT_NE(incoming, outgoing);
            int32_t ticks = 0;
            while (g_view.screen == ScreenState::Sliding && ticks < 10) {
                // Other timers may come due in between; they run but do not count as slide ticks.
                if (fire_next_timer() != uint32_t(TimerId::ScreenSlide)) continue;
                ++ticks;
                // The last tick ends the slide, so it has no offset to compare; its frame is
                // checked after the loop.
                if (g_view.screen != ScreenState::Sliding) break;
                // The offset is the number of card columns visible at the left edge. It grows as
                // the card comes in and shrinks as the card leaves, which is why the two pictures
                // swap places.
                const int32_t a = g_view.slide_offset;
                const auto expected = backward ? slide_frame(outgoing, incoming, a)
                                               : slide_frame(incoming, outgoing, a);
                EXPECT_TRUE(snapshot(g_frame_surface) == expected)
                    << "triple " << triple << " backward " << int(backward) << " offset " << a;
            }
            EXPECT_EQ(ticks, 4); // 70, 140, 210, then past the edge (or 170, 100, 30, below 0)
            EXPECT_EQ(g_view.screen, target);
            EXPECT_TRUE(snapshot(g_frame_surface) == incoming);
            if (backward) {
                // After the round trip the list must look exactly as it did before the card
                // opened.
                EXPECT_TRUE(incoming == list);
            }
        }
        // Each pass needs a fresh start with its own settings. Ending on SetUp leaves a fixture
        // for the framework's own TearDown to take down.
        TearDown();
        SetUp();
    }
}

TEST_F(Screens, RepaintDuringAnInPlaceSlideKeepsTheFrame) {
    start("TripleBuffer = 0\nTimer.resolution = 20\nWindow_change.slide.speed = 50\n");
    g_view.selected_contact = contact_named("Adams");
    change_screen(ScreenState::ContactInfo, 1, 0);
    // One tick puts the slide under way; the two paints that follow must neither advance it nor
    // cover it with a whole screen.
    fire_next_timer();
    const std::vector<uint16_t> frame = snapshot(g_frame_surface);
    paint_screen();
    paint_screen();
    EXPECT_TRUE(snapshot(g_frame_surface) == frame);
}

TEST_F(Screens, ChangeScreenMovesTheScrollPairAndStopsListMotion) {
    start("");
    // `offset` is the address the scroll pointer must hold after the change, and `stops` tells
    // whether both motion timers must have been stopped by it.
    const struct {
        ScreenState from, to;
        int32_t* offset;
        uint8_t stops;
    } cases[] = {
        {ScreenState::ContactList, ScreenState::AbcSelect, &g_view.letters_offset, 1},
        {ScreenState::GroupSelect, ScreenState::ContactList, &g_view.list_offset, 1},
        {ScreenState::InfoMenu, ScreenState::ContactInfo, &g_view.groups_offset, 1},
        {ScreenState::AbcSelect, ScreenState::InfoMenu, &g_view.menu_offset, 0},
        {ScreenState::ContactInfo, ScreenState::GroupSelect, &g_view.groups_offset, 0},
    };
    for (const auto& c : cases) {
        g_view.screen = c.from;
        // The rows that expect groups_offset thus check that the pointer ends where it began, the
        // others that it moved.
        g_view.scroll_offset = &g_view.groups_offset;
        start_timer(g_view.kinetic_running, uint32_t(TimerId::KineticScroll), 20);
        start_timer(g_view.target_scroll_running, uint32_t(TimerId::TargetScroll), 20);
        // With 0 as the second argument there is no slide, so the new screen is in place when the
        // call returns.
        change_screen(c.to, 0, 0);
        EXPECT_EQ(g_view.screen, c.to);
        EXPECT_EQ(g_view.scroll_offset, c.offset) << int(c.from) << " to " << int(c.to);
        // One motion is checked by its running flag, the other by the timer itself.
        EXPECT_EQ(g_view.kinetic_running, !c.stops);
        EXPECT_EQ(timer_is_set(uint32_t(TimerId::TargetScroll)), !c.stops);
        // Rows that leave the motion running must not pass their timers on to the next row.
        stop_timer(g_view.kinetic_running, uint32_t(TimerId::KineticScroll));
        stop_timer(g_view.target_scroll_running, uint32_t(TimerId::TargetScroll));
    }
}

TEST_F(Screens, NextPhoneWrapsAndReformatsThePhoneLine) {
    // This format makes the phone line the bare number, so it can be compared with the stored one.
    start("Contact.phone.format = %p\n");
    Contact* dora = contact_named("Dunn");
    ASSERT_NE(dora, nullptr);
    ASSERT_EQ(dora->phone_count, 3);
    g_view.selected_contact = dora;
    // Starts on the last of the three phones: the first step wraps from 2 to 0, the second goes on
    // to 1.
    dora->current_phone = 2;
    next_phone();
    EXPECT_EQ(dora->current_phone, 0);
    EXPECT_STREQ(dora->phone_text.c_str(), dora->phones[0].number.c_str());
    next_phone();
    EXPECT_EQ(dora->current_phone, 1);
    EXPECT_STREQ(dora->phone_text.c_str(), dora->phones[1].number.c_str());

    Contact* gus = contact_named("Gray"); // no phone at all
    g_view.selected_contact = gus;
    next_phone();
    EXPECT_EQ(gus->current_phone, 0);
    g_view.selected_contact = nullptr;
    next_phone(); // nothing selected: nothing happens
}

TEST_F(Screens, LeavingTheGroupSelectorFiltersTheList) {
    for (const char* one_touch : {"0", "1"}) {
        start(std::string("One_touch_group_select = ") + one_touch +
              "\nTimer.resolution = 20\nWindow_change.slide.speed = 60\n");
        // Puts the view by hand where an open selector would have it, with the scroll pair on the
        // groups, so the checks below can see the pair move to the list.
        g_view.screen = ScreenState::GroupSelect;
        g_view.scroll_offset = &g_view.groups_offset;
        g_view.content_height = &g_view.groups_height;
        build_group_list();
        GroupNode* acme = nullptr;
        for (GroupNode* n = g_group_list.head; n; n = n->next)
            if (n->kind == uint8_t(GroupKind::Name) && std::strcmp(n->name.c_str(), "Acme") == 0)
                acme = n;
        ASSERT_NE(acme, nullptr);
        g_view.selected_group = acme;
        // Started only so that applying the group has a running strip scroll to stop.
        start_timer(g_view.strip_scroll_running, uint32_t(TimerId::StripScroll), 20);
        apply_selected_group();
        EXPECT_EQ(g_view.strip_scroll_running, 0);
        EXPECT_EQ(g_view.last_x, -1);
        EXPECT_STREQ(g_grouping.filter.caption.c_str(), "Company: Acme");
        // Each visible flag adds 1, so the sum is the number of contacts the filter lets through.
        int32_t visible = 0;
        for (Contact* c = g_contacts.head; c; c = c->next) visible += c->visible;
        EXPECT_EQ(visible, 3);
        // The scroll pair already belongs to the list here, even when the slide has yet to run.
        EXPECT_EQ(g_view.scroll_offset, &g_view.list_offset);
        EXPECT_EQ(g_view.content_height, &g_view.list_height);
        if (*one_touch == '1') {
            EXPECT_EQ(g_view.screen, ScreenState::ContactList);
            EXPECT_EQ(g_view.slide_running, 0);
        } else {
            // No tick has fired yet: the slide stands at offset 0, and the list becomes the
            // current screen only once the timer has stopped.
            EXPECT_EQ(g_view.screen, ScreenState::Sliding);
            EXPECT_EQ(g_view.slide_backward, 0);
            EXPECT_EQ(g_view.slide_offset, 0);
            run_until_stopped(TimerId::ScreenSlide);
            EXPECT_EQ(g_view.screen, ScreenState::ContactList);
        }
        TearDown();
        SetUp();
    }
}

TEST_F(Screens, ToggleGroupModeStaysOnTheSelector) {
    start("");
    g_view.screen = ScreenState::GroupSelect;
    g_view.scroll_offset = &g_view.groups_offset;
    g_view.content_height = &g_view.groups_height;
    // Modes 0 and 1 swap; another value, such as 7, must come through unchanged.
    const struct { uint8_t from, to; } cases[] = {{0, 1}, {1, 0}, {7, 7}};
    for (const auto& c : cases) {
        g_grouping.group_mode = c.from;
        toggle_group_mode();
        EXPECT_EQ(g_grouping.group_mode, c.to);
        EXPECT_EQ(g_view.screen, ScreenState::GroupSelect);
    }
    // In mode 1 the rebuilt list must hold a node named "Golf", wherever it stands in the order.
    g_grouping.group_mode = 1;
    build_group_list();
    uint8_t golf = 0;
    for (GroupNode* n = g_group_list.head; n; n = n->next)
        golf |= std::strcmp(n->name.c_str(), "Golf") == 0;
    EXPECT_TRUE(golf);
}

TEST_F(Screens, InfoMenuOffersWhatTheContactAllows) {
    using K = MenuItem;
    // `kinds` is compared in order as well as in content. Dunn with a photo gets DeletePhoto, Gray
    // without a phone gets no sending items, and New_contact_in_list = 1 takes NewContact out of
    // the menu.
    const struct {
        const char* settings;
        const char* contact;
        uint8_t photo;
        std::vector<K> kinds;
    } cases[] = {
        {"",
         "Dunn",
         1,
         {K::NewContact, K::EditContact, K::DeleteContact, K::ChangePhoto, K::DeletePhoto,
          K::FullInfo, K::SendSms, K::SendMms, K::SendEmail, K::SetPreferredPhone}},
        {"",
         "Gray",
         0,
         {K::NewContact, K::EditContact, K::DeleteContact, K::ChangePhoto, K::FullInfo}},
        {"New_contact_in_list = 1\n",
         "Adams",
         0,
         {K::EditContact, K::DeleteContact, K::ChangePhoto, K::FullInfo, K::SendSms, K::SendMms,
          K::SetPreferredPhone}},
    };
    for (const auto& c : cases) {
        start(c.settings);
        g_view.selected_contact = contact_named(c.contact);
        // An empty picture is enough, since the expected menu depends on a photo being there and
        // not on its pixels.
        if (c.photo) g_view.card_photo = new Picture;
        // Starts scrolled away, so that the check for 0 below proves the rebuild returns the menu
        // to its top.
        g_view.menu_offset = -40;
        build_info_menu();
        std::vector<K> kinds;
        // Items must be stacked without gaps: the third one starts at twice the item height, and
        // the sum after the last is the expected menu height.
        int32_t top = 0;
        for (GroupNode* n = g_menu_list.head; n; n = n->next) {
            kinds.push_back(K(n->kind));
            EXPECT_EQ(n->top, top);
            top += g_skin.contact_info_menu_item_height;
        }
        EXPECT_EQ(kinds, c.kinds) << c.contact;
        EXPECT_EQ(g_view.menu_offset, 0);
        EXPECT_EQ(g_view.menu_height, top);
        // A menu exactly as high as the panel still fits and gets no scrollbar.
        EXPECT_EQ(g_view.menu_scrollbar, top > g_metrics.h ? 1 : 0);
        TearDown();
        SetUp();
    }
}
