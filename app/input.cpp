// Touch and hardware keys: pointer messages become taps, drags, flings,
// slides, hold-to-call, selector choices and card pans; key messages move
// selections and run the bound actions.

#include "app/input.h"

#include "config/settings.h"
#include "config/skin.h"
#include "contacts/contact.h"
#include "contacts/grouping.h"
#include "graphics/picture.h"
#include "platform/display.h"
#include "platform/timer.h"
#include "ui/commands.h"
#include "ui/list_layout.h"
#include "ui/question.h"
#include "ui/screens.h"
#include "ui/search.h"
#include "ui/view_state.h"

/*=== hit-testing ===*/

uint8_t point_in_rect(int32_t x, int32_t y, const Rect& rect) {
    // Both edges count, so two rectangles that share an edge both hold a point on it. The order of
    // the caller's tests then decides: on_pointer_down tries the letter button before the group
    // button.
    return rect.left <= x && x <= rect.right && rect.top <= y && y <= rect.bottom;
}

// Entries keep content coordinates and the offset moves them onto the screen. With offset -100, an
// entry from 300 to 340 is hit by y from 200 to 240.
GroupNode* find_node_at(const GroupList& list, int32_t x, int32_t y, int32_t offset) {
    for (GroupNode* node = list.head; node; node = node->next)
        if (node->left <= x && x <= node->right && node->top + offset <= y &&
            y <= node->bottom + offset)
            return node;
    return nullptr;
}

void select_contact_at(int32_t x, int32_t y) {
    // Cleared before the early return, so a point that hits no row, or a list not yet painted,
    // leaves no selection behind.
    g_view.selected_contact = nullptr;
    if (!g_view.first_painted || !g_view.last_painted) return;
    const int32_t offset = g_view.list_offset;
    for (Contact* c = g_view.first_painted; c; c = c->next) {
        if (c->visible && c->row_left <= x && x <= c->row_right && c->row_top + offset <= y &&
            y <= c->row_bottom + offset)
            g_view.selected_contact = c; // the last match wins
        // Tested after the row itself, so the last painted row can still be hit. Rows beyond it
        // are not searched.
        if (c == g_view.last_painted) break;
    }
}

namespace {

int32_t abs32(int32_t v) {
    return v < 0 ? -v : v;
}

void start(uint8_t& running, TimerId id, int32_t period) {
    start_timer(running, uint32_t(id), period);
}

void stop(uint8_t& running, TimerId id) {
    stop_timer(running, uint32_t(id));
}

// Stops strip scrolling even when its flag says it does not run.
void kill_strip_scroll() {
    g_view.strip_scroll_running = 0;
    timer_kill(uint32_t(TimerId::StripScroll));
}

void stop_list_motion() {
    stop(g_view.kinetic_running, TimerId::KineticScroll);
    stop(g_view.target_scroll_running, TimerId::TargetScroll);
}

// The null matters twice: the same picture is not destroyed again on a later call, and
// pan_card_text then uses the rectangle for a card without a photo.
void drop_card_photo() {
    picture_destroy(g_view.card_photo);
    g_view.card_photo = nullptr;
}

// The two sideways slides of a lift: beyond "Slide.min_width" one way or the
// other, with little vertical travel.
uint8_t slid_right(int32_t dx, int32_t dy) {
    // Both limits are strict. With a minimum width of 60 and a maximum height of 40, a lift at dx
    // 61, dy 39 is a slide, while dx 60 or dy 40 is not.
    return dx > g_settings.slide_min_width && abs32(dy) < g_settings.slide_max_height;
}
uint8_t slid_left(int32_t dx, int32_t dy) {
    return dx < -g_settings.slide_min_width && abs32(dy) < g_settings.slide_max_height;
}

// A lift flings when the content is taller than the screen and the finger
// travelled far enough.
uint8_t flings(int32_t content_height, int32_t dy) {
    // A distance equal to start_move_height is enough here, while drag_scroll needs more than that
    // to begin a drag.
    return content_height > g_metrics.h && abs32(dy) >= g_settings.start_move_height;
}

// A release in the press's own millisecond counts as 1 ms.
void start_fling(int32_t dy) {
    const int32_t duration = g_view.press_duration > 0 ? g_view.press_duration : 1;
    // The sign of dy gives the direction. With scroll_speed 10, a lift 200 pixels above the press
    // after 100 ms gives 10 * -200 / 100 = -20.
    g_view.kinetic_velocity = float((g_settings.scroll_speed * dy) / duration);
    start(g_view.kinetic_running, TimerId::KineticScroll, g_settings.timer_resolution);
}

void open_letters() {
    g_view.highlight_active = 0;
    g_view.confirm_armed = 0;
    // drag_scroll works through these two pointers, so they must be set to the open screen's own
    // offset and height whenever a scrolling screen is opened. The selector and menu openers
    // follow the same pattern.
    g_view.scroll_offset = &g_view.letters_offset;
    g_view.content_height = &g_view.letters_height;
    g_view.screen = ScreenState::AbcSelect;
    build_letter_list();
}

// With highlight 0 the entries stay unlit until follow_finger sees the finger leave the opening
// button. Keys pass 1, as there is no finger that has to leave it.
void open_groups(uint8_t highlight) {
    g_view.highlight_active = highlight;
    g_view.scroll_offset = &g_view.groups_offset;
    g_view.content_height = &g_view.groups_height;
    g_view.screen = ScreenState::GroupSelect;
    build_group_list();
}

// Leaves the alphabet selector; a highlighted letter scrolls the list until
// its first row is at the top.
void choose_letter() {
    if (g_view.letter_target_y >= 0 && g_view.list_height > g_metrics.h) {
        // The amount is the way from the row's present place to the top. With list_offset -100 and
        // the row at 400 in the content, the row stands at 300, so the amount is -300 and the
        // offset ends at -400. A negative letter_target_y means that no letter was chosen, and the
        // list stays where it is.
        g_view.scroll_amount = -(g_view.list_offset + g_view.letter_target_y);
        g_view.selected_contact = nullptr;
        start(g_view.target_scroll_running, TimerId::TargetScroll, g_settings.timer_resolution);
    }
    // A point outside the screen, so that the next painting does not take the old finger position
    // for one that is over an entry.
    g_view.last_x = -1;
    g_view.last_y = -1;
    change_screen(ScreenState::ContactList, 0, 0);
    paint_screen();
}

// The kind comes from the menu entry that was lit at the lift. A kind not listed here does
// nothing.
void run_menu_item(uint8_t kind) {
    switch (MenuItem(kind)) {
    case MenuItem::NewContact:
        add_contact();
        break;
    case MenuItem::EditContact:
        edit_contact();
        break;
    case MenuItem::DeleteContact:
        delete_contact();
        break;
    case MenuItem::FullInfo:
        show_full_info();
        break;
    case MenuItem::ChangePhoto:
        change_photo();
        break;
    case MenuItem::DeletePhoto:
        delete_photo();
        break;
    case MenuItem::SendSms:
        send_sms();
        break;
    case MenuItem::SendMms:
        send_mms();
        break;
    case MenuItem::SendEmail:
        send_email();
        break;
    case MenuItem::SetPreferredPhone:
        set_preferred_phone();
        break;
    default:
        break;
    }
}

// The selected contact's row: new-contact row starts an add, any other opens
// the card.
void open_selected_contact() {
    Contact* c = g_view.selected_contact;
    if (!c) return;
    if (c->oid == 0) {
        add_contact();
        paint_screen();
        return;
    }
    open_contact_card();
}

} // namespace

/*=== finger down ===*/

void on_pointer_down(int32_t x, int32_t y) {
    // The press point stays fixed until the next press, while last_x and last_y follow each
    // accepted move. The lift measures slides and flings from the press point, and drags use the
    // steps between moves.
    g_view.last_x = g_view.press_x = x;
    g_view.last_y = g_view.press_y = y;
    g_view.press_time = int32_t(tick_count());
    const Skin& s = g_skin;
    switch (g_view.screen) {
    case ScreenState::ContactList:
        // The search box is tested before the two buttons and the rows, and it returns at once, so
        // a press on it neither selects a row nor arms the call timer.
        if (search_box_placed() && point_in_rect(x, y, s.contact_list_search_box.element.rect)) {
            stop_list_motion();
            open_search();
            return;
        }
        if (point_in_rect(x, y, s.contact_list_abc_select_button.element.rect)) {
            open_letters();
        } else if (point_in_rect(x, y, s.contact_list_group_select_button.element.rect)) {
            // In mode 0 the selector is used with later, separate touches, so its highlight is on
            // from the start. Otherwise the finger now down goes on to choose.
            open_groups(g_settings.one_touch_group_select == 0 ? 1 : 0);
        } else {
            select_contact_at(x, y);
            g_view.drag_active = 0;
            // Stopping a hold that is still pending lets the delay count from this press. list_up
            // stops it again, so a lift within tap_delay cancels the call.
            stop(g_view.hold_call_pending, TimerId::HoldToCall);
            start(g_view.hold_call_pending, TimerId::HoldToCall, g_settings.tap_delay);
        }
        stop_list_motion();
        paint_screen();
        break;
    case ScreenState::ContactInfo:
        if (point_in_rect(x, y, s.contact_info_menu_button.element.rect)) {
            // The finger still rests on the menu button. The highlight waits in follow_finger
            // until it leaves, and confirm_armed starts at 0 so that menu_up can tell the first
            // lift from the second.
            g_view.highlight_active = 0;
            g_view.confirm_armed = 0;
            g_view.scroll_offset = &g_view.menu_offset;
            g_view.content_height = &g_view.menu_height;
            g_view.screen = ScreenState::InfoMenu;
            build_info_menu();
        }
        paint_screen();
        break;
    case ScreenState::GroupSelect:
        // In the one-touch modes the choice is made by the finger that opened the selector,
        // through its moves and its lift, so a new press changes nothing.
        if (g_settings.one_touch_group_select != 0) break;
        stop(g_view.kinetic_running, TimerId::KineticScroll);
        g_view.selected_group = find_node_at(g_group_list, x, y, g_view.groups_offset);
        g_view.drag_active = 0;
        paint_screen();
        break;
    default:
        break;
    }
}

/*=== finger moves ===*/

namespace {

// Dragging the list or the group selector; the selection follows the finger.
void drag_scroll(int32_t x, int32_t y, int32_t py) {
    int32_t* offset = g_view.scroll_offset;
    int32_t* height = g_view.content_height;
    if (offset && height) {
        const int32_t h = g_metrics.h;
        // Once set, the drag lasts until the next press clears it, even if the finger comes back
        // near its starting point. Smaller movements leave the content still, and content that
        // fits the screen does not begin to drag.
        if (!g_view.drag_active && *height > h &&
            abs32(g_view.press_y - y) > g_settings.start_move_height)
            g_view.drag_active = 1;
        if (g_view.drag_active) {
            *offset += y - py;
            // Keeps the content's edges from coming inside the screen. With a screen of 800 and
            // content of 2000, the offset stays between -1200 and 0.
            if (*offset > 0)
                *offset = 0;
            else if (*offset < h - *height)
                *offset = h - *height;
        }
    }
    // Painted before the hit test, because select_contact_at looks only at the rows between
    // first_painted and last_painted. Rows that the drag has just brought in would otherwise be
    // missed.
    paint_screen();
    if (g_view.screen == ScreenState::ContactList)
        select_contact_at(x, y);
    else
        g_view.selected_group = find_node_at(g_group_list, x, y, g_view.groups_offset);
}

// What differs between the alphabet selector, the one-touch group selector and the info menu, so
// that follow_finger can serve all three. It is built anew for a move; the opener points into
// g_skin.
struct Selector {
    const Rect* opener;    // the button that opened it
    uint8_t scrollbar;     // its entries do not fit the screen
    int32_t strip_width;   // its scroll-bar strip
    uint8_t strip_on_left; // 1 left, 0 right, anything else nowhere
    int32_t speed_divisor; // strip speed
};

// With a screen 480 wide and a strip of 40, the left strip covers x below 40 and the right one x
// from 440.
uint8_t in_strip(int32_t x, const Selector& s) {
    if (s.strip_on_left == 1) return x < s.strip_width;
    if (s.strip_on_left == 0) return x >= g_metrics.w - s.strip_width;
    return 0;
}

// The entry under the finger lights once the finger has left the opening
// button; in the strip the selector scrolls by the finger's distance from the
// middle of the screen.
void follow_finger(int32_t x, int32_t y, const Selector& s) {
    if (!g_view.highlight_active) {
        if (point_in_rect(x, y, *s.opener)) return;
        // Stays set when the finger returns to the button, so the entries do not go dark again.
        g_view.highlight_active = 1;
    }
    if (s.scrollbar != 1) {
        paint_screen();
        return;
    }
    if (in_strip(x, s)) {
        // The distance from the middle sets speed and direction. On a screen of 800 with divisor
        // 10, a finger at y 600 gives (400 - 600) / 10 = -20, which moves the content up; one at y
        // 200 gives 20.
        g_view.scroll_amount = (g_metrics.h / 2 - y) / divisor_or_one(s.speed_divisor);
        // Started once on entering the strip. While it runs, further moves in the strip just
        // change the amount.
        if (!g_view.strip_scroll_running)
            start(g_view.strip_scroll_running, TimerId::StripScroll, g_settings.timer_resolution);
        return;
    }
    // The move that leaves the strip ends the scroll without painting here; the next move outside
    // it paints.
    if (g_view.strip_scroll_running)
        stop(g_view.strip_scroll_running, TimerId::StripScroll);
    else
        paint_screen();
}

// Pans the card's text inside its rectangle.
void pan_card_text(int32_t x, int32_t y, int32_t px, int32_t py) {
    const Skin& s = g_skin;
    if (!point_in_rect(x, y, s.contact_info_info_rect)) return;
    // The area a finger may pan in and the area the text is fitted to are separate rectangles. The
    // second depends on whether the card has a photo.
    const Rect& r =
        g_view.card_photo ? s.contact_info_info.rect : s.contact_info_info_no_photo_text_rect;
    const int32_t rw = r.right - r.left;
    const int32_t rh = r.bottom - r.top;
    g_view.info_pan_x += x - px;
    // The far limit comes first and 0 second, and this order matters for text narrower than its
    // rectangle. With rw 300 and text 500 wide, the pan stays between -200 and 0. With text 200
    // wide, this line gives 100 and the next one brings it back to 0.
    if (-g_view.info_pan_x > g_view.info_text_width - rw)
        g_view.info_pan_x = rw - g_view.info_text_width;
    if (g_view.info_pan_x > 0) g_view.info_pan_x = 0;
    g_view.info_pan_y += y - py;
    if (-g_view.info_pan_y > g_view.info_text_height - rh)
        g_view.info_pan_y = rh - g_view.info_text_height;
    if (g_view.info_pan_y > 0) g_view.info_pan_y = 0;
    paint_screen();
}

} // namespace

void on_pointer_move(int32_t x, int32_t y, uint32_t key_state) {
    // Moves without this bit leave last_x and last_y alone, so the next drag step is still
    // measured from the last accepted point.
    if (!(key_state & 1)) return;
    // Read before they are overwritten: drags and card pans move by the difference between the old
    // point and the new one.
    const int32_t px = g_view.last_x;
    const int32_t py = g_view.last_y;
    g_view.last_x = x;
    g_view.last_y = y;
    const Skin& s = g_skin;
    const uint8_t one_touch_group = g_settings.one_touch_group_select;
    switch (g_view.screen) {
    case ScreenState::ContactList:
        drag_scroll(x, y, py);
        break;
    case ScreenState::AbcSelect:
        g_view.selected_letter = find_node_at(g_letter_list, x, y, g_view.letters_offset);
        follow_finger(x, y,
                      {&s.contact_list_abc_select_button.element.rect, g_grouping.letters_scrollbar,
                       s.abc_select_scrollbar_width, s.abc_select_scrollbar_on_left,
                       g_settings.abc_scroll_speed_div});
        break;
    case ScreenState::GroupSelect:
        // Mode 0 drags the entries as the list does, and mode 1 works like the alphabet selector.
        // With another value a move does nothing here.
        if (one_touch_group == 0) {
            drag_scroll(x, y, py);
        } else if (one_touch_group == 1) {
            g_view.selected_group = find_node_at(g_group_list, x, y, g_view.groups_offset);
            follow_finger(x, y,
                          {&s.contact_list_group_select_button.element.rect,
                           g_grouping.groups_scrollbar, s.group_select_scrollbar_width,
                           s.group_select_scrollbar_on_left, g_settings.group_scroll_speed_div});
        }
        break;
    case ScreenState::InfoMenu:
        // The painter finds the entry under the finger from last_x, last_y.
        follow_finger(x, y,
                      {&s.contact_info_menu_button.element.rect, g_view.menu_scrollbar,
                       s.contact_info_menu_scrollbar_width, s.contact_info_menu_scrollbar_on_left,
                       g_settings.menu_scroll_speed_div});
        break;
    case ScreenState::ContactInfo:
        pan_card_text(x, y, px, py);
        break;
    default:
        break;
    }
}

/*=== finger up ===*/

namespace {

void list_up(int32_t x, int32_t y, int32_t dx, int32_t dy) {
    // Selected again at the lift, so a slide acts on the row under the finger's end point and not
    // on the one first pressed.
    select_contact_at(x, y);
    stop(g_view.hold_call_pending, TimerId::HoldToCall);
    if (slid_right(dx, dy) && g_view.selected_contact) {
        open_selected_contact();
        return;
    }
    if (slid_left(dx, dy) && g_view.selected_contact) {
        next_phone();
        return;
    }
    // Reached when neither slide was taken. A short tap falls through as well and just leaves its
    // row selected; a fling clears the selection because the rows move away under it.
    if (flings(g_view.list_height, dy)) {
        g_view.selected_contact = nullptr;
        start_fling(dy);
    }
}

// Card buttons act when the press and the lift are both inside them.
uint8_t pressed_inside(const Rect& rect) {
    // Uses the stored points, which on_pointer_up fills before it calls card_up. A finger that
    // slides onto a button or off it does not trigger it.
    return point_in_rect(g_view.release_x, g_view.release_y, rect) &&
           point_in_rect(g_view.press_x, g_view.press_y, rect);
}

void card_up(int32_t x, int32_t y, int32_t dx, int32_t dy) {
    const Skin& s = g_skin;
    // The call button goes first. The four free buttons are tried only when it was not pressed,
    // and if their rectangles overlap, more than one can run.
    if (pressed_inside(s.contact_info_call_button.element.rect)) {
        call_current_phone();
    } else {
        for (int32_t n = 0; n < 4; ++n)
            if (pressed_inside(s.contact_info_button[n].element.rect))
                run_contact_command(s.contact_info_button[n].function);
    }
    // Inside the text's area a sideways movement pans the text, so slides count only when the lift
    // is outside it. To the left goes back to the list, to the right switches the phone.
    if (!point_in_rect(x, y, s.contact_info_info_rect)) {
        if (slid_left(dx, dy)) {
            drop_card_photo();
            change_screen(ScreenState::ContactList, 1, 1);
            g_view.last_x = -1;
            g_view.last_y = -1;
            paint_screen();
            return;
        }
        if (slid_right(dx, dy) && g_view.selected_contact) next_phone();
    }
    g_view.last_x = -1;
    g_view.last_y = -1;
    paint_screen();
}

void groups_up(int32_t dx, int32_t dy) {
    const uint8_t one_touch = g_settings.one_touch_group_select;
    // In mode 0 the entry that switches the mode acts on a plain tap. The other groups need a
    // slide to the right, so a tap on one of them just selects it.
    if (one_touch == 0 && g_view.selected_group &&
        g_view.selected_group->kind == uint8_t(GroupKind::SwitchMode)) {
        toggle_group_mode();
        return;
    }
    // The one-touch modes apply the choice at the lift, however the finger moved.
    if (one_touch || slid_right(dx, dy)) {
        apply_selected_group();
        return;
    }
    if (flings(g_view.groups_height, dy)) {
        g_view.selected_group = nullptr;
        start_fling(dy);
    }
}

void menu_up() {
    kill_strip_scroll();
    const GroupNode* entry = g_view.selected_menu_entry;
    // Without one-touch, the first lift that is on no entry keeps the menu open. That is usually
    // the lift that ends the opening press. The second one closes the menu with nothing chosen.
    if (!g_settings.one_touch_info_menu_select && !entry && !g_view.confirm_armed) {
        g_view.confirm_armed = 1;
        return;
    }
    g_view.last_x = -1;
    g_view.last_y = -1;
    // The card becomes the current screen before the command runs, so a command that changes the
    // screen or paints starts from the card and not from the menu.
    change_screen(ScreenState::ContactInfo, 0, 0);
    if (entry) run_menu_item(entry->kind);
    paint_screen();
}

} // namespace

void on_pointer_up(int32_t x, int32_t y) {
    g_view.last_x = g_view.release_x = x;
    g_view.last_y = g_view.release_y = y;
    g_view.release_time = int32_t(tick_count());
    // Worked out before the screen's handler runs, as start_fling divides by it.
    g_view.press_duration = g_view.release_time - g_view.press_time;
    const int32_t dx = g_view.release_x - g_view.press_x;
    const int32_t dy = g_view.release_y - g_view.press_y;
    switch (g_view.screen) {
    case ScreenState::ContactList:
        list_up(x, y, dx, dy);
        break;
    case ScreenState::AbcSelect:
        kill_strip_scroll();
        // The same two-step rule as in menu_up: a lift on no letter, shown by a negative
        // letter_target_y, leaves the selector open once and closes it the next time.
        if (!g_settings.one_touch_abc_select && g_view.letter_target_y < 0 &&
            !g_view.confirm_armed) {
            g_view.confirm_armed = 1; // the selector stays open for the next lift
            break;
        }
        choose_letter();
        break;
    case ScreenState::ContactInfo:
        card_up(x, y, dx, dy);
        break;
    case ScreenState::GroupSelect:
        groups_up(dx, dy);
        break;
    case ScreenState::InfoMenu:
        menu_up();
        break;
    default:
        break;
    }
}

/*=== arrow keys ===*/

namespace {

constexpr uint32_t kKeyLeft = 0x25, kKeyUp = 0x26, kKeyRight = 0x27, kKeyDown = 0x28;
constexpr uint32_t kKeyBackspace = 0x08;

// A slot that no setting fills is 0 and matches no key.
uint8_t bound(uint32_t key, int32_t slot) {
    return slot != 0 && key == uint32_t(slot);
}

// Any action of the list is bound to the key.
uint8_t list_key_bound(uint32_t k) {
    const Settings& s = g_settings;
    // An action added to run_list_key or to the list part of run_message_keys needs its slot here
    // too. Otherwise pressing its key would open a search before the release runs the action.
    const int32_t slots[] = {
        s.list_key_close,      s.list_key_minimize,     s.list_key_abc_select,
        s.list_key_grp_select, s.list_key_contact_info, s.list_key_change_phone,
        s.list_key_call_phone, s.list_key_send_sms,     s.list_key_send_mms,
        s.list_key_send_email, s.list_key_search[0],    s.list_key_search[1]};
    for (int32_t slot : slots)
        if (bound(k, slot)) return 1;
    return 0;
}

// Keys that type while a search is open (blank, digits, letters, punctuation
// and the keypad's digits and signs), so their bindings wait until it closes.
uint8_t types_text(uint32_t k) {
    // Other keys keep their bindings during a search: 0x70, the first function key, lies just
    // beyond the keypad's range and still runs its action.
    return k == 0 || k == 0x20 || (k >= 0x30 && k <= 0x39) || (k >= 0x41 && k <= 0x5A) ||
           (k >= 0x60 && k <= 0x6F) || (k >= 0xBA && k <= 0xC0) || (k >= 0xDB && k <= 0xDF) ||
           k == 0xE2;
}

// The UTF-8 form of a code point into `out` (room for 5 bytes), which it returns.
const char* encode_utf8(uint32_t c, char* out) {
    int32_t n = 0;
    if (c < 0x80) {
        out[n++] = char(c);
    } else if (c < 0x800) {
        out[n++] = char(0xC0 | c >> 6);
        out[n++] = char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // The lead byte holds the top bits and each following byte six more. The euro sign,
        // 0x20AC, becomes E2 82 AC.
        out[n++] = char(0xE0 | c >> 12);
        out[n++] = char(0x80 | (c >> 6 & 0x3F));
        out[n++] = char(0x80 | (c & 0x3F));
    } else {
        out[n++] = char(0xF0 | c >> 18);
        out[n++] = char(0x80 | (c >> 12 & 0x3F));
        out[n++] = char(0x80 | (c >> 6 & 0x3F));
        out[n++] = char(0x80 | (c & 0x3F));
    }
    out[n] = 0;
    return out;
}

// Where a list row or a group entry lies, in content coordinates.
struct Span {
    // Lets on_screen and follow_selection work for contacts and group entries alike.
    int32_t top = 0, bottom = 0;
};

Span span_of(const Contact* c) {
    return {c->row_top, c->row_bottom};
}
Span span_of(const GroupNode* n) {
    return {n->top, n->bottom};
}

uint8_t on_screen(Span s, int32_t offset) {
    // The bottom edge must lie above the screen's height: on a screen of 800, a row ending at 799
    // is inside and one ending at 800 is not.
    return s.top + offset >= 0 && s.bottom + offset < g_metrics.h;
}

// The middle one of the list rows (visible ones only) lying inside the screen.
Contact* middle_contact() {
    const int32_t offset = g_view.list_offset;
    ContactCursor cursor{&g_contacts, nullptr};
    Contact* first_inside = nullptr;
    int32_t count = 0;
    // The first pass finds the first fitting row and counts them all; the second walks half that
    // number onwards. No fitting row gives null.
    for (Contact* c = first(cursor); c; c = next(cursor))
        if (c->visible && on_screen(span_of(c), offset)) {
            if (!count) first_inside = c;
            ++count;
        }
    Contact* chosen = first_inside;
    // Five rows give two steps and the third row; four rows also give two steps and the third, the
    // lower of the middle pair.
    for (int32_t steps = count / 2; chosen && steps > 0; --steps) {
        Contact* c = chosen->next;
        while (c && !(c->visible && on_screen(span_of(c), offset))) c = c->next;
        if (!c) break;
        chosen = c;
    }
    return chosen;
}

// Works as middle_contact does, but without a visibility test, so each entry that lies fully on
// the screen counts.
GroupNode* middle_group() {
    const int32_t offset = g_view.groups_offset;
    GroupNode* first_inside = nullptr;
    int32_t count = 0;
    for (GroupNode* n = g_group_list.head; n; n = n->next)
        if (on_screen(span_of(n), offset)) {
            if (!count) first_inside = n;
            ++count;
        }
    GroupNode* chosen = first_inside;
    for (int32_t steps = count / 2; chosen && steps > 0; --steps) {
        GroupNode* n = chosen->next;
        while (n && !on_screen(span_of(n), offset)) n = n->next;
        if (!n) break;
        chosen = n;
    }
    return chosen;
}

// Skips hidden rows. Null at the end of the list makes list_arrow keep the old selection.
Contact* visible_neighbour(Contact* c, uint8_t down) {
    for (c = down ? c->next : c->prev; c; c = down ? c->next : c->prev)
        if (c->visible) return c;
    return nullptr;
}

// The new selection takes the old one's place on the screen: the scroll runs
// by the distance between their tops, unless the new one is already in full
// view. Presses during a scroll add to the distance still to go.
void follow_selection(Span old_span, Span new_span, int32_t offset) {
    // Going down gives a negative distance: from a row at 200 to one at 240 it is -40, which moves
    // the content up by one row.
    int32_t d = old_span.top - new_span.top;
    // The shortcut is barred while a scroll runs, because the present offset is then not the final
    // one. A second press down during that scroll adds another -40, so the selection still ends in
    // the old one's place.
    if (!g_view.target_scroll_running && new_span.top + offset > 0 &&
        new_span.bottom + offset < g_metrics.h - 1) {
        paint_screen();
        d = 0;
    }
    if (g_view.target_scroll_running || d == 0) {
        g_view.scroll_amount += d;
        return;
    }
    g_view.scroll_amount = d;
    start(g_view.target_scroll_running, TimerId::TargetScroll, g_settings.timer_resolution);
}

void list_arrow(uint8_t down) {
    // Only the fling is stopped. A target scroll goes on, since follow_selection adds to its
    // remaining distance.
    stop(g_view.kinetic_running, TimerId::KineticScroll);
    Contact* old = g_view.selected_contact;
    // With nothing selected, the first press just picks the middle row, whichever arrow it was.
    if (!old) {
        g_view.selected_contact = middle_contact();
        paint_screen();
        return;
    }
    Contact* neighbour = visible_neighbour(old, down);
    if (!neighbour) return;
    g_view.selected_contact = neighbour;
    follow_selection(span_of(old), span_of(neighbour), g_view.list_offset);
}

void group_arrow(uint8_t down) {
    stop(g_view.kinetic_running, TimerId::KineticScroll);
    GroupNode* old = g_view.selected_group;
    if (!old) {
        g_view.selected_group = middle_group();
        paint_screen();
        return;
    }
    // All entries take part, including the one that switches the mode.
    GroupNode* neighbour = down ? old->next : old->prev;
    if (!neighbour) return;
    g_view.selected_group = neighbour;
    follow_selection(span_of(old), span_of(neighbour), g_view.groups_offset);
}

void letter_arrow(uint32_t key) {
    GroupNode* cell = g_view.selected_letter;
    if (!cell) {
        g_view.letters_offset = 0;
        g_view.selected_letter = g_letter_list.head;
        paint_screen();
        g_view.highlight_active = 1;
        paint_screen();
        return;
    }
    const uint8_t forward = key == kKeyRight || key == kKeyDown;
    // Up and Down move by a whole row of cells. With 6 columns, Down goes 6 cells on; with fewer
    // left, the loop ends early and the last cell is chosen.
    const int32_t steps = key == kKeyLeft || key == kKeyRight ? 1 : g_view.letter_columns;
    for (int32_t i = 0; i < steps; ++i) {
        GroupNode* n = forward ? cell->next : cell->prev;
        if (!n) break;
        cell = n;
    }
    g_view.selected_letter = cell;
    // Scrolls just far enough to show the cell. With offset -100, a cell whose top is at 60 gives
    // -60. On a screen of 800 with offset 0, a cell ending at 900 gives -101, so its bottom lands
    // at 799.
    if (cell->top < -g_view.letters_offset) g_view.letters_offset = -cell->top;
    if (cell->bottom > g_metrics.h - g_view.letters_offset - 1)
        g_view.letters_offset = g_metrics.h - cell->bottom - 1;
    g_view.highlight_active = 1;
    paint_screen();
}

} // namespace

void on_key_down(uint32_t key, uint32_t typed) {
    const uint8_t vertical = key == kKeyUp || key == kKeyDown;
    switch (g_view.screen) {
    case ScreenState::ContactList:
        // Tested before the search, so the arrows also move through the list while a search is
        // open.
        if (vertical) {
            list_arrow(key == kKeyDown);
        } else if (g_search.open) {
            // Other keys do nothing here during a search; its text comes in through on_text_input.
            if (key == kKeyBackspace) search_backspace();
        } else if (typed >= 0x21 && !list_key_bound(key)) {
            // From 0x21 on, which leaves out the blank and control characters. A bound key opens
            // no search, as its action runs on the release.
            open_search();
            char text[5];
            search_type(encode_utf8(typed, text));
        }
        break;
    case ScreenState::GroupSelect:
        if (vertical) group_arrow(key == kKeyDown);
        break;
    case ScreenState::AbcSelect:
        if (vertical || key == kKeyLeft || key == kKeyRight) letter_arrow(key);
        break;
    default:
        break;
    }
}

/*=== bound keys ===*/

namespace {

// The message actions: the first matching slot of the screen runs.
void run_message_keys(uint32_t k) {
    const Settings& s = g_settings;
    if (g_view.screen == ScreenState::ContactList) {
        if (bound(k, s.list_key_send_sms))
            send_sms();
        else if (bound(k, s.list_key_send_mms))
            send_mms();
        else if (bound(k, s.list_key_send_email))
            send_email();
        else if (bound(k, s.list_key_change_phone))
            next_phone();
    } else if (g_view.screen == ScreenState::ContactInfo) {
        if (bound(k, s.card_key_send_sms))
            send_sms();
        else if (bound(k, s.card_key_send_mms))
            send_mms();
        else if (bound(k, s.card_key_send_email))
            send_email();
        else if (bound(k, s.card_key_change_phone))
            next_phone();
    }
}

void run_list_key(uint32_t k) {
    const Settings& s = g_settings;
    if (bound(k, s.list_key_close)) {
        message_post(Message{MessageKind::Close, 0, 0, 0});
    } else if (bound(k, s.list_key_minimize)) {
        window_minimize();
    } else if (bound(k, s.list_key_contact_info)) {
        open_selected_contact();
    } else if (bound(k, s.list_key_grp_select)) {
        stop_list_motion();
        // Lit from the start even in the one-touch modes, because a key opened it. The list's
        // motion is stopped first, before the shared scroll pointers move to the selector.
        open_groups(1);
        paint_screen();
    } else if (bound(k, s.list_key_abc_select)) {
        stop_list_motion();
        open_letters();
        paint_screen();
    } else if (bound(k, s.list_key_search[0]) || bound(k, s.list_key_search[1])) {
        stop_list_motion();
        open_search();
    }
}

constexpr uint32_t kKeyBack = 0x1B; // Escape, the handset's back key

// Back leaves the info menu or a selector without choosing, as a lift outside
// their entries does. Returns 1 when it closed one.
uint8_t close_open_overlay() {
    // Both selectors lie over the list; the info menu alone goes back to the card.
    ScreenState back_to = ScreenState::ContactList;
    switch (g_view.screen) {
    case ScreenState::InfoMenu:
        back_to = ScreenState::ContactInfo;
        break;
    case ScreenState::AbcSelect:
    case ScreenState::GroupSelect:
        break;
    default:
        // Nothing was open, so on_key_up goes on and the key may run a binding of its own.
        return 0;
    }
    kill_strip_scroll();
    g_view.highlight_active = 0;
    g_view.confirm_armed = 0;
    g_view.last_x = -1;
    g_view.last_y = -1;
    change_screen(back_to, 0, 0);
    paint_screen();
    return 1;
}

} // namespace

void on_key_up(uint32_t k) {
    const Settings& s = g_settings;
    const ScreenState screen = g_view.screen;
    // On the release, so that the key's own bindings on the screen underneath
    // do not run as well.
    if (k == kKeyBack && close_open_overlay()) return;
    if (screen == ScreenState::ContactList && g_search.open) {
        // Escape belongs to the search; typing keys type.
        if (k == kKeyBack) {
            close_search();
            // Ends here so that an action bound to the same key, such as closing the program, does
            // not run along with the end of the search.
            return;
        }
        if (types_text(k)) return;
    }
    if ((screen == ScreenState::ContactList && bound(k, s.list_key_call_phone)) ||
        (screen == ScreenState::ContactInfo && bound(k, s.card_key_call_phone))) {
        call_current_phone();
        return;
    }
    // Does not end the handling: a key bound to both a message action and an action below runs
    // both. The switch reads the screen afresh, since the first action may have changed it.
    run_message_keys(k);
    switch (g_view.screen) {
    case ScreenState::ContactList:
        run_list_key(k);
        break;
    case ScreenState::AbcSelect:
        // With no letter chosen, this simply closes the selector and leaves the list where it was.
        if (bound(k, s.abc_key_select)) choose_letter();
        break;
    case ScreenState::ContactInfo:
        if (bound(k, s.card_key_back_to_list)) {
            // The photo belongs to the open card and is released before the card is left, as in
            // the slide back to the list.
            drop_card_photo();
            change_screen(ScreenState::ContactList, 1, 1);
        }
        break;
    case ScreenState::GroupSelect:
        // Needs a selected entry; before the first arrow press or touch there may be none, and the
        // key then does nothing.
        if (bound(k, s.group_key_select) && g_view.selected_group) {
            if (g_view.selected_group->kind == uint8_t(GroupKind::SwitchMode))
                toggle_group_mode();
            else
                apply_selected_group();
        }
        break;
    default:
        break;
    }
}

/*=== typed text ===*/

void on_text_input(const char* utf8) {
    // Empty text is turned away before the search is touched, so it cannot open one. While a
    // question is open, typed text does not reach the list.
    if (g_question.open || g_view.screen != ScreenState::ContactList || !utf8 || !*utf8) return;
    if (!g_search.open) {
        stop_list_motion();
        // Opened before the text is passed on, so that the first characters already land in the
        // new search.
        open_search();
    }
    search_type(utf8);
}

void on_text_editing(const char* utf8) {
    if (g_question.open || g_view.screen != ScreenState::ContactList) return;
    // Unlike typed text, composing text does not open a search here, and empty text is passed on
    // as well.
    search_compose(utf8);
}
