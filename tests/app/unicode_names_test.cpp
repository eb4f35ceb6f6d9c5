// Names beyond Windows-1251 through the real program, headless, with the demo
// skin: each shows as written in the list, on the card and in the selectors.
// A frame is searched for the text as the skin's fonts (made by the font tool)
// and its fallback draw it, so a "?" in place of a letter is a miss.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/bitmap_font.h"
#include "graphics/surface.h"
#include "platform/display.h"
#include "platform/image.h"
#include "program_runner.h"

namespace {

std::string read_source(const std::string& name) {
    std::ifstream in(std::string(TALV_SOURCE_DIR) + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string card(const std::string& n, const std::string& org) {
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nN:" + n + "\r\nORG:" + org +
           "\r\nTEL;TYPE=CELL:+49 30 1234567\r\nEND:VCARD\r\n";
}

// The ink of `text` as the font and fallback draw it: one flag a pixel.
struct Ink {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> on;
};

Ink ink_of(const std::string& text, const BitmapFont& font, const BitmapFont* fallback) {
    Ink ink;
    const BitmapFont* fallbacks[1] = {fallback};
    const int32_t n = fallback ? 1 : 0;
    ink.width = text_width_utf8(font, fallbacks, n, text.data(), int32_t(text.size()));
    ink.height = font.height;
    // A row to spare below the glyphs.
    const int32_t rows = ink.height + 1;
    std::vector<uint16_t> pixels(size_t(ink.width * rows), 0);
    RawFrameBufferInfo info = {1, 16, pixels.data(), 2, 2 * ink.width, ink.width, rows};
    Surface surface;
    surface_set_geometry_from(surface, info, 0, 0);
    surface.origin = pixels.data();
    draw_text_utf8(surface, 0, 0, ink.width, rows, text.data(), int32_t(text.size()), font,
                   fallbacks, n, 0xFFFF, 0, 0, 0, 0);
    pixels.resize(size_t(ink.width * ink.height));
    for (uint16_t p : pixels) ink.on.push_back(p != 0);
    return ink;
}

// 1 when somewhere in the frame the ink pixels share one colour that none of
// the other pixels of the text's box has.
bool frame_shows(const Image& frame, const Ink& ink) {
    auto rgb = [&](int32_t x, int32_t y) {
        const uint8_t* p = frame.rgba + (size_t(y) * size_t(frame.width) + size_t(x)) * 4;
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    };
    int32_t first = -1;
    for (size_t i = 0; i < ink.on.size() && first < 0; ++i)
        if (ink.on[i]) first = int32_t(i);
    if (first < 0) return false;
    for (int32_t top = 0; top + ink.height <= frame.height; ++top)
        for (int32_t left = 0; left + ink.width <= frame.width; ++left) {
            const uint32_t colour = rgb(left + first % ink.width, top + first / ink.width);
            bool match = true;
            for (int32_t y = 0; y < ink.height && match; ++y)
                for (int32_t x = 0; x < ink.width && match; ++x)
                    match = (rgb(left + x, top + y) == colour) ==
                            bool(ink.on[size_t(y * ink.width + x)]);
            if (match) return true;
        }
    return false;
}

TEST(UnicodeNames, ShowAsWrittenInTheListOnTheCardAndInTheSelectors) {
    TempFolder folder;
    folder.copy_skin("Default");
    // The first line of a key wins: the list shows once the load is whole.
    folder.write("Talvenodrick.cfg",
                 "Show_after_load_photos = 1\n" + read_source("demo/Talvenodrick.cfg"));
    folder.write("lang.cfg", read_source("demo/lang.cfg"));
    folder.write("platform.cfg", "Contacts.folder = contacts\nText.locale = pl\n");
    std::filesystem::create_directories(folder.file("contacts"));
    folder.write("contacts/a.vcf", card("Weiß;Jürgen;;;", "Müller GmbH"));
    folder.write("contacts/b.vcf", card("Zoë;Łukasiewicz;;;", "Łódź Café"));
    folder.write("contacts/c.vcf", card("李小龍;;;;", "北京公司"));
    folder.write("contacts/d.vcf", card("Łukasik;Ewa;;;", ""));
    // One run a screen: the list and the second card (Weiß, after Łukasik in
    // Polish), the alphabet, the groups.
    const char* scripts[] = {
        "wait 500\nshot list\nkey 40\nwait 300\nkey 13\nwait 1000\nshot card\nquit\n",
        "wait 500\nkey 112\nwait 500\nshot letters\nquit\n",
        "wait 500\nkey 113\nwait 500\nshot groups\nquit\n"};
    for (const char* script : scripts) {
        folder.write("run.txt", script);
        const ProgramRun run = run_program({"--headless", "--folder", folder.path, "--script",
                                            folder.file("run.txt"), "--frames", folder.path});
        ASSERT_EQ(run.exit_code, 0) << run.error_output;
    }

    const std::string skin = std::string(TALV_SOURCE_DIR) + "/demo/Default/";
    const char* font_files[] = {"name.fnt", "text.fnt", "small.fnt", "bold.fnt"};
    std::vector<BitmapFont> fonts(4);
    for (int32_t i = 0; i < 4; ++i)
        ASSERT_EQ(font_load((skin + font_files[i]).c_str(), fonts[size_t(i)]),
                  FontLoadResult::Loaded);
    BitmapFont cjk;
    ASSERT_EQ(font_load((skin + "cjk.fnt").c_str(), cjk), FontLoadResult::Loaded);

    const struct {
        const char* shot;
        const char* text;
    } cases[] = {
        {"list", "Weiß Jürgen"}, {"list", "Zoë Łukasiewicz"},
        {"list", "李小龍"},      {"card", "Weiß"},
        {"card", "Jürgen"},      {"card", "Müller GmbH"},
        {"letters", "Ł"},        {"letters", "W"},
        {"groups", "Łódź Café"}, {"groups", "Müller GmbH"},
        {"groups", "北京公司"},
    };
    for (const auto& c : cases) {
        Image frame;
        ASSERT_EQ(image_open_file((folder.path + "/" + c.shot + ".png").c_str(), &frame), 0)
            << c.shot;
        bool found = false;
        for (const BitmapFont& font : fonts)
            found = found || frame_shows(frame, ink_of(c.text, font, &cjk));
        EXPECT_TRUE(found) << c.text << " is not drawn as written on " << c.shot;
        image_close(&frame);
    }
    for (BitmapFont& font : fonts) font_destroy(font);
    font_destroy(cjk);
}

} // namespace
