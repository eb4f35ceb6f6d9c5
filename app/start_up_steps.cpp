// The start-up steps that belong to the surfaces, the skin and the contact store.

#include "app/check.h"
#include "app/shell.h"
#include "config/skin.h"
#include "app/view_state.h"

void surfaces_set_geometry(int32_t, int32_t) {}

void load_skin() {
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
}

void surfaces_create_buffers(uint8_t) {}

// Until the contact store exists the list opens empty.
void start_up_load_contacts() { g_view.screen = ScreenState::ContactList; }

void release_skin_resources() {}
