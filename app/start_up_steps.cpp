// The start-up steps that belong to the surfaces, the skin and the contact store.

#include "app/shell.h"
#include "app/view_state.h"

void surfaces_set_geometry(int32_t, int32_t) {}

void load_skin() {}

void surfaces_create_buffers(uint8_t) {}

// Until the contact store exists the list opens empty.
void start_up_load_contacts() { g_view.screen = ScreenState::ContactList; }

void release_skin_resources() {}
