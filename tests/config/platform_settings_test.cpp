// platform.cfg read through the shared reader.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "config/platform_settings.h"

namespace {

// mkstemp replaces the six X's in path with a unique name, so path must be a writable array and
// the returned string is built after the call. The terminating zero is not written. The caller has
// to unlink the file.
std::string write_temp(const char* text) {
    char path[] = "/tmp/talv_platform_XXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, text, strlen(text)), ssize_t(strlen(text)));
    close(fd);
    return path;
}

TEST(PlatformSettings, ReadsEveryKeyAndKeepsDefaultsForMissingOnes) {
    PlatformSettings defaults;
    SettingTable table;
    declare_platform_settings(table, defaults);
    // The file text below has 21 lines, one for each key. AllFound needs a value for every entry,
    // so a new key changes this count and needs a line there too.
    EXPECT_EQ(table.count, 21);
    // With no file to read, the load leaves the destinations alone, so the checks that follow see
    // the defaults.
    EXPECT_EQ(load_file(table, "/nonexistent/platform.cfg", -1), LoadResult::FileMissing);
    EXPECT_EQ(defaults.panel_width, 240);
    EXPECT_EQ(defaults.panel_height, 320);
    EXPECT_EQ(defaults.zoom, 0);
    EXPECT_EQ(defaults.task_bar_height, 0);
    EXPECT_EQ(defaults.input_button_height, 0);
    EXPECT_TRUE(defaults.backend.empty());
    EXPECT_TRUE(defaults.sync_command.empty());
    EXPECT_EQ(defaults.sync_interval, 0);
    EXPECT_EQ(defaults.sync_key, 0);
    EXPECT_TRUE(defaults.window_fit.empty());
    EXPECT_EQ(defaults.contacts_cache, 1);

    const std::string path = write_temp("Panel.width = 480\n"
                                        "Panel.height = 640 # VGA\n"
                                        "Window.zoom = 2\n"
                                        "Window.fit = panel\n"
                                        "Backend = headless\n"
                                        "Reserve.task_bar = 26\n"
                                        "Reserve.input_button = 10 + 16\n"
                                        "Contacts.folder = Контакты/\n"
                                        "Dial.command = dialer --number %s\n"
                                        "Editor.command = vi\n"
                                        "Viewer.command = less\n"
                                        "Picture_chooser.command = chooser\n"
                                        "Question.yes = Да\n"
                                        "Question.no = Нет\n"
                                        "Contacts.new_in = books/personal\n"
                                        "Contacts.cache = 0\n"
                                        "Sync.command = vdirsyncer sync\n"
                                        "Sync.interval = 900\n"
                                        "Sync.key = 116\n"
                                        "Sync.pull = h/8\n"
                                        "Text.locale = pl\n");
    PlatformSettings s;
    // The same table is declared again for a second struct. The old entries must give way: a key
    // declared twice is filled in turn, so a leftover entry would send the single value to
    // defaults and leave s unchanged.
    declare_platform_settings(table, s);
    EXPECT_EQ(load_file(table, path.c_str(), -1), LoadResult::AllFound);
    EXPECT_EQ(s.panel_width, 480);
    // The text from # on is a comment, so "640 # VGA" gives 640.
    EXPECT_EQ(s.panel_height, 640);
    EXPECT_EQ(s.zoom, 2);
    EXPECT_STREQ(s.window_fit.c_str(), "panel");
    EXPECT_STREQ(s.backend.c_str(), "headless");
    EXPECT_EQ(s.task_bar_height, 26);
    // The value is an expression: 10 + 16 gives 26, and the spaces change nothing.
    EXPECT_EQ(s.input_button_height, 26);
    EXPECT_STREQ(s.contacts_folder.c_str(), "Контакты/"); // UTF-8 kept as it stands
    EXPECT_STREQ(s.dial_command.c_str(), "dialer --number %s");
    EXPECT_STREQ(s.question_no.c_str(), "Нет");
    EXPECT_STREQ(s.contacts_new_in.c_str(), "books/personal");
    EXPECT_EQ(s.contacts_cache, 0);
    EXPECT_STREQ(s.sync_command.c_str(), "vdirsyncer sync");
    EXPECT_EQ(s.sync_interval, 900);
    EXPECT_EQ(s.sync_key, 116);
    EXPECT_STREQ(s.text_locale.c_str(), "pl");
    // The checks above are all EXPECT, so a failed one does not skip this removal.
    unlink(path.c_str());
}

} // namespace
