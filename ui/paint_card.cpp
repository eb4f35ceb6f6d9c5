// The contact card screen: name, photo, the pannable information text, the
// current phone line, the call button, the four command buttons and the menu
// button. The texts are expanded into stack buffers, so a frame allocates
// nothing.

#include "config/settings.h"
#include "config/skin.h"
#include "contacts/contact.h"
#include "contacts/template.h"
#include "graphics/bitmap_font.h"
#include "graphics/draw.h"
#include "graphics/skin_loading.h"
#include "ui/painters.h"
#include "ui/view_state.h"

namespace {

uint16_t as_pixel(uint32_t colour) {
    return static_cast<uint16_t>(colour);
}

int32_t draw_in(Surface& surface, const Rect& r, const char* text, int32_t length,
                const BitmapFont* font, uint32_t colour, uint8_t centre, int32_t offset_x,
                int32_t offset_y) {
    if (!font || !text || length <= 0) return 0;
    return draw_text(surface, r.left, r.top, r.right, r.bottom, text, length, *font,
                     as_pixel(colour), centre & k_center_x, centre & k_center_y, offset_x,
                     offset_y);
}

bool pressed(const Rect& r) {
    const int32_t x = g_view.last_x, y = g_view.last_y;
    return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

// A button in `place` with the look of `button`: its box, then its caption.
void draw_button(Surface& surface, const SkinButton& button, const Rect& place, uint8_t centre) {
    draw_box(surface, button.element, place);
    draw_in(surface, place, button.text.c_str(), button.text.length, button.element.font,
            button.element.text_color, centre, 0, 0);
}

// The information text, one line per backslash-n separator, moved by the pan
// offsets. Publishes the widest line (never lowered) and the height of all lines.
void draw_info_lines(Surface& surface, const Rect& r, const char* text, int32_t length) {
    const SkinElement& e = g_skin.contact_info_info;
    const int32_t line_height = e.font ? e.font->height : 0;
    int32_t y = g_view.info_pan_y;
    if (length > 0) {
        int32_t start = 0;
        for (;;) {
            int32_t end = start;
            while (end < length && !(text[end] == '\\' && end + 1 < length && text[end + 1] == 'n'))
                ++end;
            // Empty lines are measured too: a centred empty line reaches the middle.
            const int32_t width =
                e.font ? draw_text(surface, r.left, r.top, r.right, r.bottom, text + start,
                                   end - start, *e.font, as_pixel(e.text_color),
                                   e.text_center & k_center_x, e.text_center & k_center_y,
                                   g_view.info_pan_x, y)
                       : 0;
            if (width > g_view.info_text_width) g_view.info_text_width = width;
            y += line_height;
            if (end >= length) break;
            start = end + 2; // a text ending in the separator gets one more, empty line
        }
    }
    g_view.info_text_height = y - g_view.info_pan_y;
}

} // namespace

void paint_contact_card(Surface& surface) {
    decode_deferred_pictures(g_skin); // its pictures, on first use
    const Skin& s = g_skin;
    draw_background(surface, s.contact_info_background);
    // Without a contact (never while the card shows) only the boxes and buttons are drawn.
    const Contact* c = g_view.selected_contact;
    if (c) {
        draw_box(surface, s.contact_info_name, s.contact_info_name_rect);
        draw_in(surface, s.contact_info_name.rect, c->list_text.c_str(), c->list_text.length,
                s.contact_info_name.font, s.contact_info_name.text_color,
                s.contact_info_name.text_center, 0, 0);
    } else {
        g_view.info_text_height = 0;
    }

    const Picture* photo = g_view.card_photo;
    if (photo) {
        const Rect& p = s.contact_info_photo_rect;
        draw_picture_in_box(surface, p.left, p.top, p.right, p.bottom, photo,
                            s.contact_info_photo_center);
    }

    draw_box(surface, s.contact_info_info,
             photo ? s.contact_info_info_rect : s.contact_info_info_no_photo_rect);
    char text[k_template_capacity + 1];
    if (c) {
        const int32_t length = expand_template(g_settings.info_format.c_str(), *c, text);
        draw_info_lines(surface,
                        photo ? s.contact_info_info.rect : s.contact_info_info_no_photo_text_rect,
                        text, length);
    }

    if (c && c->current_phone >= 0 && c->current_phone < c->phone_count && c->phones) {
        const int32_t length = expand_template(g_settings.info_phone_format.c_str(), *c, text);
        const bool preferred = c->phones[c->current_phone].property_id < 0;
        draw_box(surface, s.contact_info_phone, s.contact_info_phone_rect);
        draw_in(surface, s.contact_info_phone.rect, text, length, s.contact_info_phone.font,
                preferred ? s.contact_info_phone_def_text_color : s.contact_info_phone.text_color,
                s.contact_info_phone.text_center, 0, 0);
    }

    // A pressed button keeps its normal button's rectangle.
    const Rect& call = s.contact_info_call_button.element.rect;
    const SkinButton& call_look =
        pressed(call) ? s.contact_info_call_button_sel : s.contact_info_call_button;
    draw_button(surface, call_look, call, call_look.element.text_center);
    for (int32_t i = 0; i < 4; ++i) {
        const Rect& r = s.contact_info_button[i].element.rect;
        const SkinButton& look =
            pressed(r) ? s.contact_info_button_sel[i] : s.contact_info_button[i];
        draw_button(surface, look, r, look.element.text_center);
    }
    draw_button(surface, s.contact_info_menu_button, s.contact_info_menu_button.element.rect,
                k_center_x | k_center_y);
}
