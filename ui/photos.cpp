// Contact photos: reading them from the store for the list and the card,
// replacing one with a picture file from the chooser, deleting one.

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/platform_settings.h"
#include "config/settings.h"
#include "config/skin.h"
#include "contacts/contact.h"
#include "contacts/contact_store.h"
#include "contacts/vcard.h"
#include "graphics/picture.h"
#include "platform/image.h"
#include "platform/process.h"
#include "platform/script.h"
#include "ui/commands.h"
#include "ui/list_layout.h"
#include "ui/question.h"
#include "ui/screens.h"
#include "ui/view_state.h"

/*=== the picture stream ===*/

int32_t open_photo_stream(uint32_t oid, PhotoStream& stream) {
    // Cleared first, so a failed open leaves a closed stream and not the bytes of a card opened
    // earlier.
    stream = PhotoStream{};
    std::string path;
    if (store_card_path(oid, path) < 0) return kStoreNotFound;
    stream.oid = oid;
    stream.open = 1;
    // A card without a picture opens as an empty stream.
    store_photo_bytes(oid, stream.bytes);
    return kStoreOk;
}

int32_t stream_size(const PhotoStream& stream, uint32_t* size) {
    // The size is zeroed before the check, so a caller that ignores the error reads 0. A null size
    // just asks whether the stream is open.
    if (size) *size = 0;
    if (!stream.open) return kStoreFail;
    if (size) *size = uint32_t(stream.bytes.size());
    return kStoreOk;
}

int32_t copy_file_to_stream(const char* path, PhotoStream& stream) {
    if (!stream.open || !path || !*path) return kStoreInvalid;
    std::string bytes;
    const int32_t read = read_picture_file(path, bytes);
    // Only -4 is reported as an I/O failure; other read errors count as an invalid file.
    if (read == -4) return kStoreIoError;
    if (read < 0) return kStoreInvalid;
    // Only a file the decoder reads replaces a photo: anything else would
    // lose the good one for nothing.
    Image image;
    if (image_open_memory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &image) < 0)
        return kStoreInvalid;
    // The image was opened just as a test. What goes to the store is the file's bytes as read, not
    // a re-encoded picture.
    image_close(&image);
    const int32_t r = store_set_photo_bytes(stream.oid, bytes);
    // The stream takes the new bytes only once the store has them, so after a failed write it
    // still holds the old photo.
    if (r >= 0) stream.bytes.swap(bytes);
    return r;
}

/*=== the chooser ===*/

int32_t pick_picture_file(std::string& path) {
    std::string picked;
    // A pick supplied by the script replaces the chooser altogether. An empty one ends like a
    // cancelled chooser: failure, with path left as it was.
    if (script_take_pick(&picked)) {
        if (picked.empty()) return kStoreFail;
        path = picked;
        return kStoreOk;
    }
    static const char* const k_chooser[] = {
        "zenity", "--file-selection", "--title=Photo",
        "--file-filter=Pictures | *.jpg *.jpeg *.png *.JPG *.JPEG *.PNG", nullptr};
    std::vector<std::string> args;
    // A configured command wins over the built-in chooser, which runs only where desktop commands
    // are allowed. With neither, args stays empty and the pick fails without starting a process.
    if (!g_platform.chooser_command.empty()) {
        split_arguments(g_platform.chooser_command.c_str(), g_platform.chooser_command.length(),
                        nullptr, args);
    } else if (desktop_commands_allowed()) {
        for (const char* const* a = k_chooser; *a; ++a) args.push_back(*a);
    }
    if (args.empty()) return kStoreFail;
    std::string output;
    if (process_run_output(args, output, 65536) < 0) return kStoreFail;
    // The first line is the path; a cancelled chooser prints nothing.
    const size_t end = output.find_first_of("\r\n");
    // Drops the line end and whatever follows: "cat.jpg\n" becomes "cat.jpg". Output that starts
    // with a line break ends up empty and counts as no pick.
    if (end != std::string::npos) output.resize(end);
    if (output.empty()) return kStoreFail;
    path = output;
    return kStoreOk;
}

/*=== reading photos ===*/

int32_t load_photo(uint32_t oid, int32_t width, int32_t height, ImageBitmap* out) {
    *out = ImageBitmap{};
    // *out is already cleared by now, so the caller can free it on every return, as photo_in_box
    // does.
    int32_t r = open_store();
    if (r < 0) return r;
    PhotoStream stream;
    r = open_photo_stream(oid, stream);
    if (r < 0) return r;
    uint32_t size = 0;
    // A card without a picture opens successfully with no bytes; here that becomes not found, and
    // the decoder is never given an empty buffer.
    if (stream_size(stream, &size) < 0 || size == 0) return kStoreNotFound;
    return decode_picture_stream(reinterpret_cast<const uint8_t*>(stream.bytes.data()), size, width,
                                 height, out);
}

namespace {

// Returns a picture the caller owns and must destroy, or null when there is no photo or it cannot
// be decoded. The bitmap is only a step on the way and is freed in both cases.
Picture* photo_in_box(uint32_t oid, int32_t width, int32_t height) {
    ImageBitmap bitmap;
    Picture* picture = nullptr;
    if (load_photo(oid, width, height, &bitmap) >= 0)
        picture = bitmap_to_picture(g_work_surface, &bitmap);
    image_bitmap_free(&bitmap);
    return picture;
}

// Empties both slots. The null pointers matter as much as the freeing: reload_photos fills only
// empty slots, so a stale pointer would keep the old photo from being replaced. The card photo
// goes unconditionally, so the contact passed should be the selected one.
void drop_photos(Contact& contact) {
    picture_destroy(g_view.card_photo);
    g_view.card_photo = nullptr;
    picture_destroy(contact.list_photo);
    contact.list_photo = nullptr;
}

} // namespace

void load_card_photo() {
    if (!g_skin.contact_info_photo || !g_view.selected_contact) return;
    // The rectangle's edges are inclusive: left 10 and right 109 make a box 100 wide.
    const Rect& box = g_skin.contact_info_photo_rect;
    Picture* photo = photo_in_box(g_view.selected_contact->oid, box.right - box.left + 1,
                                  box.bottom - box.top + 1);
    // Overwrites the pointer without destroying the old picture, so card_photo must be null
    // beforehand. When loading fails the slot is left alone.
    if (photo) g_view.card_photo = photo;
}

// Decodes the photos already held again at the skin's current sizes, so g_skin must have its new
// values first. Each one is read from the store anew, since the fitted picture does not keep the
// original.
void refit_photos() {
    for (Contact* c = g_contacts.head; c; c = c->next) {
        if (!c->list_photo) continue; // the photo pass still comes to it, or it has none
        picture_destroy(c->list_photo);
        c->list_photo = nullptr;
        if (g_skin.contact_has_photo)
            c->list_photo = photo_in_box(c->oid, g_skin.list_photo_width, g_skin.list_photo_height);
    }
    if (g_view.card_photo) {
        picture_destroy(g_view.card_photo);
        g_view.card_photo = nullptr;
        // Loads nothing if the skin no longer shows a card photo or no contact is selected; the
        // slot then stays null.
        load_card_photo();
    }
}

// Fills only slots that are empty, so a photo that has changed in the store must be dropped first.
void reload_photos(Contact& contact) {
    if (g_skin.contact_has_photo && !contact.list_photo)
        contact.list_photo =
            photo_in_box(contact.oid, g_skin.list_photo_width, g_skin.list_photo_height);
    if (&contact == g_view.selected_contact && !g_view.card_photo) load_card_photo();
}

void open_contact_card() {
    // Both coordinates at -1 lie off the surface, so no button counts as under the finger when the
    // card opens.
    g_view.last_x = -1;
    g_view.last_y = -1;
    g_view.info_pan_x = 0;
    g_view.info_pan_y = 0;
    // paint_contact_card never lets this width shrink, so without the reset the previous contact's
    // widest line would carry over.
    g_view.info_text_width = 0;
    g_view.info_text_height = 0;
    // Loaded before the screen changes, so the card's first frame can already show it.
    load_card_photo();
    change_screen(ScreenState::ContactInfo, 1, 0);
}

/*=== changing and deleting ===*/

void change_photo() {
    Contact* c = g_view.selected_contact;
    if (!c) return;
    note_command(ContactCommand::ChangePhoto);
    // An oid of 0 ends the command here, before the store is touched, though the command has been
    // noted.
    if (c->oid == 0) return;
    PhotoStream stream;
    // Any failure to open the store is reported as kStoreNoFolder; the card is looked up only when
    // it opens.
    const int32_t opened = open_store() < 0 ? kStoreNoFolder : open_photo_stream(c->oid, stream);
    if (opened < 0) {
        report_store_failure(opened);
        return;
    }
    std::string path;
    int32_t result = kStoreOk;
    // A cancelled or failed pick leaves result at kStoreOk, so nothing is reported and the old
    // photos are simply loaded again.
    if (pick_picture_file(path) >= 0) result = copy_file_to_stream(path.c_str(), stream);
    // Whatever happened, the screen shows what the store holds.
    drop_photos(*c);
    reload_photos(*c);
    if (result < 0) report_store_failure(result);
}

void delete_photo() {
    Contact* c = g_view.selected_contact;
    if (!c) return;
    note_command(ContactCommand::DeletePhoto);
    if (c->oid == 0) return;
    if (open_store() < 0) {
        report_store_failure(kStoreNoFolder);
        return;
    }
    // Asked only after the store has opened, so nobody confirms a deletion that could not even
    // start. Declining leaves the photos in memory untouched.
    if (!ask_question(g_language.delete_photo_title.c_str(),
                      g_language.delete_photo_question.c_str()))
        return;
    const int32_t r = store_delete_photo(c->oid);
    // On success both slots stay null, and the repaint below shows the contact without a photo.
    drop_photos(*c);
    if (r < 0) reload_photos(*c); // the store still has it
    // Repainted before the failure is reported, so the screen already matches the store by then.
    paint_screen();
    if (r < 0) report_store_failure(r);
}
