#pragma once
// The skin: every box, button, background and row style the painters draw,
// filled from skin.cfg by the skin table and completed by complete_skin (colours
// turned into pixels, fonts and pictures loaded and resolved by name, relative
// coordinates made absolute). One process-wide record, g_skin, written at
// start-up and read-only afterwards; touched by the UI thread only.
//
// Field names follow the keys: "ContactInfo.button_2.text.font" is
// g_skin.contact_info_button[1].element.font_name.

#include <cstdint>

#include "config/setting_table.h"

struct BitmapFont; // graphics/bitmap_font.h

constexpr int32_t k_skin_fallback_count = 4;
struct Picture; // graphics/picture.h

/*=== vocabularies ===*/

// Box styles of a SkinElement (drawn by draw_box).
enum class BoxStyle : uint8_t {
    None = 0,
    Gradient = 1,     // grad1_color at the top row to grad2_color at the bottom row
    Fill = 2,         // filled with color
    Frame = 3,        // outline in color
    BottomLine = 4,   // a line in color along the bottom row
    TriangleDown = 5, // outlines in color
    TriangleUp = 6,
    FillTriangleDown = 7, // filled in color
    FillTriangleUp = 8,
    Picture = 9,       // the picture, opaque
    PictureKeyed = 10, // the picture, color is transparent
};

// Background styles of a SkinBackground (drawn by draw_background).
enum class BackgroundStyle : uint8_t { None = 0, Black = 1, White = 2, Fill = 3, Picture = 4 };

// Centring flags of a text ("text.center", "phone.center").
constexpr uint8_t k_center_x = 1;
constexpr uint8_t k_center_y = 2;

/*=== records ===*/

// One styled box with an optional text. Colours are 0x00BBGGRR until
// complete_skin turns color and text_color into display pixels; the gradient
// colours stay RGB because the gradient is interpolated per row.
struct SkinElement {
    uint8_t style = 0;                // BoxStyle code; unknown codes draw nothing
    TextString picture_name;          // ".picture": "Picture0".."Picture29"
    const Picture* picture = nullptr; // resolved from picture_name, or none
    uint32_t color = 0;               // ".color"
    uint32_t text_color = 0;          // ".text.color"
    uint32_t grad1_color = 0;         // ".grad1_color"
    uint32_t grad2_color = 0;         // ".grad2_color"
    uint8_t text_center = 0;          // ".text.center": k_center_x | k_center_y
    TextString font_name;             // ".text.font": "Font0".."Font9"
    const BitmapFont* font = nullptr; // resolved from font_name; the default font when unmatched
    Rect rect; // ".text.rect" (the text inside the box), or ".rect" for a button's place
};

struct SkinButton {
    SkinElement element;
    uint8_t function = 0; // ".function": ContactCommand code (card buttons 1..4)
    TextString text;      // ".text": the caption
};

struct SkinBackground {
    uint8_t style = 0;  // BackgroundStyle code
    uint32_t color = 0; // ".color"
    TextString picture_name;
    const Picture* picture = nullptr;
};

// One contact row of the list: its box and name text, its phone line and photo.
struct RowStyle {
    SkinElement element;
    uint32_t phone_color = 0;   // ".phone.color": phone line not showing the preferred number
    uint8_t phone_center = 0;   // ".phone.center"
    TextString phone_font_name; // ".phone.font"
    const BitmapFont* phone_font = nullptr;
    Rect phone_rect; // ".phone.rect", relative to the row
    Rect photo_rect; // ".photo.rect", relative to the row
};

// A loaded picture of the skin under its key ("Picture7").
struct SkinPicture {
    TextString name;
    Picture* picture = nullptr; // owned
    // A picture the list does not draw is decoded when another screen first
    // paints; until then `picture` has the file's size and no pixels.
    TextString deferred_path;
};

struct Skin {
    // "Font0".."Font9" and "Picture0".."Picture29": file names relative to the
    // skin folder; the key names the font or picture.
    TextString font_file[10];
    TextString picture_file[30];
    // "FallbackFont0".."FallbackFont3": font files searched in order for a
    // character an element's font lacks.
    TextString fallback_font_file[k_skin_fallback_count];

    /*--- contact list ---*/
    SkinBackground background;      // "Background"
    int32_t contact_list_left = 0;  // "ContactList.left"
    int32_t contact_list_right = 0; // "ContactList.right": after loading, the rows' last column
    SkinButton contact_list_abc_select_button;   // "ContactList.abc_select_button"
    SkinButton contact_list_group_select_button; // "ContactList.group_select_button"
    SkinButton contact_list_search_box;          // "ContactList.search_box"
    int32_t contact_height = 0;                  // "Contact.height"
    int32_t contact_pixels_after = 0;            // "Contact.pixels_after"
    RowStyle contact;                            // "Contact"
    uint32_t contact_phone_def_color = 0;        // "Contact.phone_def.color"
    uint8_t contact_has_photo = 0;               // "Contact.has_photo"
    RowStyle selected_contact;                   // "SelectedContact": rectangles come from contact
    uint32_t selected_contact_phone_def_color = 0; // "SelectedContact.phone_def.color"
    uint32_t new_contact_text_color = 0;           // "NewContact.text.color"
    uint32_t new_contact_text_sel_color = 0;       // "NewContact.text.sel_color"
    uint8_t new_contact_text_center = 0;           // "NewContact.text.center"
    int32_t group_head_height = 0;                 // "GroupHead.height"
    SkinElement group_head;                        // "GroupHead"
    uint32_t group_head_group_text_color = 0;      // "GroupHead.group_text.color"
    // "ContactList.sync": the pull-down sync's indicator. While the list is
    // pulled its box grows across the rect with the pull and shows pull_text,
    // then release_text once a lift starts the sync; text while it runs.
    SkinButton contact_list_sync;
    TextString contact_list_sync_pull_text;    // "ContactList.sync.pull_text"
    TextString contact_list_sync_release_text; // "ContactList.sync.release_text"

    /*--- alphabet selector ---*/
    SkinBackground abc_select_background;                // "AbcSelect.background"
    uint32_t abc_select_cell_english_char_color = 0;     // "AbcSelect.cell.english_char.color"
    uint32_t abc_select_cell_russian_char_color = 0;     // "AbcSelect.cell.russian_char.color"
    uint32_t abc_select_sel_cell_english_char_color = 0; // "AbcSelect.sel_cell.english_char.color"
    uint32_t abc_select_sel_cell_russian_char_color = 0; // "AbcSelect.sel_cell.russian_char.color"
    int32_t abc_select_cell_width = 0;                   // "AbcSelect.cell.width"
    int32_t abc_select_cell_height = 0;                  // "AbcSelect.cell.height"
    int32_t abc_select_scrollbar_width = 0;              // "AbcSelect.scrollbar.width"
    uint8_t abc_select_scrollbar_on_left = 0;            // "AbcSelect.scrollbar.on_left"
    SkinElement abc_select_cell;                         // "AbcSelect.cell"
    SkinElement abc_select_sel_cell;                     // "AbcSelect.sel_cell"

    /*--- group selector ---*/
    SkinBackground group_select_background;             // "GroupSelect.background"
    int32_t group_select_item_height = 0;               // "GroupSelect.item.height"
    int32_t group_select_scrollbar_width = 0;           // "GroupSelect.scrollbar.width"
    uint8_t group_select_scrollbar_on_left = 0;         // "GroupSelect.scrollbar.on_left"
    SkinElement group_select_item;                      // "GroupSelect.item"
    uint32_t group_select_item_spec_text_color = 0;     // "GroupSelect.item.spec.text.color"
    SkinElement group_select_sel_item;                  // "GroupSelect.sel_item"
    uint32_t group_select_sel_item_spec_text_color = 0; // "GroupSelect.sel_item.spec.text.color"

    /*--- contact card ---*/
    SkinBackground contact_info_background; // "ContactInfo.background"
    uint8_t contact_info_photo = 0;         // "ContactInfo.photo"
    Rect contact_info_photo_rect;           // "ContactInfo.photo.rect"
    uint8_t contact_info_photo_center = 0;  // "ContactInfo.photo.center"
    SkinElement contact_info_name; // "ContactInfo.name": rect is the text, absolute after loading
    Rect contact_info_name_rect;   // "ContactInfo.name.rect": the box
    SkinElement contact_info_info; // "ContactInfo.info": rect is the text with a photo
    Rect contact_info_info_rect;   // "ContactInfo.info.rect": the box with a photo
    Rect contact_info_info_no_photo_rect;      // "ContactInfo.info.no_photo_rect": the box without
    Rect contact_info_info_no_photo_text_rect; // derived: the text rectangle without a photo
    SkinElement contact_info_phone;            // "ContactInfo.phone"
    uint32_t contact_info_phone_def_text_color = 0; // "ContactInfo.phone_def.text.color"
    Rect contact_info_phone_rect;                   // "ContactInfo.phone.rect": the box
    SkinButton contact_info_call_button;            // "ContactInfo.call_button"
    SkinButton contact_info_call_button_sel; // "ContactInfo.call_button_sel": rect from call_button
    SkinButton contact_info_button[4];       // "ContactInfo.button_1".."_4"
    SkinButton
        contact_info_button_sel[4]; // "ContactInfo.button_sel_1".."_4": rect, function from button
    SkinButton contact_info_menu_button; // "ContactInfo.menu_button"

    /*--- info menu ---*/
    SkinBackground contact_info_menu_background;     // "ContactInfo.menu.background"
    int32_t contact_info_menu_item_height = 0;       // "ContactInfo.menu.item.height"
    int32_t contact_info_menu_scrollbar_width = 0;   // "ContactInfo.menu.scrollbar.width"
    uint8_t contact_info_menu_scrollbar_on_left = 0; // "ContactInfo.menu.scrollbar.on_left"
    SkinElement contact_info_menu_item;              // "ContactInfo.menu.item"
    SkinElement contact_info_menu_sel_item;          // "ContactInfo.menu.sel_item"

    /*--- filled by complete_skin, released by release_skin ---*/
    BitmapFont* font_table = nullptr; // font_count fonts in key order; the first is the default
    int32_t font_count = 0;
    BitmapFont* fallback_table = nullptr; // the fallback fonts given, in order
    const BitmapFont* fallback_fonts[k_skin_fallback_count] = {}; // pointers into fallback_table
    int32_t fallback_count = 0;
    SkinPicture* picture_table = nullptr; // absent when the skin has no pictures
    int32_t picture_count = 0;
    int32_t list_photo_width = 0; // size to which contact photos are fitted for list rows
    int32_t list_photo_height = 0;
};

extern Skin g_skin;
extern SettingTable g_skin_table;

constexpr int32_t k_skin_key_count = 348;

// Allocates the table (348 entries) and declares every skin key in its order,
// bound to the fields of `skin`. The caller sets w, h, W, H before load_file.
void declare_skin(SettingTable& table, Skin& skin);

// Completion (fonts and pictures loaded, names resolved) and the skin check
// live with the fonts and pictures: graphics/skin_loading.h.
