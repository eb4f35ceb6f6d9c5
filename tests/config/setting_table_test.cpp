#include "config/setting_table.h"

#include "config/code_point.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// A configuration file in a fresh temporary folder, removed with the fixture.
struct TempFile {
    std::string path;
    explicit TempFile(const std::string& content) {
        char name[] = "/tmp/talv-config-XXXXXX";
        int fd = mkstemp(name);
        path = name;
        ssize_t written = write(fd, content.data(), content.size());
        EXPECT_EQ(written, static_cast<ssize_t>(content.size()));
        close(fd);
    }
    ~TempFile() { unlink(path.c_str()); }
};

SettingTable& metrics_table(SettingTable& table) {
    table.w = 240;
    table.h = 294;
    table.W = 240;
    table.H = 320;
    return table;
}

} // namespace

TEST(Evaluate, FollowsTheLeftToRightLanguage) {
    SettingTable table;
    metrics_table(table);
    const struct {
        const char* text;
        int32_t value;
    } cases[] = {
        {"", 0},
        {"w/2", 120},
        {"W-w", 0},
        {"H-h", 26},
        {"2+3*4", 20},
        {"-7/2", -3},
        {"7-", 7},
        {"-5", -5},
        {"-w", -240},
        {"5+-2", 3},
        {"2*-3", -1},
        {"5 3", 5},
        {"5 3+1", 8},
        {"w-10/2", 115},
        {" 1 x 2 ", 1},    // unknown bytes change nothing
        {"10/0", 10},      // division by zero leaves the accumulator
        {"4294967297", 1}, // digits beyond 32 bits wrap
        {"2147483647+1", -2147483647 - 1},
        {"0-2147483647-1-1", 2147483647},
        {"8/-2", 6}, // the last of two operators counts: 8 - 2
    };
    for (const auto& c : cases) EXPECT_EQ(evaluate(table, c.text), c.value) << c.text;
}

TEST(CompareText, FoldsLatinAndCyrillic) {
    EXPECT_EQ(compare_text("abc", "ABC"), 0);
    EXPECT_EQ(compare_text("ab", "abc"), -256);
    EXPECT_EQ(compare_text("abc", "ab"), 256);
    EXPECT_EQ(compare_text("a", "b"), -1);
    EXPECT_EQ(compare_text("\xB8", "\xE5"), 0); // small IO and small IE
    EXPECT_EQ(compare_text("\xA8", "\xC5"), 0); // capital IO and capital IE
    EXPECT_EQ(compare_text("\xE0", "\xC0"), 0); // Cyrillic a / A
    EXPECT_LT(compare_text("9", "A"), 0);
    EXPECT_LT(compare_text("z", "\xC0"), 0); // Latin before Cyrillic
    EXPECT_EQ(compare_text(nullptr, nullptr), 0);
    EXPECT_EQ(compare_text(nullptr, ""), -256);
    EXPECT_EQ(compare_text("", nullptr), 256);
}

// UTF-8 texts fold in any script, and both forms of IO still match IE.
TEST(CompareText, FoldsUtf8InAnyScript) {
    const struct {
        const char* a;
        const char* b;
    } equal[] = {
        {"\xC3\x84rger", "\xC3\xA4RGER"},                                         // Ärger / äRGER
        {"\xCE\xA3\xCE\xBF\xCF\x86", "\xCF\x83\xCE\xBF\xCF\x86"},                 // Σοφ / σοφ
        {"\xD0\x81\xD0\xBB\xD0\xBA\xD0\xB0", "\xD0\xB5\xD0\xBB\xD0\xBA\xD0\xB0"}, // Ёлка / елка
        {"\xD1\x91", "\xC5"}, // UTF-8 ё and the Windows-1251 byte of Е
    };
    for (const auto& e : equal) EXPECT_EQ(compare_text(e.a, e.b), 0) << e.a;
    EXPECT_NE(compare_text("\xC3\x84rger", "Arger"), 0);
    EXPECT_LT(compare_text("Zo", "Zo\xC3\xAB"), 0);
    EXPECT_LT(compare_text("z", "\xD0\x90"), 0); // Latin before Cyrillic
}

// A file is UTF-8 with a byte-order mark, or when it is well-formed UTF-8 with
// bytes above ASCII; any other is Windows-1251 and reaches the table in UTF-8.
// Keys match without case in any script.
TEST(LoadFile, ReadsUtf8AndWindows1251Files) {
    const struct {
        const char* file;
        const char* value;
    } cases[] = {
        {"\xD0\x9A\xD0\xBB\xD1\x8E\xD1\x87 = \xD0\x94\xD0\xB0\n", "\xD0\x94\xD0\xB0"}, // Ключ = Да
        {"\xCA\xEB\xFE\xF7 = \xC4\xE0\n", "\xD0\x94\xD0\xB0"}, // the same in 1251
        {"\xEF\xBB\xBF\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87=\xC3\xA9\n",
         "\xC3\xA9"},                            // BOM, small letters
        {"\xCA\xEB\xFE\xF7=\xB8\n", "\xD1\x91"}, // ё in 1251
        {"\xD0\x9A\xD0\xBB\xD1\x8E\xD1\x87=\xC3\xA9\xE9\n",
         "\xD0\x9A\xD0\xBB\xD1\x8E\xD1\x87"}, // one bad byte: 1251
    };
    for (const auto& c : cases) {
        SettingTable table;
        allocate(table, 1);
        TextString value;
        declare(table, "\xD0\x9A\xD0\xBB\xD1\x8E\xD1\x87", SettingType::Text, &value); // Ключ
        TempFile file(c.file);
        load_file(table, file.path.c_str(), -1);
        if (c.value == std::string("\xD0\x9A\xD0\xBB\xD1\x8E\xD1\x87"))
            EXPECT_TRUE(value.empty()) << "read as 1251 the key is another text";
        else
            EXPECT_STREQ(value.c_str(), c.value) << c.file;
    }
    // A long UTF-8 line is cut into pieces that keep whole characters.
    std::string line = "k=";
    while (line.size() < 3000) line += "\xD0\x96";
    SettingTable table;
    allocate(table, 1);
    TextString value;
    declare(table, "k", SettingType::Text, &value);
    TempFile file(line + "\n");
    load_file(table, file.path.c_str(), -1);
    ASSERT_GT(value.length(), 0);
    EXPECT_LE(value.length(), 1022);
    EXPECT_TRUE(is_valid_utf8(value.c_str(), value.length()));
}

TEST(TextString, OwnsItsBuffer) {
    TextString empty;
    EXPECT_EQ(empty.c_str(), nullptr);
    TextString s("ab");
    append(s, "cd");
    EXPECT_STREQ(s.c_str(), "abcd");
    EXPECT_EQ(s.length(), 4);
    append(s, s);
    EXPECT_STREQ(s.c_str(), "abcdabcd");
    assign(s, s);
    EXPECT_STREQ(s.c_str(), "abcdabcd");
    assign(s, "");
    EXPECT_EQ(s.buffer, nullptr);
    EXPECT_EQ(s.length(), 0);
    assign_char(s, 'x');
    EXPECT_STREQ(s.c_str(), "x");
    TextString copy(s);
    EXPECT_NE(copy.buffer, s.buffer);
    EXPECT_STREQ(copy.c_str(), "x");
}

// Texts made while an arena is in use borrow its memory; they behave as owned
// texts in every other way, and the one most recently made grows in place.
TEST(TextString, ArenaLendsBuffersThatOutliveNothing) {
    TextArena arena;
    TextString kept;
    {
        TextArena* before = use_text_arena(&arena);
        TextString a("ab");
        EXPECT_TRUE(lent(a));
        const char* where = a.c_str();
        append(a, "cd");
        EXPECT_EQ(a.c_str(), where); // the newest text grows where it is
        TextString b("xy");
        append(a, a);
        EXPECT_STREQ(a.c_str(), "abcdabcd");
        EXPECT_EQ(a.length(), 8);
        EXPECT_STREQ(b.c_str(), "xy");
        // A text bigger than a block gets a block of its own.
        std::string big(300000, 'q');
        assign(b, big.c_str());
        EXPECT_EQ(b.length(), 300000);
        EXPECT_EQ(b.c_str()[299999], 'q');
        kept = std::move(a); // within the arena's thread the buffer moves
        EXPECT_TRUE(lent(kept));
        use_text_arena(before);
    }
    // Moved away from the arena's use, a lent text is copied into a buffer of
    // its own, so it can outlive the arena.
    TextString away = std::move(kept);
    EXPECT_FALSE(lent(away));
    EXPECT_STREQ(away.c_str(), "abcdabcd");
    EXPECT_GT(arena_bytes(arena), size_t(300000));
    TextArena other;
    move_arena(other, arena);
    EXPECT_EQ(arena.blocks, nullptr);
    kept = TextString();
    free_arena(other);
    EXPECT_EQ(other.blocks, nullptr);
    EXPECT_STREQ(away.c_str(), "abcdabcd");
}

// A text's head is one byte below 64 bytes and four from there on: every
// length reads back whether the text is its own or an arena's, grown a byte
// at a time across the change of head (in place only while the head fits),
// and a lent head written for a file reads back forward; bytes that are no
// such head are refused.
TEST(TextString, LengthsReadBackAcrossBothHeads) {
    const int32_t lengths[] = {1, 2, 62, 63, 64, 65, 127, 128, 32767, 32768, 8388607, 8388608};
    TextArena arena;
    for (uint8_t in_arena = 0; in_arena < 2; ++in_arena) {
        SCOPED_TRACE(int(in_arena));
        TextArena* before = use_text_arena(in_arena ? &arena : nullptr);
        for (int32_t n : lengths) {
            const std::string bytes(size_t(n), 'a' + char(n % 26));
            TextString t;
            assign_bytes(t, bytes.data(), n);
            EXPECT_EQ(t.length(), n);
            EXPECT_EQ(lent(t), in_arena);
            EXPECT_EQ(std::string(t.c_str()), bytes);
        }
        TextString grown, beside;
        std::string expected;
        for (int32_t n = 1; n <= 70; ++n) {
            append(grown, "x");
            expected += 'x';
            ASSERT_EQ(grown.length(), n);
            ASSERT_EQ(std::string(grown.c_str()), expected);
        }
        assign(beside, "after");
        EXPECT_STREQ(beside.c_str(), "after");
        EXPECT_EQ(std::string(grown.c_str()), expected);
        use_text_arena(before);
    }
    free_arena(arena);

    for (int32_t n : lengths) {
        char head[4] = {};
        const int32_t size = lent_head(n, head);
        EXPECT_EQ(size, n < 64 ? 1 : 4);
        int32_t read = 0;
        EXPECT_EQ(read_lent_head(head, sizeof head, read), size);
        EXPECT_EQ(read, n);
        EXPECT_EQ(read_lent_head(head, size_t(size) - 1, read), 0); // cut short
    }
    int32_t read = 0;
    const char not_lent[1] = {char(5 << 2 | 1)};
    const char too_long_for_short[4] = {char(5 << 1), 0, 0, 2}; // 5 in the long head
    const char empty[1] = {1};
    EXPECT_EQ(read_lent_head(not_lent, 1, read), 0);
    EXPECT_EQ(read_lent_head(too_long_for_short, 4, read), 0);
    EXPECT_EQ(read_lent_head(empty, 1, read), 0);
}

// A text lent from a read-only mapping, at an odd address, reads as any other,
// is never written or freed, and the arena that keeps the mapping unmaps it
// when it is freed, not before; texts it hands out meanwhile are its own.
TEST(TextString, TextsLentFromAMappingLastAsLongAsTheirArena) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    char* map = static_cast<char*>(
        mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(map, MAP_FAILED);
    char head[4];
    const int32_t head_size = lent_head(5, head);
    memcpy(map + 5 - head_size, head, size_t(head_size));
    memcpy(map + 5, "hello", 6);
    ASSERT_EQ(mprotect(map, page, PROT_READ), 0);
    TextArena arena;
    TextString made;
    {
        TextArena* before = use_text_arena(&arena);
        assign(made, "before");
        ASSERT_TRUE(arena_keep_mapping(arena, map, page));
        TextString t;
        lend_text(t, map + 5);
        EXPECT_STREQ(t.c_str(), "hello");
        EXPECT_EQ(t.length(), 5);
        EXPECT_TRUE(lent(t));
        append(t, "!"); // a copy: the mapping is never written
        EXPECT_STREQ(t.c_str(), "hello!");
        lend_text(t, map + 5);
        clear(t);
        append(made, " and after");
        use_text_arena(before);
    }
    EXPECT_STREQ(made.c_str(), "before and after");
    unsigned char resident = 0;
    EXPECT_EQ(mincore(map, page, &resident), 0); // still mapped
    made = TextString();
    free_arena(arena);
    EXPECT_EQ(mincore(map, page, &resident), -1); // unmapped with the arena
    EXPECT_EQ(errno, ENOMEM);
}

// One table of every kind of destination, the way a settings file fills it.
struct Destinations {
    TextString text;
    uint32_t color = 0x11111111;
    Rect rect;
    uint8_t byte = 7;
    int32_t number = -9;
    int32_t pixels = -9;
    TextString first, second; // the same key declared twice
};

static void declare_all(SettingTable& table, Destinations& d) {
    allocate(table, 8);
    metrics_table(table);
    ASSERT_TRUE(declare(table, "key", SettingType::Text, &d.text));
    ASSERT_TRUE(declare(table, "Color", SettingType::Color, &d.color));
    ASSERT_TRUE(declare(table, "Rect", SettingType::Rect, &d.rect));
    ASSERT_TRUE(declare(table, "Byte", SettingType::Byte, &d.byte));
    ASSERT_TRUE(declare(table, "Number", SettingType::Int, &d.number));
    ASSERT_TRUE(declare(table, "Pixels", SettingType::Pixels, &d.pixels));
    ASSERT_TRUE(declare(table, "k", SettingType::Text, &d.first));
    ASSERT_TRUE(declare(table, "k", SettingType::Text, &d.second));
}

TEST(LoadFile, StoresEachTypeByTheLineSyntax) {
    const struct {
        const char* file;
        const char* text;
        uint32_t color;
        Rect rect;
        int32_t byte;
        int32_t number;
    } cases[] = {
        {"key=value # comment\n", "value", 0x11111111, {}, 7, -9},
        {" \tkey \t= \t value\t \r\n", "value", 0x11111111, {}, 7, -9},
        {"KEY=1\n", "1", 0x11111111, {}, 7, -9},
        {"ke y=1\n", nullptr, 0x11111111, {}, 7, -9},
        {"=value\n   =value\n", nullptr, 0x11111111, {}, 7, -9},
        {"key=\nColor=\nNumber=\n", nullptr, 0, {}, 7, 0},
        {"key=a=b\n", "a=b", 0x11111111, {}, 7, -9},
        {"key=a#b=c\n", "a", 0x11111111, {}, 7, -9},
        {"#key=1\n", nullptr, 0x11111111, {}, 7, -9},
        {"\xEF\xBB\xBFkey=1\n", "1", 0x11111111, {}, 7, -9}, // a byte-order mark: UTF-8
        {"Color=128\n", nullptr, 0x808080, {}, 7, -9},
        {"Color=300,0,0\n", nullptr, 44, {}, 7, -9},
        {"Color=255,0\n", nullptr, 0x0000FF, {}, 7, -9},
        {"Color=10,20\n", nullptr, 0x14140A, {}, 7, -9},
        {"Color=1,2,3,4\n", nullptr, 0x030201, {}, 7, -9},
        {"Rect=0,0,w-1,h-1\n", nullptr, 0x11111111, {0, 0, 239, 293}, 7, -9},
        {"Rect=5\n", nullptr, 0x11111111, {5, 5, 5, 5}, 7, -9},
        {"Byte=256\n", nullptr, 0x11111111, {}, 0, -9},
        {"Byte=-1\n", nullptr, 0x11111111, {}, 255, -9},
        {"Number=w/4\n", nullptr, 0x11111111, {}, 7, 60},
        {"key=1\nkey=2\n", "1", 0x11111111, {}, 7, -9},
    };
    for (const auto& c : cases) {
        SettingTable table;
        Destinations d;
        declare_all(table, d);
        TempFile file(c.file);
        EXPECT_EQ(load_file(table, file.path.c_str(), -1), LoadResult::KeysMissing) << c.file;
        EXPECT_STREQ(d.text.c_str(), c.text) << c.file;
        EXPECT_EQ(d.color, c.color) << c.file;
        EXPECT_EQ(d.rect.left, c.rect.left) << c.file;
        EXPECT_EQ(d.rect.top, c.rect.top) << c.file;
        EXPECT_EQ(d.rect.right, c.rect.right) << c.file;
        EXPECT_EQ(d.rect.bottom, c.rect.bottom) << c.file;
        EXPECT_EQ(d.byte, c.byte) << c.file;
        EXPECT_EQ(d.number, c.number) << c.file;
    }
}

TEST(LoadFile, RepeatedDeclarationsFillInTurn) {
    SettingTable table;
    Destinations d;
    declare_all(table, d);
    TempFile file("k=1\nk=2\nk=3\n");
    load_file(table, file.path.c_str(), -1);
    EXPECT_STREQ(d.first.c_str(), "1");
    EXPECT_STREQ(d.second.c_str(), "2");
}

TEST(LoadFile, LongLinesAreCutIntoPieces) {
    SettingTable table;
    TextString a, b;
    allocate(table, 2);
    declare(table, "a", SettingType::Text, &a);
    declare(table, "b", SettingType::Text, &b);
    // 1022 bytes of the first line, then a remainder that reads as its own line.
    std::string line = "a=" + std::string(1020, 'x') + "b=tail\n";
    TempFile file(line);
    EXPECT_EQ(load_file(table, file.path.c_str(), -1), LoadResult::AllFound);
    EXPECT_EQ(a.length(), 1020);
    EXPECT_STREQ(b.c_str(), "tail");
}

TEST(LoadFile, ResultCodesAndSingleEntryMode) {
    SettingTable table;
    int32_t first = 0, second = 0, third = 0;
    allocate(table, 3);
    declare(table, "first", SettingType::Int, &first);
    declare(table, "second", SettingType::Int, &second);
    declare(table, "third", SettingType::Int, &third);

    EXPECT_EQ(load_file(table, "/nonexistent/talv.cfg", -1), LoadResult::FileMissing);
    EXPECT_EQ(first, 0);

    TempFile file("second=2\nfirst=1\nfirst=9\nthird=3\n");
    EXPECT_EQ(load_file(table, file.path.c_str(), 0), LoadResult::KeysMissing);
    EXPECT_EQ(first, 1); // found even though it stands late
    EXPECT_EQ(second, 0);
    EXPECT_EQ(third, 0); // reading stopped once the entry had its value

    EXPECT_EQ(load_file(table, file.path.c_str(), -1), LoadResult::AllFound);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(third, 3);

    SettingTable empty;
    allocate(empty, 0);
    EXPECT_EQ(load_file(empty, file.path.c_str(), -1), LoadResult::AllFound);
}

TEST(Declare, RefusesNullDestinationsAndAFullTable) {
    SettingTable table;
    int32_t value = 0;
    allocate(table, 1);
    EXPECT_FALSE(declare(table, "a", SettingType::Int, nullptr));
    EXPECT_TRUE(declare(table, "a", SettingType::Int, &value));
    EXPECT_FALSE(declare(table, "b", SettingType::Int, &value));
    EXPECT_EQ(table.count, 1);
}

TEST(CheckFile, ReportsUnknownKeysAndSurplusRepeats) {
    SettingTable table;
    Destinations d;
    declare_all(table, d);
    TempFile file("key=1\nnope=2\n# comment\n#key=3\nk=1\nk=2\nk=3\nkey=4\n");
    std::vector<std::pair<int32_t, int>> seen;
    auto report = [](void* ctx, int32_t line, const char*, uint8_t repeated) {
        static_cast<std::vector<std::pair<int32_t, int>>*>(ctx)->push_back({line, repeated});
    };
    EXPECT_EQ(check_file(table, file.path.c_str(), report, &seen), 3);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], std::make_pair(2, 0));
    EXPECT_EQ(seen[1], std::make_pair(7, 1));
    EXPECT_EQ(seen[2], std::make_pair(8, 1));
}
