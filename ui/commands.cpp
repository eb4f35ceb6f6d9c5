// Contact commands: the external programs they start, the editor round trip
// on a temporary copy of the card, the confirmations and the store writes.

#include "ui/commands.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "config/encoding.h"
#include "config/platform_settings.h"
#include "config/settings.h"
#include "config/skin.h"
#include "contacts/contact.h"
#include "contacts/contact_fields.h"
#include "contacts/contact_store.h"
#include "contacts/grouping.h"
#include "contacts/store_internal.h"
#include "contacts/template.h"
#include "contacts/vcard.h"
#include "graphics/picture.h"
#include "platform/display.h"
#include "platform/process.h"
#include "ui/list_layout.h"
#include "ui/question.h"
#include "ui/screens.h"
#include "ui/view_state.h"

// Touched by the UI thread only.
CommandTrace g_command_trace;

void note_command(ContactCommand command) {
    ++g_command_trace.count;
    g_command_trace.last = command;
    g_command_trace.oid = g_view.selected_contact ? g_view.selected_contact->oid : 0;
}

uint8_t desktop_commands_allowed() {
    return display_backend() != DisplayBackend::Headless;
}

namespace {

uint8_t has_phone() {
    const Contact* c = g_view.selected_contact;
    return c && c->current_phone >= 0 && c->current_phone < c->phone_count;
}

uint8_t has_email() {
    const Contact* c = g_view.selected_contact;
    return c && c->email_count > 0;
}

std::string utf8_of(const char* text, int32_t length) {
    return text && length > 0 ? std::string(text, size_t(length)) : std::string();
}

// The command of a platform.cfg key: its own text split into arguments, or the
// built-in one where the key is empty and a desktop can take it.
uint8_t command_from(const TextString& configured, const char* const* fallback,
                     std::vector<std::string>& args) {
    args.clear();
    if (!configured.empty()) {
        split_arguments(configured.c_str(), configured.length(), nullptr, args);
        return !args.empty();
    }
    if (!desktop_commands_allowed() || !fallback) return 0;
    for (const char* const* a = fallback; *a; ++a) args.push_back(*a);
    return 1;
}

} // namespace

/*=== telling the user ===*/

namespace {

// A language text, or the English one where the file leaves it out: a failure
// is never shown as an empty box.
const char* text_or(const TextString& text, const char* english) {
    return text.empty() ? english : text.c_str();
}

void append_utf8(TextString& to, const char* utf8) {
    TextString converted;
    utf8_to_cp1251(utf8, int32_t(strlen(utf8)), converted);
    append(to, converted);
}

} // namespace

std::string unread_file_name(const char* path, uint8_t with_folder) {
    if (!path) return "";
    const char* slash = strrchr(path, '/');
    if (!slash) return path;
    if (!with_folder) return slash + 1;
    // The book's folder and the file: two books may hold files of one name.
    const char* start = slash;
    while (start > path && start[-1] != '/') --start;
    return start == slash ? std::string(slash + 1) : std::string(start);
}

void report_store_failure(int32_t code, const char* kept_copy) {
    fprintf(stderr, "talvenodrick: not changed: %s%s%s\n", store_result_text(code),
            kept_copy && *kept_copy ? " The edit is kept in " : "",
            kept_copy && *kept_copy ? kept_copy : "");
    TextString text;
    assign(text, store_result_text(code));
    if (kept_copy && *kept_copy) {
        append(text, "\n");
        append(text, text_or(g_language.copy_kept, "Your edit is kept in"));
        append(text, ": ");
        append_utf8(text, kept_copy);
    }
    show_message(text_or(g_language.change_failed_title, "Not changed"), text.c_str());
}

void report_program_failure(const char* program) {
    TextString text;
    assign(text, text_or(g_language.program_failed,
                         "This program could not be started or ended with an error:"));
    append(text, " ");
    append_utf8(text, program ? program : "");
    show_message(text_or(g_language.program_failed_title, "Not started"), text.c_str());
}

void report_unread_files() {
    const int32_t count = store_unread_file_count();
    if (count <= 0) return;
    TextString text;
    assign(text, text_or(g_language.unread_files, "Card files that could not be read:"));
    append(text, " ");
    append(text, std::to_string(count).c_str());
    // The first few by name; all of them are named on standard error.
    for (int32_t i = 0; i < count && i < 3; ++i) {
        append(text, "\n");
        append_utf8(text, unread_file_name(store_unread_file(i), store_book_count() > 1).c_str());
    }
    if (count > 3) append(text, "\n...");
    show_message(text_or(g_language.unread_files_title, "Cards not read"), text.c_str());
}

void report_sync_failure(const char* detail) {
    TextString text;
    assign(text, text_or(g_language.sync_failed, "The sync did not finish:"));
    append(text, " ");
    append_utf8(text, detail ? detail : "");
    show_message(text_or(g_language.sync_failed_title, "Sync failed"), text.c_str());
}

namespace {

// Starts a command of the user's and says on screen when it does not run.
void start_program(const std::vector<std::string>& args) {
    int32_t status = 0;
    const int32_t result = process_start_watched(args, k_program_watch_ms, &status);
    if (result == k_process_failed)
        fprintf(stderr, "talvenodrick: %s ended at once with exit code %d\n", args[0].c_str(),
                int(status));
    if (result < 0) report_program_failure(args.empty() ? "" : args[0].c_str());
}

} // namespace

/*=== arguments from a template ===*/

namespace {

// A copy of a text with every blank and double quote replaced by a byte of
// the same length that neither separates nor quotes.
const char k_stand_in = '\x01';

void shadow_text(const TextString& from, TextString& to) {
    assign(to, from);
    for (int32_t i = 0; i < to.length(); ++i)
        if (to.buffer[i] == ' ' || to.buffer[i] == '"' || to.buffer[i] == '\t' ||
            to.buffer[i] == '\r' || to.buffer[i] == '\n' || to.buffer[i] == '-')
            to.buffer[i] = k_stand_in;
}

void shadow_contact(const Contact& c, Contact& s) {
    for (const ContactField& field : kContactFields)
        if (field.member) shadow_text(c.*field.member, s.*field.member);
    if (c.phone_count > 0 && c.phones) {
        PhoneEntry* phones = allocate_phones(s, c.phone_count);
        for (int32_t i = 0; i < c.phone_count; ++i) {
            phones[i].kind = c.phones[i].kind;
            phones[i].property_id = c.phones[i].property_id;
            shadow_text(c.phones[i].number, phones[i].number);
        }
    }
    s.current_phone = c.current_phone;
    if (c.email_count > 0 && c.emails) {
        TextString* emails = allocate_emails(s, c.email_count);
        for (int32_t i = 0; i < c.email_count; ++i) shadow_text(c.emails[i], emails[i]);
    }
    if (c.category_count > 0 && c.categories) {
        TextString* categories = allocate_categories(s, c.category_count);
        for (int32_t i = 0; i < c.category_count; ++i) shadow_text(c.categories[i], categories[i]);
    }
}

} // namespace

uint8_t command_arguments(const char* format, const Contact& contact,
                          std::vector<std::string>& out) {
    if (!format || !*format) return 1;
    // The template is expanded once for the contact and once, in step, for a
    // stand-in whose values keep their lengths but have no blanks, quotes or
    // dashes: where the two differ, the byte came from a value.
    TextString real;
    expand_template(format, contact, template_texts(g_settings, g_language), real);

    Contact shadow;
    shadow_contact(contact, shadow);
    // The mask's own blanks are part of the masked number, which stays whole;
    // its "?" are kept, so the digits land in the same places.
    TextString mask, kinds[kPhoneKindCount];
    shadow_text(g_settings.contact_phone_mask, mask);
    for (int32_t i = 0; i < kPhoneKindCount; ++i) shadow_text(g_language.phone_kind[i], kinds[i]);
    TextString stand_in;
    expand_template(format, shadow, TemplateTexts{mask.c_str(), kinds}, stand_in);

    std::vector<uint8_t> literal(size_t(real.length()), 1);
    if (stand_in.length() == real.length())
        for (int32_t i = 0; i < real.length(); ++i)
            literal[size_t(i)] = real.buffer[i] != stand_in.buffer[i];
    // (Lengths always agree; were they ever not to, nothing would separate.)
    std::vector<std::string> pieces, stand_in_pieces;
    split_arguments(real.c_str(), real.length(), literal.data(), pieces);
    // Split by the same marks, the stand-in falls into the same pieces.
    split_arguments(stand_in.c_str(), stand_in.length(), literal.data(), stand_in_pieces);
    for (size_t i = 0; i < pieces.size() && i < stand_in_pieces.size(); ++i)
        if (!pieces[i].empty() && pieces[i][0] == '-' && stand_in_pieces[i][0] != '-') return 0;
    for (const std::string& piece : pieces)
        out.push_back(utf8_of(piece.data(), int32_t(piece.size())));
    return 1;
}

/*=== calls and messages ===*/

void call_current_phone() {
    if (!has_phone()) return;
    note_command(ContactCommand::CallPhone);
    static const char* const k_dial[] = {"xdg-open", "tel:%s", nullptr};
    std::vector<std::string> args;
    if (!command_from(g_platform.dial_command, k_dial, args)) return;
    const TextString& number =
        g_view.selected_contact->phones[g_view.selected_contact->current_phone].number;
    if (!put_subject(args, utf8_of(number.c_str(), number.length()).c_str())) {
        fprintf(stderr, "talvenodrick: a number starting with \"-\" is not dialled\n");
        report_program_failure(args[0].c_str());
        return;
    }
    start_program(args);
}

namespace {

void send_message(ContactCommand command, const TextString& path, const TextString& format) {
    note_command(command);
    if (path.empty()) return; // no program: nothing starts
    std::vector<std::string> args;
    args.push_back(utf8_of(path.c_str(), path.length()));
    if (!command_arguments(format.c_str(), *g_view.selected_contact, args)) {
        fprintf(stderr, "talvenodrick: a value starting with \"-\" would be read as an option; "
                        "nothing started\n");
        report_program_failure(args[0].c_str());
        return;
    }
    start_program(args);
}

} // namespace

void send_sms() {
    if (has_phone())
        send_message(ContactCommand::SendSms, g_settings.send_sms_path, g_settings.send_sms_format);
}

void send_mms() {
    if (has_phone())
        send_message(ContactCommand::SendMms, g_settings.send_mms_path, g_settings.send_mms_format);
}

void send_email() {
    if (has_email())
        send_message(ContactCommand::SendEmail, g_settings.send_email_path,
                     g_settings.send_email_format);
}

/*=== preferred number ===*/

namespace {
void refresh_record(Contact* c);
} // namespace

void set_preferred_phone() {
    if (!has_phone()) return;
    note_command(ContactCommand::SetPreferredPhone);
    Contact& c = *g_view.selected_contact;
    PhoneEntry& phone = c.phones[c.current_phone];
    if (phone.property_id <= 0) return; // already the preferred one
    if (open_store() < 0) {
        report_store_failure(kStoreNoFolder);
        return;
    }
    // Memory follows only a write that took, so the screen never shows a
    // preference the store does not hold.
    const int32_t result = store_set_preferred_phone(c.oid, phone);
    if (result < 0) {
        report_store_failure(result);
        return;
    }
    if (result == kStoreReread) { // the card changed on disk meanwhile: show it as it is now
        refresh_record(&c);
        return;
    }
    for (int32_t i = 0; i < c.phone_count; ++i)
        if (c.phones[i].property_id < 0) c.phones[i].property_id = -c.phones[i].property_id;
    phone.property_id = -phone.property_id;
}

/*=== the editor ===*/

namespace {

// The editor command for `path`: Editor.command, or the user's own editor in a
// terminal.
uint8_t editor_arguments(const char* path, std::vector<std::string>& args) {
    args.clear();
    if (!g_platform.editor_command.empty()) {
        split_arguments(g_platform.editor_command.c_str(), g_platform.editor_command.length(),
                        nullptr, args);
        if (args.empty()) return 0;
        return put_subject(args, path);
    }
    if (!desktop_commands_allowed()) return 0;
    const char* editor = getenv("VISUAL");
    if (!editor || !*editor) editor = getenv("EDITOR");
    if (!editor || !*editor) editor = "nano";
    args.push_back("x-terminal-emulator");
    args.push_back("-e");
    split_arguments(editor, int32_t(strlen(editor)), nullptr, args);
    args.push_back(path);
    return 1;
}

uint8_t read_whole(const char* path, std::string& bytes) {
    bytes.clear();
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return 0;
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.append(buffer, size_t(n));
        if (int64_t(bytes.size()) > kVcardMaxFileBytes) break;
    }
    close(fd);
    return int64_t(bytes.size()) <= kVcardMaxFileBytes;
}

// Exactly one whole card, as the store could write it.
uint8_t parse_one_card(const std::string& bytes, VcardFile& file) {
    parse_vcard_bytes(bytes.data(), int64_t(bytes.size()), file);
    return file.cards.size() == 1 && !file.malformed && !file.skipped_line;
}

// The editor's copy could not be made (a full disk, a file-size limit): the
// editor does not start, and the user is told why.
void report_copy_failure(const char* path, int error) {
    fprintf(stderr, "talvenodrick: cannot write the editor's copy %s: %s\n", path, strerror(error));
    TextString text;
    assign(text, "The card could not be copied for the editor: ");
    append(text, strerror(error));
    show_message(text_or(g_language.change_failed_title, "Not changed"), text.c_str());
}

// What came back from the editor.
enum class EditOutcome : uint8_t {
    Nothing = 0, // unchanged, not one whole card, or no editor ran: the copy is gone
    Edited = 1,  // one whole card to save; the copy is kept until it is saved
};

// Writes `card` to a private temporary file, runs the editor on it and waits.
// Edited: the edited record in `after` (and the record the copy was made from,
// read back the same way, in `before`), the saved card itself in `edited`.
// Edited, the copy stays at `copy_path` for the caller: the user's typing is
// not lost before the store holds it.
EditOutcome edit_card_copy(const std::string& card, Contact& before, Contact& after,
                           std::string& edited, std::string& copy_path) {
    const char* dir = getenv("TMPDIR");
    std::string path = std::string(dir && *dir ? dir : "/tmp") + "/talvenodrick-card-XXXXXX.vcf";
    int fd = mkstemps(path.data(), 4);
    if (fd < 0) {
        report_copy_failure(path.c_str(), errno);
        return EditOutcome::Nothing;
    }
    size_t done = 0;
    int write_error = 0;
    while (done < card.size()) {
        ssize_t n = write(fd, card.data() + done, card.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            write_error = n < 0 ? errno : ENOSPC;
            break;
        }
        done += size_t(n);
    }
    if (close(fd) < 0 && !write_error && errno != EINTR) write_error = errno;
    if (write_error) {
        // A cut copy would open in the editor as a shorter card: none is left.
        unlink(path.c_str());
        report_copy_failure(path.c_str(), write_error);
        return EditOutcome::Nothing;
    }
    EditOutcome outcome = EditOutcome::Nothing;
    std::vector<std::string> args;
    if (editor_arguments(path.c_str(), args)) {
        if (process_run(args, nullptr) == k_process_cannot_start) {
            report_program_failure(args[0].c_str());
        } else if (read_whole(path.c_str(), edited) && edited != card) {
            VcardFile original_file, edited_file;
            if (parse_one_card(edited, edited_file) && parse_one_card(card, original_file)) {
                // In UTF-8, whole: an edit Windows-1251 cannot show is still an edit.
                fill_contact(original_file, original_file.cards[0], 0, before,
                             record_texts(g_settings, g_language), 1);
                fill_contact(edited_file, edited_file.cards[0], 0, after,
                             record_texts(g_settings, g_language), 1);
                outcome = EditOutcome::Edited;
            }
        }
    }
    if (outcome == EditOutcome::Nothing)
        unlink(path.c_str());
    else
        copy_path = path;
    return outcome;
}

// The editor's copy after its card was written, or kept with the reason why
// it was not. A kept copy leaves the editor's name pattern, so the start-up
// clean-up of old copies never takes it.
void settle_copy(const std::string& copy_path, int32_t result) {
    if (copy_path.empty()) return;
    if (result >= 0) {
        unlink(copy_path.c_str());
        return;
    }
    std::string kept = copy_path;
    const size_t at = kept.rfind("talvenodrick-card-");
    if (at != std::string::npos) {
        kept.replace(at, 18, "talvenodrick-unsaved-");
        if (rename(copy_path.c_str(), kept.c_str()) < 0) kept = copy_path;
    }
    report_store_failure(result, kept.c_str());
}

// The card as the editor shows it, without the UID line: the UID is the
// store's, and an edit of it would be ignored. The record's texts are UTF-8.
std::string card_for_editor(const Contact& record, const std::string& uid) {
    std::string card;
    card_from_contact(record, uid, card, 1);
    if (uid.empty()) {
        const size_t at = card.find("\r\nUID:");
        if (at != std::string::npos) {
            const size_t end = card.find("\r\n", at + 2);
            if (end != std::string::npos) card.erase(at, end - at);
        }
    }
    return card;
}

// The record's preferred number, or none.
const PhoneEntry* preferred_phone(const Contact& record) {
    for (int32_t k = 0; k < record.phone_count; ++k)
        if (record.phones[k].property_id < 0) return &record.phones[k];
    return nullptr;
}

uint8_t same_number(const PhoneEntry& a, const PhoneEntry& b) {
    return a.number.length() == b.number.length() &&
           (a.number.length() == 0 ||
            std::memcmp(a.number.c_str(), b.number.c_str(), size_t(a.number.length())) == 0);
}

// Reads the record's card again and moves the record to its place in the list
// (its list text may have changed).
void refresh_record(Contact* c) {
    Contact scratch;
    if (read_contact(c->oid, scratch, record_texts(g_settings, g_language)) < 0) return;
    attach_list_photo(scratch);
    forget_list_row(c);
    unlink(g_contacts, c);
    take_over(*c, scratch);
    c->next = c->prev = nullptr;
    insert_sorted(g_contacts, c, 0);
    if (g_view.photo_pass_running && g_skin.contact_has_photo && !c->list_photo) reload_photos(*c);
    g_view.list_height = layout_contacts(0);
}

} // namespace

void add_contact() {
    note_command(ContactCommand::AddContact);
    if (open_store() < 0) {
        report_store_failure(kStoreNoFolder);
        return;
    }
    Contact blank;
    std::string uid;
    new_uid(uid);
    Contact before, after;
    std::string edited, copy_path;
    const EditOutcome outcome =
        edit_card_copy(card_for_editor(blank, uid), before, after, edited, copy_path);
    if (outcome == EditOutcome::Nothing) return;
    // The card as the user saved it, every line of it, not just the fields a
    // record holds.
    uint32_t oid = 0;
    int32_t result = store_create_card(edited, uid, &oid);
    if (result >= 0 && oid == 0) result = kStoreFail;
    settle_copy(copy_path, result);
    if (result < 0) return;
    Contact scratch;
    if (read_contact(oid, scratch, record_texts(g_settings, g_language)) < 0) return;
    attach_list_photo(scratch);
    insert_sorted(g_contacts, &scratch, 1);
    g_view.list_height = layout_contacts(0);
}

void edit_contact() {
    Contact* c = g_view.selected_contact;
    if (!c) return;
    note_command(ContactCommand::EditContact);
    if (c->oid == 0) return;
    Contact current;
    const int32_t read =
        open_store() < 0 ? kStoreNoFolder
                         : read_contact_utf8(c->oid, current, record_texts(g_settings, g_language));
    if (read < 0) {
        report_store_failure(read);
        return;
    }
    Contact before, after;
    std::string edited, copy_path;
    const EditOutcome outcome =
        edit_card_copy(card_for_editor(current, std::string()), before, after, edited, copy_path);
    const int32_t saved_result =
        outcome == EditOutcome::Edited ? store_save_contact(c->oid, before, after, 1) : kStoreOk;
    settle_copy(copy_path, saved_result);
    if (outcome == EditOutcome::Edited && saved_result >= 0) {
        // The copy marks the preferred number "pref": moved to another number, it
        // moves on the card. The number is found again in the card as saved,
        // where its slot may differ from the copy's.
        const PhoneEntry* now_preferred = preferred_phone(after);
        const PhoneEntry* was_preferred = preferred_phone(before);
        Contact saved;
        if (now_preferred && (!was_preferred || !same_number(*now_preferred, *was_preferred)) &&
            read_contact_utf8(c->oid, saved, record_texts(g_settings, g_language)) >= 0) {
            for (int32_t k = 0; k < saved.phone_count; ++k)
                if (same_number(saved.phones[k], *now_preferred)) {
                    if (saved.phones[k].property_id > 0) {
                        const int32_t r = store_set_preferred_phone(c->oid, saved.phones[k]);
                        if (r < 0) report_store_failure(r);
                    }
                    break;
                }
        }
    }

    // Read again whatever the editor did, and move the record to its place.
    refresh_record(c);
    picture_destroy(g_view.card_photo);
    g_view.card_photo = nullptr;
    load_card_photo();
}

/*=== card view and deletion ===*/

void show_full_info() {
    Contact* c = g_view.selected_contact;
    if (!c) return;
    note_command(ContactCommand::ShowFullInfo);
    if (c->oid == 0) return; // the new-contact row is no card
    std::string path;
    const int32_t found = open_store() < 0 ? kStoreNoFolder : store_card_path(c->oid, path);
    if (found < 0) {
        report_store_failure(found);
        return;
    }
    static const char* const k_viewer[] = {"xdg-open", nullptr};
    std::vector<std::string> args;
    if (!command_from(g_platform.viewer_command, k_viewer, args)) return;
    if (put_subject(args, path.c_str())) start_program(args);
}

void delete_contact() {
    Contact* c = g_view.selected_contact;
    if (!c) return;
    note_command(ContactCommand::DeleteContact);
    if (c->oid == 0) return; // the new-contact row is no card
    if (!ask_question(g_language.delete_contact_title.c_str(),
                      g_language.delete_contact_question.c_str()))
        return;
    const int32_t result = open_store() < 0 ? kStoreNoFolder : store_delete_contact(c->oid);
    if (result < 0) {
        report_store_failure(result);
        return;
    }
    forget_list_row(c);
    unlink(g_contacts, c);
    paint_screen();
    delete c;
    g_view.selected_contact = nullptr;
    g_view.list_height = layout_contacts(1);
    g_view.last_x = -1;
    g_view.last_y = -1;
    stop_scroll_timers();
    change_screen(ScreenState::ContactList, 1, 1);
    picture_destroy(g_view.card_photo);
    g_view.card_photo = nullptr;
}

/*=== dispatch ===*/

uint8_t command_available(uint8_t code) {
    switch (ContactCommand(code)) {
    case ContactCommand::SendSms:
        return !g_settings.send_sms_path.empty();
    case ContactCommand::SendMms:
        return !g_settings.send_mms_path.empty();
    case ContactCommand::SendEmail:
        return !g_settings.send_email_path.empty();
    default:
        return 1;
    }
}

void run_contact_command(uint8_t code) {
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
    g_view.selected_menu_entry = nullptr;
    const uint8_t phone = has_phone();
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
    const int32_t item_height = g_skin.contact_info_menu_item_height;
    int32_t top = 0;
    for (GroupNode* node = g_menu_list.head; node; node = node->next) {
        node->left = 0;
        node->top = top;
        node->right = g_metrics.w - 1;
        node->bottom = top + item_height - 1;
        top += item_height;
    }
    g_view.menu_height = g_menu_list.count * item_height;
    g_view.menu_scrollbar = g_view.menu_height > g_metrics.h ? 1 : 0;
}
