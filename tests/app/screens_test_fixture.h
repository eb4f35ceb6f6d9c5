#pragma once
// A headless run of the real program on a temporary folder: the demo skin and
// language, a few vCards of our own and settings given by each test; helpers
// that read frames and fire the window timers through the virtual clock.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/input.h"
#include "app/shell.h"
#include "config/platform_settings.h"
#include "config/settings.h"
#include "config/skin.h"
#include "contacts/contact.h"
#include "contacts/contact_store.h"
#include "contacts/grouping.h"
#include "graphics/picture.h"
#include "graphics/surface.h"
#include "platform/timer.h"
#include "program_reset.h"
#include "program_runner.h"
#include "ui/commands.h"
#include "ui/list_layout.h"
#include "ui/screens.h"
#include "ui/view_state.h"

// Eight cards: three at Acme, two at Birch, three without a company; Dora has
// three phones and an e-mail address, Gus no phone; Eve and Hal share the
// "Golf" category.
inline std::string screens_test_card(const char* last, const char* first, const char* org,
                                     const char* phones, const char* categories) {
    std::string card = "BEGIN:VCARD\r\nVERSION:3.0\r\n";
    card += std::string("N:") + last + ";" + first + ";;;\r\n";
    card += std::string("FN:") + first + " " + last + "\r\n";
    if (*org) card += std::string("ORG:") + org + "\r\n";
    if (*categories) card += std::string("CATEGORIES:") + categories + "\r\n";
    card += phones;
    card += "END:VCARD\r\n";
    return card;
}

struct ScreenRun : ::testing::Test {
    TempFolder folder;
    CommandLine command_line;

    void SetUp() override {
        command_line.folder = folder.path.c_str();
        command_line.headless = 1;
        folder.copy_skin("Default");
        std::filesystem::copy_file(std::string(TALV_SOURCE_DIR) + "/demo/lang.cfg",
                                   folder.file("lang.cfg"),
                                   std::filesystem::copy_options::overwrite_existing);
        folder.write("platform.cfg", "Panel.width = 240\nPanel.height = 320\n"
                                     "Contacts.folder = contacts\n");
        std::filesystem::create_directories(folder.file("contacts"));
        const char* one = "TEL;TYPE=CELL:+1 555 0100\r\n";
        const struct {
            const char *last, *first, *org, *phones, *categories;
        } cards[] = {
            {"Adams", "Ann", "Acme", one, ""},
            {"Baker", "Bob", "Acme", one, ""},
            {"Cole", "Cid", "Birch", one, ""},
            {"Dunn", "Dora", "Acme",
             "TEL;TYPE=CELL:+1 555 0101\r\nTEL;TYPE=WORK:+1 555 0102\r\n"
             "TEL;TYPE=HOME:+1 555 0103\r\nEMAIL:dora@example.org\r\n",
             ""},
            {"Eyre", "Eve", "", one, "Golf"},
            {"Ford", "Fay", "Birch", one, ""},
            {"Gray", "Gus", "", "", ""},
            {"Hale", "Hal", "", one, "Golf"},
        };
        int n = 0;
        for (const auto& c : cards)
            folder.write("contacts/card-" + std::to_string(n++) + ".vcf",
                         screens_test_card(c.last, c.first, c.org, c.phones, c.categories));
    }

    void TearDown() override { reset_program(); }

    // Starts the program with the demo skin and these settings lines.
    void start(const std::string& settings) {
        // A key's first line counts: the test's lines go before the defaults.
        folder.write("Talvenodrick.cfg", settings + "Current_skin = Default\n"
                                                    "Contact.text.format = [%l ]%f\n"
                                                    "Contact.phone.format = [%t: ]%p\n");
        int32_t exit_code = -1;
        ASSERT_TRUE(start_up(command_line, &exit_code));
        ASSERT_EQ(g_view.screen, ScreenState::ContactList);
    }

    // The contact whose list text starts with `prefix`.
    static Contact* contact_named(const char* prefix) {
        for (Contact* c = g_contacts.head; c; c = c->next)
            if (c->list_text.length() && std::string(c->list_text.c_str()).rfind(prefix, 0) == 0)
                return c;
        return nullptr;
    }
};

/*=== gestures ===*/

// Moves the virtual clock on by `ms`, handing every tick due meanwhile to the
// program.
inline void wait_ms(uint32_t ms) {
    const uint32_t end = tick_count() + ms;
    for (;;) {
        uint8_t any = 0;
        const uint32_t due = timer_next_due(&any);
        if (!any || due > end) break;
        clock_advance_to(due);
        const uint32_t id = timer_take_due(due);
        if (id) on_timer(id);
    }
    clock_advance_to(end);
}

inline void finger_down(int32_t x, int32_t y) {
    window_procedure(Message{MessageKind::ButtonDown, x, y, 0});
}
inline void finger_move(int32_t x, int32_t y) {
    window_procedure(Message{MessageKind::MouseMove, x, y, 1});
}
inline void finger_up(int32_t x, int32_t y) {
    window_procedure(Message{MessageKind::ButtonUp, x, y, 0});
}
// Down, moves in `steps` even steps of 10 ms, up at the end.
inline void swipe(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t steps = 4) {
    finger_down(x0, y0);
    for (int32_t i = 1; i <= steps; ++i) {
        wait_ms(10);
        finger_move(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps);
    }
    finger_up(x1, y1);
}

inline int32_t mid_x(const Rect& r) {
    return (r.left + r.right) / 2;
}
inline int32_t mid_y(const Rect& r) {
    return (r.top + r.bottom) / 2;
}

// The screen y of the middle of a list row.
inline int32_t row_y(const Contact* c) {
    return (c->row_top + c->row_bottom) / 2 + g_view.list_offset;
}

/*=== frames ===*/

inline uint16_t pixel_at(const Surface& s, int32_t x, int32_t y) {
    return s.origin[x * s.x_step + y * s.y_step];
}

// Every pixel of a surface, row by row.
inline std::vector<uint16_t> snapshot(const Surface& s) {
    std::vector<uint16_t> out;
    for (int32_t y = 0; y < surface_height(s); ++y)
        for (int32_t x = 0; x < surface_width(s); ++x) out.push_back(pixel_at(s, x, y));
    return out;
}

/*=== timers ===*/

// Moves the virtual clock to the next due timer and hands its tick to the
// program; the id that ticked, or 0 when no timer is set.
inline uint32_t fire_next_timer() {
    uint8_t any = 0;
    const uint32_t due = timer_next_due(&any);
    if (!any) return 0;
    clock_advance_to(due);
    const uint32_t id = timer_take_due(due);
    if (id) on_timer(id);
    return id;
}

// Fires ticks until `id` is no longer set (at most `limit` ticks of any timer).
inline int32_t run_until_stopped(TimerId id, int32_t limit = 1000) {
    int32_t ticks = 0;
    while (timer_is_set(uint32_t(id)) && ticks < limit) {
        if (fire_next_timer() == uint32_t(id)) ++ticks;
    }
    return ticks;
}
