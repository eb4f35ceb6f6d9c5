/*
 * Checks that the tables for settings and for interface texts take the right values from a file.
 * Each load declares the table over a fresh struct, writes the text to a temporary file, loads it,
 * removes the file and then reads the struct's fields. Loaded does this for Settings, while the
 * Language tests go step by step. Entry order is checked as well, since a load can be limited to
 * one entry by its index and repeated keys fill their entries in turn.
 */
#include "config/settings.h"

#include "config/encoding.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

std::string write_temp(const std::string& content) {
    char name[] = "/tmp/talv-settings-XXXXXX";
    int fd = mkstemp(name);
    EXPECT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    close(fd);
    return name;
}

// The table points into settings, so the two live together, and the table in a copy would still
// fill the original. An only_index of -1 fills every entry; 0 fills the first alone.
struct Loaded {
    SettingTable table;
    Settings settings;
    LoadResult result;
    explicit Loaded(const std::string& content, int32_t only_index = -1) {
        declare_settings(table, settings, 240, 320);
        std::string path = write_temp(content);
        result = load_file(table, path.c_str(), only_index);
        unlink(path.c_str());
    }
};

} // namespace

TEST(Settings, TableHasItsKeysInOrder) {
    SettingTable table;
    Settings settings;
    declare_settings(table, settings, 240, 320);
    // One slot more is allocated than is used. A full table refuses further entries, so the
    // capacity must grow along with the keys.
    EXPECT_EQ(table.capacity, 56);
    EXPECT_EQ(table.count, 55);
    // A load limited to index 0 relies on this key standing first.
    EXPECT_STREQ(table.entries[0].key.c_str(), "Fullscreen_mode");
    EXPECT_STREQ(table.entries[10].key.c_str(), "Sens_SMS_parameters.format");
    EXPECT_STREQ(table.entries[53].key.c_str(), "AbcSelect.key.select_abc");
    EXPECT_STREQ(table.entries[54].key.c_str(), "Loading.progress_after_ms");
    EXPECT_EQ(table.w, 240);
    EXPECT_EQ(table.H, 320);
    EXPECT_EQ(settings.triple_buffer, 1);
    EXPECT_EQ(settings.show_after_load_photos, 1);
    EXPECT_EQ(settings.progress_after_ms, 150);
    EXPECT_EQ(settings.fullscreen_mode, 0);
}

// Values of a repeated key are handed out in file order. For send_sms the first goes to the list
// and the second to the card, and a third finds no entry left: 1, 2, 3 gives list 1 and card 2.
// For send_email both values reach the card field, so 7 then 8 leaves 8.
TEST(Settings, RepeatedKeysBindListThenCard) {
    const struct {
        const char* file;
        int32_t list_sms, card_sms, card_mms, card_email;
    } cases[] = {
        {"ContactInfo.key.send_sms=112\n", 112, 0, 0, 0},
        {"ContactInfo.key.send_sms=112\nContactInfo.key.send_sms=113\n", 112, 113, 0, 0},
        {"ContactInfo.key.send_sms=1\nContactInfo.key.send_sms=2\nContactInfo.key.send_sms=3\n", 1,
         2, 0, 0},
        {"ContactInfo.key.send_mms=114\nContactInfo.key.send_mms=115\n", 0, 0, 115, 0},
        {"ContactInfo.key.send_email=7\n", 0, 0, 0, 7},
        {"ContactInfo.key.send_email=7\nContactInfo.key.send_email=8\n", 0, 0, 0, 8},
    };
    for (const auto& c : cases) {
        Loaded loaded(c.file);
        EXPECT_EQ(loaded.settings.list_key_send_sms, c.list_sms) << c.file;
        EXPECT_EQ(loaded.settings.card_key_send_sms, c.card_sms) << c.file;
        EXPECT_EQ(loaded.settings.card_key_send_mms, c.card_mms) << c.file;
        EXPECT_EQ(loaded.settings.card_key_send_email, c.card_email) << c.file;
        EXPECT_EQ(loaded.settings.list_key_send_mms, 0);
        EXPECT_EQ(loaded.settings.list_key_send_email, 0);
    }
}

TEST(Settings, ValuesAndFirstKeyAlone) {
    Loaded all("Slide.min_width=w/4\nTripleBuffer=0\nCurrent_skin=Default\nFullscreen_mode=3\n");
    // w is the declared width of 240, so w/4 gives 60.
    EXPECT_EQ(all.settings.slide_min_width, 60);
    EXPECT_EQ(all.settings.triple_buffer, 0);
    EXPECT_STREQ(all.settings.current_skin.c_str(), "Default");
    EXPECT_EQ(all.settings.fullscreen_mode, 3);

    // Entry 0 is Fullscreen_mode, the second line here. The lines around it are not stored, so
    // slide_min_width stays 0 and triple_buffer keeps its default of 1. KeysMissing is the
    // expected result, as the other entries stay unfilled.
    Loaded first("Slide.min_width=w/4\nFullscreen_mode=3\nTripleBuffer=0\n", 0);
    EXPECT_EQ(first.result, LoadResult::KeysMissing);
    EXPECT_EQ(first.settings.fullscreen_mode, 3);
    EXPECT_EQ(first.settings.slide_min_width, 0);
    EXPECT_EQ(first.settings.triple_buffer, 1);
}

// The demo's Russian file is Windows-1251; saved as UTF-8 (with or without a
// byte-order mark) it gives the same texts, in UTF-8.
TEST(Language, RussianFileReadsTheSameInEitherEncoding) {
    std::ifstream in(TALV_SOURCE_DIR "/demo/lang-ru.cfg", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    TextString utf8;
    cp1251_to_utf8(bytes.str().data(), int32_t(bytes.str().size()), utf8);
    const std::string forms[] = {bytes.str(), std::string(utf8.c_str(), size_t(utf8.length())),
                                 "\xEF\xBB\xBF" + std::string(utf8.c_str(), size_t(utf8.length()))};
    for (const std::string& form : forms) {
        // A new table and struct for each form, so a text left by the form before cannot pass for
        // one read now.
        SettingTable table;
        Language language;
        declare_language(table, language);
        std::string path = write_temp(form.c_str());
        load_file(table, path.c_str(), -1);
        unlink(path.c_str());
        EXPECT_STREQ(language.list_new_contact.c_str(), "Новый контакт...");
        EXPECT_STREQ(language.phone_kind[0].c_str(), "Мобильный");
    }
}

TEST(Language, KeysInOrderAndFirstValueKept) {
    SettingTable table;
    Language language;
    declare_language(table, language);
    EXPECT_EQ(table.count, 39);
    EXPECT_STREQ(table.entries[28].key.c_str(), "Commit.delete_contact");
    EXPECT_STREQ(table.entries[30].key.c_str(), "Message.ok");
    EXPECT_STREQ(table.entries[36].key.c_str(), "Message.unread_files");
    EXPECT_STREQ(table.entries[38].key.c_str(), "Message.sync_failed");
    std::string path = write_temp("Phone.fax=Fax\nGroup.company=Firm\nGroup.company=Other\n");
    load_file(table, path.c_str(), -1);
    unlink(path.c_str());
    EXPECT_STREQ(language.phone_kind[5].c_str(), "Fax");
    EXPECT_STREQ(language.group_company.c_str(), "Firm");
    // A text whose key is not in the file stays empty, and an empty text gives a null pointer, not
    // "".
    EXPECT_EQ(language.menu_edit_contact.c_str(), nullptr);
}
