// The contact list screen: letter headers, the caption header of a filtered
// list, the contact rows with their phone lines and photos, and the two
// selector buttons on top. Only the rows that reach the screen are drawn; the
// rows above it are only counted.

#include "app/view_state.h"
#include "config/settings.h"
#include "config/skin.h"
#include "contacts/contact.h"
#include "contacts/grouping.h"
#include "graphics/bitmap_font.h"
#include "graphics/draw.h"
#include "graphics/painters.h"

namespace {

// The skin keeps its colours in 32 bits, but these already hold a surface pixel in the low half,
// so this narrows and converts nothing.
uint16_t as_pixel(uint32_t colour) {
    return static_cast<uint16_t>(colour);
}

// A text in a rectangle given relative to a row or header whose top-left
// corner is (x, y).
void draw_relative_text(Surface& surface, const Rect& r, int32_t x, int32_t y,
                        const TextString& text, const BitmapFont* font, uint32_t colour,
                        uint8_t centre) {
    if (!font || text.empty()) return;
    draw_text(surface, r.left + x, r.top + y, r.right + x, r.bottom + y, text.c_str(), text.length,
              *font, as_pixel(colour), centre & k_center_x, centre & k_center_y, 0, 0);
}

// The band covers rows t to t + group_head_height - 1, both included. The text rectangle is
// relative to its corner, so the caller only chooses t, the caption and the colour.
void draw_header(Surface& surface, int32_t t, const TextString& text, uint32_t colour) {
    const Skin& s = g_skin;
    draw_box(surface, s.group_head,
             Rect{s.contact_list_left, t, s.contact_list_right, t + s.group_head_height - 1});
    draw_relative_text(surface, s.group_head.rect, s.contact_list_left, t, text, s.group_head.font,
                       colour, s.group_head.text_center);
}

// The preferred number is stored with a negated property id.
bool shows_preferred(const Contact& c) {
    // The index is checked against both ends and the array against null before the phone is read,
    // so a contact without a current phone simply counts as not preferred.
    return c.current_phone >= 0 && c.current_phone < c.phone_count && c.phones &&
           c.phones[c.current_phone].property_id < 0;
}

// Rows rt and rb are surface rows, both included, and may lie partly outside; the primitives clip
// them. The box goes first because text and photo are painted over it.
void draw_row(Surface& surface, const Contact& c, int32_t rt, int32_t rb) {
    const Skin& s = g_skin;
    const int32_t left = s.contact_list_left;
    const bool selected = &c == g_view.selected_contact;
    const RowStyle& style = selected ? s.selected_contact : s.contact;
    draw_box(surface, style.element, Rect{left, rt, s.contact_list_right, rb});

    // The rectangles are the ordinary row's for both looks.
    const bool new_contact = c.oid == 0;
    // The colour and centring start from the row's style and are replaced for a contact whose oid
    // is 0. The font is not replaced, so it still follows the selection.
    uint32_t text_colour = style.element.text_color;
    uint8_t text_centre = style.element.text_center;
    if (new_contact) {
        text_colour = selected ? s.new_contact_text_sel_color : s.new_contact_text_color;
        text_centre = s.new_contact_text_center;
    }
    draw_relative_text(surface, s.contact.element.rect, left, rt, c.list_text, style.element.font,
                       text_colour, text_centre);

    // A selected row shows the phone line only for a valid current phone.
    const bool has_line =
        selected ? c.current_phone >= 0 && c.current_phone < c.phone_count : c.phone_count > 0;
    if (has_line) {
        const uint32_t def =
            selected ? s.selected_contact_phone_def_color : s.contact_phone_def_color;
        draw_relative_text(surface, s.contact.phone_rect, left, rt, c.phone_text, style.phone_font,
                           shows_preferred(c) ? def : style.phone_color, style.phone_center);
    }

    if (s.contact_has_photo && c.list_photo) {
        const Rect& p = s.contact.photo_rect;
        // Both edges move by the same amount, so the photo box keeps its size; a larger photo is
        // cropped and a smaller one centred.
        draw_picture_in_box(surface, p.left + left, p.top + rt, p.right + left, p.bottom + rt,
                            c.list_photo, k_center_x | k_center_y);
    }
}

void draw_button(Surface& surface, const SkinButton& button) {
    const Rect& r = button.element.rect;
    draw_box(surface, button.element, r);
    if (button.element.font && !button.text.empty())
        draw_text(surface, r.left, r.top, r.right, r.bottom, button.text.c_str(),
                  button.text.length, *button.element.font, as_pixel(button.element.text_color), 1,
                  1, 0, 0);
}

} // namespace

void paint_contact_list(Surface& surface) {
    const Skin& s = g_skin;
    const int32_t h = surface_height(surface);
    const int32_t offset = g_view.list_offset;
    const int32_t head = s.group_head_height;
    const GroupFilter& filter = g_grouping.filter;
    const bool filtered = filter.filter_kind > 0;

    // Cleared before the walk, so both stay null when no row is painted, rather than pointing at
    // contacts from the previous frame.
    g_view.first_painted = nullptr;
    g_view.last_painted = nullptr;
    draw_background(surface, s.background);

    // Here y counts from the top of the list and offset turns it into a surface row; scrolling
    // down makes offset negative. With offset -30, head 20, contact_height 40 and
    // contact_pixels_after 1, a first contact that starts a group has its header at -30 to -11,
    // which is skipped. Its row spans y 21 to 60, surface rows -9 to 30, and is drawn.
    int32_t y = 0;
    int32_t last_bottom = 0;
    if (filtered) {
        // Starting at the caption's last row lets a filtered list with no visible contacts still
        // show its pinned caption. The caption's room is reserved below even when it is pinned.
        last_bottom = head - 1;
        if (!g_settings.selected_group_header_on_top && offset + head - 1 >= 0)
            draw_header(surface, offset, filter.caption, s.group_head_group_text_color);
        y = head + s.contact_pixels_after;
    }

    for (Contact* c = g_contacts.head; c; c = c->next) {
        if (!c->visible) continue;
        const int32_t top = offset + y;
        // Positions only grow down the list, so the first contact starting below the surface ends
        // the walk.
        if (top >= h) break;
        if (c->starts_group) {
            if (top + head - 1 >= 0)
                draw_header(surface, top, c->group_letter, s.group_head.text_color);
            y += head + s.contact_pixels_after;
        }
        const int32_t b = y + s.contact_height - 1;
        last_bottom = b;
        if (offset + b >= 0) {
            if (!g_view.first_painted) g_view.first_painted = c;
            g_view.last_painted = c;
            draw_row(surface, *c, offset + y, offset + b);
        }
        // The extra 1 is needed because b is the row's last line, not the line after it.
        y = b + s.contact_pixels_after + 1;
    }

    // The pinned caption is drawn after the rows so that it covers those scrolled beneath it, and
    // it disappears once the last row visited has moved above the surface.
    if (g_settings.selected_group_header_on_top && filtered && offset + last_bottom >= 0)
        draw_header(surface, 0, filter.caption, s.group_head_group_text_color);

    draw_button(surface, s.contact_list_abc_select_button);
    draw_button(surface, s.contact_list_group_select_button);
}
