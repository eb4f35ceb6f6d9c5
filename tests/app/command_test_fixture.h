#pragma once
// The real program started headless on a temporary folder (demo skin and
// language, vCards given by each test), with the stand-in programs of
// tests/data/commands copied in and named in platform.cfg; helpers that wait
// for a program that is not waited for, answer the question and read cards.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "app/shell.h"
#include "config/platform_settings.h"
#include "config/settings.h"
#include "config/skin.h"
#include "contacts/contact.h"
#include "contacts/contact_store.h"
#include "contacts/grouping.h"
#include "graphics/picture.h"
#include "platform/display.h"
#include "platform/process.h"
#include "platform/timer.h"
#include "program_reset.h"
#include "tests/contacts/store_test_folder.h"
#include "ui/commands.h"
#include "ui/list_layout.h"
#include "ui/question.h"
#include "ui/view_state.h"

inline std::string command_card(const std::string& last, const std::string& first,
                                const std::string& extra) {
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nN:" + last + ";" + first + ";;;\r\nFN:" + first + " " +
           last + "\r\n" + extra + "END:VCARD\r\n";
}

struct CommandRun : ::testing::Test {
    TempFolder folder;
    CommandLine command_line;
    std::string record; // where the stand-in programs write their arguments

    void SetUp() override {
        namespace fs = std::filesystem;
        const std::string demo = std::string(TALV_SOURCE_DIR) + "/demo/";
        fs::copy(demo + "Default", folder.at("Default"), fs::copy_options::recursive);
        fs::copy_file(demo + "lang.cfg", folder.at("lang.cfg"));
        fs::create_directories(folder.at("contacts"));
        fs::create_directories(folder.at("tmp"));
        for (const char* script : {"record_args.sh", "edit_card.sh", "choose_picture.sh"}) {
            fs::copy_file(std::string(TALV_SOURCE_DIR) + "/tests/data/commands/" + script,
                          folder.at(script));
            chmod(folder.at(script).c_str(), 0755);
        }
        record = folder.at("record");
        setenv("TALV_RECORD", record.c_str(), 1);
        setenv("TMPDIR", folder.at("tmp").c_str(), 1);
        command_line.folder = folder.path.c_str();
        command_line.headless = 1;
    }

    void TearDown() override {
        reset_program();
        for (const char* name : {"TALV_RECORD", "TMPDIR", "TALV_EDIT", "TALV_FIRST", "TALV_LAST",
                                 "TALV_PHONE", "TALV_PICK", "TALV_EDIT_SEEN"})
            unsetenv(name);
    }

    // Starts the program; `settings` and `platform` lines come before the
    // defaults (a key's first line counts).
    void start(const std::string& settings, const std::string& platform = "") {
        folder.write("Talvenodrick.cfg", settings + "Current_skin = Default\n"
                                                    "Show_after_load_photos = 1\n"
                                                    "Timer.resolution = 20\n"
                                                    "Window_change.slide.speed = w/8\n"
                                                    "Contact.text.format = [%l ]%f\n"
                                                    "Contact.phone.format = [%t: ]%p\n");
        folder.write("platform.cfg", platform + "Panel.width = 240\nPanel.height = 320\n"
                                                "Contacts.folder = contacts\n");
        int32_t exit_code = -1;
        ASSERT_TRUE(start_up(command_line, &exit_code));
        ASSERT_EQ(g_view.screen, ScreenState::ContactList);
    }

    std::string card_file(const std::string& name) const { return "contacts/" + name; }

    static Contact* contact_named(const char* prefix) {
        for (Contact* c = g_contacts.head; c; c = c->next)
            if (c->list_text.length() && std::string(c->list_text.c_str()).rfind(prefix, 0) == 0)
                return c;
        return nullptr;
    }

    // The arguments the stand-in recorded (it is not waited for), or none when
    // it did not run within a few seconds.
    std::vector<std::string> recorded_arguments() const {
        for (int i = 0; i < 500 && !folder.exists("record"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::vector<std::string> args;
        const std::string bytes = folder.read("record");
        size_t start = 0;
        for (size_t i = 0; i < bytes.size(); ++i)
            if (bytes[i] == '\0') {
                args.push_back(bytes.substr(start, i - start));
                start = i + 1;
            }
        unlink(record.c_str());
        return args;
    }

    // Waits until every program started without waiting has ended.
    static void wait_for_programs() {
        for (int i = 0; i < 500 && process_unreaped() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    // Queues a tap on the question's yes or no button, laid out as it will be
    // for these texts.
    static void queue_tap(uint8_t yes, const TextString& caption, const TextString& text) {
        assign(g_question.caption, caption.c_str() ? caption.c_str() : "");
        assign(g_question.text, text.c_str() ? text.c_str() : "");
        layout_question(surface_width(g_work_surface), surface_height(g_work_surface));
        const Rect& r = yes ? g_question.yes_rect : g_question.no_rect;
        const int32_t x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
        message_post(Message{MessageKind::ButtonDown, x, y, 0});
        message_post(Message{MessageKind::ButtonUp, x, y, 0});
    }
};
