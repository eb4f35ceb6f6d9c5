// The demo skin demo/Default at the panel sizes it is made for: it loads, its
// boxes stay inside the window and clear of each other, every text box is tall
// enough for its font, and a drawn list row and card look as the skin says.
// Set TALV_SKIN_PREVIEW=folder to also write the drawn screens as PPM files.

#include "config/skin.h"
#include "graphics/skin_loading.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/bitmap_font.h"
#include "graphics/draw.h"
#include "graphics/picture.h"
#include "graphics/surface.h"

namespace {

struct Size {
    int32_t w, h;
};
// Two widths, each with two heights, so coordinates that depend only on the height are tried apart
// from those that depend on the width. Both layout and drawing tests walk the whole table.
const Size k_sizes[] = {{240, 294}, {240, 320}, {480, 800}, {480, 740}};

// A 5-6-5 work surface of w x h over its own memory.
struct WorkSurface {
    // The surface is given a pointer into this vector, so the vector must not be resized or
    // reallocated while the surface is in use.
    std::vector<uint16_t> panel;
    Surface surface;
    WorkSurface(int32_t w, int32_t h) : panel(static_cast<size_t>(w * h)) {
        // Format 1 at 16 bits matches the format DemoSkin hands to complete_skin, so colours
        // stored in the skin can be compared directly with pixels read here. A pixel step is 2
        // bytes and a row step 2 * w, for example 480 bytes at width 240, with no padding.
        RawFrameBufferInfo info = {1, 16, panel.data(), 2, 2 * w, w, h};
        surface_set_geometry_from(surface, info, 0, 0);
        // A constructor cannot use the ASSERT macros, which return from the function, so a failure
        // here is recorded and the test goes on.
        EXPECT_TRUE(surface_create_back_buffer(surface));
    }
    // The destructor body runs before the members go, so the panel memory still exists while the
    // surface is torn down.
    ~WorkSurface() { surface_destroy(surface); }
    // Follows the surface's own origin and steps instead of indexing the vector. There is no range
    // check, so x and y must lie within the surface.
    uint16_t at(int32_t x, int32_t y) const {
        return surface.origin[x * surface.x_step + y * surface.y_step];
    }
    // Any pixel of `color` inside the rectangle.
    bool has(const Rect& r, uint16_t color) const {
        // Right and bottom belong to the rectangle. A rectangle with right below left, or bottom
        // below top, has no pixels and gives false.
        for (int32_t y = r.top; y <= r.bottom; ++y)
            for (int32_t x = r.left; x <= r.right; ++x)
                if (at(x, y) == color) return true;
        return false;
    }
    // The preview is an extra: if the file cannot be opened, for example because the folder does
    // not exist, nothing is written and the test result stays the same.
    void write_ppm(const std::string& path) const {
        FILE* f = fopen(path.c_str(), "wb");
        if (!f) return;
        const int32_t w = surface_width(surface), h = surface_height(surface);
        fprintf(f, "P6\n%d %d\n255\n", w, h);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                // Each channel is shifted up to 8 bits with its low bits left zero, so full red
                // becomes 31 << 3 = 248 and full green 63 << 2 = 252. White therefore looks very
                // slightly darker in the preview than 255, 255, 255.
                uint16_t p = at(x, y);
                unsigned char rgb[3] = {static_cast<unsigned char>((p >> 11) << 3),
                                        static_cast<unsigned char>(((p >> 5) & 63) << 2),
                                        static_cast<unsigned char>((p & 31) << 3)};
                fwrite(rgb, 1, 3, f);
            }
        fclose(f);
    }
};

// Owns one loaded skin for one panel size. The constructor steps depend on each other: the
// settings are declared, the panel size is set, the file is read, and then names, colours and
// coordinates are completed.
struct DemoSkin {
    Skin skin;
    SettingTable table;
    DemoSkin(int32_t w, int32_t h) {
        declare_skin(table, skin);
        // Both spellings of the size variables are filled before the file is read, because
        // coordinates in a skin may be expressions such as w/2 or h-1.
        table.w = table.W = w;
        table.h = table.H = h;
        // The trailing slash is needed, as file names are appended to the folder directly.
        const std::string folder = std::string(TALV_SOURCE_DIR) + "/demo/Default/";
        // Just a missing file fails here. Other load results are let through, and problems with
        // fonts or pictures show up in complete_skin below.
        EXPECT_NE(load_file(table, (folder + "skin.cfg").c_str(), -1), LoadResult::FileMissing);
        // This surface has no pixel memory. It merely carries the format and depth for the colour
        // and picture conversion.
        Surface format; // colours as 5-6-5 pixels, like WorkSurface
        format.fb_info.wFormat = 1;
        format.fb_info.wBPP = 16;
        TextString message;
        EXPECT_EQ(complete_skin(skin, table, folder.c_str(), format, message), kSkinOk)
            << message.c_str();
    }
    ~DemoSkin() { release_skin(skin); }
};

// Edges are inclusive: at width 240 a right edge of 239 passes and 240 fails. The strict
// comparison of left with right and top with bottom also rejects boxes that are a single pixel
// wide or high.
bool inside(const Rect& r, int32_t w, int32_t h) {
    return r.left >= 0 && r.top >= 0 && r.right < w && r.bottom < h && r.left < r.right &&
           r.top < r.bottom;
}
bool overlap(const Rect& a, const Rect& b) {
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}
std::string text(const Rect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
           "," + std::to_string(r.bottom);
}
// Rectangles inside a list row are relative to the row's corner, so drawing and pixel checks shift
// them to the row's place on the screen first.
Rect moved(const Rect& r, int32_t dx, int32_t dy) {
    return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}
// draw_text draws min(bottom - top, height) rows.
bool fits(const Rect& r, const BitmapFont* font) {
    // The last row of the inclusive box does not count, to agree with draw_text: top 3 and bottom
    // 19 leave 16 rows, enough for a font of height 16 but not 17. A missing font counts as not
    // fitting.
    return font && r.bottom - r.top >= font->height;
}

// The rectangle is a parameter because row texts are drawn at a shifted place. Bits 1 and 2 of
// center are passed on as two separate flags, so 3 turns both on. The font must not be null.
void draw_element_text(Surface& s, const SkinElement& e, const Rect& r, const char* t,
                       uint8_t center) {
    draw_text(s, r.left, r.top, r.right, r.bottom, t, static_cast<int32_t>(strlen(t)), *e.font,
              static_cast<uint16_t>(e.text_color), center & 1, center & 2, 0, 0);
}
// The rectangle comes from the caller and not from the button, since the selected buttons have
// none of their own and are drawn in the plain button's place.
void draw_button(Surface& s, const SkinButton& b, const Rect& r, uint8_t center) {
    const SkinElement& e = b.element;
    // The main colour is already a 16-bit pixel after complete_skin, hence the cast, whereas the
    // two gradient colours are passed on as 24-bit RGB.
    draw_box(e.style, s, r, static_cast<uint16_t>(e.color), e.grad1_color, e.grad2_color,
             e.picture);
    // A button whose text was never set may give a null pointer, which strlen could not take, so
    // an empty string stands in for it.
    draw_element_text(s, e, r, b.text.c_str() ? b.text.c_str() : "", center);
}

} // namespace

TEST(DefaultSkin, LoadsWithItsFontsAndPicture) {
    DemoSkin d(240, 294);
    const Skin& s = d.skin;
    // The counts are asserted, not just expected, because the tables are indexed below.
    ASSERT_EQ(s.font_count, 4);
    ASSERT_EQ(s.picture_count, 1);
    for (int32_t i = 0; i < s.font_count; ++i) {
        EXPECT_GT(s.font_table[i].height, 10);
        // Glyph tables begin at the space, code 32, so 'A' with code 65 is entry 33.
        EXPECT_GT(s.font_table[i].glyphs['A' - 32].width, 0);
        EXPECT_GT(s.font_table[i].glyphs[0xDF - 32].width, 0); // Cyrillic small ya
    }
    // Style 4 backgrounds draw only when the picture covers the panel.
    ASSERT_NE(s.picture_table[0].picture, nullptr);
    EXPECT_GE(s.picture_table[0].picture->width, 1080);
    EXPECT_GE(s.picture_table[0].picture->height, 1920);
    // The background refers to the very picture object in the table, not to a copy.
    EXPECT_EQ(s.abc_select_background.picture, s.picture_table[0].picture);
}

TEST(DefaultSkin, LayoutFitsEveryPanelSize) {
    for (const Size& z : k_sizes) {
        DemoSkin d(z.w, z.h);
        const Skin& s = d.skin;
        const std::string at = std::to_string(z.w) + "x" + std::to_string(z.h);
        // Both list edges are inclusive, hence the + 1: edges 5 and 234 make a row 230 pixels
        // wide.
        const int32_t row_width = s.contact_list_right - s.contact_list_left + 1;

        // List rows: everything inside the row; the name and phone clear of the photo.
        const Rect row = {0, 0, row_width - 1, s.contact_height - 1};
        const Rect head = {0, 0, row_width - 1, s.group_head_height - 1};
        for (const Rect* r :
             {&s.contact.element.rect, &s.contact.phone_rect, &s.contact.photo_rect})
            EXPECT_TRUE(inside(*r, row.right + 1, row.bottom + 1)) << at << " " << text(*r);
        EXPECT_TRUE(inside(s.group_head.rect, head.right + 1, head.bottom + 1)) << at;
        EXPECT_FALSE(overlap(s.contact.element.rect, s.contact.photo_rect)) << at;
        EXPECT_FALSE(overlap(s.contact.phone_rect, s.contact.photo_rect)) << at;
        EXPECT_GT(s.list_photo_width, 20) << at;
        EXPECT_GT(s.list_photo_height, 20) << at;
        EXPECT_TRUE(fits(s.contact.element.rect, s.contact.element.font)) << at;
        EXPECT_TRUE(fits(s.contact.phone_rect, s.contact.phone_font)) << at;
        EXPECT_TRUE(fits(s.group_head.rect, s.group_head.font)) << at;
        // The selected row's name is drawn in the plain row's rectangle, so its font has to fit
        // there as well.
        EXPECT_TRUE(fits(s.contact.element.rect, s.selected_contact.element.font)) << at;

        // List buttons.
        const Rect& abc = s.contact_list_abc_select_button.element.rect;
        const Rect& grp = s.contact_list_group_select_button.element.rect;
        EXPECT_TRUE(inside(abc, z.w, z.h)) << at << " " << text(abc);
        EXPECT_TRUE(inside(grp, z.w, z.h)) << at << " " << text(grp);
        EXPECT_FALSE(overlap(abc, grp)) << at;
        EXPECT_TRUE(fits(abc, s.contact_list_abc_select_button.element.font)) << at;

        // Card: each box inside, none over another, with and without a photo.
        std::vector<std::pair<const char*, Rect>> card = {
            {"name", s.contact_info_name_rect},
            {"phone", s.contact_info_phone_rect},
            {"call", s.contact_info_call_button.element.rect},
            {"menu", s.contact_info_menu_button.element.rect},
        };
        for (int i = 0; i < 4; ++i)
            card.push_back({"button", s.contact_info_button[i].element.rect});
        for (const Rect& info : {s.contact_info_info_rect, s.contact_info_info_no_photo_rect}) {
            auto boxes = card;
            boxes.push_back({"info", info});
            if (&info == &s.contact_info_info_rect)
                boxes.push_back({"photo", s.contact_info_photo_rect});
            for (size_t i = 0; i < boxes.size(); ++i) {
                EXPECT_TRUE(inside(boxes[i].second, z.w, z.h))
                    << at << " " << boxes[i].first << " " << text(boxes[i].second);
                // Starting at i + 1 compares each pair once and never a box with itself.
                for (size_t j = i + 1; j < boxes.size(); ++j)
                    EXPECT_FALSE(overlap(boxes[i].second, boxes[j].second))
                        << at << " " << boxes[i].first << " over " << boxes[j].first;
            }
        }
        // The rect inside the element is the text area, already in window coordinates, while
        // contact_info_name_rect is the painted box around it.
        EXPECT_TRUE(fits(s.contact_info_name.rect, s.contact_info_name.font)) << at;
        EXPECT_TRUE(fits(s.contact_info_phone.rect, s.contact_info_phone.font)) << at;
        EXPECT_TRUE(
            fits(s.contact_info_call_button.element.rect, s.contact_info_call_button.element.font))
            << at;
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(
                fits(s.contact_info_button[i].element.rect, s.contact_info_button[i].element.font))
                << at;
        // Selectors: cells and entries tall enough for their texts.
        EXPECT_GE(s.abc_select_cell_height, s.abc_select_cell.font->height) << at;
        EXPECT_GE(s.abc_select_cell_width, 24) << at;
        // Entries repeat down a list, so their pitch is compared with the font height directly. A
        // pitch below the font height would make neighbouring texts run into each other.
        EXPECT_GE(s.group_select_item_height, s.group_select_item.font->height) << at;
        EXPECT_GE(s.contact_info_menu_item_height, s.contact_info_menu_item.font->height) << at;
        EXPECT_GT(s.group_select_scrollbar_width, 0) << at;
    }
}

// List and card are drawn one after the other on the same surface. The list's pixel checks and
// preview must therefore come before the card's background is painted.
TEST(DefaultSkin, DrawsARowAndACardAsTheSkinSays) {
    const char* preview = getenv("TALV_SKIN_PREVIEW");
    for (const Size& z : k_sizes) {
        WorkSurface ws(z.w, z.h);
        DemoSkin d(z.w, z.h);
        const Skin& s = d.skin;
        Surface& surface = ws.surface;
        const std::string at = std::to_string(z.w) + "x" + std::to_string(z.h);

        // The list: background, a header, a plain and a selected row, the buttons.
        draw_background(s.background.style, surface, static_cast<uint16_t>(s.background.color),
                        s.background.picture);
        int32_t y = 0;
        const int32_t left = s.contact_list_left, right = s.contact_list_right;
        draw_box(s.group_head.style, surface, {left, y, right, y + s.group_head_height - 1},
                 static_cast<uint16_t>(s.group_head.color), s.group_head.grad1_color,
                 s.group_head.grad2_color, s.group_head.picture);
        draw_element_text(surface, s.group_head, moved(s.group_head.rect, left, y), "\xc0",
                          s.group_head.text_center);
        // The gap after a row is also applied after the group header, and y is always the top of
        // the next thing to draw.
        y += s.group_head_height + s.contact_pixels_after;
        // Kept so that the pixel checks below can find the rows after y has moved on.
        Rect rows[2];
        for (int i = 0; i < 2; ++i) {
            const RowStyle& r = i ? s.selected_contact : s.contact;
            rows[i] = {left, y, right, y + s.contact_height - 1};
            draw_box(r.element.style, surface, rows[i], static_cast<uint16_t>(r.element.color),
                     r.element.grad1_color, r.element.grad2_color, r.element.picture);
            // The place comes from the plain row for both rows, while font, colour and centring
            // come from the row's own style. The escapes are Windows-1251 letters, so the second
            // name mixes Cyrillic and Latin glyphs.
            draw_element_text(surface, r.element, moved(s.contact.element.rect, left, y),
                              i ? "\xc0\xed\xed\xe0 Smith" : "Alexander Pushkin",
                              r.element.text_center);
            const Rect phone = moved(s.contact.phone_rect, left, y);
            // The phone has its own font, colour and centring outside the element, so
            // draw_element_text cannot be used. The text is 18 characters long, and that length
            // must be kept in step with the literal.
            draw_text(surface, phone.left, phone.top, phone.right, phone.bottom,
                      "+7 (495) 123-45-67", 18, *r.phone_font,
                      static_cast<uint16_t>(i ? s.selected_contact_phone_def_color : r.phone_color),
                      r.phone_center & 1, r.phone_center & 2, 0, 0);
            y += s.contact_height + s.contact_pixels_after;
        }
        draw_button(surface, s.contact_list_abc_select_button,
                    s.contact_list_abc_select_button.element.rect, 3);
        draw_button(surface, s.contact_list_group_select_button,
                    s.contact_list_group_select_button.element.rect, 3);

        // Each row starts with its own top gradient colour and carries text ink.
        const uint16_t row_top = color_to_pixel(surface, s.contact.element.grad1_color);
        const uint16_t sel_top = color_to_pixel(surface, s.selected_contact.element.grad1_color);
        EXPECT_EQ(ws.at(left, rows[0].top), row_top) << at;
        EXPECT_EQ(ws.at(left, rows[1].top), sel_top) << at;
        // One pixel of the exact text colour is enough. This shows that text was drawn in the
        // right place and colour without tying the test to glyph shapes.
        EXPECT_TRUE(ws.has(moved(s.contact.element.rect, left, rows[0].top),
                           static_cast<uint16_t>(s.contact.element.text_color)))
            << at;
        EXPECT_TRUE(ws.has(moved(s.contact.phone_rect, left, rows[1].top),
                           static_cast<uint16_t>(s.selected_contact_phone_def_color)))
            << at;
        EXPECT_TRUE(
            ws.has(s.contact_list_group_select_button.element.rect,
                   static_cast<uint16_t>(s.contact_list_group_select_button.element.text_color)))
            << at;
        if (preview) ws.write_ppm(std::string(preview) + "/list-" + at + ".ppm");

        // The card without a photo.
        draw_background(s.contact_info_background.style, surface,
                        static_cast<uint16_t>(s.contact_info_background.color),
                        s.contact_info_background.picture);
        const SkinElement& name = s.contact_info_name;
        draw_box(name.style, surface, s.contact_info_name_rect, static_cast<uint16_t>(name.color),
                 name.grad1_color, name.grad2_color, name.picture);
        draw_element_text(surface, name, name.rect, "Alexander Pushkin", name.text_center);
        const SkinElement& info = s.contact_info_info;
        // The box without a photo has its own rectangle and its own text area. The rect in the
        // info element belongs to the layout with a photo.
        draw_box(info.style, surface, s.contact_info_info_no_photo_rect,
                 static_cast<uint16_t>(info.color), info.grad1_color, info.grad2_color,
                 info.picture);
        const char* lines[] = {"Lyceum - Poetry", "Mobile: +7 495 123-45-67",
                               "a.pushkin@example.org"};
        const Rect& r = s.contact_info_info_no_photo_text_rect;
        // All lines share one rectangle and are moved down by the last argument: a font of height
        // 16 gives offsets 0, 16 and 32.
        for (int i = 0; i < 3; ++i)
            draw_text(surface, r.left, r.top, r.right, r.bottom, lines[i],
                      static_cast<int32_t>(strlen(lines[i])), *info.font,
                      static_cast<uint16_t>(info.text_color), info.text_center & 1,
                      info.text_center & 2, 0, i * info.font->height);
        const SkinElement& phone = s.contact_info_phone;
        draw_box(phone.style, surface, s.contact_info_phone_rect,
                 static_cast<uint16_t>(phone.color), phone.grad1_color, phone.grad2_color,
                 phone.picture);
        draw_element_text(surface, phone, phone.rect, "Mobile: +7 (495) 123-45-67",
                          phone.text_center);
        draw_button(surface, s.contact_info_call_button, s.contact_info_call_button.element.rect,
                    s.contact_info_call_button.element.text_center);
        // The second button is drawn with its selected look but in the plain button's rectangle,
        // which the corner check below relies on.
        for (int i = 0; i < 4; ++i)
            draw_button(surface, i == 1 ? s.contact_info_button_sel[i] : s.contact_info_button[i],
                        s.contact_info_button[i].element.rect,
                        s.contact_info_button[i].element.text_center);
        draw_button(surface, s.contact_info_menu_button, s.contact_info_menu_button.element.rect,
                    3);

        EXPECT_TRUE(ws.has(name.rect, static_cast<uint16_t>(name.text_color))) << at;
        EXPECT_TRUE(ws.has(r, static_cast<uint16_t>(info.text_color))) << at;
        // The info colour is already a pixel value, so it is compared without conversion, unlike
        // the gradient colours in the next two checks.
        EXPECT_EQ(
            ws.at(s.contact_info_info_no_photo_rect.left, s.contact_info_info_no_photo_rect.top),
            static_cast<uint16_t>(info.color))
            << at;
        EXPECT_EQ(ws.at(s.contact_info_call_button.element.rect.left,
                        s.contact_info_call_button.element.rect.top),
                  color_to_pixel(surface, s.contact_info_call_button.element.grad1_color))
            << at;
        // The plain button's corner must show the selected look's top gradient colour.
        EXPECT_EQ(ws.at(s.contact_info_button[1].element.rect.left,
                        s.contact_info_button[1].element.rect.top),
                  color_to_pixel(surface, s.contact_info_button_sel[1].element.grad1_color))
            << at;
        if (preview) ws.write_ppm(std::string(preview) + "/card-" + at + ".ppm");
    }
}
