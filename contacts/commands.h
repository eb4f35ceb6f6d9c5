#pragma once
// Contact commands: what the card buttons, the info menu, the hardware keys
// and the hold-to-call gesture do to the selected contact; and the photo
// operations the screens call. The store writes, the telephony service and
// the external programs are not reached yet: each command only notes that it
// ran (g_command_trace), the photo reads find no photo, and opening a card
// resets it and slides it in. UI thread only.

#include <cstdint>

struct ImageBitmap;

// The values of "ContactInfo.button_N.function".
enum class ContactCommand : uint8_t {
    CallPhone = 0,
    SendSms = 1,
    SendMms = 2,
    SendEmail = 3,
    SetPreferredPhone = 4,
    AddContact = 5,
    DeleteContact = 6,
    DeletePhoto = 7,
    ChangePhoto = 8,
    ShowFullInfo = 9,
    EditContact = 10,
};

// The kinds of info-menu entries.
enum class MenuItem : uint8_t {
    NewContact = 0,
    EditContact = 1,
    DeleteContact = 2,
    FullInfo = 3,
    ChangePhoto = 4,
    DeletePhoto = 5,
    SendSms = 6,
    SendMms = 7,
    SendEmail = 8,
    SetPreferredPhone = 9,
};

// The last command that ran, with the contact it ran on (0 for none), and how
// many ran since the start.
struct CommandTrace {
    uint32_t count = 0;
    ContactCommand last = ContactCommand::CallPhone;
    uint32_t oid = 0;
};
extern CommandTrace g_command_trace;
// Notes a command in g_command_trace, with the selected contact.
void note_command(ContactCommand command);

/*=== commands (commands.cpp) ===*/

// Runs the command of a card button when its condition holds; codes outside
// the table do nothing. Does not paint.
void run_contact_command(uint8_t code);
// Rebuilds the info menu's entries for the selected contact.
void build_info_menu();
void call_current_phone();
void send_sms();
void send_mms();
void send_email();
void set_preferred_phone();
void add_contact();
void edit_contact();
void delete_contact();
void show_full_info();

/*=== photos (photos.cpp) ===*/

// The contact's photo fitted into width x height as a bitmap for
// bitmap_to_picture; negative (and *out empty) when there is none.
int32_t load_photo(uint32_t oid, int32_t width, int32_t height, ImageBitmap* out);
// card_photo := the selected contact's photo in the card box, when the skin
// shows one (none when it yields nothing).
void load_card_photo();
// Resets the card's pan and text size, loads its photo and slides it in.
void open_contact_card();
void change_photo();
void delete_photo();
