// The start-up load: every card of the store into the contact list while the
// loading screen shows its progress.

#include <chrono>
#include <vector>

#include "config/settings.h"
#include "config/skin.h"
#include "contacts/contact.h"
#include "contacts/contact_store.h"
#include "contacts/grouping.h"
#include "graphics/picture.h"
#include "graphics/surface.h"
#include "platform/image.h"
#include "ui/commands.h"
#include "ui/list_layout.h"
#include "ui/view_state.h"

namespace {

struct LoadState {
    std::vector<Contact*> records;
    std::chrono::steady_clock::time_point started;
    uint8_t showing_progress = 0;
};

// One step a file; drawn only once the load has run past the setting's
// threshold, so a short load costs no frames before the list.
void on_file(void* context, int32_t index, int32_t count) {
    int32_t progress = load_progress_step(index, count);
    if (progress < 0) return;
    g_view.load_progress = progress;
    LoadState& state = *static_cast<LoadState*>(context);
    if (!state.showing_progress) {
        const auto waited = std::chrono::steady_clock::now() - state.started;
        if (waited < std::chrono::milliseconds(g_settings.progress_after_ms)) return;
        state.showing_progress = 1;
    }
    paint_screen();
}

void on_card(void* context, Contact* record) {
    attach_list_photo(*record);
    static_cast<LoadState*>(context)->records.push_back(record);
}

} // namespace

void attach_list_photo(Contact& record) {
    if (!g_settings.show_after_load_photos || !g_skin.contact_has_photo || record.oid == 0) return;
    ImageBitmap bitmap;
    if (load_photo(record.oid, g_skin.list_photo_width, g_skin.list_photo_height, &bitmap) < 0)
        return;
    Picture* photo = bitmap_to_picture(g_work_surface, &bitmap);
    image_bitmap_free(&bitmap);
    if (!photo) return;
    picture_destroy(record.list_photo);
    record.list_photo = photo;
}

int32_t load_progress_step(int32_t index, int32_t count) {
    if (count <= 1 || index <= 0 || index >= count) return -1;
    int64_t scaled = int64_t(10) * index;
    int64_t q = scaled / (count - 1), r = scaled % (count - 1);
    return r < 10 ? int32_t(q) : -1;
}

void load_contacts() {
    int32_t files = open_store();
    if (files >= 0) {
        LoadState state;
        state.started = std::chrono::steady_clock::now();
        files = read_all_contacts(&state, on_file, on_card, record_texts(g_settings, g_language),
                                  &g_contacts.arena);
        // The same order as inserting each record as it was read.
        if (!state.records.empty())
            insert_sorted_bulk(g_contacts, state.records.data(), int32_t(state.records.size()));
    }
    if (files >= 0) {
        if (g_settings.new_contact_in_list) {
            Contact row;
            assign(row.list_text, g_language.list_new_contact);
            push_front_copy(g_contacts, row);
        }
        g_view.list_height = layout_contacts(1);
    }
    g_view.scroll_offset = &g_view.list_offset;
    g_view.content_height = &g_view.list_height;
    g_view.screen = ScreenState::ContactList;
    paint_screen();
    // Cards left out are said on screen too, over the list they are missing from.
    if (files >= 0) report_unread_files();
    if (!g_settings.show_after_load_photos) {
        g_view.photo_cursor.list = &g_contacts;
        g_view.photo_cursor.current = g_contacts.head;
        start_timer(g_view.photo_pass_running, uint32_t(TimerId::PhotoPass), 50);
    }
}
