// Touch gestures on the running program: rows, drags, flings, slides onto the
// card and back, hold-to-call, the selectors opened by the finger that stays
// down, the strips, the card's pan and buttons and the info menu.

#include <cstring>

#include "screens_test_fixture.h"

namespace {

// Thresholds large and round enough to aim at.
const char kGestures[] = "Timer.resolution = 20\n"
                         "Window_change.slide.speed = 60\n"
                         "Slide.min_width = 50\n"
                         "Slide.max_height = 30\n"
                         "ContactList.start_move_height = 8\n"
                         "ContactList.scroll.speed = 12\n"
                         "ContactList.scroll.deceleration_percent = 80\n"
                         "ContactList.group_search.speed_div = 4\n"
                         "Tap.delay = 500\nTap.max_width = 6\nTap.max_height = 6\n"
                         "AbcSelect.scroll.speed_div = 8\nInfoMenuSelect.scroll.speed_div = 8\n";

// Builds on the shared screen fixture. Finger helpers and the test clock drive the program step by
// step, so the tests below can count on exact offsets and timer states.
struct Gestures : ScreenRun {
    // The extra lines go ahead of the gesture settings because a key's first line counts; a test
    // can therefore override a threshold as well as add a key.
    void start_with(const std::string& extra = "") { start(extra + kGestures); }
    // Opens the card of `c` and lets the slide finish.
    void open_card(Contact* c) {
        // The card is opened for the selected contact, so the selection comes first. The slide
        // must then run out, because gestures made while it runs are ignored. A failed assertion
        // here only leaves this helper, not the calling test.
        g_view.selected_contact = c;
        open_contact_card();
        run_until_stopped(TimerId::ScreenSlide);
        ASSERT_EQ(g_view.screen, ScreenState::ContactInfo);
    }
    // Finds the first menu entry of this kind, or null if there is none. Positions read from an
    // entry are in menu coordinates and need menu_offset added before a finger can aim at them.
    static GroupNode* menu_entry(MenuItem kind) {
        for (GroupNode* n = g_menu_list.head; n; n = n->next)
            if (n->kind == uint8_t(kind)) return n;
        return nullptr;
    }
};

} // namespace

TEST_F(Gestures, TapSelectsTheRowAndDoesNothingElse) {
    start_with();
    Contact* bob = contact_named("Baker");
    const int32_t y = row_y(bob);
    finger_down(100, y);
    EXPECT_EQ(g_view.selected_contact, bob);
    EXPECT_TRUE(g_view.hold_call_pending);
    // Well below the 500 ms of "Tap.delay", so the pending call must be dropped by the lift rather
    // than have run already.
    wait_ms(100);
    finger_up(100, y);
    EXPECT_EQ(g_view.selected_contact, bob);
    EXPECT_FALSE(timer_is_set(uint32_t(TimerId::HoldToCall)));
    EXPECT_EQ(g_view.kinetic_running, 0);
    EXPECT_EQ(g_view.list_offset, 0);
    EXPECT_EQ(g_view.screen, ScreenState::ContactList);
    EXPECT_EQ(g_command_trace.count, 0u);
}

TEST_F(Gestures, DragScrollsOnlyPastTheStartHeight) {
    start_with();
    // Without a list taller than the view there would be nothing to scroll, and the offsets below
    // would stay 0 for the wrong reason.
    ASSERT_GT(g_view.list_height, g_metrics.h);
    Contact* cid = contact_named("Cole");
    const int32_t y = row_y(cid);
    finger_down(100, y);
    finger_move(100, y - 8); // exactly the start height: no scroll yet
    EXPECT_EQ(g_view.list_offset, 0);
    EXPECT_EQ(g_view.drag_active, 0);
    finger_move(100, y - 9);
    EXPECT_EQ(g_view.drag_active, 1);
    EXPECT_EQ(g_view.list_offset, -1); // the finger's step since the last move
    // From y - 9 to y - 40 is 31 pixels more, giving -1 - 31 = -32. The first 8 pixels of the drag
    // are thus lost for good; the list does not jump to catch up with the finger.
    finger_move(100, y - 40);
    EXPECT_EQ(g_view.list_offset, -32);
    finger_move(100, y - 2000); // held at the bottom end
    // The lower bound is view height minus list height, a negative number: at this offset the last
    // row ends at the bottom of the view.
    EXPECT_EQ(g_view.list_offset, g_metrics.h - g_view.list_height);
    finger_move(100, y + 2000); // and at the top
    EXPECT_EQ(g_view.list_offset, 0);
}

TEST_F(Gestures, FlingFollowsTheFingerAndForgetsTheSelection) {
    // Expected velocity is distance / milliseconds * "ContactList.scroll.speed": -100 / 50 * 12 =
    // -24. With no time elapsed the divisor is taken as 1, so -60 gives -720. A distance of 7
    // stays under the start height of 8 and gives no fling.
    start_with();
    const struct {
        int32_t dy;
        uint32_t duration;
        float velocity;
    } cases[] = {
        {-100, 50, -24.0f}, // finger up: the offset falls
        {100, 50, 24.0f},
        {-60, 0, -720.0f}, // lifted in the press's millisecond: 1 ms
        {-7, 10, 0},       // too short to fling
    };
    for (const auto& c : cases) {
        // Starting away from the top leaves room to move both ways. The timer left by the case
        // before is stopped as well, so that kinetic_running tells only about this fling.
        g_view.list_offset = -100;
        stop_timer(g_view.kinetic_running, uint32_t(TimerId::KineticScroll));
        finger_down(100, 160);
        clock_advance_to(tick_count() + c.duration);
        finger_up(100, 160 + c.dy);
        // Zero marks the case without a fling. There the press keeps its selection, while a real
        // fling clears it.
        if (c.velocity == 0) {
            EXPECT_EQ(g_view.kinetic_running, 0);
            EXPECT_NE(g_view.selected_contact, nullptr);
            continue;
        }
        EXPECT_EQ(g_view.kinetic_running, 1) << c.dy;
        EXPECT_EQ(g_view.kinetic_velocity, c.velocity) << c.dy;
        EXPECT_EQ(g_view.selected_contact, nullptr);
        fire_next_timer();
        // A single tick is enough to show the direction: below -100 for an upward fling, not below
        // it for a downward one.
        EXPECT_EQ(g_view.list_offset < -100, c.dy < 0) << c.dy;
    }
}

TEST_F(Gestures, ListThatFitsNeitherDragsNorFlings) {
    start_with();
    // The comma operator builds the group list before its head is read; in the other order the
    // loop could start from an outdated head.
    for (GroupNode* n = (build_group_list(), g_group_list.head); n; n = n->next)
        if (std::strcmp(n->name.c_str(), "Acme") == 0) g_view.selected_group = n;
    apply_group_entry();
    g_view.screen = ScreenState::ContactList;
    paint_screen();
    // Confirms that the filtered list fits the view. The swipe that follows covers 180 pixels, far
    // beyond the start height, so only the fitting list can explain why nothing moves.
    ASSERT_LE(g_view.list_height, g_metrics.h);
    swipe(100, 200, 100, 20, 2);
    EXPECT_EQ(g_view.list_offset, 0);
    EXPECT_EQ(g_view.kinetic_running, 0);
}

TEST_F(Gestures, SidewaysSlidesOnRows) {
    start_with("New_contact_in_list = 1\n");
    Contact* dora = contact_named("Dunn");
    // Away from the two buttons at the bottom.
    g_view.list_offset = 100 - dora->row_top;
    paint_screen();
    // 100 pixels sideways passes the minimum of 50, and 10 pixels of drift stays under the limit
    // of 30, so this counts as a slide.
    swipe(20, row_y(dora), 120, row_y(dora) + 10);
    EXPECT_EQ(g_view.screen, ScreenState::Sliding);
    EXPECT_EQ(g_view.slide_target, ScreenState::ContactInfo);
    run_until_stopped(TimerId::ScreenSlide);
    EXPECT_EQ(g_view.screen, ScreenState::ContactInfo);
    EXPECT_EQ(g_view.selected_contact, dora);

    change_screen(ScreenState::ContactList, 0, 0);
    g_view.list_offset = 0;
    paint_screen();
    // With "New_contact_in_list" set, the row for a new contact stands at the head of the list and
    // is known by its oid of 0. Sliding on it runs the add command instead of opening a card.
    Contact* new_row = g_contacts.head;
    ASSERT_EQ(new_row->oid, 0u);
    swipe(20, row_y(new_row), 120, row_y(new_row));
    EXPECT_EQ(g_view.screen, ScreenState::ContactList);
    EXPECT_EQ(g_command_trace.last, ContactCommand::AddContact);

    // Remembered before the swipe, since a slide to the left steps to the next phone and wraps
    // after the third: 0 becomes 1, 2 becomes 0.
    const int32_t phone = dora->current_phone;
    g_view.list_offset = 100 - dora->row_top;
    paint_screen();
    swipe(200, row_y(dora), 100, row_y(dora));
    EXPECT_EQ(g_view.selected_contact, dora);
    EXPECT_EQ(dora->current_phone, (phone + 1) % 3);
    EXPECT_EQ(g_view.screen, ScreenState::ContactList);

    // The drift equals "Slide.max_height" exactly, which shows that the limit itself is already
    // refused.
    swipe(20, row_y(dora), 120, row_y(dora) + 30); // too much vertical drift
    EXPECT_EQ(g_view.screen, ScreenState::ContactList);
}

TEST_F(Gestures, HoldToCallDialsOnceAndNotAtTheDriftLimit) {
    start_with();
    Contact* ann = contact_named("Adams");
    const int32_t y = row_y(ann);
    finger_down(100, y);
    // Five pixels on both axes is the largest drift still under the limit of 6, so the hold stays
    // alive.
    finger_move(105, y + 5);
    // Four times the delay: a timer that repeated instead of firing once would show up as a count
    // above 1.
    wait_ms(2000);
    EXPECT_EQ(g_command_trace.count, 1u);
    EXPECT_EQ(g_command_trace.last, ContactCommand::CallPhone);
    EXPECT_EQ(g_command_trace.oid, ann->oid);
    finger_up(105, y + 5);

    // Clears the count of the first call, so that the zero checks below speak for the later
    // presses alone.
    g_command_trace = CommandTrace{};
    finger_down(100, y);
    finger_move(106, y); // exactly "Tap.max_width"
    wait_ms(600);
    finger_up(106, y);
    EXPECT_EQ(g_command_trace.count, 0u);

    finger_down(100, y);
    wait_ms(300);
    finger_up(100, y); // lifted before the delay
    // The wait goes on well past the moment the call would have been due, to catch a timer that
    // outlived the lift.
    wait_ms(600);
    EXPECT_EQ(g_command_trace.count, 0u);
}

TEST_F(Gestures, CardSlidesBackFreeingThePhotoAndPansInsideTheText) {
    start_with();
    Contact* dora = contact_named("Dunn");
    open_card(dora);
    const Rect info = g_skin.contact_info_info_rect;

    // Inside the text a swipe to the left pans and the card stays.
    g_view.info_text_width = 1000;
    // A width of 1000 leaves text to the right of the visible part, so the pan has room. The
    // finger goes from right - 5 to right - 75, hence the -70 checked below.
    swipe(info.right - 5, info.top + 10, info.right - 75, info.top + 10);
    EXPECT_EQ(g_view.screen, ScreenState::ContactInfo);
    EXPECT_EQ(g_view.info_pan_x, -70);
    EXPECT_EQ(g_view.info_pan_y, 0); // cannot pan above the text's top
    EXPECT_EQ(g_view.last_x, -1);

    // Elsewhere it slides back to the list and lets the photo go.
    g_view.card_photo = new Picture;
    // Three pixels below the text area, the same leftward movement is a slide back and not a pan.
    // The test does not delete the picture it put in the view; the pointer must be null as soon as
    // the slide starts.
    swipe(200, info.bottom + 3, 100, info.bottom + 3);
    EXPECT_EQ(g_view.card_photo, nullptr);
    EXPECT_EQ(g_view.screen, ScreenState::Sliding);
    EXPECT_EQ(g_view.slide_backward, 1);
    // A backward slide starts from the full width, with the card still covering the panel.
    EXPECT_EQ(g_view.slide_offset, g_metrics.w);
    run_until_stopped(TimerId::ScreenSlide);
    EXPECT_EQ(g_view.screen, ScreenState::ContactList);
    // The shared scroll pointer must return to the list's own offset, or later scrolling would act
    // on another screen's position.
    EXPECT_EQ(g_view.scroll_offset, &g_view.list_offset);
}

TEST_F(Gestures, CardButtonsNeedThePressInside) {
    start_with();
    Contact* dora = contact_named("Dunn");
    open_card(dora);
    const Rect b2 = g_skin.contact_info_button[1].element.rect;
    const Rect call = g_skin.contact_info_call_button.element.rect;
    // The cases rely on the skin giving the second button this function; a changed skin should
    // fail here and not in the loop.
    ASSERT_EQ(g_skin.contact_info_button[1].function, uint8_t(ContactCommand::SendMms));
    // A command needs both press and lift inside the same button: entering from above or crossing
    // from one button to another runs nothing. The third case lifts on the left bottom corner, so
    // these edges belong to the button. Where the count is 0, the command named is only a filler
    // and is not compared.
    const struct {
        int32_t x0, y0, x1, y1;
        uint32_t count;
        ContactCommand last;
    } cases[] = {
        {mid_x(b2), mid_y(b2), mid_x(b2), mid_y(b2), 1, ContactCommand::SendMms},
        {mid_x(b2), b2.top - 20, mid_x(b2), mid_y(b2), 0, ContactCommand::CallPhone},
        {mid_x(call), mid_y(call), call.left, call.bottom, 1, ContactCommand::CallPhone},
        {mid_x(call), mid_y(call), mid_x(b2), mid_y(b2), 0, ContactCommand::CallPhone},
    };
    for (const auto& c : cases) {
        g_command_trace = CommandTrace{};
        finger_down(c.x0, c.y0);
        finger_up(c.x1, c.y1);
        EXPECT_EQ(g_command_trace.count, c.count) << c.x0 << "," << c.y0;
        if (c.count) {
            EXPECT_EQ(g_command_trace.last, c.last);
        }
        EXPECT_EQ(g_view.screen, ScreenState::ContactInfo);
    }
}

TEST_F(Gestures, AlphabetJumpAndArmedSecondLift) {
    start_with("One_touch_abc_select = 0\n");
    const Rect button = g_skin.contact_list_abc_select_button.element.rect;
    finger_down(mid_x(button), mid_y(button));
    ASSERT_EQ(g_view.screen, ScreenState::AbcSelect);
    // With one-touch selection off, the lift of the finger that opened the selector must not close
    // it.
    finger_up(mid_x(button), mid_y(button)); // nothing highlighted: only arms
    EXPECT_EQ(g_view.screen, ScreenState::AbcSelect);
    EXPECT_EQ(g_view.confirm_armed, 1);

    // The next finger slides onto the last letter and lifts there.
    GroupNode* last = g_letter_list.head;
    while (last->next) last = last->next;
    // Cells are stored in the selector's own coordinates; adding letters_offset to the vertical
    // middle gives the place on the panel.
    const int32_t x = (last->left + last->right) / 2;
    const int32_t y = (last->top + last->bottom) / 2 + g_view.letters_offset;
    finger_down(mid_x(button), mid_y(button));
    finger_move(x, y);
    EXPECT_EQ(g_view.selected_letter, last);
    // The highlight already fixes the scroll target, while the list itself moves only after the
    // lift.
    EXPECT_EQ(g_view.letter_target_y, last->list_y);
    finger_up(x, y);
    EXPECT_EQ(g_view.screen, ScreenState::ContactList);
    EXPECT_EQ(g_view.last_x, -1);
    EXPECT_EQ(g_view.selected_contact, nullptr);
    EXPECT_TRUE(g_view.target_scroll_running);
    run_until_stopped(TimerId::TargetScroll);
    // Bringing the letter to the top needs the negative of its list position, but not past the end
    // of the list. With a view of 320 and a list of 500, a position of 400 asks for -400 and gets
    // -180.
    const int32_t wanted = -last->list_y;
    const int32_t lowest = g_metrics.h - g_view.list_height;
    EXPECT_EQ(g_view.list_offset, wanted < lowest ? lowest : wanted);

    // An armed selector closes on the next lift even with nothing lit.
    finger_down(mid_x(button), mid_y(button));
    // This first pair opens and arms the selector again; the second pair is the lift that closes
    // it.
    finger_up(mid_x(button), mid_y(button));
    finger_down(mid_x(button), mid_y(button));
    finger_up(mid_x(button), mid_y(button));
    EXPECT_EQ(g_view.screen, ScreenState::ContactList);
}

TEST_F(Gestures, MenuStripScrollsByTheDistanceFromTheMiddle) {
    start_with();
    open_card(contact_named("Dunn"));
    const Rect button = g_skin.contact_info_menu_button.element.rect;
    finger_down(mid_x(button), mid_y(button));
    ASSERT_EQ(g_view.screen, ScreenState::InfoMenu);
    // The strip works only when the menu is too tall for the panel, so this must hold before the
    // finger moves there.
    ASSERT_EQ(g_view.menu_scrollbar, 1);
    const int32_t strip_x = g_metrics.w - 2;
    // Unlike the list's bound, the menu's lowest offset has one pixel added.
    const int32_t lowest = g_metrics.h - g_view.menu_height + 1;

    finger_move(strip_x, 300); // below the middle: toward the end
    EXPECT_TRUE(g_view.strip_scroll_running);
    // The distance from the middle, 160 on this panel, is divided by the speed setting of 8: -140
    // / 8 is -17, as integer division drops the fraction.
    EXPECT_EQ(g_view.scroll_amount, (160 - 300) / 8);
    fire_next_timer();
    // One step may already reach past the end of a short menu, so the expected value is clamped in
    // the same way.
    EXPECT_EQ(g_view.menu_offset, (160 - 300) / 8 < lowest ? lowest : (160 - 300) / 8);
    run_until_stopped(TimerId::StripScroll);
    EXPECT_EQ(g_view.menu_offset, lowest);

    finger_move(strip_x, 40); // above: back toward the beginning
    EXPECT_EQ(g_view.scroll_amount, (160 - 40) / 8);
    finger_move(g_metrics.w / 2, 40); // leaving the strip stops it
    EXPECT_FALSE(timer_is_set(uint32_t(TimerId::StripScroll)));
    // No timer tick fell between the two moves, so the upward step of 15 was set but not applied.
    EXPECT_EQ(g_view.menu_offset, lowest);
}

TEST_F(Gestures, InfoMenuArmsThenRunsTheChosenEntry) {
    start_with("One_touch_info_menu_select = 0\n");
    Contact* dora = contact_named("Dunn");
    open_card(dora);
    const Rect button = g_skin.contact_info_menu_button.element.rect;
    finger_down(mid_x(button), mid_y(button));
    finger_up(mid_x(button), mid_y(button));
    EXPECT_EQ(g_view.screen, ScreenState::InfoMenu);
    EXPECT_EQ(g_view.confirm_armed, 1);

    GroupNode* sms = menu_entry(MenuItem::SendSms);
    ASSERT_NE(sms, nullptr);
    const int32_t y = (sms->top + sms->bottom) / 2 + g_view.menu_offset;
    finger_down(g_metrics.w / 2, y);
    // The one-pixel move lets the entry light up under the finger; the lift then runs what is
    // highlighted.
    finger_move(g_metrics.w / 2, y + 1);
    EXPECT_EQ(g_view.selected_menu_entry, sms);
    finger_up(g_metrics.w / 2, y + 1);
    EXPECT_EQ(g_view.screen, ScreenState::ContactInfo);
    EXPECT_EQ(g_command_trace.last, ContactCommand::SendSms);
    // The command must carry the contact of the open card, even though it was chosen from a menu.
    EXPECT_EQ(g_command_trace.oid, dora->oid);
}

TEST_F(Gestures, GroupSelectorChoosesBySlideAndSwitchesModeByTap) {
    start_with("One_touch_group_select = 0\n");
    const Rect button = g_skin.contact_list_group_select_button.element.rect;
    finger_down(mid_x(button), mid_y(button));
    ASSERT_EQ(g_view.screen, ScreenState::GroupSelect);
    EXPECT_EQ(g_view.highlight_active, 1);
    finger_up(mid_x(button), mid_y(button));
    EXPECT_EQ(g_view.screen, ScreenState::GroupSelect);

    GroupNode* mode = nullptr;
    for (GroupNode* n = g_group_list.head; n; n = n->next)
        if (n->kind == uint8_t(GroupKind::SwitchMode)) mode = n;
    ASSERT_NE(mode, nullptr);
    const int32_t my = (mode->top + mode->bottom) / 2 + g_view.groups_offset;
    // A tap on the mode entry changes the grouping and leaves the selector open, unlike a slide on
    // a group, which applies it and returns to the list.
    finger_down(100, my);
    finger_up(100, my);
    EXPECT_EQ(g_grouping.group_mode, 1);
    EXPECT_EQ(g_view.screen, ScreenState::GroupSelect);

    GroupNode* golf = nullptr;
    // The entries and the offset are read again after the switch; nodes or positions kept from the
    // former mode could be out of date.
    for (GroupNode* n = g_group_list.head; n; n = n->next)
        if (std::strcmp(n->name.c_str(), "Golf") == 0) golf = n;
    ASSERT_NE(golf, nullptr);
    const int32_t gy = (golf->top + golf->bottom) / 2 + g_view.groups_offset;
    swipe(40, gy, 140, gy);
    EXPECT_EQ(g_view.screen, ScreenState::Sliding);
    run_until_stopped(TimerId::ScreenSlide);
    EXPECT_EQ(g_view.screen, ScreenState::ContactList);
    int32_t visible = 0;
    // The flag is 0 or 1, so the sum counts the contacts left by the filter: two belong to this
    // group.
    for (Contact* c = g_contacts.head; c; c = c->next) visible += c->visible;
    EXPECT_EQ(visible, 2);
}

TEST_F(Gestures, MovesWithoutTheButtonAndInputDuringASlideAreIgnored) {
    start_with();
    Contact* cid = contact_named("Cole");
    finger_down(100, row_y(cid));
    // Sent straight to the window procedure with a last argument of 0, meaning no button held. Had
    // it been taken for a drag, last_y would now be 20.
    window_procedure(Message{MessageKind::MouseMove, 100, 20, 0});
    EXPECT_EQ(g_view.last_y, row_y(cid));
    finger_up(100, row_y(cid));
    open_contact_card();
    ASSERT_EQ(g_view.screen, ScreenState::Sliding);
    // Leftward across the panel, this would slide a settled card back to the list. During the
    // slide it must neither turn the direction nor be kept for later, so the card still opens.
    swipe(200, 100, 20, 100);
    EXPECT_EQ(g_view.slide_backward, 0);
    run_until_stopped(TimerId::ScreenSlide);
    EXPECT_EQ(g_view.screen, ScreenState::ContactInfo);
}
