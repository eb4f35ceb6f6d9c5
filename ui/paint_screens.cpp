// The screens of the run: each painter's scene taken from the process-wide
// records, and what it returns kept in g_view for hit-testing.

#include "config/platform_settings.h"
#include "config/settings.h"
#include "config/skin.h"
#include "contacts/grouping.h"
#include "graphics/skin_loading.h"
#include "graphics/surface.h"
#include "ui/list_layout.h"
#include "ui/painters.h"
#include "ui/search.h"
#include "ui/view_state.h"

// Fills one painter's scene per screen from the process-wide records, calls the painter and writes
// what it returns back into g_view. Scenes hold pointers into those records, not copies, so a
// scene is good only for the paint call it is built for. The card and the selectors start from
// screen_scene, which adds the touch; the list fills its own scene and passes no touch. Results
// replace those of the frame before, and the card's text width also feeds the next frame.
PaintTouch view_touch() {
    return PaintTouch{g_view.highlight_active, g_view.last_x, g_view.last_y};
}

namespace {

// What the card, the selectors and the menu share: the skin, its pictures
// decoded on first use, and the touch to highlight.
template <typename Scene> Scene screen_scene() {
    // Comes before the scene is handed out, because the painter reaches the skin's pictures
    // through scene.skin.
    decode_deferred_pictures(g_skin, g_work_surface);
    Scene scene;
    scene.skin = &g_skin;
    scene.touch = view_touch();
    return scene;
}

// Both list entry points end here. A null panel means the frame is only painted; with a panel, the
// result tells the caller whether a separate present is still needed.
uint8_t paint_list_screen(Surface& surface, Surface* panel) {
    ListScene scene;
    scene.skin = &g_skin;
    scene.contacts = &g_contacts;
    scene.filter = &g_grouping.filter;
    scene.index = &g_list_index;
    scene.selected = g_view.selected_contact;
    scene.offset = g_view.list_offset;
    scene.caption_on_top = g_settings.selected_group_header_on_top;
    // While the search is closed both pointers stay null. An open search with nothing typed gives
    // an empty string instead, so the painter can tell the two apart.
    if (g_search.open) {
        scene.search_typed = g_search.typed.c_str();
        scene.search_composing = g_search.composing.c_str();
    }
    scene.sync_pull = g_view.sync_pull;
    scene.sync_pull_full = g_platform.sync_pull;
    scene.sync_running = g_view.sync_running;
    scene.panel = panel;
    const ListPaint painted = paint_list(surface, scene);
    // Null when no row shows, so no row of an earlier frame lingers in g_view.
    g_view.first_painted = painted.first_painted;
    g_view.last_painted = painted.last_painted;
    return painted.presented;
}

} // namespace

void paint_contact_list(Surface& surface) {
    paint_list_screen(surface, nullptr);
}

uint8_t present_contact_list(Surface& surface, Surface& panel) {
    return paint_list_screen(surface, &panel);
}

void paint_contact_card(Surface& surface) {
    CardScene scene = screen_scene<CardScene>();
    scene.contact = g_view.selected_contact;
    scene.photo = g_view.card_photo;
    scene.info_format = g_settings.info_format.c_str();
    scene.info_phone_format = g_settings.info_phone_format.c_str();
    scene.texts = template_texts(g_settings, g_language);
    scene.pan_x = g_view.info_pan_x;
    scene.pan_y = g_view.info_pan_y;
    // The stored width is the floor for this frame: with 300 stored, lines of 280 leave 300 and a
    // line of 340 raises it to 340. It shrinks again only when reset, as open_contact_card does.
    scene.info_text_width = g_view.info_text_width;
    const CardPaint painted = paint_card(surface, scene);
    g_view.info_text_width = painted.info_text_width;
    g_view.info_text_height = painted.info_text_height;
}

void paint_alphabet_selector(Surface& surface) {
    LetterScene scene = screen_scene<LetterScene>();
    scene.letters = &g_letter_list;
    scene.selected = g_view.selected_letter;
    scene.offset = g_view.letters_offset;
    scene.strip = g_grouping.letters_scrollbar;
    // A frame with no lit letter stores -1 here, so the target of a touch must be read before a
    // repaint without the highlight.
    g_view.letter_target_y = paint_letters(surface, scene).letter_target_y;
}

void paint_group_selector(Surface& surface) {
    GroupScene scene = screen_scene<GroupScene>();
    scene.groups = &g_group_list;
    scene.selected = g_view.selected_group;
    scene.offset = g_view.groups_offset;
    // The strip exists only while one touch opens and picks a group.
    scene.strip = g_settings.one_touch_group_select && g_grouping.groups_scrollbar;
    paint_groups(surface, scene);
}

void paint_info_menu(Surface& surface) {
    MenuScene scene = screen_scene<MenuScene>();
    scene.entries = &g_menu_list;
    scene.offset = g_view.menu_offset;
    scene.strip = g_view.menu_scrollbar;
    // The scene carries no selection: the painter finds the entry under the finger, and null is
    // stored when there is none.
    g_view.selected_menu_entry = paint_menu(surface, scene).selected_entry;
}
