#pragma once
// Contact commands: what the card buttons, the info menu, the hardware keys
// and the hold-to-call gesture do to the selected contact, and the photo
// operations the screens call. Calls, messages, the contact editor, the card
// view and the picture chooser are external programs (platform/process.h,
// commands named in platform.cfg); the two confirmations are the program's
// own question (ui/question.h); every write goes through the vCard store.
// g_command_trace records each command that ran, for tests and scripts.
// UI thread only.

#include <cstdint>
#include <string>
#include <vector>

struct Contact;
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
// 0 when the command of card button code `code` needs a program that is not
// set (an SMS, MMS or e-mail application with an empty path): such a button is
// drawn dimmed, and its command starts nothing. 1 for every other code.
uint8_t command_available(uint8_t code);
// Rebuilds the info menu's entries for the selected contact.
void build_info_menu();
void call_current_phone();
void send_sms();
void send_mms();
void send_email();
// Makes the current phone the preferred one in the store, then in memory.
void set_preferred_phone();
// A new card in the editor; saved, it joins the list at its sorted place.
void add_contact();
// The selected card in the editor; saved, it is written back and read again.
void edit_contact();
// After a yes: the card leaves the store and the list, and the list slides in.
void delete_contact();
// The selected card's file in the viewer.
void show_full_info();

// The parameter template expanded for the contact and split into arguments:
// only blanks and double quotes of the template's own text separate or quote;
// every byte a placeholder put in is plain text. Arguments are UTF-8.
// Returns 0, appending nothing, when a value would start an argument with "-"
// (a program would read it as an option of its own): nothing is to start.
uint8_t command_arguments(const char* format, const Contact& contact,
                          std::vector<std::string>& out);

// 1 when commands left at their built-in defaults may start: not in a
// headless run, which has no desktop to hand them to.
uint8_t desktop_commands_allowed();

/*=== telling the user (commands.cpp) ===*/

// A refused or failed store change in the message box: the store's sentence
// for `code` and, when `kept_copy` (UTF-8) is given, where the typed card is kept.
void report_store_failure(int32_t code, const char* kept_copy = nullptr);
// A program that could not start or ended with an error at once: `program`
// (UTF-8) in the message box, after the language file's lead-in.
void report_program_failure(const char* program);
// The start-up load's files that could not be read, counted and named (with
// their book's folder when the store has several).
void report_unread_files();
// How the message names an unread card file: its name, or with `with_folder`
// its book's folder and its name ("work/ann.vcf").
std::string unread_file_name(const char* path, uint8_t with_folder);
// A sync that failed: `detail` (UTF-8: the exit code and the line of its
// standard error that says why) after the language file's lead-in.
void report_sync_failure(const char* detail);
// How long a started program is watched for an early error (ms).
constexpr int32_t k_program_watch_ms = 300;

/*=== photos (photos.cpp) ===*/

// A card's picture opened like a property stream: the bytes as stored.
struct PhotoStream {
    uint32_t oid = 0;
    uint8_t open = 0;
    std::string bytes;
};

// Opens card `oid`'s picture (an empty stream when it has none); negative
// when the card is not in the store.
int32_t open_photo_stream(uint32_t oid, PhotoStream& stream);
// The stream's size into *size; negative when the stream is not open.
int32_t stream_size(const PhotoStream& stream, uint32_t* size);
// The picture file at `path` into the stream and the store: refused
// (negative, the store unchanged) unless it is a regular file of at most
// 16 MB that decodes as a picture.
int32_t copy_file_to_stream(const char* path, PhotoStream& stream);
// The picture chooser: 0 with the chosen path, negative (path untouched) when
// nothing was chosen. A path queued by a script's `pick` comes first.
int32_t pick_picture_file(std::string& path);

// The contact's photo fitted into width x height as a bitmap for
// bitmap_to_picture; negative (and *out empty) when there is none.
int32_t load_photo(uint32_t oid, int32_t width, int32_t height, ImageBitmap* out);
// card_photo := the selected contact's photo in the card box, when the skin
// shows one (none when it yields nothing). An earlier card_photo is not dropped.
void load_card_photo();
// Resets the card's pan and text size, loads its photo and slides it in.
void open_contact_card();
// A picture from the chooser becomes the selected contact's photo.
void change_photo();
// After a yes: the selected contact's photo leaves the store.
void delete_photo();
// The photos of `contact` read again from the store: its list photo when the
// list shows photos and, when it is the selected one, the card photo.
void reload_photos(Contact& contact);
// After the skin was laid out for a new size: every list photo read so far and
// the open card's photo are read again, fitted to their new boxes.
void refit_photos();

/*=== start-up load ===*/

// The initial load: every card into the contact list with the progress redraws
// of the loading screen, the new-contact row, the layout, the list screen and
// the background photo pass.
void load_contacts();
// Starts the load's reading and sorting on a thread of their own, with the
// settings and language read so far, so that they overlap making the window
// and loading the skin; load_contacts then takes their outcome, keeping the
// window hidden until its first frame (the list, unless the read takes longer
// than the progress threshold). Only when nothing on the way needs the UI
// thread: 0, and nothing started, when photos are read with the cards or every
// step is drawn. `beside_window`: a window is being made; until
// spread_reading_contacts the read keeps off the processor the UI thread is
// on (when there are others), so that making the window is not slowed.
uint8_t start_reading_contacts(uint8_t beside_window);
void spread_reading_contacts();
// Waits for a read start_reading_contacts began, if any; with `draw`, showing
// the loading screen and its progress as load_contacts does (its outcome is
// kept for load_contacts); without, drawing nothing, for the paths that end
// the program before the list.
void finish_reading_contacts(uint8_t draw);
// 1 while a read start_reading_contacts began has not been waited for.
uint8_t reading_contacts_apart();
// When photos are read with the contacts ("Show_after_load_photos") and the
// list shows them: the record's list photo from the store, fitted to the list box.
void attach_list_photo(Contact& record);
// The progress shown after file `index` of `count` (0 to 10), or -1 when that
// step does not redraw: ten redraws at most, the last one showing 10.
int32_t load_progress_step(int32_t index, int32_t count);
