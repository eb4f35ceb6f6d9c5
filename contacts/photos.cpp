// Contact photos as the screens use them. Reading pictures from the store is
// not reached yet: every read finds no photo.

#include "app/screens.h"
#include "app/view_state.h"
#include "config/skin.h"
#include "contacts/commands.h"
#include "graphics/picture.h"
#include "platform/image.h"

// Opening a card resets the shared view state, tries for a photo sized to the skin's box, then
// switches screen; changing or deleting a photo only notes a command.
int32_t load_photo(uint32_t, int32_t, int32_t, ImageBitmap* out) {
    *out = ImageBitmap{};
    return -1;
}

void load_card_photo() {
    if (!g_skin.contact_info_photo || !g_view.selected_contact) return;
    const Rect& box = g_skin.contact_info_photo_rect;
    ImageBitmap bitmap;
    // The rectangle's edges are inclusive, hence the + 1: left 10 and right 73 ask for a width of
    // 64.
    if (load_photo(g_view.selected_contact->oid, box.right - box.left + 1, box.bottom - box.top + 1,
                   &bitmap) < 0)
        return;
    g_view.card_photo = bitmap_to_picture(g_work_surface, &bitmap);
    // Freed only once the picture is made from it; a failed load returns earlier with the bitmap
    // still empty.
    image_bitmap_free(&bitmap);
}

void open_contact_card() {
    g_view.last_x = -1;
    g_view.last_y = -1;
    g_view.info_pan_x = 0;
    g_view.info_pan_y = 0;
    g_view.info_text_width = 0;
    g_view.info_text_height = 0;
    load_card_photo();
    change_screen(ScreenState::ContactInfo, 1, 0);
}

void change_photo() {
    if (g_view.selected_contact) note_command(ContactCommand::ChangePhoto);
}

void delete_photo() {
    if (g_view.selected_contact) note_command(ContactCommand::DeletePhoto);
}
