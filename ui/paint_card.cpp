// The contact card screen: name, photo, the pannable information text, the
// current phone line, the call button, the four command buttons and the menu
// button. The texts are expanded into stack buffers, so a frame allocates
// nothing.

#include "config/skin.h"
#include "contacts/contact.h"
#include "contacts/template.h"
#include "graphics/bitmap_font.h"
#include "graphics/draw.h"
#include "graphics/surface.h"
#include "ui/commands.h"
#include "ui/painters.h"

namespace {

uint16_t as_pixel(uint32_t colour) {
    return static_cast<uint16_t>(colour);
}

int32_t draw_in(Surface& surface, const Rect& r, const char* text, int32_t length,
                const BitmapFont* font, uint32_t colour, uint8_t centre, int32_t offset_x,
                int32_t offset_y) {
    if (!font || !text || length <= 0) return 0;
    return draw_skin_text(surface, r.left, r.top, r.right, r.bottom, text, length, *font,
                          as_pixel(colour), centre & k_center_x, centre & k_center_y, offset_x,
                          offset_y);
}

// The finger's last place, resting or not, presses the button under it.
bool pressed(const PaintTouch& touch, const Rect& r) {
    const int32_t x = touch.x, y = touch.y;
    return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

// A button in `place` with the look of `button`: its box, then its caption.
void draw_button(Surface& surface, const SkinButton& button, const Rect& place, uint8_t centre) {
    draw_box(surface, button.element, place);
    draw_in(surface, place, button.text.c_str(), button.text.length(), button.element.font,
            button.element.text_color, centre, 0, 0);
}

// A button whose program is not set: every pixel of its place goes half-way
// to middle grey, which lowers the contrast of any skin's colours alike.
void dim_rect(Surface& surface, const Rect& r) {
    const int32_t w = surface_width(surface), h = surface_height(surface);
    const uint16_t grey = color_to_pixel(surface, 0x808080);
    const uint8_t five_five_five = color_to_pixel(surface, 0xFFFFFF) == 0x7FFF;
    // Without the lowest bit of each channel, halves do not spill into the next.
    const uint16_t halves = five_five_five ? 0x3DEF : 0x7BEF;
    const uint16_t unused = five_five_five ? 0x8000 : 0x0020; // bits the format keeps 0
    for (int32_t y = r.top < 0 ? 0 : r.top; y <= r.bottom && y < h; ++y)
        for (int32_t x = r.left < 0 ? 0 : r.left; x <= r.right && x < w; ++x) {
            uint16_t& p = surface.origin[x * surface.x_step + y * surface.y_step];
            p = uint16_t(((p & grey) + (((p ^ grey) >> 1) & halves)) & ~unused);
        }
}

// The information text, one line per backslash-n separator, moved by the pan
// offsets. Widens painted's widest line (never lowered) and sets the height of
// all lines.
void draw_info_lines(Surface& surface, const CardScene& scene, const Rect& r, const char* text,
                     int32_t length, CardPaint& painted) {
    const SkinElement& e = scene.skin->contact_info_info;
    const int32_t line_height = e.font ? e.font->height : 0;
    int32_t y = scene.pan_y;
    if (length > 0) {
        int32_t start = 0;
        for (;;) {
            int32_t end = start;
            while (end < length && !(text[end] == '\\' && end + 1 < length && text[end + 1] == 'n'))
                ++end;
            // Empty lines are measured too: a centred empty line reaches the middle.
            const int32_t width =
                e.font ? draw_skin_text(surface, r.left, r.top, r.right, r.bottom, text + start,
                                        end - start, *e.font, as_pixel(e.text_color),
                                        e.text_center & k_center_x, e.text_center & k_center_y,
                                        scene.pan_x, y)
                       : 0;
            if (width > painted.info_text_width) painted.info_text_width = width;
            y += line_height;
            if (end >= length) break;
            start = end + 2; // a text ending in the separator gets one more, empty line
        }
    }
    painted.info_text_height = y - scene.pan_y;
}

} // namespace

CardPaint paint_card(Surface& surface, const CardScene& scene) {
    const Skin& s = *scene.skin;
    CardPaint painted;
    painted.info_text_width = scene.info_text_width;
    draw_background(surface, s.contact_info_background);
    // Without a contact (never while the card shows) only the boxes and buttons are drawn.
    const Contact* c = scene.contact;
    if (c) {
        draw_box(surface, s.contact_info_name, s.contact_info_name_rect);
        draw_in(surface, s.contact_info_name.rect, c->list_text.c_str(), c->list_text.length(),
                s.contact_info_name.font, s.contact_info_name.text_color,
                s.contact_info_name.text_center, 0, 0);
    } else {
        painted.info_text_height = 0;
    }

    const Picture* photo = scene.photo;
    if (photo) {
        const Rect& p = s.contact_info_photo_rect;
        draw_picture_in_box(surface, p.left, p.top, p.right, p.bottom, photo,
                            s.contact_info_photo_center);
    }

    draw_box(surface, s.contact_info_info,
             photo ? s.contact_info_info_rect : s.contact_info_info_no_photo_rect);
    char text[k_template_capacity + 1];
    if (c) {
        const int32_t length = expand_template(scene.info_format, *c, scene.texts, text);
        draw_info_lines(surface, scene,
                        photo ? s.contact_info_info.rect : s.contact_info_info_no_photo_text_rect,
                        text, length, painted);
    }

    if (c && c->current_phone >= 0 && c->current_phone < c->phone_count && c->phones) {
        const int32_t length = expand_template(scene.info_phone_format, *c, scene.texts, text);
        const bool preferred = c->phones[c->current_phone].property_id < 0;
        draw_box(surface, s.contact_info_phone, s.contact_info_phone_rect);
        draw_in(surface, s.contact_info_phone.rect, text, length, s.contact_info_phone.font,
                preferred ? s.contact_info_phone_def_text_color : s.contact_info_phone.text_color,
                s.contact_info_phone.text_center, 0, 0);
    }

    // A pressed button keeps its normal button's rectangle.
    const Rect& call = s.contact_info_call_button.element.rect;
    const SkinButton& call_look =
        pressed(scene.touch, call) ? s.contact_info_call_button_sel : s.contact_info_call_button;
    draw_button(surface, call_look, call, call_look.element.text_center);
    for (int32_t i = 0; i < 4; ++i) {
        const Rect& r = s.contact_info_button[i].element.rect;
        const uint8_t usable = command_available(s.contact_info_button[i].function);
        const SkinButton& look = usable && pressed(scene.touch, r) ? s.contact_info_button_sel[i]
                                                                   : s.contact_info_button[i];
        draw_button(surface, look, r, look.element.text_center);
        if (!usable) dim_rect(surface, r);
    }
    draw_button(surface, s.contact_info_menu_button, s.contact_info_menu_button.element.rect,
                k_center_x | k_center_y);
    return painted;
}
