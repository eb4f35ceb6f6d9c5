// The program's own yes/no question on the running program: answered by
// scripted taps, keys and queued answers, drawn over the frame and again over
// the frames timers paint meanwhile.

#include <cstdlib>

#include "platform/image.h"
#include "platform/script.h"
#include "screens_test_fixture.h"
#include "ui/question.h"

namespace {

struct QuestionRun : ScreenRun {
    void TearDown() override {
        script_stop();
        g_question = QuestionState{};
        ScreenRun::TearDown();
    }

    // Lays the question out for these texts, as ask_question will, and gives
    // the middle of its two buttons.
    static void button_points(const char* caption, const char* text, int32_t yes[2],
                              int32_t no[2]) {
        assign(g_question.caption, caption);
        assign(g_question.text, text);
        layout_question(surface_width(g_work_surface), surface_height(g_work_surface));
        yes[0] = mid_x(g_question.yes_rect);
        yes[1] = mid_y(g_question.yes_rect);
        no[0] = mid_x(g_question.no_rect);
        no[1] = mid_y(g_question.no_rect);
    }

    // Lays a message out as show_message will.
    static void show_message_layout(const char* caption, const char* text) {
        assign(g_question.caption, caption);
        assign(g_question.text, text);
        g_question.one_button = 1;
        layout_question(surface_width(g_work_surface), surface_height(g_work_surface));
        g_question.one_button = 0;
    }

    // Forgets the script and every message it left behind.
    static void drain() {
        script_stop();
        Message m{};
        int32_t code = 0;
        while (message_get(&m, &code)) {
        }
    }

    void play(const std::string& text) {
        Script script;
        int32_t bad_line = 0;
        ASSERT_EQ(script_parse(text.data(), text.size(), "question", &script, &bad_line), 0)
            << text;
        script_start(std::move(script), folder.path.c_str());
    }

    // The frame as the panel shows it: RGBA bytes of a PNG written by the display.
    std::vector<uint8_t> frame(const std::string& name) {
        if (name == "now") display_write_png(folder.file("now.png").c_str());
        Image image;
        EXPECT_EQ(image_open_file(folder.file(name == "now" ? "now.png" : name).c_str(), &image), 0)
            << name;
        std::vector<uint8_t> pixels(image.rgba,
                                    image.rgba + size_t(image.width) * image.height * 4);
        image_close(&image);
        return pixels;
    }
};

const char* k_caption = "Delete contact";
const char* k_text = "Delete this contact for good? It cannot be brought back.";

std::string at(const char* what, const int32_t p[2]) {
    return std::string(what) + " " + std::to_string(p[0]) + " " + std::to_string(p[1]) + "\n";
}

TEST_F(QuestionRun, AnsweredByTapsKeysAndQueuedAnswers) {
    start("");
    int32_t yes[2], no[2];
    button_points(k_caption, k_text, yes, no);
    const int32_t outside[2] = {2, 2};
    const struct {
        const char* what;
        std::string script;
        uint8_t answer;
        uint8_t close_follows; // the end of the script answered
    } cases[] = {
        {"answer yes", "answer yes\n", 1, 0},
        {"answer no", "answer no\n", 0, 0},
        {"return", "key 13\n", 1, 0},
        {"escape", "key 27\n", 0, 0},
        {"other keys", "key 65\nkey 40\nkey 13\n", 1, 0},
        {"tap yes", at("down", yes) + at("up", yes), 1, 0},
        {"tap no", at("down", no) + at("up", no), 0, 0},
        {"outside, then yes", at("down", outside) + at("up", outside) + "answer yes\n", 1, 0},
        {"slid off yes", at("down", yes) + at("move", no) + at("up", no), 0, 1},
        {"never answered", "wait 50\n", 0, 1},
    };
    Contact* selected = contact_named("Dunn");
    for (const auto& c : cases) {
        g_view.selected_contact = selected;
        play(c.script);
        EXPECT_EQ(ask_question(k_caption, k_text), c.answer) << c.what;
        EXPECT_EQ(g_question.open, 0) << c.what;
        EXPECT_EQ(g_view.fullscreen_applied, 1) << c.what;
        // Only the question took the input.
        EXPECT_EQ(g_view.selected_contact, selected) << c.what;
        EXPECT_EQ(g_view.screen, ScreenState::ContactList) << c.what;
        // A script that ended unanswered ends the program after the question.
        Message m{};
        int32_t code = 0;
        if (c.close_follows) {
            const uint8_t got = message_get(&m, &code);
            EXPECT_TRUE(!got || m.kind == MessageKind::Close) << c.what;
        }
        drain();
    }
}

TEST_F(QuestionRun, DrawnOverTheFrameAndAgainOverFramesPaintedMeanwhile) {
    start("");
    paint_screen();
    const std::vector<uint8_t> before = frame("now");

    // The photo pass's last tick paints the list while the question is up.
    g_view.photo_cursor.current = nullptr;
    start_timer(g_view.photo_pass_running, uint32_t(TimerId::PhotoPass), 50);
    const uint32_t flags = window_last_fullscreen_flags();
    play("shot first\nwait 100\nshot second\nactivate 0\nanswer no\n");
    EXPECT_EQ(ask_question(k_caption, k_text), 0);
    EXPECT_EQ(g_view.photo_pass_running, 0); // the timer went on
    // Losing the focus to the question's close did not bring the bars back.
    EXPECT_EQ(window_last_fullscreen_flags(), flags);

    const std::vector<uint8_t> first = frame("first.png");
    const std::vector<uint8_t> second = frame("second.png");
    ASSERT_EQ(first.size(), before.size());
    EXPECT_EQ(second, first);
    const int32_t w = surface_width(g_work_surface);
    auto pixel = [w](const std::vector<uint8_t>& f, int32_t x, int32_t y) {
        const size_t i = (size_t(y) * size_t(w) + size_t(x)) * 4;
        return std::vector<uint8_t>(f.begin() + i, f.begin() + i + 3);
    };
    const QuestionState& q = g_question;
    // Outside the box the frame is as it was; inside, the question covers it.
    for (int32_t y : {0, q.box.top - 1, q.box.bottom + 1}) {
        if (y >= 0 && y < surface_height(g_work_surface)) {
            EXPECT_EQ(pixel(first, w / 2, y), pixel(before, w / 2, y)) << y;
        }
    }
    size_t changed = 0;
    for (int32_t y = q.box.top; y <= q.box.bottom; ++y)
        for (int32_t x = q.box.left; x <= q.box.right; ++x)
            changed += pixel(first, x, y) != pixel(before, x, y);
    EXPECT_GT(changed, size_t((q.box.right - q.box.left) * (q.box.bottom - q.box.top) / 4));
    // The two buttons carry ink of their labels: not one flat colour.
    for (const Rect& r : {q.yes_rect, q.no_rect}) {
        size_t ink = 0;
        const auto ground = pixel(first, r.left + 2, r.top + 2);
        for (int32_t x = r.left + 2; x < r.right - 2; ++x)
            ink += pixel(first, x, mid_y(r)) != ground;
        EXPECT_GT(ink, 0u);
    }

    // Once answered, the next paint shows the screen alone.
    window_procedure(Message{MessageKind::Activate, 0, 0, 1});
    paint_screen();
    EXPECT_EQ(frame("now"), before);
}

TEST_F(QuestionRun, AFramePaintedWhileTheQuestionIsOpenAlreadyCarriesIt) {
    start("");
    paint_screen();
    const std::vector<uint8_t> without = frame("now");
    int32_t yes[2], no[2];
    button_points("Delete", "Sure?", yes, no);
    g_question.open = 1;
    paint_screen(); // as a timer tick would, with nothing else drawing the question
    const std::vector<uint8_t> with = frame("now");
    g_question.open = 0;
    const int32_t w = surface_width(g_work_surface);
    const size_t at = (size_t(yes[1]) * size_t(w) + size_t(yes[0])) * 4;
    ASSERT_LT(at + 2, with.size());
    EXPECT_NE(std::vector<uint8_t>(with.begin() + at, with.begin() + at + 3),
              std::vector<uint8_t>(without.begin() + at, without.begin() + at + 3));
    const size_t corner = 0; // outside the box the frame is the list's
    EXPECT_EQ(std::vector<uint8_t>(with.begin() + corner, with.begin() + corner + 3),
              std::vector<uint8_t>(without.begin() + corner, without.begin() + corner + 3));
}

TEST_F(QuestionRun, ButtonLabelsComeFromThePlatformSettings) {
    start("");
    play("answer yes\n");
    EXPECT_EQ(ask_question(k_caption, k_text), 1);
    EXPECT_STREQ(g_question.yes_label.c_str(), "Yes");
    EXPECT_STREQ(g_question.no_label.c_str(), "No");
    drain();

    assign(g_platform.question_yes, "Да");
    assign(g_platform.question_no, "Нет");
    play("answer no\n");
    EXPECT_EQ(ask_question(k_caption, k_text), 0);
    EXPECT_STREQ(g_question.yes_label.c_str(), "\xC4\xE0"); // Windows-1251 for the fonts
    EXPECT_STREQ(g_question.no_label.c_str(), "\xCD\xE5\xF2");
}

// The window turned while the question is up: the box is laid out again for
// the new panel, so it is drawn inside it, and back still answers no.
TEST_F(QuestionRun, ANewWindowSizeLaysTheOpenQuestionOutAgain) {
    folder.write("platform.cfg", "Panel.width = 240\nPanel.height = 320\n"
                                 "Contacts.folder = contacts\nWindow.fit = panel\n");
    start("");
    play("resize 320 200\nshot turned\nkey 27\n");
    EXPECT_EQ(ask_question(k_caption, k_text), 0);
    const Rect box = g_question.box;
    EXPECT_GE(box.left, 0);
    EXPECT_GE(box.top, 0);
    EXPECT_LE(box.right, 319);
    EXPECT_LE(box.bottom, 199);
    layout_question(320, 200);
    EXPECT_EQ(g_question.box.left, box.left);
    EXPECT_EQ(g_question.box.bottom, box.bottom);
    EXPECT_EQ(frame("turned.png").size(), size_t(320) * 200 * 4);
    drain();
}

/*=== the message box ===*/

const char* k_message = "The card is no longer there: another program removed or changed it.";

TEST_F(QuestionRun, MessageHasOneButtonAndIsDismissedByTapKeysAndAnswers) {
    start("");
    show_message_layout(k_caption, k_message);
    const QuestionState& q = g_question;
    const int32_t ok[2] = {mid_x(q.yes_rect), mid_y(q.yes_rect)};
    // One button, in the middle of the box; nothing answers to the right of it.
    EXPECT_EQ(q.no_rect.right, -1);
    EXPECT_LT(q.box.left, q.yes_rect.left);
    EXPECT_LE(std::abs((q.yes_rect.left + q.yes_rect.right) - (q.box.left + q.box.right)), 1);
    const int32_t beside[2] = {(q.yes_rect.right + q.box.right) / 2, ok[1]};
    const struct {
        const char* what;
        std::string script;
        uint8_t close_follows; // the end of the script dismissed it
    } cases[] = {
        {"answer yes", "answer yes\n", 0},
        {"answer no", "answer no\n", 0},
        {"return", "key 13\n", 0},
        {"escape", "key 27\n", 0},
        {"tap OK", at("down", ok) + at("up", ok), 0},
        {"beside OK, then OK",
         at("down", beside) + at("up", beside) + at("down", ok) + at("up", ok), 0},
        {"slid off OK", at("down", ok) + at("move", beside) + at("up", beside), 1},
        {"never dismissed", "wait 50\n", 1},
    };
    Contact* selected = contact_named("Dunn");
    for (const auto& c : cases) {
        g_view.selected_contact = selected;
        const uint32_t shown = g_message_trace.count;
        // A marker after the dismissal shows it was the box, not the end, that took it.
        play(c.script + "key 40\n");
        show_message(k_caption, k_message);
        EXPECT_EQ(g_message_trace.count, shown + 1) << c.what;
        EXPECT_STREQ(g_message_trace.text.c_str(), k_message) << c.what;
        EXPECT_EQ(g_question.open, 0) << c.what;
        EXPECT_EQ(g_question.one_button, 0) << c.what; // a later question has two again
        EXPECT_EQ(g_view.selected_contact, selected) << c.what;
        Message m{};
        int32_t code = 0;
        const uint8_t got = message_get(&m, &code);
        if (c.close_follows)
            EXPECT_TRUE(!got || m.kind == MessageKind::Close) << c.what;
        else
            EXPECT_TRUE(got && m.kind != MessageKind::Close) << c.what;
        drain();
    }
}

TEST_F(QuestionRun, MessageIsDrawnWithItsOkLabelAndGoneOnceDismissed) {
    start("");
    paint_screen();
    const std::vector<uint8_t> before = frame("now");
    play("shot message\nanswer yes\n");
    show_message(k_caption, k_message);
    EXPECT_STREQ(g_question.yes_label.c_str(), "OK"); // lang.cfg's Message.ok
    const std::vector<uint8_t> shown = frame("message.png");
    ASSERT_EQ(shown.size(), before.size());
    const int32_t w = surface_width(g_work_surface);
    auto pixel = [w](const std::vector<uint8_t>& f, int32_t x, int32_t y) {
        const size_t i = (size_t(y) * size_t(w) + size_t(x)) * 4;
        return std::vector<uint8_t>(f.begin() + i, f.begin() + i + 3);
    };
    const QuestionState& q = g_question;
    // The button carries its label's ink; beside it lies the box's own ground.
    size_t ink = 0;
    const auto ground = pixel(shown, q.yes_rect.left + 2, q.yes_rect.top + 2);
    for (int32_t x = q.yes_rect.left + 2; x < q.yes_rect.right - 2; ++x)
        ink += pixel(shown, x, mid_y(q.yes_rect)) != ground;
    EXPECT_GT(ink, 0u);
    const auto box_ground = pixel(shown, q.box.right - 2, mid_y(q.yes_rect));
    for (int32_t x = q.yes_rect.right + 2; x < q.box.right - 1; ++x)
        EXPECT_EQ(pixel(shown, x, mid_y(q.yes_rect)), box_ground) << x;
    // The text's lines are drawn: ink inside the text block.
    size_t text_ink = 0;
    const auto text_ground = pixel(shown, q.text_rect.left, q.text_rect.top);
    for (int32_t y = q.text_rect.top; y <= q.text_rect.bottom; ++y)
        for (int32_t x = q.text_rect.left; x <= q.text_rect.right; ++x)
            text_ink += pixel(shown, x, y) != text_ground;
    EXPECT_GT(text_ink, 20u);
    EXPECT_GE(q.line_count, 2); // the sentence is wider than the box
    window_procedure(Message{MessageKind::Activate, 0, 0, 1});
    paint_screen();
    EXPECT_EQ(frame("now"), before);
}

} // namespace
