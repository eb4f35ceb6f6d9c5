/*
 * Brings the list in memory in line with card files that changed while the program runs, and keeps
 * the user's place on screen. apply_card_changes has the store read the named files again, then
 * removes, replaces or adds single rows; reload_store_contacts drops every record and loads
 * afresh, for large batches or changes not tied to a file. Both note the place first, with UIDs,
 * because records may be freed on the way, and then scroll the noted row back to its old screen
 * position.
 */
#include "ui/live_contacts.h"

#include <string>

#include "config/settings.h"
#include "contacts/contact.h"
#include "contacts/contact_store.h"
#include "graphics/picture.h"
#include "platform/display.h"
#include "platform/timer.h"
#include "platform/watch.h"
#include "ui/commands.h"
#include "ui/list_layout.h"
#include "ui/question.h"
#include "ui/screens.h"
#include "ui/view_state.h"

namespace {

// Where the list stands before a change: the selected contact, and the first
// row on screen with its screen y, each with its UID to find it again.
struct ListPlace {
    // Once rows have changed, this only tells that a contact was selected; the record may be freed
    // by then, so it must not be followed.
    Contact* selected = nullptr;
    std::string selected_uid;
    Contact* anchor = nullptr;
    std::string anchor_uid;
    int32_t anchor_y = 0;
    uint8_t selected_gone = 0;
    uint8_t at_top = 0; // the list was at its top: it stays there
};

// Must run before any record is freed. A row with oid 0 has no card in the store, so its UID stays
// empty.
void note_place(ListPlace& place) {
    place.selected = g_view.selected_contact;
    place.at_top = g_view.list_offset == 0;
    if (place.selected && place.selected->oid)
        store_card_uid(place.selected->oid, place.selected_uid);
    for (Contact* c = g_contacts.head; c; c = c->next) {
        // A row ending at or above screen y 0 is out of view. At offset -100, a row from 40 to 100
        // is skipped and the next, from 100 to 160, becomes the anchor with y 0.
        if (!c->visible || c->row_bottom + g_view.list_offset <= 0) continue;
        place.anchor = c;
        place.anchor_y = c->row_top + g_view.list_offset;
        if (c->oid) store_card_uid(c->oid, place.anchor_uid);
        break;
    }
}

// The list's scroll offset that puts `row` at screen y `y`, within the list.
void scroll_to_row(const Contact* row, int32_t y) {
    // The first layout brings row_top and the list height up to date after rows changed. Without a
    // row, the offset stays where this layout leaves it.
    g_view.list_height = layout_contacts(0);
    if (!row) return;
    // For row_top 900 and y 20 the offset is -880. If the list is 1200 high on a 480 screen, the
    // lowest offset is -720, so the row ends up at y 180 instead.
    int32_t offset = y - row->row_top;
    const int32_t lowest = g_metrics.h - g_view.list_height;
    if (offset < lowest) offset = lowest;
    if (offset > 0) offset = 0;
    g_view.list_offset = offset;
    g_view.list_height = layout_contacts(0);
}

// Returns null both when the store does not know the UID and when its card has no row in the list.
Contact* record_of_uid(const std::string& uid) {
    const uint32_t oid = store_find_uid(uid);
    if (!oid) return nullptr;
    for (Contact* c = g_contacts.head; c; c = c->next)
        if (c->oid == oid) return c;
    return nullptr;
}

// The selector or card on screen follows the list as it is now.
void refresh_open_screen(const ListPlace& place) {
    const ScreenState screen = g_view.screen;
    if (place.selected_gone &&
        (screen == ScreenState::ContactInfo || screen == ScreenState::InfoMenu)) {
        picture_destroy(g_view.card_photo);
        g_view.card_photo = nullptr;
        g_view.selected_contact = nullptr;
        g_view.list_height = layout_contacts(1);
        stop_scroll_timers();
        change_screen(ScreenState::ContactList, 1, 1);
        return;
    }
    if (screen == ScreenState::ContactInfo || screen == ScreenState::InfoMenu) {
        // load_card_photo does not drop an earlier picture, so the old one is destroyed first.
        picture_destroy(g_view.card_photo);
        g_view.card_photo = nullptr;
        load_card_photo();
        if (screen == ScreenState::InfoMenu) build_info_menu();
    }
    if (screen == ScreenState::AbcSelect) build_letter_list();
    if (screen == ScreenState::GroupSelect) build_group_list();
}

// The list's place again after the rows changed.
void restore_place(ListPlace& place) {
    // A selection whose record survived is kept as it is. The UID lookup covers a card that was
    // removed and added again under the same UID in one batch.
    if (!g_view.selected_contact && !place.selected_uid.empty())
        g_view.selected_contact = record_of_uid(place.selected_uid);
    if (place.selected && !g_view.selected_contact) place.selected_gone = 1;
    if (!place.anchor && !place.anchor_uid.empty()) place.anchor = record_of_uid(place.anchor_uid);
    scroll_to_row(place.at_top ? nullptr : place.anchor, place.anchor_y);
    // Only the list screen falls back to the first visible contact here; an open card or menu must
    // still see the empty selection, which refresh_open_screen handles through selected_gone.
    if (!g_view.selected_contact && g_view.screen == ScreenState::ContactList)
        g_view.list_height = layout_contacts(1);
    refresh_open_screen(place);
}

// The table is sized before the files are read again, so a newer oid can lie past its end: with 50
// oids the slots are 0 to 50, and oid 51 gives null.
Contact* record_of_oid(std::vector<Contact*>& by_oid, uint32_t oid) {
    if (by_oid.size() <= size_t(oid)) return nullptr;
    return by_oid[oid];
}

void remove_row(ListPlace& place, Contact* c) {
    if (c == place.anchor) {
        // The row below takes its place on screen (above, at the end).
        Contact* next = c->next ? c->next : c->prev;
        // A neighbour with oid 0 is not a card and is not taken as anchor; the scroll offset is
        // then merely clamped.
        place.anchor = next && next->oid ? next : nullptr;
        place.anchor_uid.clear();
    }
    if (c == g_view.selected_contact) g_view.selected_contact = nullptr;
    // Has to precede unlink, as it reads the record's next pointer.
    forget_list_row(c);
    unlink(g_contacts, c);
    delete c;
}

// The record keeps its address, so the selection and the anchor stay valid while its contents are
// replaced. Reading into a scratch record first means that a failed read leaves the old row
// untouched. The row is taken out and inserted again because a changed name can move its sorted
// place.
void reread_row(Contact* c) {
    Contact scratch;
    if (read_contact(c->oid, scratch, record_texts(g_settings, g_language)) < 0) return;
    attach_list_photo(scratch);
    const int32_t phone = c->current_phone;
    forget_list_row(c);
    unlink(g_contacts, c);
    take_over(*c, scratch);
    c->next = c->prev = nullptr;
    // The phone the user had chosen stays current if its index still exists: index 2 is kept with
    // three phones, but not with two.
    if (phone < c->phone_count) c->current_phone = phone;
    insert_sorted(g_contacts, c, 0);
}

void add_row(uint32_t oid) {
    Contact* record = new Contact;
    if (read_contact(oid, *record, record_texts(g_settings, g_language)) < 0) {
        delete record;
        return;
    }
    attach_list_photo(*record);
    insert_sorted(g_contacts, record, 0);
}

} // namespace

// apply_card_changes does not test this itself; the caller has to ask first and hold the changes
// back while the result is nonzero.
uint8_t live_changes_must_wait() {
    return g_view.slide_running || g_view.kinetic_running || g_view.target_scroll_running ||
           g_view.strip_scroll_running || g_view.drag_active || g_question.open ||
           g_view.screen == ScreenState::Sliding || g_view.screen == ScreenState::Loading;
}

void apply_card_changes(const std::vector<WatchChange>& changes) {
    if (changes.empty()) return;
    if (changes.size() > size_t(k_live_batch_files)) {
        reload_store_contacts();
        return;
    }
    // One such entry outweighs all the named files, so the whole batch is searched before any row
    // is touched.
    for (const WatchChange& change : changes)
        if (change.kind == WatchKind::Everything) {
            reload_store_contacts();
            return;
        }
    if (open_store() < 0) return;
    ListPlace place;
    note_place(place);
    // One walk indexes the rows by oid, so that each changed card is found without searching the
    // list again. Slot 0 stays null.
    std::vector<Contact*> by_oid(size_t(store_oid_count()) + 1, nullptr);
    for (Contact* c = g_contacts.head; c; c = c->next)
        if (c->oid && c->oid < by_oid.size()) by_oid[c->oid] = c;
    // All files are read before the first row changes; their results collect in one set of
    // removed, kept and added oids.
    StoreFileChange files;
    for (const WatchChange& change : changes)
        reread_card_file(change.folder.c_str(), change.name.c_str(), files);
    for (uint32_t oid : files.removed)
        if (Contact* c = record_of_oid(by_oid, oid)) {
            // The slot is cleared because the record is about to be deleted; a later lookup of
            // this oid must not return it.
            by_oid[oid] = nullptr;
            remove_row(place, c);
        }
    for (uint32_t oid : files.kept) {
        Contact* c = record_of_oid(by_oid, oid);
        if (c)
            reread_row(c);
        else
            add_row(oid); // a card that could not be read before
    }
    for (uint32_t oid : files.added) add_row(oid);
    restore_place(place);
    window_invalidate();
}

void reload_store_contacts() {
    ListPlace place;
    note_place(place);
    // Noted now because the screen is set to Loading below and load_contacts ends on the list.
    const ScreenState screen = g_view.screen;
    std::string selected_uid = place.selected_uid;
    // Every record goes: nothing may point at them any more.
    stop_timer(g_view.photo_pass_running, uint32_t(TimerId::PhotoPass));
    stop_scroll_timers();
    g_view.selected_contact = nullptr;
    g_view.first_painted = g_view.last_painted = nullptr;
    g_view.photo_cursor.current = nullptr;
    g_cursor.current = nullptr;
    teardown(g_contacts);
    // These records are freed; from here on only the UIDs can find the selection and the anchor
    // among the new ones.
    place.selected = place.anchor = nullptr;
    g_view.load_progress = 0;
    g_view.screen = ScreenState::Loading;
    paint_screen();
    load_contacts(); // ends on the list, painted
    if (!selected_uid.empty()) g_view.selected_contact = record_of_uid(selected_uid);
    if (!place.anchor_uid.empty()) place.anchor = record_of_uid(place.anchor_uid);
    scroll_to_row(place.at_top ? nullptr : place.anchor, place.anchor_y);
    // The selected card is no longer in the list, or nothing was selected: the first visible
    // contact takes over.
    if (!g_view.selected_contact) {
        g_view.list_height = layout_contacts(1);
    }
    picture_destroy(g_view.card_photo);
    g_view.card_photo = nullptr;
    if (g_view.selected_contact && screen == ScreenState::ContactInfo) {
        load_card_photo(); // back on the card it showed
        change_screen(ScreenState::ContactInfo, 0, 0);
    }
    window_invalidate();
}
