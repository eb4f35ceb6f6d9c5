// The three selector screens: the alphabet grid, the group column and the info
// menu, each with its optional scroll strip of six arrows.

#include "config/code_point.h"
#include "config/settings.h"
#include "config/skin.h"
#include "contacts/contact.h"
#include "graphics/bitmap_font.h"
#include "graphics/draw.h"
#include "ui/painters.h"

namespace {

// Keeps the low 16 bits, the pixel format the drawing calls take; 0x1F800 becomes 0xF800.
uint16_t as_pixel(uint32_t colour) {
    return static_cast<uint16_t>(colour);
}

void draw_entry_text(Surface& surface, int32_t left, int32_t top, int32_t right, int32_t bottom,
                     const TextString& text, const SkinElement& element, uint16_t colour) {
    // An entry without a font or a name keeps just its box, which the caller has already drawn.
    if (!element.font || text.empty()) return;
    draw_skin_text(surface, left, top, right, bottom, text.c_str(), text.length(), *element.font,
                   colour, element.text_center & k_center_x, element.text_center & k_center_y, 0,
                   0);
}

// Entries one under the other, as the group selector and the info menu show them.
struct Column {
    int32_t a = 0, b = 0;   // the boxes' first and last column
    int32_t tl = 0, tr = 0; // the text's first and last column
    int32_t text_top = 0;   // the text's top inside an entry
};

// Splits the width between entries and strip. With w = 240 and a strip of 30, the boxes span
// columns 30 to 239 for a strip on the left, 0 to 209 for one on the right, and 0 to 239 without
// one. Both ends are inclusive, hence the - 1.
Column column_layout(int32_t w, uint8_t strip, int32_t strip_width, uint8_t on_left,
                     const Rect& text_rect) {
    Column c;
    // The strip is on the left for 1, on the right for 0, and nowhere for any
    // other value, as the pointer handling takes it.
    c.a = strip && on_left == 1 ? strip_width : 0;
    c.b = strip && on_left == 0 ? w - strip_width - 1 : w - 1;
    // The text rectangle counts from the column's left edge, so a strip on the left moves the text
    // along with the boxes. Both ends are then held inside the column, which keeps text off the
    // strip.
    c.tl = text_rect.left + c.a;
    if (c.tl < c.a) c.tl = c.a;
    c.tr = c.a + text_rect.right;
    if (c.tr > c.b) c.tr = c.b;
    c.text_top = text_rect.top;
    return c;
}

// All four edges count as inside, matching boxes whose last column and row are drawn: a box from 0
// to 39 takes y = 39, and the next entry begins at 40.
bool inside(int32_t x, int32_t y, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return x >= left && x <= right && y >= top && y <= bottom;
}

} // namespace

/*=== scroll strip ===*/

void draw_strip_arrows(Surface& surface, int32_t strip_width, uint8_t on_left,
                       uint16_t pixel_filled, uint16_t pixel_outlined, const PaintTouch& touch) {
    if (on_left > 1) return; // the strip is nowhere: no arrows over the entries
    const int32_t w = surface_width(surface);
    const int32_t h = surface_height(surface);
    const int32_t sw = strip_width;
    // The arrows fill about the middle half of the strip. With w = 240 and sw = 40 they span
    // columns 9 to 30 on the left and 210 to 229 on the right.
    const int32_t left = on_left ? sw / 4 - 1 : w - 3 * sw / 4;
    const int32_t right = on_left ? 3 * sw / 4 : w - sw / 4 - 1;
    const bool finger_in_strip =
        touch.active && ((on_left == 1 && touch.x < sw) || (on_left == 0 && touch.x >= w - sw));
    for (int32_t i = 0; i < 6; ++i) {
        // Six arrows an eighth of the height apart, each h / 24 tall. For h = 480 the tops are 90,
        // 150, 210, 270, 330 and 390, and each bottom lies 20 lower. i * h is multiplied before
        // the division, so rounding does not add up from arrow to arrow.
        const int32_t top = i * h / 8 + h / 12 + h / 8 - h / 48;
        const int32_t bottom = top + h / 24;
        const uint8_t up = i < 3;
        // More arrows light as the finger nears the top or bottom edge. With h = 480, y = 160
        // lights only the up arrow at 210, y = 100 lights those at 150 and 210, and y = 80 lights
        // all three. Between 211 and 289 none is lit.
        const bool lit = finger_in_strip && (up ? touch.y <= top : touch.y >= bottom);
        if (lit)
            fill_triangle(surface, left, top, right, bottom, pixel_filled, up);
        else
            draw_triangle(surface, left, top, right, bottom, pixel_outlined, up);
    }
}

/*=== alphabet selector ===*/

LetterPaint paint_letters(Surface& surface, const LetterScene& scene) {
    const Skin& s = *scene.skin;
    const int32_t h = surface_height(surface);
    LetterPaint painted;
    draw_background(surface, s.abc_select_background);
    const int32_t offset = scene.offset;
    for (const GroupNode* e = scene.letters->head; e; e = e->next) {
        const int32_t top = e->top + offset;
        const int32_t bottom = e->bottom + offset;
        // A cell whose last row is -1 is wholly above the surface; one ending at 0 still shows a
        // row. The break below ends the walk at the first cell starting past the bottom, so the
        // nodes must be linked in order of top, or later visible cells would be missed.
        if (bottom < 0) continue;
        if (top >= h) break;
        // The selection alone does not light a cell: once the finger is gone the node may still be
        // selected, but it is drawn plain and letter_target_y stays -1.
        const bool selected = e == scene.selected && scene.touch.active;
        // Takes the node's own list_y, without the selector's offset: it is a place in the contact
        // list, not on this screen.
        if (selected) painted.letter_target_y = e->list_y;
        const SkinElement& look = selected ? s.abc_select_sel_cell : s.abc_select_cell;
        const Rect cell = {e->left, top, e->right, bottom};
        draw_box(surface, look, cell);
        uint32_t colour = 0;
        if (!e->name.empty()) {
            int32_t at = 0;
            const uint32_t first = utf8_next(e->name.buffer, e->name.length(), &at);
            // The first character alone decides, by the Unicode blocks Cyrillic and Cyrillic
            // Supplement. Whatever lies outside them, digits and signs included, takes the english
            // colour.
            const bool cyrillic = first >= 0x0400 && first <= 0x052F;
            colour = selected ? (cyrillic ? s.abc_select_sel_cell_russian_char_color
                                          : s.abc_select_sel_cell_english_char_color)
                              : (cyrillic ? s.abc_select_cell_russian_char_color
                                          : s.abc_select_cell_english_char_color);
        }
        if (look.font && !e->name.empty())
            draw_skin_text(surface, cell.left, cell.top, cell.right, cell.bottom, e->name.c_str(),
                           e->name.length(), *look.font, as_pixel(colour), 1, 1, 0, 0);
    }
    // Drawn after the cells, which are not narrowed for the strip, so the arrows lie on top of
    // them.
    if (scene.strip)
        draw_strip_arrows(surface, s.abc_select_scrollbar_width, s.abc_select_scrollbar_on_left,
                          as_pixel(s.abc_select_cell.color), as_pixel(s.abc_select_sel_cell.color),
                          scene.touch);
    return painted;
}

/*=== group selector ===*/

void paint_groups(Surface& surface, const GroupScene& scene) {
    const Skin& s = *scene.skin;
    const int32_t w = surface_width(surface);
    const int32_t h = surface_height(surface);
    draw_background(surface, s.group_select_background);
    const uint8_t strip = scene.strip;
    const Column c = column_layout(w, strip, s.group_select_scrollbar_width,
                                   s.group_select_scrollbar_on_left, s.group_select_item.rect);
    const int32_t height = s.group_select_item_height;
    int32_t y = scene.offset;
    // Step y in the loop header, so that skipped entries still take up their height. With height
    // 40 and offset -100 the first two entries end at -61 and -21 and are skipped; the third spans
    // -20 to 19 and is drawn in part.
    for (const GroupNode* e = scene.groups->head; e; e = e->next, y += height) {
        if (y + height - 1 < 0) continue;
        if (y >= h) break;
        const bool selected = e == scene.selected && scene.touch.active;
        const SkinElement& look = selected ? s.group_select_sel_item : s.group_select_item;
        // Nodes with a nonzero kind have their own pair of text colours. The others use the
        // element's text_color, which already follows the selection through look.
        const uint32_t colour = e->kind != 0 ? (selected ? s.group_select_sel_item_spec_text_color
                                                         : s.group_select_item_spec_text_color)
                                             : look.text_color;
        draw_box(surface, look, Rect{c.a, y, c.b, y + height - 1});
        const int32_t text_top = y + c.text_top;
        draw_entry_text(surface, c.tl, text_top, c.tr, text_top + height - 1, e->name, look,
                        as_pixel(colour));
    }
    if (strip)
        draw_strip_arrows(surface, s.group_select_scrollbar_width, s.group_select_scrollbar_on_left,
                          as_pixel(s.group_select_sel_item.color),
                          as_pixel(s.group_select_item.color), scene.touch);
}

/*=== info menu ===*/

MenuPaint paint_menu(Surface& surface, const MenuScene& scene) {
    const Skin& s = *scene.skin;
    const int32_t w = surface_width(surface);
    const int32_t h = surface_height(surface);
    draw_background(surface, s.contact_info_menu_background);
    MenuPaint painted;
    const uint8_t strip = scene.strip;
    const Column c =
        column_layout(w, strip, s.contact_info_menu_scrollbar_width,
                      s.contact_info_menu_scrollbar_on_left, s.contact_info_menu_item.rect);
    const int32_t height = s.contact_info_menu_item_height;
    int32_t y = scene.offset;
    for (GroupNode* e = scene.entries->head; e; e = e->next, y += height) {
        const int32_t bottom = y + height - 1;
        if (bottom < 0) continue;
        if (y >= h) break;
        // Unlike the other two selectors, the menu does its hit test while painting, against the
        // very box it draws. The test stops at c.a and c.b, so a finger on the strip lights no
        // entry, and entries scrolled out of view are never tested.
        const bool selected =
            scene.touch.active && inside(scene.touch.x, scene.touch.y, c.a, y, c.b, bottom);
        if (selected) painted.selected_entry = e;
        const SkinElement& look =
            selected ? s.contact_info_menu_sel_item : s.contact_info_menu_item;
        draw_box(surface, look, Rect{c.a, y, c.b, bottom});
        const int32_t text_top = y + c.text_top;
        draw_entry_text(surface, c.tl, text_top, c.tr, text_top + height - 1, e->name, look,
                        as_pixel(look.text_color));
    }
    if (strip)
        draw_strip_arrows(surface, s.contact_info_menu_scrollbar_width,
                          s.contact_info_menu_scrollbar_on_left,
                          as_pixel(s.contact_info_menu_sel_item.color),
                          as_pixel(s.contact_info_menu_item.color), scene.touch);
    return painted;
}
