// The start-up steps that belong to the surfaces, the skin and the contact store.

#include "app/check.h"
#include "app/shell.h"
#include "config/skin.h"
#include "contacts/contact_store.h"
#include "graphics/skin_loading.h"
#include "graphics/surface.h"
#include "ui/commands.h"
#include "ui/view_state.h"

void surfaces_init() {
    surface_init(g_frame_surface);
    surface_init(g_work_surface);
    surface_init(g_second_surface);
}

void surfaces_set_geometry(int32_t top_reserve, int32_t bottom_reserve) {
    surface_set_geometry(g_frame_surface, top_reserve, bottom_reserve);
    surface_set_geometry(g_work_surface, top_reserve, bottom_reserve);
    surface_set_geometry(g_second_surface, top_reserve, bottom_reserve);
}

namespace {

int32_t read_skin(TextString& message) {
    TextString folder;
    skin_folder_path(folder);
    TextString file(folder);
    append(file, "skin.cfg");
    declare_skin(g_skin_table, g_skin);
    g_skin_table.w = g_metrics.w;
    g_skin_table.h = g_metrics.h;
    g_skin_table.W = g_metrics.W;
    g_skin_table.H = g_metrics.H;
    load_file(g_skin_table, file.c_str(), -1);
    return complete_skin(g_skin, g_skin_table, folder.c_str(), g_work_surface, message);
}

} // namespace

void load_skin() {
    TextString message;
    int32_t r = read_skin(message);
    // The cards read beside the skin may have held the descriptors a file
    // of it needed (a low limit on open files): once more when they are in.
    if (r < 0 && reading_contacts_apart()) {
        finish_reading_contacts(0);
        release_skin(g_skin);
        r = read_skin(message);
    }
    if (r == kSkinNoFont) shut_down(); // the window is up already
    if (r < 0) fatal_exit(1, message.c_str());
}

void surfaces_create_buffers(uint8_t triple_buffer) {
    surface_create_back_buffer(g_work_surface);
    if (triple_buffer) surface_create_back_buffer(g_second_surface);
    surface_bind_frame_buffer(g_frame_surface);
}

void surfaces_release() {
    surface_destroy(g_frame_surface);
    surface_destroy(g_work_surface);
    surface_destroy(g_second_surface);
}

void start_up_load_contacts() {
    finish_reading_contacts(1);
    // The program still starts, with an empty list; it says where it looked.
    if (open_store() < 0) report_no_contacts_folder();
    load_contacts();
}

void release_skin_resources() {
    release_skin(g_skin);
}
