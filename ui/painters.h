#pragma once
// The screen painters: one frame of the contact list, the contact card, the
// alphabet selector, the group selector and the info menu, each drawn into the
// surface it is given from the scene it is given (the skin, the rows or
// entries, offsets, selection, the finger). Each returns what hit-testing
// needs of the frame. Nothing here allocates while a frame is painted. UI
// thread only.

#include <cstdint>

#include "contacts/template.h"
#include "graphics/surface.h"

struct BitmapFont;
struct Contact;
struct ContactList;
struct GroupFilter;
struct GroupList;
struct GroupNode;
struct ListIndex;
struct Picture;
struct Skin;

// The finger's last place; `active` while it rests there (the highlight is on).
struct PaintTouch {
    uint8_t active = 0;
    int32_t x = 0;
    int32_t y = 0;
};

/*=== contact list ===*/

struct ListScene {
    const Skin* skin = nullptr;
    const ContactList* contacts = nullptr;
    const GroupFilter* filter = nullptr; // a filtered list gets its caption header
    const ListIndex* index = nullptr;    // the rows' index, when current: skips rows above
    const Contact* selected = nullptr;
    int32_t offset = 0;         // screen y = content y + offset
    uint8_t caption_on_top = 0; // the caption stays on top over the rows
    // An open search's typed text and the text still being composed (UTF-8),
    // drawn in the skin's search box with a caret; none while it is closed.
    const char* search_typed = nullptr;
    const char* search_composing = nullptr;
    // The sync's indicator: drawn while the list is pulled past its top
    // (sync_pull pixels of the sync_pull_full that start one) or a sync runs.
    int32_t sync_pull = 0;
    int32_t sync_pull_full = 0;
    uint8_t sync_running = 0;
    // When set, rows are copied to this panel as soon as nothing more will be
    // drawn on them (surface_present_rows), while they are still in cache.
    Surface* panel = nullptr;
};
// The first and last rows the frame reached (none when no row shows), and
// whether the whole frame went to the scene's panel (else none of it did).
struct ListPaint {
    Contact* first_painted = nullptr;
    Contact* last_painted = nullptr;
    uint8_t presented = 0;
};
ListPaint paint_list(Surface& surface, const ListScene& scene);

/*=== contact card ===*/

struct CardScene {
    const Skin* skin = nullptr;
    const Contact* contact = nullptr; // none: only the boxes and buttons
    const Picture* photo = nullptr;
    const char* info_format = nullptr;
    const char* info_phone_format = nullptr;
    TemplateTexts texts;
    int32_t pan_x = 0, pan_y = 0; // the information text's pan offsets
    int32_t info_text_width = 0;  // the widest information line so far
    PaintTouch touch;             // a button under the finger's last place shows pressed
};
// The widest information line (never below the scene's) and the height of
// all lines (0 without a contact).
struct CardPaint {
    int32_t info_text_width = 0;
    int32_t info_text_height = 0;
};
CardPaint paint_card(Surface& surface, const CardScene& scene);

/*=== selectors ===*/

struct LetterScene {
    const Skin* skin = nullptr;
    const GroupList* letters = nullptr;
    const GroupNode* selected = nullptr; // lit while the finger rests
    int32_t offset = 0;
    uint8_t strip = 0; // the scroll strip's arrows are drawn
    PaintTouch touch;
};
// The list y of the lit letter, or -1 when none is lit.
struct LetterPaint {
    int32_t letter_target_y = -1;
};
LetterPaint paint_letters(Surface& surface, const LetterScene& scene);

struct GroupScene {
    const Skin* skin = nullptr;
    const GroupList* groups = nullptr;
    const GroupNode* selected = nullptr; // lit while the finger rests
    int32_t offset = 0;
    uint8_t strip = 0; // the scroll strip is kept free and its arrows drawn
    PaintTouch touch;
};
void paint_groups(Surface& surface, const GroupScene& scene);

struct MenuScene {
    const Skin* skin = nullptr;
    const GroupList* entries = nullptr;
    int32_t offset = 0;
    uint8_t strip = 0; // the scroll strip is kept free and its arrows drawn
    PaintTouch touch;  // the entry under the resting finger is lit
};
// The lit entry, or none.
struct MenuPaint {
    GroupNode* selected_entry = nullptr;
};
MenuPaint paint_menu(Surface& surface, const MenuScene& scene);

// The six arrows of a selector's scroll strip of width strip_width, on the left
// when on_left is not 0, lit ones filled with pixel_filled and the others
// outlined with pixel_outlined; lit by the finger resting in the strip.
void draw_strip_arrows(Surface& surface, int32_t strip_width, uint8_t on_left,
                       uint16_t pixel_filled, uint16_t pixel_outlined, const PaintTouch& touch);

/*=== the screens of the run ===*/

// Each paints its screen from the process-wide records (the skin, the
// settings, g_view, the list and selector lists) and stores what the painter
// returns in g_view: first_painted and last_painted (list), info_text_width
// and info_text_height (card), letter_target_y (alphabet selector) and
// selected_menu_entry (info menu).
void paint_contact_list(Surface& surface);
// The same, each row copied to the panel once finished; 1 when the whole frame
// reached the panel (the display is then still to be told), 0 when it was only
// painted and is still to be presented.
uint8_t present_contact_list(Surface& surface, Surface& panel);
void paint_contact_card(Surface& surface);
void paint_alphabet_selector(Surface& surface);
void paint_group_selector(Surface& surface);
void paint_info_menu(Surface& surface);
// The finger as g_view has it.
PaintTouch view_touch();

// Draws UTF-8 text as draw_text_utf8 does (graphics/bitmap_font.h), a character
// the font lacks taken from the skin's fallback fonts in order.
int32_t draw_skin_text(Surface& surface, int32_t left, int32_t top, int32_t right, int32_t bottom,
                       const char* text, int32_t length, const BitmapFont& font, uint16_t color,
                       uint8_t centre_x, uint8_t centre_y, int32_t offset_x, int32_t offset_y);
// The width draw_skin_text gives the text.
int32_t skin_text_width(const BitmapFont& font, const char* text, int32_t length);
