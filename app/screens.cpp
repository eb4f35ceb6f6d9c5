// Screens: the paint dispatch.

#include "app/view_state.h"
#include "platform/display.h"

void paint_screen() {
    if (!g_view.paint_enabled) return;
    display_frame_shown();
}
