// Hardware keys on the running program: the arrows' middle-row selection and
// accumulated target scrolling, the alphabet grid, and every bound slot.

#include <cstring>

#include "screens_test_fixture.h"

namespace {

// Sends key codes to the running program and checks what they leave in shared globals such as
// g_view, g_grouping and g_command_trace. Tests start the program with a settings text, then
// either go through window_procedure with a press and release, which reaches the bound slots, or
// call on_key_down directly for the arrows. Slides and target scrolls take time, so a test runs
// the timer until it stops before it reads the end state. One test opens no screen and only loads
// the demo's settings file to check its slots.
constexpr uint32_t kLeft = 37, kUp = 38, kRight = 39, kDown = 40;

// Key codes are plain numbers in the settings file (Return 13, Escape 27, "A" 65).
const char kKeys[] = "Timer.resolution = 20\n"
                     "Window_change.slide.speed = 60\n"
                     "ContactList.group_search.speed_div = 4\n"
                     "ContactList.key.close = 27\n"
                     "ContactList.key.abc_select = 65\n"
                     "ContactList.key.grp_select = 71\n"
                     "ContactList.key.contact_info = 39\n"
                     "ContactList.key.change_phone = 80\n"
                     "ContactList.key.call_phone = 13\n"
                     "ContactInfo.key.change_phone = 80\n"
                     "ContactInfo.key.call_phone = 13\n"
                     "ContactInfo.key.send_mms = 77\n"
                     "ContactInfo.key.send_email = 69\n"
                     "ContactInfo.key.back_to_list = 37\n"
                     "GroupSelect.key.select_group = 13\n"
                     "AbcSelect.key.select_abc = 13\n";

struct Keys : ScreenRun {
    // The extra lines go in front of kKeys, so a setting named in both is met first with the
    // test's value. Each extra line must end in a newline, or its last one would run into
    // "Timer.resolution".
    void start_with(const std::string& extra = "") { start(extra + kKeys); }
    static void key(uint32_t k) {
        window_procedure(Message{MessageKind::KeyDown, 0, 0, k});
        window_procedure(Message{MessageKind::KeyUp, 0, 0, k});
    }
    // The mode is set before the list is built, since the names to be found depend on it: "Golf"
    // is looked up under mode 1, "Birch" under mode 0. The selected contact is cleared after the
    // filter is applied, and the paint comes last, before a test reads row positions.
    static void filter_by(const char* name, uint8_t mode) {
        g_grouping.group_mode = mode;
        build_group_list();
        // There is no break, so of two nodes with the same name the later one is taken. A name
        // that is not found leaves the earlier selected_group in place, and that one is then
        // applied.
        for (GroupNode* n = g_group_list.head; n; n = n->next)
            if (std::strcmp(n->name.c_str(), name) == 0) g_view.selected_group = n;
        apply_group_entry();
        g_view.selected_contact = nullptr;
        paint_screen();
    }
    // The visible rows lying wholly inside the screen, in list order.
    static std::vector<Contact*> rows_inside() {
        std::vector<Contact*> out;
        // Row positions are relative to the list, and adding list_offset gives the place on
        // screen. With an offset of -20, a row from 300 to 330 stands at 280 to 310. On a screen
        // 320 high a bottom of 319 still counts as inside, 320 does not.
        for (Contact* c = g_contacts.head; c; c = c->next)
            if (c->visible && c->row_top + g_view.list_offset >= 0 &&
                c->row_bottom + g_view.list_offset < g_metrics.h)
                out.push_back(c);
        return out;
    }
};

} // namespace

TEST_F(Keys, FirstArrowSelectsTheMiddleVisibleRowWithoutScrolling) {
    start_with();
    // The whole list has to come first: the program is started once for all the cases, and a
    // filter set by one stays on for the next.
    const struct {
        const char* group; // none: the whole list
        uint8_t mode;
        const char* expected;
    } cases[] = {
        {nullptr, 0, nullptr},
        {"Birch", 0, "Ford"}, // two rows with filtered-out ones between
        {"Golf", 1, "Hale"},
    };
    for (const auto& c : cases) {
        if (c.group) filter_by(c.group, c.mode);
        // Cleared for each case, because an arrow moves on from a selected row and picks the
        // middle one only when there is none.
        g_view.selected_contact = nullptr;
        const std::vector<Contact*> inside = rows_inside();
        ASSERT_FALSE(inside.empty());
        on_key_down(kDown);
        // For an even number of rows this is the lower of the two in the middle. "Birch" shows
        // Cole and Ford, so 2 / 2 = 1 picks Ford.
        EXPECT_EQ(g_view.selected_contact, inside[inside.size() / 2]);
        if (c.expected) {
            EXPECT_EQ(g_view.selected_contact, contact_named(c.expected));
        }
        EXPECT_TRUE(g_view.selected_contact->visible);
        EXPECT_EQ(g_view.list_offset, 0);
        EXPECT_FALSE(g_view.target_scroll_running);
    }
}

TEST_F(Keys, ArrowsStopAtTheVisibleEnds) {
    start_with();
    filter_by("Birch", 0);
    g_view.selected_contact = contact_named("Ford");
    on_key_down(kDown);
    EXPECT_EQ(g_view.selected_contact, contact_named("Ford"));
    on_key_down(kUp); // over Eyre and Dunn, filtered out
    EXPECT_EQ(g_view.selected_contact, contact_named("Cole"));
    on_key_down(kUp);
    EXPECT_EQ(g_view.selected_contact, contact_named("Cole"));
    EXPECT_FALSE(g_view.target_scroll_running);
    EXPECT_EQ(g_view.scroll_amount, 0);
}

TEST_F(Keys, QuickPressesAddUpWhileTheScrollRuns) {
    start_with();
    // A list that fits the screen would have nothing to scroll, and there would be no cut-off row
    // below the last one inside.
    ASSERT_GT(g_view.list_height, g_metrics.h);
    // The last row lying wholly inside the screen: the next one is cut off.
    Contact* last_inside = rows_inside().back();
    g_view.selected_contact = last_inside;
    Contact* next1 = last_inside->next;
    Contact* next2 = next1->next;
    ASSERT_NE(next2, nullptr);
    on_key_down(kDown);
    ASSERT_TRUE(g_view.target_scroll_running);
    // Moving down scrolls by the difference of the two row tops, which is negative: tops of 280
    // and 320 give -40.
    EXPECT_EQ(g_view.scroll_amount, last_inside->row_top - next1->row_top);
    // The three presses come before any timer step and amount to one more row down. With rows of
    // 40 the amount goes from -40 to -80, back to -40 and to -80 again, so only the first and last
    // row tops matter.
    on_key_down(kDown);
    on_key_down(kUp);
    on_key_down(kDown);
    const int32_t total = last_inside->row_top - next2->row_top;
    EXPECT_EQ(g_view.scroll_amount, total);
    EXPECT_EQ(g_view.selected_contact, next2);
    run_until_stopped(TimerId::TargetScroll);
    // The furthest the list may go up, with its end at the bottom of the screen. A list of 500 on
    // a screen of 320 stops at -180, so a total of -200 would end there.
    const int32_t lowest = g_metrics.h - g_view.list_height;
    EXPECT_EQ(g_view.list_offset, total < lowest ? lowest : total);
}

TEST_F(Keys, AlphabetArrowsWalkTheGridAndKeepTheCellInView) {
    start_with();
    key(0x41);
    ASSERT_EQ(g_view.screen, ScreenState::AbcSelect);
    // In a single column, Right and Down would lead to the same cell and the steps below could not
    // tell them apart.
    ASSERT_GT(g_view.letter_columns, 1);
    on_key_down(kDown); // the first arrow lights the first cell
    EXPECT_EQ(g_view.selected_letter, g_letter_list.head);
    EXPECT_EQ(g_view.highlight_active, 1);
    on_key_down(kRight);
    EXPECT_EQ(g_view.selected_letter, g_letter_list.head->next);
    on_key_down(kLeft);
    on_key_down(kLeft); // no cell before the first
    EXPECT_EQ(g_view.selected_letter, g_letter_list.head);

    GroupNode* expected = g_letter_list.head;
    // Cells are linked in reading order, so one row down is letter_columns links ahead: with 4
    // columns, from cell 0 to cell 4. A shorter list ends at its last cell.
    for (int32_t i = 0; i < g_view.letter_columns && expected->next; ++i) expected = expected->next;
    on_key_down(kDown);
    EXPECT_EQ(g_view.selected_letter, expected);
    // Enough presses to run past the end: the selection must come to rest on the last cell, even
    // if the last row is not full.
    for (int32_t i = 0; i < 5; ++i) on_key_down(kDown);
    GroupNode* last = g_letter_list.head;
    while (last->next) last = last->next;
    EXPECT_EQ(g_view.selected_letter, last);
    EXPECT_GE(last->top + g_view.letters_offset, 0);
    EXPECT_LE(last->bottom + g_view.letters_offset, g_metrics.h - 1);

    // The select key jumps the list to the letter.
    paint_screen();
    key(0x0D);
    EXPECT_EQ(g_view.screen, ScreenState::ContactList);
    run_until_stopped(TimerId::TargetScroll);
    const int32_t lowest = g_metrics.h - g_view.list_height;
    // The letter's list_y is brought to the top of the screen, unless that would scroll past the
    // end of the list. With a limit of -180, a letter at 100 gives -100 and one at 300 gives -180.
    EXPECT_EQ(g_view.list_offset, -last->list_y < lowest ? lowest : -last->list_y);
}

TEST_F(Keys, CardKeysAndTheBackKey) {
    start_with();
    Contact* dora = contact_named("Dunn");
    g_view.selected_contact = dora;
    key(0x27); // card key
    // The card's own bindings apply once the slide is over; until then the screen is Sliding.
    run_until_stopped(TimerId::ScreenSlide);
    ASSERT_EQ(g_view.screen, ScreenState::ContactInfo);
    const struct {
        uint32_t key;
        ContactCommand command;
    } cases[] = {
        {0x0D, ContactCommand::CallPhone},
        {0x4D, ContactCommand::SendMms},
        {0x45, ContactCommand::SendEmail},
    };
    for (const auto& c : cases) {
        // Reset for each key, so a count of 1 shows that the press and its release together gave
        // one command.
        g_command_trace = CommandTrace{};
        key(c.key);
        EXPECT_EQ(g_command_trace.count, 1u) << c.key;
        EXPECT_EQ(g_command_trace.last, c.command);
    }
    const int32_t phone = dora->current_phone;
    key(0x50);
    // The phone index runs through 0, 1 and 2 and then starts again: from 2 the key leads to 0.
    EXPECT_EQ(dora->current_phone, (phone + 1) % 3);

    // The view takes this picture over, and the test does not delete it. The pointer must be gone
    // as soon as the back key is handled, while the slide is still running.
    g_view.card_photo = new Picture;
    key(0x25);
    EXPECT_EQ(g_view.card_photo, nullptr);
    EXPECT_EQ(g_view.screen, ScreenState::Sliding);
    // The way back starts at the full width and has a negative speed, so the offset runs down from
    // there.
    EXPECT_EQ(g_view.slide_offset, g_metrics.w);
    EXPECT_LT(g_view.slide_speed, 0);
    run_until_stopped(TimerId::ScreenSlide);
    EXPECT_EQ(g_view.screen, ScreenState::ContactList);
}

TEST_F(Keys, ListKeysOpenTheSelectorsAndClose) {
    start_with();
    key(0x47);
    EXPECT_EQ(g_view.screen, ScreenState::GroupSelect);
    EXPECT_EQ(g_view.highlight_active, 1);
    // scroll_offset points at the offset of the list being scrolled, so here it must lead to the
    // groups and not to the contact list.
    EXPECT_EQ(g_view.scroll_offset, &g_view.groups_offset);

    // On the mode switch the select key changes the mode and stays.
    GroupNode* mode = nullptr;
    for (GroupNode* n = g_group_list.head; n; n = n->next)
        if (n->kind == uint8_t(GroupKind::SwitchMode)) mode = n;
    g_view.selected_group = mode;
    key(0x0D);
    EXPECT_EQ(g_grouping.group_mode, 1);
    EXPECT_EQ(g_view.screen, ScreenState::GroupSelect);
    // On a name it filters and goes back to the list.
    for (GroupNode* n = g_group_list.head; n; n = n->next)
        if (std::strcmp(n->name.c_str(), "Golf") == 0) g_view.selected_group = n;
    key(0x0D);
    run_until_stopped(TimerId::ScreenSlide);
    EXPECT_EQ(g_view.screen, ScreenState::ContactList);
    EXPECT_EQ(g_grouping.filter.filter_kind, 2);

    key(0x1B);
    Message message{};
    int32_t exit_code = -1;
    // The close key does not end the program on the spot: it posts a Close message, which has to
    // be fetched from the queue.
    ASSERT_TRUE(message_get(&message, &exit_code));
    EXPECT_EQ(message.kind, MessageKind::Close);
}

TEST_F(Keys, CallKeyRunsAloneAndNeedsAPhone) {
    start_with("ContactList.key.abc_select = 13\n"); // the same key, bound twice
    g_view.selected_contact = contact_named("Gray"); // no phone
    key(0x0D);
    EXPECT_EQ(g_command_trace.count, 0u);
    EXPECT_EQ(g_view.screen, ScreenState::ContactList);
    g_view.selected_contact = contact_named("Adams");
    key(0x0D);
    EXPECT_EQ(g_command_trace.last, ContactCommand::CallPhone);
    EXPECT_EQ(g_view.screen, ScreenState::ContactList);
}

TEST_F(Keys, DoubledSendSmsLinesBindTheListThenTheCard) {
    const struct {
        const char* lines;
        uint32_t list_key, card_key; // 0: nothing bound there
    } cases[] = {
        {"ContactInfo.key.send_sms = 83\nContactInfo.key.send_sms = 84\n", 0x53, 0x54},
        {"ContactInfo.key.send_sms = 83\n", 0x53, 0},
    };
    for (const auto& c : cases) {
        // kKeys has no send_sms line, so the case's own lines alone decide both slots.
        start_with(c.lines);
        EXPECT_EQ(g_settings.list_key_send_sms, int32_t(c.list_key));
        EXPECT_EQ(g_settings.card_key_send_sms, int32_t(c.card_key));
        Contact* ann = contact_named("Adams");
        g_view.selected_contact = ann;
        key(0x53);
        EXPECT_EQ(g_command_trace.last, ContactCommand::SendSms);
        EXPECT_EQ(g_command_trace.count, 1u);
        g_view.selected_contact = ann;
        open_contact_card();
        run_until_stopped(TimerId::ScreenSlide);
        key(0x53);
        key(0x54);
        // One command came from the list. On the card 0x53 must do nothing, and 0x54 adds the
        // second command only where a second line bound it.
        EXPECT_EQ(g_command_trace.count, c.card_key ? 2u : 1u);
        // The test framework sets a fixture up once per test, so each case takes it down and
        // builds it again by hand. The last SetUp is matched by the framework's own TearDown.
        TearDown();
        SetUp();
    }
}

// Key codes are read as decimal expressions: a binding the reader cannot take
// would leave its slot 0, and that key dead.
TEST(DemoKeys, EveryActionIsBound) {
    Settings settings;
    SettingTable table;
    declare_settings(table, settings, 240, 320);
    load_file(table, (std::string(TALV_SOURCE_DIR) + "/demo/Talvenodrick.cfg").c_str(), -1);
    const int32_t slots[] = {
        settings.list_key_close,        settings.list_key_minimize,
        settings.list_key_abc_select,   settings.list_key_grp_select,
        settings.list_key_contact_info, settings.list_key_change_phone,
        settings.list_key_call_phone,   settings.list_key_send_sms,
        settings.card_key_send_sms,     settings.card_key_send_mms,
        settings.card_key_send_email,   settings.card_key_change_phone,
        settings.card_key_call_phone,   settings.card_key_back_to_list,
        settings.group_key_select,      settings.abc_key_select,
    };
    for (int32_t slot : slots) {
        EXPECT_GT(slot, 0);
        EXPECT_LT(slot, 256);
    }
    // The demo leaves these two list slots unbound, which is why they are not among the slots
    // above.
    EXPECT_EQ(settings.list_key_send_mms, 0);
    EXPECT_EQ(settings.list_key_send_email, 0);
    EXPECT_GT(settings.slide_speed, 0);
    EXPECT_GT(settings.timer_resolution, 0);
}

// Back (Escape, here also the list's close key) leaves what is open without
// choosing and without reaching the bindings of the screen underneath.
TEST_F(Keys, BackClosesTheMenuAndTheSelectorsWithoutChoosing) {
    const struct {
        const char* name;
        uint8_t on_card; // opened from the open card, else from the list
        uint32_t opener; // a key that opens it, or 0 for the menu button
        ScreenState open, back_to;
    } cases[] = {
        {"letters", 0, 0x41, ScreenState::AbcSelect, ScreenState::ContactList},
        {"groups", 0, 0x47, ScreenState::GroupSelect, ScreenState::ContactList},
        {"menu", 1, 0, ScreenState::InfoMenu, ScreenState::ContactInfo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start_with();
        Contact* ann = contact_named("Adams");
        if (c.on_card) {
            g_view.selected_contact = ann;
            open_contact_card();
            run_until_stopped(TimerId::ScreenSlide);
        }
        if (c.opener) {
            key(c.opener);
        } else {
            // The point is the middle of the button's rectangle in the loaded skin, so it follows
            // the skin's layout. The press alone opens the menu; no release is sent.
            const Rect& r = g_skin.contact_info_menu_button.element.rect;
            window_procedure(Message{MessageKind::ButtonDown, (r.left + r.right) / 2,
                                     (r.top + r.bottom) / 2, 1});
        }
        ASSERT_EQ(g_view.screen, c.open);
        // Something is lit, as a finger would leave it.
        if (c.open == ScreenState::GroupSelect) g_view.selected_group = g_group_list.head->next;
        if (c.open == ScreenState::AbcSelect) g_view.selected_letter = g_letter_list.head->next;
        // Choosing a letter would scroll the list, so the same offset and no running target scroll
        // show that back chose none. For the groups, a filter_kind of 0 shows the same.
        const int32_t offset = g_view.list_offset;
        key(0x1B);
        EXPECT_EQ(g_view.screen, c.back_to);
        EXPECT_EQ(g_grouping.filter.filter_kind, 0);
        EXPECT_EQ(g_view.list_offset, offset);
        EXPECT_EQ(g_view.target_scroll_running, 0);
        EXPECT_EQ(g_command_trace.count, 0u);
        if (c.on_card) {
            EXPECT_EQ(g_view.selected_contact, ann);
        }
        Message message{};
        int32_t exit_code = -1;
        // A posted close would come before the asked-for paint.
        window_invalidate();
        ASSERT_TRUE(message_get(&message, &exit_code));
        EXPECT_NE(message.kind, MessageKind::Close) << "back also closed the program";
        TearDown();
        SetUp();
    }
}
