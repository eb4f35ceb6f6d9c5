// Round trip through the font tool: render a real source font, read the file
// back with font_load and compare it with the tool's own text art.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "config/code_point.h"
#include "graphics/bitmap_font.h"

namespace {

const char* k_source_font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Swaps the last component of the TALV_BINARY path for the tool's own: "/b/talv" becomes
// "/b/tools/talv-font".
std::string tool_path() {
    std::string binary = TALV_BINARY;
    return binary.substr(0, binary.rfind('/')) + "/tools/talv-font";
}

bool exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// Runs the tool without a shell; its standard output goes to `output`.
int run_tool(const std::vector<std::string>& args, std::string* output = nullptr) {
    // Element 0 is the read end, kept by the parent; element 1 is the write end, which becomes the
    // child's standard output.
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipe_fds[1], 1);
        close(pipe_fds[0]);
        std::vector<char*> argv;
        std::string tool = tool_path();
        argv.push_back(tool.data());
        // execv wants mutable char pointers, hence the cast. The pointers refer into `args` and
        // `tool`, so both must stay alive until the call.
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied
        // from the test process, which would otherwise run or flush twice. 127 also counts as a
        // non-zero exit, so refusal tests must check that the tool exists first.
        _exit(127);
    }
    // The parent must drop its copy of the write end, or the read loop below would never see end
    // of file.
    close(pipe_fds[1]);
    char buffer[4096];
    ssize_t n;
    // Drains the pipe even when nobody wants the output, and does so before waitpid: a child
    // blocked on a full pipe would never exit.
    while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0)
        if (output) output->append(buffer, static_cast<size_t>(n));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A tool killed by a signal gives -1, which no real exit status (0 to 255) can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Writes a glyph the way `show` prints it for a byte-indexed font. The table starts at the space,
// so `byte` must be at least 32.
std::string glyph_art(const BitmapFont& font, uint8_t byte) {
    const Glyph& g = font.glyphs[byte - 32];
    char head[32];
    snprintf(head, sizeof head, "0x%02X width %d\n", byte, g.width);
    std::string s = head;
    // A glyph of width 0 gets its heading line only, without a blank line for each row.
    for (int32_t y = 0; y < font.height && g.width > 0; ++y) {
        for (int32_t x = 0; x < g.width; ++x) {
            // Bits run on from row to row without padding, highest bit first. With width 5, the
            // pixel at x 4, y 1 is k = 9: byte 1, mask 0x40.
            int32_t k = y * g.width + x;
            s += g.bits && (g.bits[k >> 3] & (0x80 >> (k & 7))) ? '#' : '.';
        }
        s += '\n';
    }
    return s;
}

// Counts the set pixels of a glyph; one without bits counts as 0.
int32_t ink(const BitmapFont& font, uint8_t byte) {
    const Glyph& g = font.glyphs[byte - 32];
    int32_t n = 0;
    for (int32_t k = 0; k < g.width * font.height; ++k)
        n += g.bits && (g.bits[k >> 3] & (0x80 >> (k & 7))) ? 1 : 0;
    return n;
}

// Reserves a unique file name for one scope. mkstemp creates the file, the tool then writes to it
// by name, and the destructor removes it even when a failed ASSERT leaves the test early.
struct TempName {
    std::string path;
    TempName() {
        // mkstemp overwrites the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/talv-fnt-XXXXXX";
        close(mkstemp(name));
        path = name;
    }
    ~TempName() { unlink(path.c_str()); }
};

} // namespace

TEST(FontTool, RendersAFontThatReadsBackAsItShows) {
    if (!exists(tool_path()) || !exists(k_source_font))
        GTEST_SKIP() << "needs the font tool and fonts-dejavu-core";
    for (int pixels : {10, 14, 24}) {
        TempName out;
        ASSERT_EQ(run_tool({"render", k_source_font, std::to_string(pixels), out.path, "--cp1251"}),
                  0);
        BitmapFont font;
        ASSERT_EQ(font_load(out.path.c_str(), font), FontLoadResult::Loaded);
        EXPECT_GE(font.height, pixels);
        EXPECT_LE(font.height, pixels * 2);
        // The space advances without ink; 0x98 has no character in Windows-1251.
        EXPECT_GT(font.glyphs[0].width, 0);
        EXPECT_EQ(ink(font, ' '), 0);
        EXPECT_EQ(font.glyphs[0x98 - 32].width, 0);
        // Latin, Cyrillic capital and small letters, and IO all have ink.
        for (uint8_t b :
             {uint8_t('A'), uint8_t('g'), uint8_t(0xC6), uint8_t(0xFF), uint8_t(0xA8)}) {
            // Bytes go out as int, since a uint8_t would print as a raw character.
            EXPECT_GT(font.glyphs[b - 32].width, 0) << int(b);
            EXPECT_GT(ink(font, b), 0) << int(b);
        }
        // A wide letter is wider than a narrow one.
        EXPECT_GT(font.glyphs['W' - 32].width, font.glyphs['i' - 32].width);

        // The tool's text art of "Aж" is the file's bits as font_load reads them.
        std::string shown;
        ASSERT_EQ(run_tool({"show", out.path, "A\xd0\xb6"}, &shown), 0);
        // The argument's UTF-8 bytes D0 B6 are U+0436, which Windows-1251 keeps at byte 0xE6. A
        // match therefore also proves that `show` maps code points to the right table slot.
        EXPECT_EQ(shown, "height " + std::to_string(font.height) + "\n" + glyph_art(font, 'A') +
                             glyph_art(font, 0xE6));
        font_destroy(font);
    }
}

TEST(FontTool, RefusesWhatItCannotUse) {
    if (!exists(tool_path())) GTEST_SKIP() << "needs the font tool";
    TempName out;
    // Only a non-zero status is asked for, not a particular one. "12x" checks that trailing
    // characters after a valid number are not ignored.
    EXPECT_NE(run_tool({"render", "/nonexistent.ttf", "12", out.path}), 0);
    EXPECT_NE(run_tool({"render", k_source_font, "0", out.path}), 0);
    EXPECT_NE(run_tool({"render", k_source_font, "12x", out.path}), 0);
    EXPECT_NE(run_tool({"show", "/nonexistent.fnt"}), 0);
    EXPECT_NE(run_tool({"frobnicate"}), 0);
}

namespace {

// Counterpart for Unicode fonts: the caller finds the glyph and supplies the label, because `show`
// heads these with a code point and not a byte.
std::string glyph_art(const BitmapFont& font, const char* label, const Glyph& g) {
    std::string s = std::string(label) + " width " + std::to_string(g.width) + "\n";
    for (int32_t y = 0; y < font.height && g.width > 0; ++y) {
        for (int32_t x = 0; x < g.width; ++x) {
            int32_t k = y * g.width + x;
            s += g.bits && (g.bits[k >> 3] & (0x80 >> (k & 7))) ? '#' : '.';
        }
        s += '\n';
    }
    return s;
}

// Ink of the glyph of `code`, or -1 when the font lacks it.
int32_t ink_of(const BitmapFont& font, uint32_t code) {
    const Glyph* g = font_glyph(font, code);
    if (!g) return -1;
    int32_t n = 0;
    for (int32_t k = 0; k < g->width * font.height; ++k)
        n += g->bits && (g->bits[k >> 3] & (0x80 >> (k & 7))) ? 1 : 0;
    return n;
}

} // namespace

TEST(FontTool, RendersTheUnicodeFormatWithTheWindows1251GlyphsOfTheOldOne) {
    if (!exists(tool_path()) || !exists(k_source_font))
        GTEST_SKIP() << "needs the font tool and fonts-dejavu-core";
    for (int pixels : {11, 22}) {
        TempName old_out, out, arrows_out;
        const std::string size = std::to_string(pixels);
        ASSERT_EQ(run_tool({"render", k_source_font, size, old_out.path, "--cp1251"}), 0);
        ASSERT_EQ(run_tool({"render", k_source_font, size, out.path}), 0);
        // Ranges are hexadecimal with both ends included, and a lone number stands for a single
        // code point.
        ASSERT_EQ(
            run_tool({"render", k_source_font, size, arrows_out.path, "--ranges", "2190-2193,41"}),
            0);
        BitmapFont old_font, font, arrows;
        ASSERT_EQ(font_load(old_out.path.c_str(), old_font), FontLoadResult::Loaded);
        ASSERT_EQ(font_load(out.path.c_str(), font), FontLoadResult::Loaded);
        ASSERT_EQ(font_load(arrows_out.path.c_str(), arrows), FontLoadResult::Loaded);
        // A null `unicode_glyphs` is how a loaded font of the old format is told from a Unicode
        // one.
        ASSERT_NE(font.unicode_glyphs, nullptr);
        ASSERT_EQ(old_font.unicode_glyphs, nullptr);

        // Same line, and every Windows-1251 glyph bit for bit as in the old
        // format (a character the source lacks has width 0 there).
        EXPECT_EQ(font.height, old_font.height);
        EXPECT_EQ(arrows.height, old_font.height);
        for (int32_t b = 32; b < 256; ++b) {
            const Glyph& old_glyph = old_font.glyphs[b - 32];
            // Goes through the code point of each byte, so one loop compares the two differently
            // indexed tables. A glyph may be absent here only if the old file gives it width 0.
            const Glyph* g = font_glyph(font, cp1251_code_point(static_cast<uint8_t>(b)));
            if (!g) {
                EXPECT_EQ(old_glyph.width, 0) << b;
                continue;
            }
            // Must stop the test on a mismatch: the byte count below comes from this width and is
            // used to read both glyphs.
            ASSERT_EQ(g->width, old_glyph.width) << b;
            const int32_t n = glyph_byte_count(g->width, font.height);
            // With no bytes to compare, memcmp is skipped, as the bit pointers may then be null.
            EXPECT_TRUE(n == 0 || memcmp(g->bits, old_glyph.bits, size_t(n)) == 0) << b;
        }
        // The default ranges: Latin-1, Latin Extended-A and B, Greek,
        // Cyrillic beyond Windows-1251; nothing else.
        for (uint32_t code : {0xEBu, 0xDFu, 0x141u, 0x1CDu, 0x3B1u, 0x3A9u, 0x4E9u})
            EXPECT_GT(ink_of(font, code), 0) << std::hex << code;
        for (uint32_t code : {0x2190u, 0x674Eu, 0x98u, 0x1Fu}) EXPECT_EQ(ink_of(font, code), -1);
        // Chosen ranges: those and Windows-1251 only.
        for (uint32_t code : {0x2190u, 0x2193u, 0x41u, 0x416u, 0x2116u})
            EXPECT_GT(ink_of(arrows, code), 0) << std::hex << code;
        // U+2194 directly follows the chosen range, so it catches an end that is off by one.
        for (uint32_t code : {0x2194u, 0xEBu, 0x3B1u}) EXPECT_EQ(ink_of(arrows, code), -1);

        // show names a Unicode font's glyphs by code point, and those it lacks.
        std::string shown;
        // The text is "A", then C3 AB for U+00EB and E6 9D 8E for U+674E, which the default ranges
        // leave out.
        ASSERT_EQ(run_tool({"show", out.path, "A\xc3\xab\xe6\x9d\x8e"}, &shown), 0);
        EXPECT_EQ(shown, "height " + std::to_string(font.height) + "\n" +
                             glyph_art(font, "U+0041", *font_glyph(font, 'A')) +
                             glyph_art(font, "U+00EB", *font_glyph(font, 0xEB)) +
                             "U+674E missing\n");
        std::string all;
        ASSERT_EQ(run_tool({"show", arrows_out.path}, &all), 0);
        // Without a text argument `show` lists the whole font, so only the range heading followed
        // directly by its first glyph is searched for.
        EXPECT_NE(all.find("range U+2190-U+2193\n" +
                           glyph_art(arrows, "U+2190", *font_glyph(arrows, 0x2190))),
                  std::string::npos);
        font_destroy(old_font);
        font_destroy(font);
        font_destroy(arrows);
    }
}

TEST(FontTool, RendersCjkRangesFromACollection) {
    const char* cjk = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
    if (!exists(tool_path()) || !exists(cjk)) GTEST_SKIP() << "needs fonts-wqy-microhei";
    TempName out;
    ASSERT_EQ(run_tool({"render", cjk, "14", out.path, "--ranges", "4E00-4E0F"}), 0);
    BitmapFont font;
    ASSERT_EQ(font_load(out.path.c_str(), font), FontLoadResult::Loaded);
    EXPECT_GE(font.height, 14);
    // All sixteen code points must have ink, and the one right after the range must be absent.
    for (uint32_t code = 0x4E00; code <= 0x4E0F; ++code) EXPECT_GT(ink_of(font, code), 0) << code;
    EXPECT_EQ(ink_of(font, 0x4E10), -1);
    font_destroy(font);
}

TEST(FontTool, RefusesRangesItCannotRead) {
    if (!exists(tool_path())) GTEST_SKIP() << "needs the font tool";
    TempName out;
    // Among these are a reversed range, a number past the last code point 10FFFF, a range without
    // an end, a wrong separator and a range without a start.
    for (const char* ranges : {"", "zz", "9FFF-4E00", "110000", "41-", "41;42", "-41"})
        EXPECT_NE(run_tool({"render", k_source_font, "12", out.path, "--ranges", ranges}), 0)
            << ranges;
    // The old format has a fixed character set, so --cp1251 and --ranges exclude each other. The
    // next two lines try an option without its value and an unknown option.
    EXPECT_NE(run_tool({"render", k_source_font, "12", out.path, "--cp1251", "--ranges", "41"}), 0);
    EXPECT_NE(run_tool({"render", k_source_font, "12", out.path, "--ranges"}), 0);
    EXPECT_NE(run_tool({"render", k_source_font, "12", out.path, "--bold"}), 0);
}
