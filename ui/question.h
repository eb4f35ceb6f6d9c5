#pragma once
// The program's own yes/no question: a box over the current frame with a
// caption, a text and two large buttons in the info menu's item looks and
// fonts, asked inside a nested message loop. While it is up only the question
// takes input (a tap on a button, Return for yes, Escape for no); timers and
// paints go on, and every frame they present gets the question drawn again on
// top. A script's queued `answer` answers it as a tap would; a close request
// (or the end of a headless run) answers no and is passed on afterwards.
// The message box is the same box with one OK button: dismissed by a tap on
// it, Return or Escape, or a script's `answer` of either kind.
// Touched by the UI thread only.

#include <cstdint>

#include "config/setting_table.h"
#include "config/text_string.h"
#include "platform/display.h"

struct Surface;

constexpr int32_t k_question_max_lines = 8;

// The question on screen: its texts (Windows-1251) and where its parts are.
struct QuestionState {
    uint8_t open = 0;
    TextString caption;
    TextString text;
    TextString yes_label;
    TextString no_label;
    int32_t line_start[k_question_max_lines] = {};
    int32_t line_length[k_question_max_lines] = {};
    int32_t line_count = 0;
    Rect box; // the whole question
    Rect caption_rect;
    Rect text_rect;
    Rect yes_rect;
    Rect no_rect;
    int8_t pressed = -1;    // 1 yes, 0 no: the button the finger went down on; -1 none
    int8_t lit = -1;        // the button drawn pressed (the finger is still on it)
    uint8_t one_button = 0; // a message: yes_rect holds OK, no_rect is empty
    // The key whose press answered the last box: its release belongs to the
    // box, not to the screen underneath (which acts on releases). 0: none.
    uint32_t answer_key = 0;
};

// The messages shown since the start, the last one's texts: for tests and
// scripts that check what the user was told.
struct MessageTrace {
    uint32_t count = 0;
    TextString caption;
    TextString text;
};
extern MessageTrace g_message_trace;

extern QuestionState g_question;
// Where the question's own loop hands the messages it does not answer itself:
// the program's window procedure, set at start-up.
extern void (*g_question_dispatch)(const Message& message);

// Asks and waits for the answer: 1 for yes, 0 for no. Texts are Windows-1251.
// fullscreen_applied is cleared while the question is up and set again after.
uint8_t ask_question(const char* caption, const char* text);

// Shows a message with one OK button and waits until it is dismissed. Texts
// are Windows-1251; the button's label is the language file's Message.ok.
void show_message(const char* caption, const char* text);

// Lays the question out for a surface of width x height (done by ask_question).
void layout_question(int32_t width, int32_t height);
// Draws the open question into the surface; allocates nothing.
void paint_question(Surface& surface);
// 1 yes, 0 no, -1 neither: the button at (x, y).
int32_t question_button_at(int32_t x, int32_t y);
