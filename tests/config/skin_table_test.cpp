/*
 * Proves that each key of the skin table is bound to the right field of Skin. One test inspects
 * the declared entries themselves: their number, order, types and destinations. The other goes
 * through a real load: FullSkin walks the table, makes up a value for each entry, writes them all
 * to a file and loads it, and the test then names each key next to the field it should have
 * filled. FullSkin records which keys were looked up, and the test ends by comparing that record
 * with what was written, so a key added to the table without a field check fails.
 */
#include "config/skin.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <unistd.h>

namespace {

// What the test wrote for one key: the value line and the value it must give.
struct Written {
    // The declared type, which take compares with the type the field check expects.
    SettingType type;
    std::string text; // Text, FontFile, PictureFile
    // 64 bits hold both a signed pixel value and an unsigned 32-bit color unchanged, so one
    // comparison serves all number fields.
    int64_t number;   // Byte, Pixels, Color, DisplayColor
    Rect rect;
};

// Writes a skin.cfg that gives every declared key a value of its own (distinct
// within its type), loads it, then checks each field by name. Every key must
// be checked exactly once, so a key bound to a neighbour's field, or two keys
// bound to one field, fails.
struct FullSkin {
    // The table points into skin, so a FullSkin must stay where it was built: the table in a copy
    // would still refer to the first skin.
    Skin skin;
    SettingTable table;
    std::map<std::string, Written> written;
    std::set<std::string> checked;

    // The file is built from the table itself, so a newly declared key gets a line with no change
    // here. The checks are EXPECT because gtest's fatal assertions cannot be used in a
    // constructor, so the field checks still run after a failed load.
    FullSkin() {
        declare_skin(table, skin);
        table.w = 240;
        table.h = 294;
        std::string cfg;
        int32_t n = 0;
        for (int32_t i = 0; i < table.count; ++i) {
            const SettingEntry& e = table.entries[i];
            Written w{e.type, "", 0, {}};
            // Counting starts at 1, and n goes on across all types, so it is the entry's index
            // plus one.
            ++n;
            char line[200];
            switch (e.type) {
            case SettingType::Byte:
                // A byte field holds 0 to 255, so the expected value wraps as well: n = 300 writes
                // 44.
                w.number = n % 256;
                snprintf(line, sizeof line, "%lld", static_cast<long long>(w.number));
                break;
            case SettingType::Pixels:
            case SettingType::Int:
                // Always above 255, so a value that landed in a byte field would be cut and fail
                // the comparison.
                w.number = 1000 + n;
                snprintf(line, sizeof line, "%lld", static_cast<long long>(w.number));
                break;
            case SettingType::Color:
            case SettingType::DisplayColor:
                // The first number of the line is the lowest byte. For n = 50 the line is
                // 50,150,94, as 350 % 256 is 94, and the value is 50 + 150 * 256 + 94 * 65536 =
                // 6198834, or 0x5E9632. Both color types are expected to store this same number.
                w.number = (n % 256) + ((n * 3) % 256) * 256 + ((n * 7) % 256) * 65536;
                snprintf(line, sizeof line, "%d,%d,%d", n % 256, (n * 3) % 256, (n * 7) % 256);
                break;
            case SettingType::Rect:
                // Each n has four numbers of its own, so no two sides and no two rectangles share
                // one: n = 50 gives 200, 201, 202, -203. The negative bottom checks that a sign
                // after a comma is read.
                w.rect = {n * 4, n * 4 + 1, n * 4 + 2, -(n * 4 + 3)};
                snprintf(line, sizeof line, "%d,%d,%d,%d", w.rect.left, w.rect.top, w.rect.right,
                         w.rect.bottom);
                break;
            default:
                // Text, font and picture values are compared as plain text; no such font or
                // picture has to exist for the load. The value has no # or outer spaces, which the
                // line syntax would strip.
                w.text = "value" + std::to_string(n);
                snprintf(line, sizeof line, "%s", w.text.c_str());
                break;
            }
            cfg += std::string(e.key.c_str()) + "=" + line + "\n";
            written[e.key.c_str()] = w;
        }
        char name[] = "/tmp/talv-skin-XXXXXX";
        int fd = mkstemp(name);
        EXPECT_EQ(write(fd, cfg.data(), cfg.size()), static_cast<ssize_t>(cfg.size()));
        close(fd);
        // AllFound shows that each entry got a value. A key misspelt on its way through the file
        // would give KeysMissing.
        EXPECT_EQ(load_file(table, name, -1), LoadResult::AllFound);
        unlink(name);
    }

    // Takes the key's written value, checking its type; a key not declared
    // gives nullptr and the caller expects the field untouched.
    const Written* take(const std::string& key, SettingType type) {
        // A lookup with find adds nothing. Using [] would put an undeclared key into written, and
        // the closing loop of the test would then report it.
        auto it = written.find(key);
        if (it == written.end()) return nullptr;
        EXPECT_EQ(it->second.type, type) << key;
        // insert reports false for a key already in the set, which means two field checks claim
        // the same key.
        EXPECT_TRUE(checked.insert(key).second) << key << " checked twice";
        // The pointer stays valid because written is not changed after the constructor.
        return &it->second;
    }
    void text(const std::string& key, const TextString& field,
              SettingType type = SettingType::Text) {
        const Written* w = take(key, type);
        // An empty TextString gives a null pointer, which EXPECT_STREQ holds to be different from
        // "", so both sides are brought to "" first.
        EXPECT_STREQ(field.c_str() ? field.c_str() : "", w ? w->text.c_str() : "") << key;
    }
    void number(const std::string& key, int64_t field, SettingType type) {
        const Written* w = take(key, type);
        // An undeclared key expects 0, the value the field has with nothing loaded.
        EXPECT_EQ(field, w ? w->number : 0) << key;
    }
    void rect(const std::string& key, const Rect& field) {
        const Written* w = take(key, SettingType::Rect);
        Rect want = w ? w->rect : Rect{};
        EXPECT_EQ(field.left, want.left) << key;
        EXPECT_EQ(field.top, want.top) << key;
        EXPECT_EQ(field.right, want.right) << key;
        EXPECT_EQ(field.bottom, want.bottom) << key;
    }
    void byte(const std::string& key, uint8_t f) { number(key, f, SettingType::Byte); }
    void pixels(const std::string& key, int32_t f) { number(key, f, SettingType::Pixels); }
    void display(const std::string& key, uint32_t f) { number(key, f, SettingType::DisplayColor); }

    // text_rect_key is ".rect" for buttons, ".text.rect" for other elements.
    void element(const std::string& p, const SkinElement& e,
                 const char* rect_suffix = ".text.rect") {
        byte(p + ".style", e.style);
        text(p + ".picture", e.picture_name);
        display(p + ".color", e.color);
        display(p + ".text.color", e.text_color);
        // The two gradient colors are declared as Color, while the colors above are DisplayColor.
        // take fails if a declaration swaps the types, even when the number is right.
        number(p + ".grad1_color", e.grad1_color, SettingType::Color);
        number(p + ".grad2_color", e.grad2_color, SettingType::Color);
        byte(p + ".text.center", e.text_center);
        text(p + ".text.font", e.font_name);
        rect(p + rect_suffix, e.rect);
    }
    void button(const std::string& p, const SkinButton& b) {
        // A button's rectangle key has no ".text" part: ContactList.search_box.rect, where an
        // element would have .text.rect.
        element(p, b.element, ".rect");
        byte(p + ".function", b.function);
        text(p + ".text", b.text);
    }
    void row(const std::string& p, const RowStyle& r) {
        element(p, r.element);
        display(p + ".phone.color", r.phone_color);
        byte(p + ".phone.center", r.phone_center);
        text(p + ".phone.font", r.phone_font_name);
        rect(p + ".phone.rect", r.phone_rect);
        rect(p + ".photo.rect", r.photo_rect);
    }
    void background(const std::string& p, const SkinBackground& b) {
        byte(p + ".style", b.style);
        display(p + ".color", b.color);
        text(p + ".picture", b.picture_name);
    }
};

} // namespace

TEST(SkinTable, DeclaresEachKeyOnceInTheTableItAllocates) {
    Skin skin;
    SettingTable table;
    declare_skin(table, skin);
    // Capacity and count are equal, so there is no spare slot: a key added without a larger
    // allocation would be refused by declare and never loaded.
    EXPECT_EQ(table.capacity, 337);
    // Fatal, because the checks below index entries up to 332.
    ASSERT_EQ(table.count, 337);
    std::set<std::string> keys;
    std::set<void*> destinations;
    for (int32_t i = 0; i < table.count; ++i) {
        EXPECT_TRUE(keys.insert(table.entries[i].key.c_str()).second)
            << table.entries[i].key.c_str();
        // Two entries with one destination would overwrite each other's value during a load.
        EXPECT_TRUE(destinations.insert(table.entries[i].destination).second)
            << table.entries[i].key.c_str();
        char* d = static_cast<char*>(table.entries[i].destination);
        // The load writes through these pointers, so each must start inside skin, from its first
        // byte up to but not including its end.
        EXPECT_TRUE(d >= reinterpret_cast<char*>(&skin) && d < reinterpret_cast<char*>(&skin + 1));
    }
    // The font keys come first, in order: the first one provided is the default font.
    for (int32_t i = 0; i < 10; ++i) {
        // One side is a std::string, so the characters are compared and not the pointers.
        EXPECT_EQ(table.entries[i].key.c_str(), "Font" + std::to_string(i));
        EXPECT_EQ(table.entries[i].type, SettingType::FontFile);
    }
    for (int32_t i = 0; i < 30; ++i)
        EXPECT_EQ(table.entries[10 + i].type, SettingType::PictureFile);
    // Ten fonts and thirty pictures take indexes 0 to 39, so the first other key stands at 40.
    EXPECT_STREQ(table.entries[40].key.c_str(), "Background.style");
    EXPECT_STREQ(table.entries[332].key.c_str(), "ContactInfo.menu_button.text.font");
}

// The helpers expand each prefix into its keys: 9 for an element, 11 for a button, 14 for a row
// and 3 for a background. That makes 367 names against 337 declared keys; a name that is not
// declared checks that its field stayed empty.
TEST(SkinTable, EveryKeyReachesItsOwnField) {
    FullSkin f;
    const Skin& s = f.skin;
    for (int i = 0; i < 10; ++i)
        f.text("Font" + std::to_string(i), s.font_file[i], SettingType::FontFile);
    for (int i = 0; i < 30; ++i)
        f.text("Picture" + std::to_string(i), s.picture_file[i], SettingType::PictureFile);

    f.background("Background", s.background);
    f.pixels("ContactList.left", s.contact_list_left);
    f.pixels("ContactList.right", s.contact_list_right);
    f.button("ContactList.abc_select_button", s.contact_list_abc_select_button);
    f.button("ContactList.group_select_button", s.contact_list_group_select_button);
    f.button("ContactList.search_box", s.contact_list_search_box);
    f.pixels("Contact.height", s.contact_height);
    f.pixels("Contact.pixels_after", s.contact_pixels_after);
    f.row("Contact", s.contact);
    f.display("Contact.phone_def.color", s.contact_phone_def_color);
    f.byte("Contact.has_photo", s.contact_has_photo);
    f.row("SelectedContact", s.selected_contact);
    f.display("SelectedContact.phone_def.color", s.selected_contact_phone_def_color);
    f.display("NewContact.text.color", s.new_contact_text_color);
    f.display("NewContact.text.sel_color", s.new_contact_text_sel_color);
    f.byte("NewContact.text.center", s.new_contact_text_center);
    f.pixels("GroupHead.height", s.group_head_height);
    f.element("GroupHead", s.group_head);
    f.display("GroupHead.group_text.color", s.group_head_group_text_color);

    f.background("AbcSelect.background", s.abc_select_background);
    f.display("AbcSelect.cell.english_char.color", s.abc_select_cell_english_char_color);
    f.display("AbcSelect.cell.russian_char.color", s.abc_select_cell_russian_char_color);
    f.display("AbcSelect.sel_cell.english_char.color", s.abc_select_sel_cell_english_char_color);
    f.display("AbcSelect.sel_cell.russian_char.color", s.abc_select_sel_cell_russian_char_color);
    f.pixels("AbcSelect.cell.width", s.abc_select_cell_width);
    f.pixels("AbcSelect.cell.height", s.abc_select_cell_height);
    f.pixels("AbcSelect.scrollbar.width", s.abc_select_scrollbar_width);
    f.byte("AbcSelect.scrollbar.on_left", s.abc_select_scrollbar_on_left);
    f.element("AbcSelect.cell", s.abc_select_cell);
    f.element("AbcSelect.sel_cell", s.abc_select_sel_cell);

    f.background("GroupSelect.background", s.group_select_background);
    f.pixels("GroupSelect.item.height", s.group_select_item_height);
    f.pixels("GroupSelect.scrollbar.width", s.group_select_scrollbar_width);
    f.byte("GroupSelect.scrollbar.on_left", s.group_select_scrollbar_on_left);
    f.element("GroupSelect.item", s.group_select_item);
    f.display("GroupSelect.item.spec.text.color", s.group_select_item_spec_text_color);
    f.element("GroupSelect.sel_item", s.group_select_sel_item);
    f.display("GroupSelect.sel_item.spec.text.color", s.group_select_sel_item_spec_text_color);

    f.background("ContactInfo.background", s.contact_info_background);
    f.byte("ContactInfo.photo", s.contact_info_photo);
    f.rect("ContactInfo.photo.rect", s.contact_info_photo_rect);
    f.byte("ContactInfo.photo.center", s.contact_info_photo_center);
    f.element("ContactInfo.name", s.contact_info_name);
    // A key apart from the ContactInfo.name.text.rect that element has just checked; the two
    // rectangles have separate fields.
    f.rect("ContactInfo.name.rect", s.contact_info_name_rect);
    f.element("ContactInfo.info", s.contact_info_info);
    f.rect("ContactInfo.info.rect", s.contact_info_info_rect);
    f.rect("ContactInfo.info.no_photo_rect", s.contact_info_info_no_photo_rect);
    f.element("ContactInfo.phone", s.contact_info_phone);
    f.display("ContactInfo.phone_def.text.color", s.contact_info_phone_def_text_color);
    f.rect("ContactInfo.phone.rect", s.contact_info_phone_rect);
    f.button("ContactInfo.call_button", s.contact_info_call_button);
    f.button("ContactInfo.call_button_sel", s.contact_info_call_button_sel);
    for (int i = 0; i < 4; ++i) {
        // Keys count from 1 and the array from 0, so ContactInfo.button_1 fills
        // contact_info_button[0]. The Font and Picture keys use the array index as it is.
        f.button("ContactInfo.button_" + std::to_string(i + 1), s.contact_info_button[i]);
        f.button("ContactInfo.button_sel_" + std::to_string(i + 1), s.contact_info_button_sel[i]);
    }
    f.button("ContactInfo.menu_button", s.contact_info_menu_button);

    f.background("ContactInfo.menu.background", s.contact_info_menu_background);
    f.pixels("ContactInfo.menu.item.height", s.contact_info_menu_item_height);
    f.pixels("ContactInfo.menu.scrollbar.width", s.contact_info_menu_scrollbar_width);
    f.byte("ContactInfo.menu.scrollbar.on_left", s.contact_info_menu_scrollbar_on_left);
    f.element("ContactInfo.menu.item", s.contact_info_menu_item);
    f.element("ContactInfo.menu.sel_item", s.contact_info_menu_sel_item);
    // These are declared as Text, not as FontFile like Font0 to Font9, and take would report the
    // other type.
    for (int i = 0; i < 4; ++i) f.text("FallbackFont" + std::to_string(i), s.fallback_font_file[i]);

    // Fields no key declares stay empty.
    EXPECT_EQ(s.contact_info_info_no_photo_text_rect.left, 0);
    EXPECT_EQ(s.contact_info_info_no_photo_text_rect.bottom, 0);

    // Names each written key that no check above looked up.
    for (const auto& [key, value] : f.written)
        EXPECT_TRUE(f.checked.count(key)) << key << " has no field check";
    // take records only keys it found in written, so 337 recorded keys means the whole table was
    // covered.
    EXPECT_EQ(f.checked.size(), 337u);
}
