#pragma once
// The list geometry the list benchmarks lay their contacts out in: a 480 x 800
// panel, 60-pixel rows, 24-pixel letter headers.

#include "config/skin.h"
#include "ui/view_state.h"

inline void set_up_list_skin() {
    g_metrics.w = 480;
    g_metrics.h = 800;
    g_skin.contact_list_left = 0;
    g_skin.contact_list_right = 479;
    g_skin.contact_height = 60;
    g_skin.contact_pixels_after = 2;
    g_skin.group_head_height = 24;
    g_skin.abc_select_cell_width = 80;
    g_skin.abc_select_cell_height = 80;
}
