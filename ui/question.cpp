// The yes/no question drawn by the program itself and its nested message loop.

#include "ui/question.h"

#include <cstring>

#include "config/code_point.h"
#include "config/platform_settings.h"
#include "config/settings.h"
#include "config/skin.h"
#include "graphics/bitmap_font.h"
#include "graphics/draw.h"
#include "graphics/surface.h"
#include "platform/display.h"
#include "platform/script.h"
#include "ui/painters.h"
#include "ui/view_state.h"

// Touched by the UI thread only.
QuestionState g_question;
MessageTrace g_message_trace;
void (*g_question_dispatch)(const Message& message) = nullptr;

namespace {

constexpr uint32_t k_key_return = 0x0D;
constexpr uint32_t k_key_escape = 0x1B;

const BitmapFont* text_font() {
    const BitmapFont* f = g_skin.contact_info_menu_item.font;
    return f ? f : g_skin.contact_info_menu_sel_item.font;
}

const BitmapFont* caption_font() {
    const BitmapFont* f = g_skin.contact_info_menu_sel_item.font;
    return f ? f : g_skin.contact_info_menu_item.font;
}

int32_t max_of(int32_t a, int32_t b) {
    return a > b ? a : b;
}

// One past the character that starts at `at`: lines break between characters.
int32_t next_char(const char* t, int32_t n, int32_t at) {
    utf8_next(t, n, &at);
    return at;
}

// Breaks the text into lines that fit `width`, at blanks where it can and at
// line breaks always; a word wider than the line is cut where it overflows.
void wrap_text(const BitmapFont* font, int32_t width) {
    QuestionState& q = g_question;
    q.line_count = 0;
    const char* t = q.text.c_str();
    const int32_t n = q.text.length();
    int32_t start = 0;
    while (start < n && q.line_count < k_question_max_lines) {
        int32_t end = start;     // one past the last byte that fits
        int32_t last_blank = -1; // a blank inside the fitting part
        while (end < n && t[end] != '\n') {
            if (font && end > start &&
                skin_text_width(*font, t + start, next_char(t, n, end) - start) > width)
                break;
            if (t[end] == ' ') last_blank = end;
            end = next_char(t, n, end);
        }
        int32_t next = end;
        if (end < n && t[end] != '\n' && last_blank > start) {
            end = last_blank;
            next = last_blank + 1;
        } else if (end < n && t[end] == '\n') {
            next = end + 1;
        }
        q.line_start[q.line_count] = start;
        q.line_length[q.line_count] = end - start;
        ++q.line_count;
        start = next;
    }
}

void draw_label(Surface& surface, const Rect& r, const TextString& text, const BitmapFont* font,
                uint32_t colour, uint8_t centre_y) {
    if (!font || text.empty()) return;
    draw_skin_text(surface, r.left, r.top, r.right, r.bottom, text.c_str(), text.length(), *font,
                   uint16_t(colour), 1, centre_y, 0, 0);
}

void draw_button(Surface& surface, const Rect& r, const TextString& label, uint8_t lit) {
    const SkinElement& look =
        lit ? g_skin.contact_info_menu_sel_item : g_skin.contact_info_menu_item;
    fill_rect(surface, r.left, r.top, r.right, r.bottom, uint16_t(look.color));
    draw_box(surface, look, r);
    draw_frame(surface, r.left, r.top, r.right, r.bottom,
               uint16_t(g_skin.contact_info_menu_item.text_color));
    draw_label(surface, r, label, text_font(), look.text_color, 1);
}

// The question over whatever the work surface holds, shown at once.
void show_question() {
    if (!g_view.paint_enabled) return;
    paint_question(g_work_surface);
    surface_present(g_frame_surface, g_work_surface);
}

// A label from platform.cfg, else the built-in one.
void label_from(const TextString& configured, const char* fallback, TextString& out) {
    if (configured.empty())
        assign(out, fallback);
    else
        assign(out, configured);
}

} // namespace

/*=== layout and painting ===*/

void layout_question(int32_t width, int32_t height) {
    QuestionState& q = g_question;
    const BitmapFont* tf = text_font();
    const BitmapFont* cf = caption_font();
    const int32_t text_height = tf && tf->height > 0 ? tf->height : 12;
    const int32_t caption_height = (cf && cf->height > 0 ? cf->height : 12) + 8;
    const int32_t margin = max_of(4, width / 16);
    const int32_t pad = 6;
    const int32_t button_height =
        max_of(max_of(g_skin.contact_info_menu_item_height, height / 7), text_height + 16);

    q.box.left = margin;
    q.box.right = width - 1 - margin;
    wrap_text(tf, q.box.right - q.box.left + 1 - 2 * pad);
    const int32_t text_block = max_of(1, q.line_count) * text_height;
    const int32_t box_height = caption_height + pad + text_block + pad + button_height + pad;
    q.box.top = max_of(0, (height - box_height) / 2);
    q.box.bottom = q.box.top + box_height - 1;

    q.caption_rect = Rect{q.box.left, q.box.top, q.box.right, q.box.top + caption_height - 1};
    q.text_rect = Rect{q.box.left + pad, q.caption_rect.bottom + 1 + pad, q.box.right - pad,
                       q.caption_rect.bottom + pad + text_block};
    const int32_t buttons_top = q.text_rect.bottom + 1 + pad;
    const int32_t middle = (q.box.left + q.box.right) / 2;
    if (q.one_button) {
        // One button of the width a button of the pair has, in the middle.
        const int32_t half = (middle - pad / 2 - q.box.left - pad) / 2;
        q.yes_rect =
            Rect{middle - half, buttons_top, middle + half, buttons_top + button_height - 1};
        q.no_rect = Rect{0, 0, -1, -1};
        return;
    }
    q.yes_rect =
        Rect{q.box.left + pad, buttons_top, middle - pad / 2, buttons_top + button_height - 1};
    q.no_rect =
        Rect{middle + pad / 2 + 1, buttons_top, q.box.right - pad, buttons_top + button_height - 1};
}

void paint_question(Surface& surface) {
    const QuestionState& q = g_question;
    if (!q.open) return;
    const SkinElement& item = g_skin.contact_info_menu_item;
    const SkinElement& caption = g_skin.contact_info_menu_sel_item;
    const uint16_t ink = uint16_t(item.text_color);
    fill_rect(surface, q.box.left, q.box.top, q.box.right, q.box.bottom, uint16_t(item.color));
    draw_box(surface, item, q.box);
    fill_rect(surface, q.caption_rect.left, q.caption_rect.top, q.caption_rect.right,
              q.caption_rect.bottom, uint16_t(caption.color));
    draw_box(surface, caption, q.caption_rect);
    draw_label(surface, q.caption_rect, q.caption, caption_font(), caption.text_color, 1);
    const BitmapFont* tf = text_font();
    if (tf) {
        const int32_t line_height = tf->height > 0 ? tf->height : 12;
        for (int32_t i = 0; i < q.line_count; ++i) {
            const int32_t top = q.text_rect.top + i * line_height;
            draw_skin_text(surface, q.text_rect.left, top, q.text_rect.right, top + line_height - 1,
                           q.text.c_str() + q.line_start[i], q.line_length[i], *tf, ink, 1, 0, 0,
                           0);
        }
    }
    draw_button(surface, q.yes_rect, q.yes_label, q.lit == 1);
    if (!q.one_button) draw_button(surface, q.no_rect, q.no_label, q.lit == 0);
    draw_frame(surface, q.box.left, q.box.top, q.box.right, q.box.bottom, ink);
}

int32_t question_button_at(int32_t x, int32_t y) {
    const QuestionState& q = g_question;
    auto in = [x, y](const Rect& r) {
        return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
    };
    if (in(q.yes_rect)) return 1;
    if (in(q.no_rect)) return 0;
    return -1;
}

/*=== the nested loop ===*/

namespace {

// The box's nested loop: 1 for yes (or OK), 0 for no.
uint8_t run_box() {
    QuestionState& q = g_question;
    paint_screen();
    show_question();
    uint32_t frames = display_frames_shown();
    int32_t answer = -1;
    while (answer < 0) {
        uint8_t yes = 0;
        if (script_take_answer(&yes)) {
            answer = yes;
            break;
        }
        Message m;
        int32_t exit_code = 0;
        const uint8_t got = message_get(&m, &exit_code);
        // A script's answer may have been reached while the message was
        // fetched: it comes first, and the message is left for the program.
        const uint8_t queued = script_take_answer(&yes);
        if (!got || queued) {
            answer = queued ? yes : 0;
            if (got)
                message_post(m);
            else
                message_post_quit(exit_code); // the outer loop ends as it would have
            break;
        }
        uint8_t redraw = 0;
        switch (m.kind) {
        case MessageKind::ButtonDown:
            q.pressed = int8_t(question_button_at(m.x, m.y));
            q.lit = q.pressed;
            redraw = 1;
            break;
        case MessageKind::MouseMove: {
            const int8_t lit = q.pressed >= 0 && question_button_at(m.x, m.y) == q.pressed
                                   ? q.pressed
                                   : int8_t(-1);
            redraw = lit != q.lit;
            q.lit = lit;
            break;
        }
        case MessageKind::ButtonUp: {
            const int32_t at = question_button_at(m.x, m.y);
            if (at >= 0 && at == q.pressed) answer = at;
            q.pressed = -1;
            q.lit = -1;
            redraw = 1;
            break;
        }
        case MessageKind::KeyDown:
            if (m.param == k_key_return) answer = 1;
            if (m.param == k_key_escape) answer = q.one_button ? 1 : 0;
            if (answer >= 0) q.answer_key = m.param;
            break;
        case MessageKind::KeyUp:
            break;
        case MessageKind::Close:
        case MessageKind::Destroy:
        case MessageKind::Command:
            // Leaving the program answers no; the request is handled after.
            answer = 0;
            message_post(m);
            break;
        default:
            if (g_question_dispatch) g_question_dispatch(m);
            break;
        }
        if (answer >= 0) break;
        // Painted frames carry the question already; a slide frame does not.
        if (redraw || (display_frames_shown() != frames && g_view.screen == ScreenState::Sliding))
            show_question();
        frames = display_frames_shown();
    }
    q.open = 0;
    q.pressed = -1;
    q.lit = -1;
    q.one_button = 0;
    g_view.fullscreen_applied = 1;
    window_invalidate(); // the frame behind the question comes back
    return uint8_t(answer == 1);
}

// Opens the box with these texts and labels (no_label unused for a message).
void open_box(const char* caption, const char* text, uint8_t one_button) {
    QuestionState& q = g_question;
    assign(q.caption, caption ? caption : "");
    assign(q.text, text ? text : "");
    q.one_button = one_button;
    if (one_button) {
        assign(q.yes_label, g_language.message_ok.empty() ? "OK" : g_language.message_ok.c_str());
        clear(q.no_label);
    } else {
        label_from(g_platform.question_yes, "Yes", q.yes_label);
        label_from(g_platform.question_no, "No", q.no_label);
    }
    layout_question(surface_width(g_work_surface), surface_height(g_work_surface));
    q.pressed = -1;
    q.lit = -1;
    q.open = 1;
    // The question takes no focus from the window, so nothing is restored
    // behind it; the flag comes back when the answer is in.
    g_view.fullscreen_applied = 0;
}

} // namespace

uint8_t ask_question(const char* caption, const char* text) {
    if (g_question.open) return 0; // one question at a time
    open_box(caption, text, 0);
    return run_box();
}

void show_message(const char* caption, const char* text) {
    ++g_message_trace.count;
    assign(g_message_trace.caption, caption ? caption : "");
    assign(g_message_trace.text, text ? text : "");
    // One box at a time: over an open question only the trace keeps it.
    if (g_question.open) return;
    open_box(caption, text, 1);
    run_box();
}
