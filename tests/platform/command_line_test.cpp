// Options of the program and their values.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/command_line.h"

namespace {

// The list is taken by value so the program name can go in front as argv[0]; an empty list still
// gives an argc of 1. No null pointer follows the last entry, so the parser has to stop at argc.
int32_t parse(std::vector<const char*> args, CommandLine* out) {
    args.insert(args.begin(), "talvenodrick");
    std::vector<char*> argv;
    for (const char* a : args) argv.push_back(const_cast<char*>(a));
    return parse_command_line(int(argv.size()), argv.data(), out);
}

TEST(CommandLine, ReadsEveryOption) {
    CommandLine c;
    // Values come both as the next argument and joined with an equals sign, as in --frames=out.
    ASSERT_EQ(parse({"--folder", "demo", "--headless", "--size", "320x240", "--script", "s.txt",
                     "--frames=out", "--check", "--import", "a.vcf", "--help", "--version"},
                    &c),
              0);
    EXPECT_STREQ(c.folder, "demo");
    EXPECT_EQ(c.headless, 1);
    EXPECT_EQ(c.width, 320);
    EXPECT_EQ(c.height, 240);
    EXPECT_STREQ(c.script, "s.txt");
    EXPECT_STREQ(c.frames, "out");
    EXPECT_EQ(c.check, 1);
    EXPECT_STREQ(c.import_file, "a.vcf");
    EXPECT_EQ(c.help, 1);
    EXPECT_EQ(c.version, 1);

    // The struct filled above is reused on purpose: parsing must reset every field checked here,
    // not just leave it alone.
    ASSERT_EQ(parse({}, &c), 0);
    EXPECT_EQ(c.folder, nullptr);
    EXPECT_EQ(c.headless, 0);
    EXPECT_EQ(c.width, 0);
    EXPECT_EQ(c.import_file, nullptr);
}

TEST(CommandLine, SizeForms) {
    const struct {
        const char* value;
        // Zero can mark a rejection because no accepted size has a zero side. 8192 is the largest
        // side taken, 8193 the first refused.
        int32_t w, h; // 0: rejected
    } kCases[] = {
        {"240x320", 240, 320}, {"1X1", 1, 1},       {"8192x8192", 8192, 8192},
        {"0x320", 0, 0},       {"240x0", 0, 0},     {"240", 0, 0},
        {"240x", 0, 0},        {"x320", 0, 0},      {"-5x10", 0, 0},
        {"8193x1", 0, 0},      {"240x320x2", 0, 0}, {"99999999999x1", 0, 0},
        {"24 0x320", 0, 0},
    };
    for (const auto& k : kCases) {
        CommandLine c;
        testing::internal::CaptureStderr();
        int32_t rc = parse({"--size", k.value}, &c);
        // Ends the capture before any assertion can leave the test; GoogleTest allows one stderr
        // capture at a time.
        testing::internal::GetCapturedStderr();
        if (k.w == 0) {
            EXPECT_EQ(rc, -1) << k.value;
        } else {
            ASSERT_EQ(rc, 0) << k.value;
            EXPECT_EQ(c.width, k.w);
            EXPECT_EQ(c.height, k.h);
        }
    }
}

TEST(CommandLine, MistakesPrintTheUsageToStandardError) {
    // In order: an unknown option, a stray word, a short form, a missing value, an empty value, a
    // value on a plain switch, and a misspelt name.
    const std::vector<std::vector<const char*>> kBad = {
        {"--fly"},        {"demo"},           {"-h"}, {"--folder"}, {"--script="},
        {"--headless=1"}, {"--sizes", "1x1"},
    };
    for (const auto& args : kBad) {
        CommandLine c;
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        EXPECT_EQ(parse(args, &c), -1) << args[0];
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << args[0];
        EXPECT_NE(err.find("usage: talvenodrick"), std::string::npos) << args[0];
        // The message must quote the argument as typed, so --headless=1 appears with its value.
        EXPECT_NE(err.find(args[0]), std::string::npos) << args[0];
    }
}

TEST(CommandLine, UsageNamesEveryOption) {
    testing::internal::CaptureStdout();
    print_usage(1);
    std::string out = testing::internal::GetCapturedStdout();
    // Each option is looked up together with its value's placeholder, so renaming DIR or FILE in
    // the usage fails here too.
    for (const char* name : {"--folder DIR", "--headless", "--size WxH", "--script FILE",
                             "--frames DIR", "--check", "--import FILE", "--help", "--version"})
        EXPECT_NE(out.find(name), std::string::npos) << name;
}

} // namespace
