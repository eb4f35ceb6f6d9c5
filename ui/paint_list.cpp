// The contact list screen: letter headers, the caption header of a filtered
// list, the contact rows with their phone lines and photos, and the two
// selector buttons on top. Only the rows that reach the screen are drawn; the
// rows above it are skipped through the layout's row index (or only counted
// when the index is stale).

#include "config/skin.h"
#include "contacts/contact.h"
#include "contacts/grouping.h"
#include "graphics/bitmap_font.h"
#include "graphics/draw.h"
#include "ui/painters.h"
#include <algorithm>
#include <cstring>

namespace {

uint16_t as_pixel(uint32_t colour) {
    return static_cast<uint16_t>(colour);
}

// A text in a rectangle given relative to a row or header whose top-left
// corner is (x, y).
void draw_relative_text(Surface& surface, const Rect& r, int32_t x, int32_t y,
                        const TextString& text, const BitmapFont* font, uint32_t colour,
                        uint8_t centre) {
    if (!font || text.empty()) return;
    draw_skin_text(surface, r.left + x, r.top + y, r.right + x, r.bottom + y, text.c_str(),
                   text.length(), *font, as_pixel(colour), centre & k_center_x, centre & k_center_y,
                   0, 0);
}

/*=== background under the rows ===*/

// A filled background is painted only where no opaque row or header box will
// land, band by band as the walk goes down the screen: the columns beside the
// rows just before the box at those rows, the rows' columns between the boxes.
// The frame is the same as with the whole background drawn first; most of its
// pixels are written once instead of twice, each row while it is in cache.
struct LazyBackground {
    uint8_t active = 0;
    uint16_t pixel = 0;
    int32_t left = 0, right = 0; // the rows' columns, clipped to the surface
    int32_t width = 0;
    int32_t next_row = 0;  // first screen row whose rows' columns are still to paint
    int32_t next_side = 0; // first screen row whose side columns are still to paint
    int32_t height = 0;
};

// Gradient and filled boxes cover their whole rectangle.
bool opaque(const SkinElement& element) {
    return element.style == uint8_t(BoxStyle::Gradient) || element.style == uint8_t(BoxStyle::Fill);
}

// Texts and photos that stay inside their box's rows, so that nothing lands on
// rows whose background is still to come.
bool within_rows(const Rect& r, int32_t height) {
    return r.top >= 0 && r.bottom <= height - 1;
}

// Every row and header draws only on its own screen rows, so once the walk is
// past a row nothing but the boxes drawn after the walk lands on it.
bool rows_keep_to_themselves(const Skin& s) {
    return s.contact_height > 0 && s.group_head_height > 0 &&
           within_rows(s.contact.element.rect, s.contact_height) &&
           within_rows(s.contact.phone_rect, s.contact_height) &&
           within_rows(s.contact.photo_rect, s.contact_height) &&
           within_rows(s.group_head.rect, s.group_head_height);
}

void start_background(Surface& surface, const Skin& s, LazyBackground& lazy) {
    const int32_t w = surface_width(surface);
    lazy.height = surface_height(surface);
    lazy.left = s.contact_list_left < 0 ? 0 : s.contact_list_left;
    lazy.right = s.contact_list_right > w - 1 ? w - 1 : s.contact_list_right;
    lazy.active =
        s.background.style == uint8_t(BackgroundStyle::Fill) && lazy.left <= lazy.right &&
        (opaque(s.contact.element) || opaque(s.selected_contact.element) || opaque(s.group_head)) &&
        rows_keep_to_themselves(s);
    if (!lazy.active) {
        draw_background(surface, s.background);
        return;
    }
    lazy.pixel = static_cast<uint16_t>(s.background.color);
    lazy.width = w;
    lazy.next_row = 0;
    lazy.next_side = 0;
}

// The side columns down to row `bottom`.
void sides_to(Surface& surface, LazyBackground& lazy, int32_t bottom) {
    if (bottom > lazy.height - 1) bottom = lazy.height - 1;
    if (bottom < lazy.next_side) return;
    if (lazy.left > 0) fill_rect(surface, 0, lazy.next_side, lazy.left - 1, bottom, lazy.pixel);
    if (lazy.right < lazy.width - 1)
        fill_rect(surface, lazy.right + 1, lazy.next_side, lazy.width - 1, bottom, lazy.pixel);
    lazy.next_side = bottom + 1;
}

// The background down to row `bottom`: across the whole width where the sides
// are still to paint too.
void background_to(Surface& surface, LazyBackground& lazy, int32_t bottom) {
    if (bottom > lazy.height - 1) bottom = lazy.height - 1;
    if (bottom < lazy.next_row) return;
    int32_t whole = lazy.next_side > lazy.next_row ? lazy.next_side : lazy.next_row;
    if (whole > bottom + 1) whole = bottom + 1;
    if (whole > lazy.next_row)
        fill_rect(surface, lazy.left, lazy.next_row, lazy.right, whole - 1, lazy.pixel);
    if (whole <= bottom) fill_rect(surface, 0, whole, lazy.width - 1, bottom, lazy.pixel);
    if (bottom + 1 > lazy.next_side) lazy.next_side = bottom + 1;
    lazy.next_row = bottom + 1;
}

// Before a box over the rows' width at rows top..bottom (in walk order).
void background_before_box(Surface& surface, LazyBackground& lazy, const SkinElement& element,
                           int32_t top, int32_t bottom) {
    if (!lazy.active || bottom < top) return;
    if (opaque(element)) {
        background_to(surface, lazy, top - 1);
        sides_to(surface, lazy, bottom);
        if (bottom + 1 > lazy.next_row) lazy.next_row = bottom + 1;
    } else {
        background_to(surface, lazy, bottom);
    }
}

/*=== rows to the panel ===*/

// Rows go to the panel as the walk leaves them behind, except those under the
// boxes drawn after the walk (buttons, search box, caption on top, sync
// indicator), which go once those are drawn.
struct RowsOut {
    Surface* panel = nullptr; // null: nothing is copied
    int32_t next = 0;         // first row not yet copied or held
    // Disjoint bands of rows held, one for each of the five boxes at most.
    int32_t held_top[5] = {};
    int32_t held_bottom[5] = {};
    int32_t held_count = 0;
};

// Holds the box's rows; a band that overlaps or touches one held already is
// merged with it, so no row is copied twice.
void hold_rows(RowsOut& out, const Rect& r) {
    if (r.bottom < r.top) return;
    int32_t top = r.top, bottom = r.bottom;
    for (int32_t i = 0; i < out.held_count;) {
        if (out.held_top[i] <= bottom + 1 && top <= out.held_bottom[i] + 1) {
            top = std::min(top, out.held_top[i]);
            bottom = std::max(bottom, out.held_bottom[i]);
            --out.held_count;
            out.held_top[i] = out.held_top[out.held_count];
            out.held_bottom[i] = out.held_bottom[out.held_count];
        } else {
            ++i;
        }
    }
    out.held_top[out.held_count] = top;
    out.held_bottom[out.held_count] = bottom;
    ++out.held_count;
}

// Rows next..bottom, less the held ones.
void rows_out_to(const Surface& surface, RowsOut& out, int32_t bottom) {
    if (!out.panel) return;
    if (bottom > surface_height(surface) - 1) bottom = surface_height(surface) - 1;
    int32_t y = out.next;
    while (y <= bottom) {
        int32_t end = bottom;
        uint8_t held = 0;
        for (int32_t i = 0; i < out.held_count; ++i) {
            if (out.held_top[i] <= y && y <= out.held_bottom[i]) {
                y = out.held_bottom[i] + 1;
                held = 1;
                break;
            }
            if (out.held_top[i] > y && out.held_top[i] - 1 < end) end = out.held_top[i] - 1;
        }
        if (held) continue;
        surface_present_rows(*out.panel, surface, y, end);
        y = end + 1;
    }
    if (bottom + 1 > out.next) out.next = bottom + 1;
}

// After the last box: the held rows the walk has passed, then every row left.
void rows_out_rest(const Surface& surface, RowsOut& out) {
    if (!out.panel) return;
    for (int32_t i = 0; i < out.held_count; ++i)
        surface_present_rows(*out.panel, surface, out.held_top[i],
                             out.held_bottom[i] < out.next - 1 ? out.held_bottom[i] : out.next - 1);
    out.held_count = 0;
    rows_out_to(surface, out, surface_height(surface) - 1);
}

/*=== rows and headers ===*/

void draw_header(Surface& surface, const Skin& s, LazyBackground& lazy, int32_t t,
                 const TextString& text, uint32_t colour) {
    background_before_box(surface, lazy, s.group_head, t, t + s.group_head_height - 1);
    draw_box(surface, s.group_head,
             Rect{s.contact_list_left, t, s.contact_list_right, t + s.group_head_height - 1});
    draw_relative_text(surface, s.group_head.rect, s.contact_list_left, t, text, s.group_head.font,
                       colour, s.group_head.text_center);
}

// The preferred number is stored with a negated property id.
bool shows_preferred(const Contact& c) {
    return c.current_phone >= 0 && c.current_phone < c.phone_count && c.phones &&
           c.phones[c.current_phone].property_id < 0;
}

void draw_row(Surface& surface, const ListScene& scene, LazyBackground& lazy, const Contact& c,
              int32_t rt, int32_t rb) {
    const Skin& s = *scene.skin;
    const int32_t left = s.contact_list_left;
    const bool selected = &c == scene.selected;
    const RowStyle& style = selected ? s.selected_contact : s.contact;
    background_before_box(surface, lazy, style.element, rt, rb);
    draw_box(surface, style.element, Rect{left, rt, s.contact_list_right, rb});

    // The rectangles are the ordinary row's for both looks.
    const bool new_contact = c.oid == 0;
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
        draw_picture_in_box(surface, p.left + left, p.top + rt, p.right + left, p.bottom + rt,
                            c.list_photo, k_center_x | k_center_y);
    }
}

void draw_button(Surface& surface, const SkinButton& button) {
    const Rect& r = button.element.rect;
    draw_box(surface, button.element, r);
    if (button.element.font && !button.text.empty())
        draw_skin_text(surface, r.left, r.top, r.right, r.bottom, button.text.c_str(),
                       button.text.length(), *button.element.font,
                       as_pixel(button.element.text_color), 1, 1, 0, 0);
}

// A search box of one pixel or none each way is no box.
uint8_t search_box_drawn(const Rect& r) {
    return r.right > r.left && r.bottom > r.top;
}

// The search box: its caption until something is typed, then the typed and
// composed text with a caret after it, its end kept in view.
void draw_search_box(Surface& surface, const ListScene& scene) {
    const Skin& s = *scene.skin;
    const SkinButton& box = s.contact_list_search_box;
    const SkinElement& e = box.element;
    const Rect& r = e.rect;
    if (!search_box_drawn(r)) return;
    draw_box(surface, e, r);
    if (!e.font) return;
    const uint16_t ink = as_pixel(e.text_color);
    const int32_t inset = 3;
    const int32_t left = r.left + inset, right = r.right - inset;
    const char* typed = scene.search_typed ? scene.search_typed : "";
    const char* composing = scene.search_composing ? scene.search_composing : "";
    const int32_t typed_length = int32_t(strlen(typed));
    const int32_t composing_length = int32_t(strlen(composing));
    if (!scene.search_typed || (typed_length == 0 && composing_length == 0)) {
        if (!box.text.empty())
            draw_text(surface, left, r.top, right, r.bottom, box.text.c_str(), box.text.length(),
                      *e.font, ink, 0, 1, 0, 0);
        if (!scene.search_typed) return;
    }
    const int32_t typed_width =
        text_width_utf8(*e.font, s.fallback_fonts, s.fallback_count, typed, typed_length);
    const int32_t width = typed_width + text_width_utf8(*e.font, s.fallback_fonts, s.fallback_count,
                                                        composing, composing_length);
    const int32_t room = right - left - 1; // the caret's column stays inside
    const int32_t shift = width > room ? room - width : 0;
    draw_text_utf8(surface, left, r.top, right, r.bottom, typed, typed_length, *e.font,
                   s.fallback_fonts, s.fallback_count, ink, 0, 1, shift, 0);
    draw_text_utf8(surface, left, r.top, right, r.bottom, composing, composing_length, *e.font,
                   s.fallback_fonts, s.fallback_count, ink, 0, 1, shift + typed_width, 0);
    const int32_t caret = left + width + shift;
    const int32_t line = e.font->height;
    const int32_t top = r.top + (r.bottom - r.top + 1 - line) / 2;
    fill_rect(surface, caret, top < r.top ? r.top : top, caret,
              top + line - 1 > r.bottom ? r.bottom : top + line - 1, ink);
}

// While pulled, the box grows from the left with the pull; the text is centred
// over the whole rect.
void draw_sync_indicator(Surface& surface, const Skin& s, const ListScene& scene) {
    const SkinButton& b = s.contact_list_sync;
    const Rect& r = b.element.rect;
    const TextString* text = &b.text;
    Rect box = r;
    if (scene.sync_pull > 0 && !scene.sync_running) {
        const int32_t full = scene.sync_pull_full > 0 ? scene.sync_pull_full : 1;
        const int32_t pull = scene.sync_pull < full ? scene.sync_pull : full;
        box.right = r.left + int32_t(int64_t(r.right - r.left) * pull / full);
        text = pull < full ? &s.contact_list_sync_pull_text : &s.contact_list_sync_release_text;
    }
    draw_box(surface, b.element, box);
    if (b.element.font && !text->empty())
        draw_text(surface, r.left, r.top, r.right, r.bottom, text->c_str(), text->length(),
                  *b.element.font, as_pixel(b.element.text_color), 1, 1, 0, 0);
}

// The first screen row from which the opaque boxes drawn after the walk (the
// selector buttons and the search box) hide every pixel down to the bottom;
// the height when they do not. Nothing under them needs drawing.
int32_t covered_from(const Skin& s, int32_t width, int32_t height) {
    const SkinElement* boxes[3] = {&s.contact_list_abc_select_button.element,
                                   &s.contact_list_group_select_button.element,
                                   &s.contact_list_search_box.element};
    const Rect* found[3] = {};
    int32_t count = 0, top = 0;
    for (int32_t i = 0; i < 3; ++i) {
        const Rect& r = boxes[i]->rect;
        const uint8_t drawn = boxes[i] == &s.contact_list_search_box.element
                                  ? search_box_drawn(r)
                                  : r.right >= r.left && r.bottom >= r.top;
        if (!drawn || !opaque(*boxes[i]) || r.bottom < height - 1) continue;
        found[count++] = &r;
        if (r.top > top) top = r.top;
    }
    // Their columns, taken from the left, must leave no gap across the width.
    int32_t reach = -1;
    for (uint8_t grew = 1; grew && reach < width - 1;) {
        grew = 0;
        for (int32_t i = 0; i < count; ++i)
            if (found[i]->left <= reach + 1 && found[i]->right > reach) {
                reach = found[i]->right;
                grew = 1;
            }
    }
    return reach >= width - 1 ? top : height;
}

} // namespace

ListPaint paint_list(Surface& surface, const ListScene& scene) {
    const Skin& s = *scene.skin;
    const int32_t h = surface_height(surface);
    const int32_t offset = scene.offset;
    const int32_t head = s.group_head_height;
    const GroupFilter& filter = *scene.filter;
    const bool filtered = filter.filter_kind > 0;
    const ContactList& contacts = *scene.contacts;

    ListPaint painted;
    LazyBackground lazy;
    start_background(surface, s, lazy);
    RowsOut out;
    if (scene.panel && surface_rows_presentable(*scene.panel, surface) &&
        rows_keep_to_themselves(s)) {
        out.panel = scene.panel;
        hold_rows(out, s.contact_list_abc_select_button.element.rect);
        hold_rows(out, s.contact_list_group_select_button.element.rect);
        hold_rows(out, s.contact_list_search_box.element.rect);
        hold_rows(out, s.contact_list_sync.element.rect);
        if (scene.caption_on_top && filtered) hold_rows(out, Rect{0, 0, 0, head - 1});
    }

    const int32_t cover = covered_from(s, surface_width(surface), h);
    int32_t y = 0;
    int32_t last_bottom = 0;
    if (filtered) {
        last_bottom = head - 1;
        if (!scene.caption_on_top && offset + head - 1 >= 0 && offset < cover)
            draw_header(surface, s, lazy, offset, filter.caption, s.group_head_group_text_color);
        y = head + s.contact_pixels_after;
    }

    // The rows above the screen draw nothing; the layout's index skips them
    // when it is still current, else they are counted one by one.
    Contact* start = contacts.head;
    int32_t start_y = 0, bottom_before = 0;
    if (scene.index && index_start(*scene.index, contacts, s, filter, offset, h, last_bottom,
                                   &start, &start_y, &bottom_before)) {
        y = start_y;
        last_bottom = bottom_before;
    } else {
        start = contacts.head;
    }

    for (Contact* c = start; c; c = c->next) {
        if (!c->visible) continue;
        const int32_t top = offset + y;
        if (top >= h) break;
        if (c->starts_group) {
            if (top + head - 1 >= 0 && top < cover)
                draw_header(surface, s, lazy, top, c->group_letter, s.group_head.text_color);
            y += head + s.contact_pixels_after;
        }
        const int32_t b = y + s.contact_height - 1;
        last_bottom = b;
        if (offset + b >= 0) {
            if (!painted.first_painted) painted.first_painted = c;
            painted.last_painted = c;
            // A row under the cover, or pushed below the screen by its header,
            // is not drawn; the rows out wait for the background past the walk.
            if (offset + y < cover) {
                draw_row(surface, scene, lazy, *c, offset + y, offset + b);
                rows_out_to(surface, out, offset + b);
            }
        }
        y = b + s.contact_pixels_after + 1;
    }

    if (lazy.active) background_to(surface, lazy, cover - 1);
    lazy.active = 0; // the caption on top lies over rows already drawn
    if (scene.caption_on_top && filtered && offset + last_bottom >= 0)
        draw_header(surface, s, lazy, 0, filter.caption, s.group_head_group_text_color);

    draw_button(surface, s.contact_list_abc_select_button);
    draw_button(surface, s.contact_list_group_select_button);
    draw_search_box(surface, scene);
    if (scene.sync_pull > 0 || scene.sync_running) draw_sync_indicator(surface, s, scene);
    rows_out_rest(surface, out);
    painted.presented = out.panel != nullptr;
    return painted;
}
