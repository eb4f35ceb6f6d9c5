// Completing the skin after skin.cfg has been read: display colours, the font
// and picture tables, name resolution, the coordinate rules, the list photo
// size; teardown; and the skin part of the configuration check.

#include <cstddef>
#include <cstdio>
#include <new>
#include <vector>

#include "config/encoding.h"
#include "config/skin.h"
#include "graphics/bitmap_font.h"
#include "graphics/picture.h"
#include "graphics/skin_loading.h"
#include "graphics/surface.h"
#include "platform/image.h"

/*=== the named fields ===*/

namespace {

// A picture name and the reference it resolves to, with the key that sets it.
struct PictureField {
    // Needed only by check_skin, which prints it and looks up the line that set it; resolving
    // works on the two offsets alone.
    const char* key;
    size_t name;    // offset of the TextString inside Skin
    size_t picture; // offset of the const Picture*
};

// A font name and its reference.
struct FontField {
    const char* key;
    size_t name;
    // Offset of the const BitmapFont* inside Skin. Unlike a picture reference, it falls back to
    // the first loaded font when the name matches nothing.
    size_t font;
};

// `record` is a member path inside Skin, such as contact.element or
// contact_info_button[0].element, and must end at something that has both picture_name and
// picture. Using one path for both offsets keeps a name and its reference from being paired
// wrongly.
#define SKIN_PICTURE(key, record)                                                                  \
    { key, offsetof(Skin, record.picture_name), offsetof(Skin, record.picture) }
#define SKIN_FONT(key, record)                                                                     \
    { key, offsetof(Skin, record.font_name), offsetof(Skin, record.font) }

// clang-format off
const PictureField k_picture_fields[] = {
    SKIN_PICTURE("Background.picture",                             background),
    SKIN_PICTURE("ContactList.abc_select_button.picture",          contact_list_abc_select_button.element),
    SKIN_PICTURE("ContactList.group_select_button.picture",        contact_list_group_select_button.element),
    SKIN_PICTURE("ContactList.search_box.picture",                 contact_list_search_box.element),
    SKIN_PICTURE("ContactList.sync.picture",                       contact_list_sync.element),
    SKIN_PICTURE("Contact.picture",                                contact.element),
    SKIN_PICTURE("SelectedContact.picture",                        selected_contact.element),
    SKIN_PICTURE("GroupHead.picture",                              group_head),
    SKIN_PICTURE("AbcSelect.background.picture",                   abc_select_background),
    SKIN_PICTURE("AbcSelect.cell.picture",                         abc_select_cell),
    SKIN_PICTURE("AbcSelect.sel_cell.picture",                     abc_select_sel_cell),
    SKIN_PICTURE("GroupSelect.background.picture",                 group_select_background),
    SKIN_PICTURE("GroupSelect.item.picture",                       group_select_item),
    SKIN_PICTURE("GroupSelect.sel_item.picture",                   group_select_sel_item),
    SKIN_PICTURE("ContactInfo.background.picture",                 contact_info_background),
    SKIN_PICTURE("ContactInfo.name.picture",                       contact_info_name),
    SKIN_PICTURE("ContactInfo.info.picture",                       contact_info_info),
    SKIN_PICTURE("ContactInfo.phone.picture",                      contact_info_phone),
    SKIN_PICTURE("ContactInfo.call_button.picture",                contact_info_call_button.element),
    SKIN_PICTURE("ContactInfo.call_button_sel.picture",            contact_info_call_button_sel.element),
    SKIN_PICTURE("ContactInfo.button_1.picture",                   contact_info_button[0].element),
    SKIN_PICTURE("ContactInfo.button_2.picture",                   contact_info_button[1].element),
    SKIN_PICTURE("ContactInfo.button_3.picture",                   contact_info_button[2].element),
    SKIN_PICTURE("ContactInfo.button_4.picture",                   contact_info_button[3].element),
    SKIN_PICTURE("ContactInfo.button_sel_1.picture",               contact_info_button_sel[0].element),
    SKIN_PICTURE("ContactInfo.button_sel_2.picture",               contact_info_button_sel[1].element),
    SKIN_PICTURE("ContactInfo.button_sel_3.picture",               contact_info_button_sel[2].element),
    SKIN_PICTURE("ContactInfo.button_sel_4.picture",               contact_info_button_sel[3].element),
    SKIN_PICTURE("ContactInfo.menu.background.picture",            contact_info_menu_background),
    SKIN_PICTURE("ContactInfo.menu.item.picture",                  contact_info_menu_item),
    SKIN_PICTURE("ContactInfo.menu.sel_item.picture",              contact_info_menu_sel_item),
    SKIN_PICTURE("ContactInfo.menu_button.picture",                contact_info_menu_button.element),
};

// The last two rows are written out by hand because their members are called phone_font_name and
// phone_font, which SKIN_FONT cannot build. The order of rows carries no meaning here, unlike in
// k_picture_fields.
const FontField k_font_fields[] = {
    SKIN_FONT("Contact.text.font",                                 contact.element),
    SKIN_FONT("SelectedContact.text.font",                         selected_contact.element),
    SKIN_FONT("GroupHead.text.font",                               group_head),
    SKIN_FONT("AbcSelect.cell.text.font",                          abc_select_cell),
    SKIN_FONT("AbcSelect.sel_cell.text.font",                      abc_select_sel_cell),
    SKIN_FONT("ContactList.abc_select_button.text.font",           contact_list_abc_select_button.element),
    SKIN_FONT("ContactList.group_select_button.text.font",         contact_list_group_select_button.element),
    SKIN_FONT("ContactList.search_box.text.font",                  contact_list_search_box.element),
    SKIN_FONT("ContactList.sync.text.font",                        contact_list_sync.element),
    SKIN_FONT("ContactInfo.menu_button.text.font",                 contact_info_menu_button.element),
    SKIN_FONT("GroupSelect.item.text.font",                        group_select_item),
    SKIN_FONT("GroupSelect.sel_item.text.font",                    group_select_sel_item),
    SKIN_FONT("ContactInfo.menu.item.text.font",                   contact_info_menu_item),
    SKIN_FONT("ContactInfo.menu.sel_item.text.font",               contact_info_menu_sel_item),
    SKIN_FONT("ContactInfo.info.text.font",                        contact_info_info),
    SKIN_FONT("ContactInfo.name.text.font",                        contact_info_name),
    SKIN_FONT("ContactInfo.phone.text.font",                       contact_info_phone),
    SKIN_FONT("ContactInfo.call_button.text.font",                 contact_info_call_button.element),
    SKIN_FONT("ContactInfo.call_button_sel.text.font",             contact_info_call_button_sel.element),
    SKIN_FONT("ContactInfo.button_1.text.font",                    contact_info_button[0].element),
    SKIN_FONT("ContactInfo.button_2.text.font",                    contact_info_button[1].element),
    SKIN_FONT("ContactInfo.button_3.text.font",                    contact_info_button[2].element),
    SKIN_FONT("ContactInfo.button_4.text.font",                    contact_info_button[3].element),
    SKIN_FONT("ContactInfo.button_sel_1.text.font",                contact_info_button_sel[0].element),
    SKIN_FONT("ContactInfo.button_sel_2.text.font",                contact_info_button_sel[1].element),
    SKIN_FONT("ContactInfo.button_sel_3.text.font",                contact_info_button_sel[2].element),
    SKIN_FONT("ContactInfo.button_sel_4.text.font",                contact_info_button_sel[3].element),
    {"Contact.phone.font",         offsetof(Skin, contact.phone_font_name),          offsetof(Skin, contact.phone_font)},
    {"SelectedContact.phone.font", offsetof(Skin, selected_contact.phone_font_name), offsetof(Skin, selected_contact.phone_font)},
};
// clang-format on

#undef SKIN_PICTURE
#undef SKIN_FONT

// A new picture field needs a row above and a higher count here. Put it after the first eight rows
// unless the list screen draws it; a row inserted among them pushes another out of the group
// decoded at load.
static_assert(sizeof(k_picture_fields) / sizeof(k_picture_fields[0]) == 32);
// The first fields are those the list screen draws (the background, its two
// buttons, the search box, the sync indicator, the rows and the group heads): their pictures are
// decoded at load.
constexpr int32_t k_list_picture_fields = 8;
static_assert(sizeof(k_font_fields) / sizeof(k_font_fields[0]) == 29);

// Nothing checks T against the field at that offset, so it must be exactly the member's type:
// TextString for the name offsets, const Picture* or const BitmapFont* for the references.
template <typename T> T& field_at(Skin& skin, size_t offset) {
    return *reinterpret_cast<T*>(reinterpret_cast<char*>(&skin) + offset);
}
template <typename T> const T& field_at(const Skin& skin, size_t offset) {
    return *reinterpret_cast<const T*>(reinterpret_cast<const char*>(&skin) + offset);
}

/*=== helpers ===*/

// 1 when a list-screen key names the picture `key` (compare_text).
uint8_t drawn_by_list(const Skin& skin, const char* key) {
    // Compares the names as read from skin.cfg, not the resolved references, so complete_skin can
    // call it while the picture table is still being filled. One picture shared by a list field
    // and another screen's field counts as drawn by the list.
    for (int32_t i = 0; i < k_list_picture_fields; ++i) {
        const TextString& name = field_at<TextString>(skin, k_picture_fields[i].name);
        if (name.c_str() && compare_text(name.c_str(), key) == 0) return 1;
    }
    return 0;
}

// A picture record with the upright size the file's header gives and no
// pixels; none when the file cannot be read or the size is beyond the limits
// (where decoding would fail too).
Picture* picture_from_header(const char* path) {
    // A null path takes the same way out as a file that cannot be opened.
    FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) return nullptr;
    std::vector<uint8_t> bytes;
    uint8_t block[16384];
    size_t n;
    // The whole file is gathered in memory because the size and the orientation are both read from
    // the same bytes. A read error ends the loop like the end of the file does, and the bytes read
    // so far are then judged by image_peek_size.
    while ((n = std::fread(block, 1, sizeof block, f)) > 0)
        bytes.insert(bytes.end(), block, block + n);
    std::fclose(f);
    int32_t w = 0, h = 0;
    if (image_peek_size(bytes.data(), bytes.size(), &w, &h) < 0) return nullptr;
    // The product is taken in 64 bits so that two large sides cannot overflow before they are
    // compared with the pixel limit.
    if (w <= 0 || h <= 0 || w > k_image_max_side || h > k_image_max_side ||
        int64_t(w) * h > k_image_max_pixels)
        return nullptr;
    // EXIF orientations 5 to 8 include a quarter turn, so the upright picture has its sides
    // exchanged: 640 x 480 stored with orientation 6 is recorded as 480 x 640.
    if (image_exif_orientation(bytes.data(), bytes.size()) >= 5) std::swap(w, h);
    Picture* picture = new (std::nothrow) Picture;
    if (!picture) return nullptr;
    picture->width = w;
    picture->height = h;
    return picture;
}

// The skin's own name for messages: the last folder of skin_folder.
void skin_name(const char* skin_folder, TextString& out) {
    clear(out);
    if (!skin_folder) return;
    // Trailing slashes are dropped first, then the start moves back to the slash before the name:
    // "skins/blue/" ends at 10 and starts at 6, giving "blue". A folder made only of slashes gives
    // an empty name.
    int32_t end = 0;
    while (skin_folder[end]) ++end;
    while (end > 0 && skin_folder[end - 1] == '/') --end;
    int32_t start = end;
    while (start > 0 && skin_folder[start - 1] != '/') --start;
    assign_bytes(out, skin_folder + start, end - start);
}

// skin_folder followed by the file name from the skin.
void skin_file_path(const char* skin_folder, const TextString& name, TextString& path,
                    TextString& utf8_name) {
    // The parts are joined without a separator, so skin_folder must end with a slash. Both outputs
    // are replaced in full, which lets callers reuse the same two strings for every file;
    // utf8_name is what the messages show.
    assign(utf8_name, name);
    assign(path, skin_folder ? skin_folder : "");
    append(path, utf8_name);
}

// Builds the message and returns kSkinBadFile, so that complete_skin can report and leave in one
// statement. snprintf cuts a message that would not fit in the buffer.
int32_t skin_failure(const char* skin_folder, const char* what, const TextString& file,
                     const char* problem, TextString& message) {
    TextString name;
    skin_name(skin_folder, name);
    char text[1024];
    snprintf(text, sizeof text, "skin '%s': %s '%s' %s", name.c_str() ? name.c_str() : "", what,
             file.c_str() ? file.c_str() : "", problem);
    assign(message, text);
    return kSkinBadFile;
}

// Window rule: negative coordinates count back from the window's last column or row.
void window_rect(Rect& r, int32_t w, int32_t h) {
    // With w = 480, -1 becomes 478 and -10 becomes 469, while values from 0 up stay as they are.
    // Each edge is decided alone, so one rectangle may mix both kinds.
    if (r.left < 0) r.left = w + r.left - 1;
    if (r.right < 0) r.right = w + r.right - 1;
    if (r.top < 0) r.top = h + r.top - 1;
    if (r.bottom < 0) r.bottom = h + r.bottom - 1;
}

// Row rule: the same inside a list row of the given width and height.
void row_rect(Rect& r, int32_t width, int32_t height) {
    window_rect(r, width, height);
}

// Inside a box: 0 and up count from the box's left or top, negatives from its
// right or bottom edge.
void box_rect(Rect& r, const Rect& box) {
    // In a box from left 10 to right 200, a left of 5 becomes 15 and a right of -5 becomes 195.
    // The box must already be in window coordinates, so resolve_coordinates runs window_rect on it
    // first.
    r.left += r.left >= 0 ? box.left : box.right;
    r.right += r.right >= 0 ? box.left : box.right;
    r.top += r.top >= 0 ? box.top : box.bottom;
    r.bottom += r.bottom >= 0 ? box.top : box.bottom;
}

// Rewrites the coordinates from skin.cfg in place, so it must run once per reading. With w = 480 a
// contact_list_right of 0 becomes 479; a second run would turn that into 958.
void resolve_coordinates(Skin& s, int32_t w, int32_t h) {
    // Applied whatever the sign, unlike window_rect: the value is an offset from the last column,
    // so 0 means the last column itself and -10 means 469 in a window 480 wide.
    s.contact_list_right = w + s.contact_list_right - 1;
    // Both edges belong to the row, hence the + 1: from 0 to 479 is 480 columns. It needs
    // contact_list_right already resolved, and the row rectangles below depend on it.
    const int32_t row_width = s.contact_list_right - s.contact_list_left + 1;

    row_rect(s.contact.photo_rect, row_width, s.contact_height);
    row_rect(s.contact.element.rect, row_width, s.contact_height);
    row_rect(s.contact.phone_rect, row_width, s.contact_height);
    row_rect(s.group_head.rect, row_width, s.group_head_height);

    window_rect(s.contact_list_abc_select_button.element.rect, w, h);
    window_rect(s.contact_list_group_select_button.element.rect, w, h);
    window_rect(s.contact_list_search_box.element.rect, w, h);
    window_rect(s.contact_list_sync.element.rect, w, h);
    window_rect(s.contact_info_menu_button.element.rect, w, h);
    window_rect(s.group_select_item.rect, w, h);
    window_rect(s.contact_info_menu_item.rect, w, h);
    window_rect(s.contact_info_photo_rect, w, h);
    window_rect(s.contact_info_info_rect, w, h);
    window_rect(s.contact_info_info_no_photo_rect, w, h);

    // Each outer rectangle is resolved against the window before the text rectangle inside it is
    // placed. In the other order, the text would be offset by edges that may still be negative.
    window_rect(s.contact_info_name_rect, w, h);
    box_rect(s.contact_info_name.rect, s.contact_info_name_rect);
    window_rect(s.contact_info_phone_rect, w, h);
    box_rect(s.contact_info_phone.rect, s.contact_info_phone_rect);

    // The info text has one rectangle in the skin but two possible boxes, with and without a
    // photo. The copy must be taken before box_rect changes the original, or the second placement
    // would add its box on top of the first.
    s.contact_info_info_no_photo_text_rect = s.contact_info_info.rect;
    box_rect(s.contact_info_info.rect, s.contact_info_info_rect);
    box_rect(s.contact_info_info_no_photo_text_rect, s.contact_info_info_no_photo_rect);

    window_rect(s.contact_info_call_button.element.rect, w, h);
    for (SkinButton& b : s.contact_info_button) window_rect(b.element.rect, w, h);
}

// Must run after the tables are filled, since the references point straight at the Picture records
// and into font_table. A picture name that matches nothing leaves a null reference.
void resolve_names(Skin& skin) {
    for (const PictureField& f : k_picture_fields)
        field_at<const Picture*>(skin, f.picture) =
            find_skin_picture(skin, field_at<TextString>(skin, f.name).c_str());
    for (const FontField& f : k_font_fields) {
        // An unset or unknown font name gets the first font in the table, so text still has a
        // font; the reference is null only when the table is empty.
        const BitmapFont* font = find_skin_font(skin, field_at<TextString>(skin, f.name).c_str());
        field_at<const BitmapFont*>(skin, f.font) =
            font ? font : (skin.font_count > 0 ? &skin.font_table[0] : nullptr);
    }
}

} // namespace

/*=== completion ===*/

const BitmapFont* find_skin_font(const Skin& skin, const char* name) {
    // The test on name inside the loop condition makes a null name find nothing. Only loaded
    // entries are searched, because font_count grows after a font has been read.
    for (int32_t i = 0; name && i < skin.font_count; ++i)
        if (compare_text(skin.font_table[i].name.c_str(), name) == 0) return &skin.font_table[i];
    return nullptr;
}

// Returns the record's own address, which stays the same when decode_deferred_pictures later fills
// in the pixels.
const Picture* find_skin_picture(const Skin& skin, const char* name) {
    for (int32_t i = 0; name && i < skin.picture_count; ++i)
        if (compare_text(skin.picture_table[i].name.c_str(), name) == 0)
            return skin.picture_table[i].picture;
    return nullptr;
}

// Expects a table already read from skin.cfg whose destinations point into this skin. It stops at
// the first failure with a message set and a code other than kSkinOk. Tables filled up to that
// point stay in the skin, with counts covering only finished entries, until release_skin frees
// them.
int32_t complete_skin(Skin& skin, const SettingTable& table, const char* skin_folder,
                      const Surface& surface, TextString& message) {
    clear(message);
    // 1. Display colours become pixels; count the fonts and pictures given.
    int32_t fonts = 0, pictures = 0;
    for (int32_t i = 0; i < table.count; ++i) {
        const SettingEntry& e = table.entries[i];
        if (!e.seen) continue;
        if (e.type == SettingType::DisplayColor) {
            // The converted pixel overwrites the colour in place, so a second call without reading
            // skin.cfg again would convert a value that is already a pixel.
            uint32_t& color = *static_cast<uint32_t*>(e.destination);
            color = color_to_pixel(surface, color);
        } else if (e.type == SettingType::FontFile) {
            ++fonts;
        } else if (e.type == SettingType::PictureFile) {
            ++pictures;
        }
    }
    // 2. Without a font nothing can be written.
    if (fonts == 0) {
        // This return comes before release_skin, so tables the skin already holds are left as they
        // were.
        TextString name;
        skin_name(skin_folder, name);
        char text[512];
        snprintf(text, sizeof text, "skin '%s': no font file (Font0 to Font9) is given",
                 name.c_str() ? name.c_str() : "");
        assign(message, text);
        return kSkinNoFont;
    }
    // 3. The tables.
    release_skin(skin);
    // Sized once from the counts above and never moved afterwards, because resolve_names stores
    // pointers to the elements. Having no pictures is allowed and leaves picture_table null.
    skin.font_table = new (std::nothrow) BitmapFont[fonts];
    skin.picture_table = pictures > 0 ? new (std::nothrow) SkinPicture[pictures] : nullptr;
    if (!skin.font_table || (pictures > 0 && !skin.picture_table)) {
        assign(message, "out of memory while loading the skin");
        return kSkinNoMemory;
    }
    // 4. The files, in key order; the first font becomes the default.
    TextString path, file;
    // Applies the same seen and type tests as the counting pass, so the two running counts cannot
    // pass the sizes allocated.
    for (int32_t i = 0; i < table.count; ++i) {
        const SettingEntry& e = table.entries[i];
        if (!e.seen) continue;
        if (e.type == SettingType::FontFile) {
            const TextString& value = *static_cast<const TextString*>(e.destination);
            skin_file_path(skin_folder, value, path, file);
            // The slot is filled before font_count is raised, so a font that fails to load is not
            // counted and cannot be found by name.
            BitmapFont& font = skin.font_table[skin.font_count];
            FontLoadResult r = font_load(path.c_str(), font);
            if (r == FontLoadResult::CannotOpen)
                return skin_failure(skin_folder, "font file", file, "cannot be opened", message);
            if (r != FontLoadResult::Loaded)
                return skin_failure(skin_folder, "font file", file, "has a damaged height",
                                    message);
            // The font is stored under its key, not its file name: a field refers to it as, for
            // example, Font0.
            assign(font.name, e.key);
            ++skin.font_count;
        } else if (e.type == SettingType::PictureFile) {
            const TextString& value = *static_cast<const TextString*>(e.destination);
            skin_file_path(skin_folder, value, path, file);
            // Pictures the list screen draws are decoded now. The others get a record with the
            // right size and null pixels, which keeps loading short and leaves the pixels to
            // decode_deferred_pictures.
            const uint8_t now = drawn_by_list(skin, e.key.c_str());
            Picture* picture =
                now ? load_picture_file(path.c_str(), surface) : picture_from_header(path.c_str());
            if (!picture)
                return skin_failure(skin_folder, "picture file", file, "cannot be decoded",
                                    message);
            SkinPicture& slot = skin.picture_table[skin.picture_count];
            slot.picture = picture;
            assign(slot.name, e.key);
            // A path that is not empty marks the slot as still waiting for its pixels.
            if (!now) assign(slot.deferred_path, path.c_str());
            ++skin.picture_count;
        }
    }
    // The fallback fonts, in key order.
    skin.fallback_table = new (std::nothrow) BitmapFont[k_skin_fallback_count];
    // font_table and picture_table are already filled here and stay with the skin for
    // release_skin.
    if (!skin.fallback_table) {
        assign(message, "out of memory while loading the skin");
        return kSkinNoMemory;
    }
    for (const TextString& value : skin.fallback_font_file) {
        // Unset entries are skipped and the rest packed together: with only entries 0 and 3 given,
        // they land in slots 0 and 1, in the order they were declared.
        if (value.empty()) continue;
        skin_file_path(skin_folder, value, path, file);
        BitmapFont& font = skin.fallback_table[skin.fallback_count];
        // Read when a text first needs a character the skin's fonts lack.
        FontLoadResult r = font_defer(path.c_str(), font);
        if (r == FontLoadResult::CannotOpen)
            return skin_failure(skin_folder, "font file", file, "cannot be opened", message);
        if (r != FontLoadResult::Loaded)
            return skin_failure(skin_folder, "font file", file, "has a damaged height", message);
        // Points into fallback_table, so release_skin has to clear these pointers together with
        // the table.
        skin.fallback_fonts[skin.fallback_count++] = &font;
    }
    // 5, 6. Names to references.
    resolve_names(skin);
    // 7. Coordinates.
    resolve_coordinates(skin, table.w, table.h);
    // 8. List photos fit the row's photo rectangle.
    skin.list_photo_width = skin.contact.photo_rect.right - skin.contact.photo_rect.left;
    // Like the width, this uses the resolved edges and so must follow resolve_coordinates; a top
    // of 4 and a bottom of 52 give 48.
    skin.list_photo_height = skin.contact.photo_rect.bottom - skin.contact.photo_rect.top;
    return kSkinOk;
}

// Second stage of loading, to be run after complete_skin. Slots decoded at load have an empty path
// and are passed over, so running it again finds nothing left to do.
void decode_deferred_pictures(Skin& skin, const Surface& surface) {
    for (int32_t i = 0; i < skin.picture_count; ++i) {
        SkinPicture& slot = skin.picture_table[i];
        if (slot.deferred_path.empty()) continue;
        Picture* decoded = load_picture_file(slot.deferred_path.c_str(), surface);
        // Cleared before the result is looked at, so a file that fails now is not tried again. Its
        // record keeps the size from the header and null pixels, which draw nothing.
        clear(slot.deferred_path);
        if (!decoded) continue;
        // Exchanging the contents keeps the record at its address, so the references set by
        // resolve_names stay valid and see the new pixels. The old contents go with the temporary
        // record.
        std::swap(*slot.picture, *decoded);
        picture_destroy(decoded);
    }
}

// Leaves the skin with null tables, zero counts and null references, so a second call finds
// nothing to free. complete_skin relies on this to start from empty counts. The skin's tables must
// be null or its own when this is called.
void release_skin(Skin& skin) {
    // Each font is destroyed while its array still exists; the counts limit this to entries that
    // were filled.
    for (int32_t i = 0; i < skin.font_count; ++i) font_destroy(skin.font_table[i]);
    delete[] skin.font_table;
    skin.font_table = nullptr;
    skin.font_count = 0;
    for (int32_t i = 0; i < skin.fallback_count; ++i) font_destroy(skin.fallback_table[i]);
    delete[] skin.fallback_table;
    skin.fallback_table = nullptr;
    for (const BitmapFont*& f : skin.fallback_fonts) f = nullptr;
    skin.fallback_count = 0;
    // Also covers pictures still waiting for decoding, since those have a record without pixels.
    for (int32_t i = 0; i < skin.picture_count; ++i) picture_destroy(skin.picture_table[i].picture);
    delete[] skin.picture_table;
    skin.picture_table = nullptr;
    skin.picture_count = 0;
    // No reference may outlive what it points at.
    for (const PictureField& f : k_picture_fields)
        field_at<const Picture*>(skin, f.picture) = nullptr;
    for (const FontField& f : k_font_fields) field_at<const BitmapFont*>(skin, f.font) = nullptr;
}

/*=== configuration check ===*/

namespace {

// Pairs each entry of the table with a line of skin.cfg by index, so the table must be fully
// declared before lines are noted and must not be reordered while this is in use.
struct KeyLines {
    const SettingTable* table;
    // 0 means no line has set the key; check_skin zeroes the array before reading.
    int32_t line[k_skin_key_count];
};

// Remembers the first line that sets each key: the reader keeps the first value.
void note_key_line(void* context, int32_t line, const char* text, int32_t length) {
    KeyLines& lines = *static_cast<KeyLines*>(context);
    TextString key, value;
    // Lines that do not split into a key and a value are ignored here.
    if (!split_setting_line(text, length, key, value)) return;
    for (int32_t i = 0; i < lines.table->count && i < k_skin_key_count; ++i)
        if (lines.line[i] == 0 &&
            compare_text(lines.table->entries[i].key.c_str(), key.c_str()) == 0) {
            lines.line[i] = line;
            return;
        }
}

// Gives 0 both for a key that is not declared and for one no line sets, the same value check_skin
// passes when a problem belongs to no line.
int32_t key_line(const KeyLines& lines, const char* key) {
    for (int32_t i = 0; i < lines.table->count && i < k_skin_key_count; ++i)
        if (compare_text(lines.table->entries[i].key.c_str(), key) == 0) return lines.line[i];
    return 0;
}

// 1 when a declared key of `type` that received a value has the name `name`.
uint8_t names_given_key(const SettingTable& table, SettingType type, const char* name) {
    // Asks only whether the key was given, not whether its file loads. A broken file is therefore
    // reported once, at its own key, and not again for each field that names it.
    for (int32_t i = 0; i < table.count; ++i)
        if (table.entries[i].type == type && table.entries[i].seen &&
            compare_text(table.entries[i].key.c_str(), name) == 0)
            return 1;
    return 0;
}

} // namespace

// Returns the number of problems found, or -1 when skin.cfg cannot be read. Unlike complete_skin
// it carries on after a bad file, so one run reports them all. Each font or picture is loaded on
// its own and dropped at once, without filling the skin's tables.
int32_t check_skin(const char* skin_folder, int32_t w, int32_t h, SkinCheckReport report,
                   void* context) {
    Skin skin;
    SettingTable table;
    // Ties the table's entries to the fields of this local skin, so load_file below writes the
    // names and file values straight into it.
    declare_skin(table, skin);
    table.w = table.W = w;
    table.h = table.H = h;
    TextString cfg(skin_folder ? skin_folder : "");
    append(cfg, "skin.cfg");
    KeyLines lines;
    lines.table = &table;
    for (int32_t& l : lines.line) l = 0;
    // skin.cfg is read twice: this pass only records line numbers for the messages, and load_file
    // then stores the values.
    if (!read_setting_lines(cfg.c_str(), note_key_line, &lines)) return -1;
    load_file(table, cfg.c_str(), -1);

    int32_t problems = 0;
    char message[1024];
    // Expects `message` to be filled in already. The buffer is reused for the next problem, so a
    // report callback that wants to keep the text must copy it. With a null report the problems
    // are only counted.
    auto say = [&](int32_t line) {
        ++problems;
        if (report) report(context, cfg.c_str(), line, message);
    };

    int32_t fonts = 0;
    TextString path, file;
    for (int32_t i = 0; i < table.count; ++i) {
        const SettingEntry& e = table.entries[i];
        if (!e.seen || (e.type != SettingType::FontFile && e.type != SettingType::PictureFile))
            continue;
        skin_file_path(skin_folder, *static_cast<const TextString*>(e.destination), path, file);
        const char* shown = file.c_str() ? file.c_str() : "";
        if (e.type == SettingType::FontFile) {
            // Counted before loading, so a font that is given but broken does not also bring the
            // message that no font is given.
            ++fonts;
            BitmapFont font;
            FontLoadResult r = font_load(path.c_str(), font);
            font_destroy(font);
            if (r == FontLoadResult::Loaded) continue;
            snprintf(message, sizeof message, "%s: font file '%s' %s", e.key.c_str(), shown,
                     r == FontLoadResult::CannotOpen ? "cannot be opened" : "has a damaged height");
        } else {
            // Only the decoding is checked: a surface without a pixel format
            // takes no conversion.
            const Surface no_format;
            Picture* picture = load_picture_file(path.c_str(), no_format);
            // A record with null pixels is the expected success here: bitmap_to_picture returns
            // one whenever the image was rendered but the surface is not 16-bit.
            if (picture) {
                picture_destroy(picture);
                continue;
            }
            snprintf(message, sizeof message, "%s: picture file '%s' cannot be decoded",
                     e.key.c_str(), shown);
        }
        say(key_line(lines, e.key.c_str()));
    }
    for (int32_t i = 0; i < k_skin_fallback_count; ++i) {
        // Fallback fonts are loaded in full here, whereas complete_skin only calls font_defer on
        // them, so damage that shows up only in a full load is found by this check.
        if (skin.fallback_font_file[i].empty()) continue;
        skin_file_path(skin_folder, skin.fallback_font_file[i], path, file);
        BitmapFont font;
        FontLoadResult r = font_load(path.c_str(), font);
        font_destroy(font);
        if (r == FontLoadResult::Loaded) continue;
        char key[32];
        // The index in the array is also the number in the key, so entry 0 is reported as
        // FallbackFont0 and its line is looked up under that name.
        snprintf(key, sizeof key, "FallbackFont%d", static_cast<int>(i));
        snprintf(message, sizeof message, "%s: font file '%s' %s", key,
                 file.c_str() ? file.c_str() : "",
                 r == FontLoadResult::CannotOpen ? "cannot be opened" : "has a damaged height");
        say(key_line(lines, key));
    }
    if (fonts == 0) {
        snprintf(message, sizeof message, "no font file (Font0 to Font9) is given");
        say(0);
    }
    for (const PictureField& f : k_picture_fields) {
        const TextString& name = field_at<TextString>(skin, f.name);
        // An empty name means the field has no picture, which is allowed; only a name that matches
        // no given picture key is a problem.
        if (name.empty() || names_given_key(table, SettingType::PictureFile, name.c_str()))
            continue;
        snprintf(message, sizeof message, "%s: '%s' names no picture of the skin", f.key,
                 name.c_str());
        say(key_line(lines, f.key));
    }
    for (const FontField& f : k_font_fields) {
        const TextString& name = field_at<TextString>(skin, f.name);
        // Uses the same comparison as find_skin_font, so this reports the names for which
        // resolve_names would take the default font.
        if (name.empty() || names_given_key(table, SettingType::FontFile, name.c_str())) continue;
        snprintf(message, sizeof message,
                 "%s: '%s' names no font of the skin; the default font is used", f.key,
                 name.c_str());
        say(key_line(lines, f.key));
    }
    return problems;
}
