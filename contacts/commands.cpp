// Contact commands. The platform services they stand on (telephony, external
// programs, the system editor, the confirmation box) are not reached yet, so
// each command checks its condition and notes that it ran.

#include "contacts/commands.h"

#include "app/view_state.h"
#include "config/settings.h"
#include "config/skin.h"
#include "contacts/contact.h"

// Turns card button codes into actions on the selected contact and builds the info menu for that
// contact. run_contact_command hands a code to one command function; those in this file test
// g_view.selected_contact where they need it and record themselves through note_command in the
// shared g_command_trace. build_info_menu reuses the same phone and email tests to choose its
// entries, then lays out their rows and sets the menu's scroll state in g_view.
CommandTrace g_command_trace;

void note_command(ContactCommand command) {
    ++g_command_trace.count;
    g_command_trace.last = command;
    g_command_trace.oid = g_view.selected_contact ? g_view.selected_contact->oid : 0;
}

namespace {

uint8_t has_phone() {
    const Contact* c = g_view.selected_contact;
    // current_phone is an index, so it must lie below phone_count: index 0 with no phones fails,
    // and so does index 1 with one phone.
    return c && c->current_phone < c->phone_count;
}

uint8_t has_email() {
    const Contact* c = g_view.selected_contact;
    return c && c->email_count > 0;
}

} // namespace

/*=== the commands ===*/

void call_current_phone() {
    if (has_phone()) note_command(ContactCommand::CallPhone);
}

void send_sms() {
    if (has_phone()) note_command(ContactCommand::SendSms);
}

void send_mms() {
    if (has_phone()) note_command(ContactCommand::SendMms);
}

void send_email() {
    if (has_email()) note_command(ContactCommand::SendEmail);
}

void set_preferred_phone() {
    if (has_phone()) note_command(ContactCommand::SetPreferredPhone);
}

void add_contact() {
    // Needs no selection, so the trace may get oid 0 here.
    note_command(ContactCommand::AddContact);
}

void edit_contact() {
    if (g_view.selected_contact) note_command(ContactCommand::EditContact);
}

void delete_contact() {
    if (g_view.selected_contact) note_command(ContactCommand::DeleteContact);
}

void show_full_info() {
    if (g_view.selected_contact) note_command(ContactCommand::ShowFullInfo);
}

void run_contact_command(uint8_t code) {
    // The enum's underlying type is uint8_t, so the cast is defined for every code; 11, for
    // example, matches no case and reaches default.
    switch (ContactCommand(code)) {
    case ContactCommand::CallPhone:
        call_current_phone();
        break;
    case ContactCommand::SendSms:
        send_sms();
        break;
    case ContactCommand::SendMms:
        send_mms();
        break;
    case ContactCommand::SendEmail:
        send_email();
        break;
    case ContactCommand::SetPreferredPhone:
        set_preferred_phone();
        break;
    case ContactCommand::AddContact:
        add_contact();
        break;
    case ContactCommand::DeleteContact:
        delete_contact();
        break;
    case ContactCommand::DeletePhoto:
        if (g_view.card_photo) delete_photo();
        break;
    case ContactCommand::ChangePhoto:
        change_photo();
        break;
    case ContactCommand::ShowFullInfo:
        show_full_info();
        break;
    case ContactCommand::EditContact:
        edit_contact();
        break;
    default:
        break;
    }
}

/*=== info menu ===*/

void build_info_menu() {
    clear(g_menu_list);
    g_view.menu_offset = 0;
    // clear has just deleted the old nodes, so a kept selection would point at freed memory.
    g_view.selected_menu_entry = nullptr;
    const uint8_t phone = has_phone();
    // The table's order is the order on screen, independent of the MenuItem values: FullInfo is 3
    // but stands sixth. Entries with offered 0 are left out.
    const struct {
        const TextString& text;
        MenuItem kind;
        uint8_t offered;
    } entries[] = {
        {g_language.menu_new_contact, MenuItem::NewContact,
         uint8_t(!g_settings.new_contact_in_list)},
        {g_language.menu_edit_contact, MenuItem::EditContact, 1},
        {g_language.menu_delete_contact, MenuItem::DeleteContact, 1},
        {g_language.menu_change_photo, MenuItem::ChangePhoto, 1},
        {g_language.menu_delete_photo, MenuItem::DeletePhoto,
         uint8_t(g_view.selected_contact && g_view.card_photo)},
        {g_language.menu_full_info, MenuItem::FullInfo, 1},
        {g_language.menu_send_sms, MenuItem::SendSms, phone},
        {g_language.menu_send_mms, MenuItem::SendMms, phone},
        {g_language.menu_send_email, MenuItem::SendEmail, has_email()},
        {g_language.menu_set_pref_phone, MenuItem::SetPreferredPhone, phone},
    };
    // push_front builds the list backwards; the last entry goes in first.
    for (int32_t i = int32_t(sizeof entries / sizeof entries[0]) - 1; i >= 0; --i)
        if (entries[i].offered)
            push_front(g_menu_list, entries[i].text.c_str(), uint8_t(entries[i].kind));
    // Edges are inclusive, hence the - 1: with a height of 30 the rows span 0 to 29, then 30 to
    // 59.
    const int32_t item_height = g_skin.contact_info_menu_item_height;
    int32_t top = 0;
    for (GroupNode* node = g_menu_list.head; node; node = node->next) {
        node->left = 0;
        node->top = top;
        node->right = g_metrics.w - 1;
        node->bottom = top + item_height - 1;
        top += item_height;
    }
    // count covers only the nodes really added, as push_front skips empty texts. Seven rows of 30
    // make 210; a view exactly that high gets no scrollbar.
    g_view.menu_height = g_menu_list.count * item_height;
    g_view.menu_scrollbar = g_view.menu_height > g_metrics.h ? 1 : 0;
}
