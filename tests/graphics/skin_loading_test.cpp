/*
 * Writes small skins into a temporary folder, loads them and compares the completed skin with
 * values worked out by hand. SkinFolder supplies the fonts, pictures and skin.cfg, and LoadedSkin
 * then runs the declare, read and complete steps on that folder, so all files must be written
 * before it is constructed. The tests cover coordinates, font and picture names, delayed decoding,
 * colours, file name encoding, release and error messages. The last two tests use check_skin
 * instead, which reports problems through a callback and returns their number.
 */
#include "config/skin.h"
#include "graphics/skin_loading.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "graphics/bitmap_font.h"
#include "graphics/picture.h"
#include "graphics/surface.h"

namespace {

// A 3 x 2 red PNG.
const uint8_t k_red_png[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0x12,
    0x16, 0xf1, 0x4d, 0x00, 0x00, 0x00, 0x10, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8,
    0xcf, 0xc0, 0x00, 0x41, 0x0c, 0x70, 0x16, 0x00, 0x41, 0xd2, 0x05, 0xfb, 0x87, 0xf0, 0xb9,
    0x48, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// A font file whose glyphs are all empty; its height tells fonts apart.
std::vector<uint8_t> blank_font(int32_t height) {
    // Four bytes of height are followed by 224 glyph entries of 4 bytes, one for each code from 32
    // to 255, which makes 900 bytes. Zero entries leave the glyphs empty.
    std::vector<uint8_t> out(4 + 224 * 4, 0);
    // The height is stored lowest byte first. Converting to unsigned before the shift lets a
    // negative height through bit by bit: -4 is written as fc ff ff ff.
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(static_cast<uint32_t>(height) >> (8 * i));
    return out;
}

// A skin folder named "Test" in a fresh temporary folder, removed afterwards.
struct SkinFolder {
    // The folder path ends in a slash because file names are appended to it as they are. Its last
    // part, Test, is the skin name expected in the error messages.
    std::string root, folder;
    SkinFolder() {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/talv-skin-XXXXXX";
        root = mkdtemp(name);
        folder = root + "/Test/";
        std::error_code ec;
        std::filesystem::create_directory(folder, ec);
    }
    ~SkinFolder() {
        // Passing an error code keeps remove_all from reporting a failed clean-up by an exception,
        // which must not leave a destructor.
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    void file(const std::string& name, const void* data, size_t size) const {
        FILE* f = fopen((folder + name).c_str(), "wb");
        // A failed assertion leaves just this helper, not the test that called it. The macro also
        // requires the function to return void.
        ASSERT_NE(f, nullptr);
        fwrite(data, 1, size, f);
        fclose(f);
    }
    void font(const std::string& name, int32_t height) const {
        std::vector<uint8_t> b = blank_font(height);
        file(name, b.data(), b.size());
    }
    void png(const std::string& name) const { file(name, k_red_png, sizeof k_red_png); }
    void cfg(const std::string& text) const { file("skin.cfg", text.data(), text.size()); }
};

// Reads skin.cfg of `folder` into a fresh skin and completes it at 240 x 294.
struct LoadedSkin {
    Skin skin;
    SettingTable table;
    int32_t result = kSkinOk;
    TextString message;
    // Nothing is asserted here, so tests can also load broken skins and look at result and message
    // themselves.
    explicit LoadedSkin(const SkinFolder& folder, int32_t w = 240, int32_t h = 294) {
        Surface format;
        format.fb_info.wFormat = 1; // 5-6-5
        format.fb_info.wBPP = 16;
        // The order matters: settings are declared before the file is read into the table, and the
        // panel size is in place before coordinates are worked out.
        declare_skin(table, skin);
        table.w = table.W = w;
        table.h = table.H = h;
        load_file(table, (folder.folder + "skin.cfg").c_str(), -1);
        result = complete_skin(skin, table, folder.folder.c_str(), format, message);
    }
    // Runs even after a failed load or after a test has released the skin itself, so release_skin
    // has to accept both.
    ~LoadedSkin() { release_skin(skin); }
};

std::string rect_text(const Rect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
           "," + std::to_string(r.bottom);
}

} // namespace

TEST(SkinLoading, ResolvesCoordinatesByTheirRules) {
    SkinFolder f;
    f.font("a.fnt", 8);
    // The texts mix plain numbers, negative numbers and expressions. In particular -1 and h-1 are
    // different: at height 294 the first becomes 292 and the second 293.
    f.cfg("Font0=a.fnt\n"
          "ContactList.left=5\nContactList.right=-5\nContact.height=40\nGroupHead.height=20\n"
          "Contact.photo.rect=-41,0,-1,-1\nContact.text.rect=2,3,-50,-20\n"
          "Contact.phone.rect=0,-19,-1,-2\nGroupHead.text.rect=4,-10,-4,-1\n"
          "ContactList.abc_select_button.rect=0,-30,w/2,-1\n"
          "ContactList.group_select_button.rect=w/2,-30,-1,h-1\n"
          "ContactInfo.menu_button.rect=-40,0,-1,30\n"
          "GroupSelect.item.text.rect=8,2,-8,-2\nContactInfo.menu.item.text.rect=-5,-5,-5,-5\n"
          "ContactInfo.photo.rect=-100,10,-1,109\n"
          "ContactInfo.info.rect=0,120,-1,-50\nContactInfo.info.no_photo_rect=0,40,-1,-50\n"
          "ContactInfo.info.text.rect=4,4,-4,-4\n"
          "ContactInfo.name.rect=10,20,-10,59\nContactInfo.name.text.rect=4,2,-4,-2\n"
          "ContactInfo.phone.rect=0,-49,-1,-30\nContactInfo.phone.text.rect=0,0,-1,-1\n"
          "ContactInfo.call_button.rect=-60,-29,-1,-1\n"
          "ContactInfo.button_1.rect=0,-29,59,-1\nContactInfo.button_4.rect=-1,-2,-3,-4\n");
    LoadedSkin l(f);
    const Skin& s = l.skin;
    EXPECT_EQ(s.contact_list_left, 5);
    // The last column is 239, and 239 - 5 = 234. With the left edge at 5 the row is 234 - 5 + 1 =
    // 230 pixels wide, which the row cases below build on.
    EXPECT_EQ(s.contact_list_right, 234); // row width 230
    // A negative coordinate n becomes size - 1 + n, where size is that of the row or the window.
    // For the photo, -41 in a row 230 wide gives 188 and -1 in a height of 40 gives 38. The
    // entries hold references into the skin, so it must outlive them.
    const struct {
        const char* what;
        const Rect& rect;
        const char* want;
    } cases[] = {
        // Row rule with width 230 and the row's height.
        {"Contact.photo.rect", s.contact.photo_rect, "188,0,228,38"},
        {"Contact.text.rect", s.contact.element.rect, "2,3,179,19"},
        {"Contact.phone.rect", s.contact.phone_rect, "0,20,228,37"},
        {"GroupHead.text.rect", s.group_head.rect, "4,9,225,18"},
        // Window rule with 240 x 294.
        {"abc_select_button", s.contact_list_abc_select_button.element.rect, "0,263,120,292"},
        {"group_select_button", s.contact_list_group_select_button.element.rect, "120,263,238,293"},
        {"menu_button", s.contact_info_menu_button.element.rect, "199,0,238,30"},
        {"GroupSelect.item.text.rect", s.group_select_item.rect, "8,2,231,291"},
        {"ContactInfo.menu.item.text.rect", s.contact_info_menu_item.rect, "234,288,234,288"},
        {"ContactInfo.photo.rect", s.contact_info_photo_rect, "139,10,238,109"},
        {"ContactInfo.call_button.rect", s.contact_info_call_button.element.rect,
         "179,264,238,292"},
        {"ContactInfo.button_1.rect", s.contact_info_button[0].element.rect, "0,264,59,292"},
        {"ContactInfo.button_4.rect", s.contact_info_button[3].element.rect, "238,291,236,289"},
        // The selected looks have no rectangle of their own: the painter uses the plain ones.
        {"ContactInfo.button_sel_1", s.contact_info_button_sel[0].element.rect, "0,0,0,0"},
        // Boxes by the window rule, their texts relative to them.
        {"ContactInfo.name.rect", s.contact_info_name_rect, "10,20,229,59"},
        {"ContactInfo.name.text.rect", s.contact_info_name.rect, "14,22,225,57"},
        {"ContactInfo.phone.rect", s.contact_info_phone_rect, "0,244,238,263"},
        {"ContactInfo.phone.text.rect", s.contact_info_phone.rect, "0,244,237,262"},
        {"ContactInfo.info.rect", s.contact_info_info_rect, "0,120,238,243"},
        {"info text with a photo", s.contact_info_info.rect, "4,124,234,239"},
        {"info text without a photo", s.contact_info_info_no_photo_text_rect, "4,44,234,239"},
    };
    // Text areas inside card boxes follow another rule: positive values count from the box's left
    // or top, negative ones from its right or bottom edge itself. The name box 10,20,229,59 with
    // text 4,2,-4,-2 gives 14,22,225,57. Button 4 shows that a reversed rectangle is kept as it is
    // and not put in order.
    for (const auto& c : cases) EXPECT_EQ(rect_text(c.rect), c.want) << c.what;
    // The photo size is the difference of its edges, 228 - 188 = 40 and 38 - 0 = 38, without
    // adding one for the inclusive edge.
    EXPECT_EQ(s.list_photo_width, 40);
    EXPECT_EQ(s.list_photo_height, 38);
}

// Here the value is added to the last column whatever its sign: 239 - 5 = 234, 239 + 0 = 239 and
// 239 + 10 = 249. The result is not limited to the window.
TEST(SkinLoading, ListRightCountsFromTheLastColumn) {
    const struct {
        const char* right;
        int32_t want;
    } cases[] = {{"-5", 234}, {"0", 239}, {"10", 249}};
    for (const auto& c : cases) {
        SkinFolder f;
        f.font("a.fnt", 8);
        f.cfg(std::string("Font0=a.fnt\nContactList.left=5\nContactList.right=") + c.right + "\n");
        LoadedSkin l(f);
        EXPECT_EQ(l.skin.contact_list_right, c.want) << c.right;
    }
}

TEST(SkinLoading, ResolvesFontNamesWithTheFirstFontAsDefault) {
    SkinFolder f;
    f.font("small.fnt", 9);
    f.font("big.fnt", 16);
    // Font4 stands before Font2 in the file to show that file order does not choose the default.
    // References differ in letter case, and Font0 and Font7 are not defined at all.
    f.cfg("Font4=small.fnt\nFont2=big.fnt\n"
          "Contact.text.font=font4\nContact.phone.font=Font0\nGroupHead.text.font=FONT2\n"
          "ContactInfo.button_3.text.font=Font7\n");
    LoadedSkin l(f);
    const Skin& s = l.skin;
    // Two entries, not five: unused numbers leave no gaps, so a font's number is not its index in
    // the table.
    ASSERT_EQ(s.font_count, 2);
    // Fonts load in key order, so Font2 comes first and is the default.
    EXPECT_STREQ(s.font_table[0].name.c_str(), "Font2");
    EXPECT_EQ(s.font_table[0].height, 16);
    EXPECT_STREQ(s.font_table[1].name.c_str(), "Font4");
    EXPECT_EQ(s.contact.element.font, &s.font_table[1]);
    // An undefined font name falls back to the first font and is not an error when loading.
    EXPECT_EQ(s.contact.phone_font, &s.font_table[0]);
    EXPECT_EQ(s.group_head.font, &s.font_table[0]);
    EXPECT_EQ(s.contact_info_button[2].element.font, &s.font_table[0]);
    // Every text field ends with a font, named or not.
    const BitmapFont* unnamed[] = {s.selected_contact.element.font, s.selected_contact.phone_font,
                                   s.contact_info_menu_sel_item.font,
                                   s.contact_info_button_sel[3].element.font,
                                   s.contact_list_abc_select_button.element.font};
    for (const BitmapFont* font : unnamed) EXPECT_EQ(font, &s.font_table[0]);
}

TEST(SkinLoading, PicturesTheListDoesNotDrawAreDecodedOnFirstUse) {
    // Picture0 is drawn by the list; Picture1 only by the selectors; Picture2
    // only by the card, and its data is cut short after a sound header.
    SkinFolder f;
    f.font("a.fnt", 8);
    f.png("list.png");
    f.png("selectors.png");
    // The first 40 bytes hold the PNG signature and the whole IHDR chunk, 8 + 25 = 33 bytes, so
    // the size can be read although the picture data is missing.
    f.file("cut.png", k_red_png, 40);
    f.cfg("Font0=a.fnt\nPicture0=list.png\nPicture1=selectors.png\nPicture2=cut.png\n"
          "GroupHead.picture=Picture0\nAbcSelect.background.picture=Picture1\n"
          "GroupSelect.background.picture=Picture1\nContactInfo.name.picture=Picture2\n");
    LoadedSkin l(f);
    // The cut picture does not make the load fail, since its header is readable and the list does
    // not draw it.
    ASSERT_EQ(l.result, kSkinOk) << l.message.c_str();
    Skin& s = l.skin;
    ASSERT_EQ(s.picture_count, 3);
    const Picture* list = s.picture_table[0].picture;
    const Picture* selectors = s.picture_table[1].picture;
    const Picture* cut = s.picture_table[2].picture;
    // The group header belongs to the list, so its picture is decoded during loading.
    ASSERT_NE(list->pixels, nullptr);
    // Not decoded yet, but sized from the header and already referenced.
    for (const Picture* p : {selectors, cut}) {
        EXPECT_EQ(p->pixels, nullptr);
        EXPECT_EQ(p->width, 3);
        EXPECT_EQ(p->height, 2);
    }
    EXPECT_EQ(s.abc_select_background.picture, selectors);
    EXPECT_EQ(s.group_select_background.picture, selectors);

    Surface format; // as LoadedSkin's
    format.fb_info.wFormat = 1;
    format.fb_info.wBPP = 16;
    // The format has to be given again and must match the one used for loading, or the pixels
    // would not compare equal with the list picture's.
    decode_deferred_pictures(s, format);
    // The picture object keeps its address, so the backgrounds that already point to it need no
    // update.
    EXPECT_EQ(s.picture_table[1].picture, selectors); // decoded in place
    ASSERT_NE(selectors->pixels, nullptr);
    // Equal pixel counts are asserted first because the loop indexes both pictures by the size of
    // one. Both files hold the same PNG, so immediate and delayed decoding must give the same
    // pixels.
    ASSERT_EQ(selectors->width * selectors->height, list->width * list->height);
    for (int32_t i = 0; i < list->width * list->height; ++i)
        EXPECT_EQ(selectors->pixels[i], list->pixels[i]) << i;
    // Failed decoding at this late point is silent: the pixels stay null and no error is returned.
    EXPECT_EQ(cut->pixels, nullptr);     // draws nothing
    decode_deferred_pictures(s, format); // once done, nothing more to do
    EXPECT_EQ(s.picture_table[1].picture->pixels, selectors->pixels);
}

// White is expected as 0xFFDF and not 0xFFFF: red and blue are 31, but green is 62, with its
// lowest bit clear. Picture names, like font names, are matched without regard to letter case.
TEST(SkinLoading, ResolvesPictureNamesAndConvertsColours) {
    SkinFolder f;
    f.font("a.fnt", 8);
    f.png("red.png");
    f.png("red2.png");
    f.cfg("Font0=a.fnt\nPicture2=red.png\nPicture7=red2.png\n"
          "Contact.picture=picture2\nSelectedContact.picture=Picture31\n"
          "ContactInfo.button_sel_4.picture=PICTURE7\nBackground.picture=Picture7\n"
          "Contact.color=255,255,255\nContact.grad1_color=255,255,255\n"
          "Background.color=0,0,255\nContactInfo.phone_def.text.color=255,0,0\n");
    LoadedSkin l(f);
    const Skin& s = l.skin;
    ASSERT_EQ(s.picture_count, 2);
    // Picture2 and Picture7 fill entries 0 and 1, in key order without gaps.
    EXPECT_STREQ(s.picture_table[0].name.c_str(), "Picture2");
    ASSERT_NE(s.picture_table[0].picture, nullptr);
    EXPECT_EQ(s.picture_table[0].picture->width, 3);
    EXPECT_EQ(s.picture_table[0].picture->height, 2);
    EXPECT_EQ(s.contact.element.picture, s.picture_table[0].picture);
    // Picture31 is not defined. Unlike a font, an unknown picture has no default and leaves a null
    // pointer.
    EXPECT_EQ(s.selected_contact.element.picture, nullptr);
    EXPECT_EQ(s.contact_info_button_sel[3].element.picture, s.picture_table[1].picture);
    EXPECT_EQ(s.background.picture, s.picture_table[1].picture);
    EXPECT_EQ(s.group_head.picture, nullptr);
    // Display colours become 5-6-5 pixels; gradient colours stay RGB; unset stays black.
    EXPECT_EQ(s.contact.element.color, 0xFFDFu);
    EXPECT_EQ(s.contact.element.grad1_color, 0xFFFFFFu);
    EXPECT_EQ(s.background.color, 0x001Fu);
    // Full red is 31 in the top five bits: 31 << 11 = 0xF800.
    EXPECT_EQ(s.contact_info_phone_def_text_color, 0xF800u);
    EXPECT_EQ(s.contact.element.text_color, 0u);
}

TEST(SkinLoading, FileNamesFromTheSkinAreWindows1251) {
    SkinFolder f;
    // The file on disk has two bytes for each Cyrillic letter, while the name in skin.cfg has one,
    // so the font can be found only if the loader converts the name.
    f.font("\xd1\x88\xd1\x80\xd0\xb8\xd1\x84\xd1\x82.fnt", 11); // "шрифт" in UTF-8
    f.cfg("Font0=\xf8\xf0\xe8\xf4\xf2.fnt\n");                  // the same in Windows-1251
    LoadedSkin l(f);
    ASSERT_EQ(l.skin.font_count, 1);
    // The height of 11 shows that the intended file was opened and read.
    EXPECT_EQ(l.skin.font_table[0].height, 11);
}

TEST(SkinLoading, ReleaseFreesTheTablesAndClearsTheReferences) {
    SkinFolder f;
    f.font("a.fnt", 8);
    f.png("red.png");
    f.cfg("Font0=a.fnt\nPicture0=red.png\nContact.picture=Picture0\n");
    LoadedSkin l(f);
    // Released by hand so that the cleared state can be examined. The destructor of LoadedSkin
    // releases it once more at the end.
    release_skin(l.skin);
    EXPECT_EQ(l.skin.font_table, nullptr);
    EXPECT_EQ(l.skin.font_count, 0);
    EXPECT_EQ(l.skin.picture_table, nullptr);
    // Elements point into the tables, so these pointers have to be cleared together with them or
    // they would dangle.
    EXPECT_EQ(l.skin.contact.element.picture, nullptr);
    EXPECT_EQ(l.skin.contact.element.font, nullptr);
    EXPECT_EQ(l.skin.contact_info_menu_button.element.font, nullptr);
    release_skin(l.skin); // twice is harmless
}

TEST(SkinLoadingDeathTest, UnusableSkinsEndTheProgramNamingTheFile) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each broken skin gives a negative result and a message naming the skin and, where one is
    // concerned, the file. A picture that no element refers to must still be readable. An empty
    // font name counts as a file that cannot be opened, not as an absent setting.
    const struct {
        const char* what;
        const char* cfg;
        const char* message;
    } cases[] = {
        {"no font", "Contact.height=40\n", "skin 'Test': no font file"},
        {"missing font", "Font0=a.fnt\nFont3=big.fnt\n",
         "skin 'Test': font file 'big.fnt' cannot be opened"},
        {"empty font name", "Font0=a.fnt\nFont1=\n", "skin 'Test': font file '' cannot be opened"},
        {"damaged height", "Font0=bad.fnt\n",
         "skin 'Test': font file 'bad.fnt' has a damaged height"},
        {"missing picture, unused", "Font0=a.fnt\nPicture5=gone.png\n",
         "skin 'Test': picture file 'gone.png' cannot be decoded"},
        {"not a picture", "Font0=a.fnt\nPicture0=a.fnt\n",
         "skin 'Test': picture file 'a.fnt' cannot be decoded"},
    };
    for (const auto& c : cases) {
        SkinFolder f;
        // The sound font is written for every case, so the expected error comes from the setting
        // under test and not from a missing a.fnt.
        f.font("a.fnt", 8);
        f.font("bad.fnt", -4);
        f.cfg(c.cfg);
        LoadedSkin l(f);
        EXPECT_LT(l.result, 0) << c.what;
        // The message may hold a null pointer, from which a std::string must not be built.
        const std::string message = l.message.c_str() ? l.message.c_str() : "";
        // Searching for the text allows for other words around it in the message.
        EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
    }
}

// Checking goes on after a problem and is stricter than loading: unknown names, which loading
// replaces by the first font or a null picture, are reported here too.
TEST(SkinCheck, ReportsMissingFilesAndUnmatchedNamesWithTheirLines) {
    SkinFolder f;
    f.font("a.fnt", 8);
    f.png("red.png");
    f.cfg("Font0=a.fnt\n"                        // 1
          "Font1=gone.fnt\n"                     // 2
          "Picture0=red.png\n"                   // 3
          "Picture1=gone.png\n"                  // 4
          "Contact.picture=picture0\n"           // 5: fine
          "GroupHead.picture=Picture9\n"         // 6
          "Contact.text.font=Font0\n"            // 7: fine
          "ContactInfo.name.text.font=Font5\n"   // 8
          "# Contact.phone.font=Font8\n"         // 9: a comment
          "ContactInfo.name.text.font=Font6\n"); // 10: a repeat, ignored
    struct Seen {
        std::vector<std::pair<int32_t, std::string>> lines;
    } seen;
    // The callback is a plain function pointer, so the lambda captures nothing and reaches its
    // list through the context pointer.
    int32_t n = check_skin(
        f.folder.c_str(), 240, 294,
        [](void* context, const char* file, int32_t line, const char* message) {
            EXPECT_NE(std::string(file).find("skin.cfg"), std::string::npos);
            // The message is copied into a string, so it need not stay valid after the callback
            // returns.
            static_cast<Seen*>(context)->lines.push_back({line, message});
        },
        &seen);
    ASSERT_EQ(n, 4);
    ASSERT_EQ(seen.lines.size(), 4u);
    EXPECT_EQ(seen.lines[0].first, 2);
    EXPECT_NE(seen.lines[0].second.find("'gone.fnt'"), std::string::npos);
    EXPECT_EQ(seen.lines[1].first, 4);
    EXPECT_NE(seen.lines[1].second.find("'gone.png'"), std::string::npos);
    EXPECT_EQ(seen.lines[2].first, 6);
    EXPECT_NE(seen.lines[2].second.find("Picture9"), std::string::npos);
    EXPECT_EQ(seen.lines[3].first, 8);
    EXPECT_NE(seen.lines[3].second.find("Font5"), std::string::npos);

    // A folder that does not exist gives -1, which sets it apart from a skin with 0 problems. The
    // callback may be null.
    EXPECT_EQ(check_skin((f.root + "/none/").c_str(), 240, 294, nullptr, nullptr), -1);
}

// The lack of any font belongs to no particular setting, yet it counts as one problem. With a null
// callback the count is still returned.
TEST(SkinCheck, ASkinWithoutFontsIsAProblem) {
    SkinFolder f;
    f.cfg("Contact.height=40\n");
    EXPECT_EQ(check_skin(f.folder.c_str(), 240, 294, nullptr, nullptr), 1);
}
