// Configuration files of hostile size: a line of a gigabyte and a skin of ten
// thousand lines are read through in bounded memory, the values around them kept.

#include <gtest/gtest.h>

#include <string>

#include "config/setting_table.h"
#include "config/settings.h"
#include "config/skin.h"
#include "tests/hostile/sparse_file.h"

TEST(HostileSettings, AGigabyteLineIsCutAndTheNextLinesStillRead) {
    HostileFile file("Talvenodrick.cfg");
    // The hole reads as zero bytes: one line of 1 GB after the key.
    ASSERT_TRUE(write_sparse(file.path, "Tap.delay = 7\nCurrent_skin = Big", int64_t(1) << 30,
                             "\nWindow_change.slide.speed = 9\n"));
    Settings settings;
    SettingTable table;
    declare_settings(table, settings, 240, 320);
    load_file(table, file.path.c_str(), -1);
    EXPECT_EQ(settings.tap_delay, 7);
    EXPECT_EQ(settings.slide_speed, 9);
    EXPECT_STREQ(settings.current_skin.c_str(), "Big");
    EXPECT_LE(settings.current_skin.length(), 1022);
}

TEST(HostileSettings, ASkinOfTenThousandLinesKeepsTheFirstValueOfEachKey) {
    HostileFile file("skin.cfg");
    std::string text;
    for (int32_t i = 0; i < 10000; ++i)
        text += i % 2 ? "Contact.height = " + std::to_string(i) + "\n"
                      : "Unknown.key." + std::to_string(i) + " = 1\n";
    ASSERT_TRUE(write_repeated(file.path, "", text, 1, ""));
    Skin* skin = new Skin;
    SettingTable table;
    declare_skin(table, *skin);
    EXPECT_EQ(load_file(table, file.path.c_str(), -1), LoadResult::KeysMissing);
    EXPECT_EQ(skin->contact_height, 1);
    // 5000 unknown keys and 4999 surplus repeats, each reported once.
    int32_t reports = 0;
    EXPECT_EQ(
        check_file(
            table, file.path.c_str(),
            [](void* context, int32_t, const char*, uint8_t) { ++*static_cast<int32_t*>(context); },
            &reports),
        9999);
    EXPECT_EQ(reports, 9999);
    delete skin;
}
