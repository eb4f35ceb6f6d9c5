// Frames, scrolling and photos of the started program: the real start-up (the
// program folder's settings and skin, headless, the cards of its contacts
// folder), then paint_screen of each screen and of a slide frame, each beside
// a memcpy of the same frame; flings over the list timed tick by tick (paint
// and present into the panel's memory); and decoding and fitting a 640 x 480
// JPEG for a list row and for the card.
//
// usage: program_bench --program DIR --size WxH [--photos] [benchmark flags]
//        program_bench --write-jpeg FILE      (the 640 x 480 photo, for folders)

#include <benchmark/benchmark.h>

#include <SDL.h>
#include <SDL_image.h>
#include <emmintrin.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/input.h"
#include "app/shell.h"
#include "config/settings.h"
#include "config/skin.h"
#include "contacts/contact.h"
#include "graphics/bitmap_font.h"
#include "graphics/picture.h"
#include "graphics/surface.h"
#include "platform/image.h"
#include "platform/timer.h"
#include "ui/list_layout.h"
#include "ui/screens.h"
#include "ui/view_state.h"

namespace {

/*=== the photo ===*/

// A 640 x 480 picture with what makes photos cost: smooth shading, edges and
// fine grain, saved at the quality cameras and phones use (about 60 KB).
int32_t make_photo_jpeg(std::string& bytes) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 640, 480, 24, SDL_PIXELFORMAT_RGB24);
    if (!s) return -1;
    uint32_t seed = 12345;
    for (int32_t y = 0; y < 480; ++y) {
        uint8_t* row = static_cast<uint8_t*>(s->pixels) + y * s->pitch;
        for (int32_t x = 0; x < 640; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int32_t grain = int32_t((seed >> 16) & 15) - 8;
            const int32_t dx = x - 320, dy = y - 200;
            const uint8_t face = dx * dx + dy * dy * 2 < 150 * 150;
            int32_t r = face ? 220 - y / 8 : 60 + x / 5;
            int32_t g = face ? 170 - y / 10 : 90 + y / 4;
            int32_t b = face ? 140 : 160 - x / 8 + ((x / 40 + y / 40) % 2) * 30;
            r += grain, g += grain, b += grain;
            row[3 * x] = uint8_t(r < 0 ? 0 : r > 255 ? 255 : r);
            row[3 * x + 1] = uint8_t(g < 0 ? 0 : g > 255 ? 255 : g);
            row[3 * x + 2] = uint8_t(b < 0 ? 0 : b > 255 ? 255 : b);
        }
    }
    std::vector<char> out(4 << 20);
    SDL_RWops* rw = SDL_RWFromMem(out.data(), int(out.size()));
    int32_t result = -1;
    if (rw && IMG_SaveJPG_RW(s, rw, 0, 85) == 0) {
        bytes.assign(out.data(), size_t(SDL_RWtell(rw)));
        result = 0;
    }
    if (rw) SDL_RWclose(rw);
    SDL_FreeSurface(s);
    return result;
}

std::string g_photo; // the JPEG's bytes; set before the benchmarks run

/*=== moving the program between screens ===*/

void press_key(uint32_t key) {
    on_key_down(key);
    on_key_up(key);
}

void finish_slide() {
    while (g_view.slide_running) on_timer(uint32_t(TimerId::ScreenSlide));
}

int32_t lowest_offset() {
    const int32_t lowest = g_metrics.h - g_view.list_height;
    return lowest < 0 ? lowest : 0;
}

// Back on the list at a share of its length, nothing moving, no finger down.
void back_to_list(double share) {
    stop_timer(g_view.kinetic_running, uint32_t(TimerId::KineticScroll));
    stop_timer(g_view.target_scroll_running, uint32_t(TimerId::TargetScroll));
    stop_timer(g_view.hold_call_pending, uint32_t(TimerId::HoldToCall));
    stop_timer(g_view.slide_running, uint32_t(TimerId::ScreenSlide));
    stop_timer(g_view.strip_scroll_running, uint32_t(TimerId::StripScroll));
    g_view.screen = ScreenState::ContactList;
    g_view.scroll_offset = &g_view.list_offset;
    g_view.content_height = &g_view.list_height;
    g_view.list_offset = int32_t(double(lowest_offset()) * share);
    g_view.highlight_active = 0;
    g_view.last_x = g_view.last_y = -1;
    paint_screen();
}

// Rows of the list around the middle get list photos, as after the photo pass
// (every third contact, as in the generated folders).
void give_list_photos() {
    if (!g_skin.contact_has_photo || g_skin.list_photo_width <= 0) return;
    back_to_list(0.5);
    Contact* c = g_view.first_painted;
    for (int32_t i = 0; c && i < 400; ++i) c = c->prev ? c->prev : c;
    for (int32_t i = 0; c && i < 800; ++i, c = c->next) {
        if (i % 3 || c->list_photo) continue;
        c->list_photo =
            load_picture_stream(reinterpret_cast<const uint8_t*>(g_photo.data()), g_photo.size(),
                                g_skin.list_photo_width, g_skin.list_photo_height, g_work_surface);
    }
}

void open_card() {
    back_to_list(0.5);
    on_key_down(40); // the first arrow press selects the middle row in view
    press_key(uint32_t(g_settings.list_key_contact_info));
    finish_slide();
    const Rect& box = g_skin.contact_info_photo_rect;
    if (g_skin.contact_info_photo && !g_view.card_photo)
        g_view.card_photo =
            load_picture_stream(reinterpret_cast<const uint8_t*>(g_photo.data()), g_photo.size(),
                                box.right - box.left + 1, box.bottom - box.top + 1, g_work_surface);
    paint_screen();
}

// A finger resting on the screen, so that the selected looks are drawn too.
void finger_on_screen() {
    g_view.highlight_active = 1;
    g_view.last_x = g_metrics.w / 2;
    g_view.last_y = g_metrics.h / 3;
}

/*=== benchmarks ===*/

void run_paint(benchmark::State& state) {
    for (auto _ : state) {
        paint_screen();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

/*=== the reference list frame ===*/

// The yardstick for the list frame: the program's layout (the rows, headers
// and buttons in view, their texts where the program puts them), painted the
// least a frame can be: each scanline once, left to right, the pixel of that
// line of its box stored eight at a time (SSE2) and the ink of the texts
// crossing it set while the line is in cache; then the present, a memcpy into
// the panel. Photos are not drawn (the list frame it stands beside has none).

// A glyph of a text in view, cut to the text's clip columns.
struct RefGlyph {
    const uint8_t* bits;
    int32_t size;  // bytes of bits
    int32_t width; // bits a glyph row
    int32_t x;     // column of the first kept bit
    int32_t lo;    // first kept bit of a row
    int32_t count; // kept bits of a row
    uint64_t keep; // those bits, top-aligned at bit lo
};

struct RefText {
    RefGlyph glyphs[64]; // the first glyph_count are set
    int32_t glyph_count = 0;
    const BitmapFont* font = nullptr;
    const char* text = nullptr;
    int32_t length = 0;
    int32_t x = 0, y = 0;                  // the pen's start and the glyphs' top row
    int32_t clip_left = 0, clip_right = 0; // columns it may ink
    int32_t clip_top = 0, clip_bottom = 0; // rows it may ink
    uint16_t colour = 0;
};

struct RefBox {
    int32_t left = 0, right = 0, top = 0, bottom = 0;
    uint8_t gradient = 0;
    uint32_t grad1 = 0, grad2 = 0; // 0x00BBGGRR, top and bottom rows
    uint16_t fill = 0;
    RefText texts[2];
    int32_t text_count = 0;
};

struct RefFrame {
    std::vector<uint16_t> work, panel;
    // Boxes are kept between frames, so a frame allocates and clears nothing.
    std::vector<RefBox> row_store, button_store;
    int32_t row_count = 0, button_count = 0; // top to bottom; over the rows, left to right
    RefBox& add_row() {
        if (size_t(row_count) == row_store.size()) row_store.resize(row_store.size() * 2 + 16);
        RefBox& b = row_store[size_t(row_count++)];
        b.text_count = 0;
        return b;
    }
    RefBox& add_button() {
        if (size_t(button_count) == button_store.size())
            button_store.resize(button_store.size() + 2);
        RefBox& b = button_store[size_t(button_count++)];
        b.text_count = 0;
        return b;
    }
};

void ref_text(RefBox& box, const SkinElement& e, const Rect& r, int32_t x, int32_t y,
              const TextString& text, const BitmapFont* font, uint32_t colour, uint8_t centre) {
    if (!font || text.empty() || box.text_count == 2) return;
    RefText& t = box.texts[box.text_count++];
    const int32_t left = r.left + x, right = r.right + x, top = r.top + y, bottom = r.bottom + y;
    t.font = font;
    t.text = text.c_str();
    t.length = text.length();
    t.x = left;
    if (centre & k_center_x) {
        t.x = left + (right - text_width(*font, t.text, t.length) - left) / 2;
        if (t.x < left) t.x = left;
    }
    t.y = (centre & k_center_y) ? top + (bottom - top - font->height) / 2 : top;
    t.clip_left = left > 0 ? left : 0;
    t.clip_right = right < g_metrics.w - 1 ? right : g_metrics.w - 1;
    t.clip_top = top;
    t.clip_bottom = bottom;
    t.colour = uint16_t(colour);
    (void)e;
    t.glyph_count = 0;
    int32_t pen = t.x;
    for (int32_t k = 0; k < t.length && pen <= t.clip_right && t.glyph_count < 64; ++k) {
        const uint8_t byte = uint8_t(t.text[k]);
        if (byte < k_font_first_char) continue;
        const Glyph& g = font->glyphs[byte - k_font_first_char];
        const int32_t gw = g.width;
        const int32_t lo = t.clip_left - pen > 0 ? t.clip_left - pen : 0;
        const int32_t hi = t.clip_right - pen < gw - 1 ? t.clip_right - pen : gw - 1;
        if (g.bits && gw > 0 && gw <= 57 && lo <= hi) {
            RefGlyph& r = t.glyphs[t.glyph_count++];
            r.bits = g.bits;
            r.size = (gw * font->height + 7) / 8;
            r.width = gw;
            r.x = pen + lo;
            r.lo = lo;
            r.count = hi - lo + 1;
            r.keep = (~uint64_t(0) >> lo) & (~uint64_t(0) << (63 - hi));
        }
        pen += gw;
    }
}

void ref_box(RefBox& box, const SkinElement& e, int32_t l, int32_t t, int32_t r, int32_t b) {
    box.left = l < 0 ? 0 : l;
    box.right = r > g_metrics.w - 1 ? g_metrics.w - 1 : r;
    box.top = t;
    box.bottom = b;
    box.gradient = e.style == uint8_t(BoxStyle::Gradient);
    box.grad1 = e.grad1_color;
    box.grad2 = e.grad2_color;
    box.fill = uint16_t(e.color);
}

// The boxes of the list in view, as the program lays them out.
void ref_layout(RefFrame& f) {
    const Skin& s = g_skin;
    const int32_t h = g_metrics.h, offset = g_view.list_offset, head = s.group_head_height;
    const int32_t left = s.contact_list_left, right = s.contact_list_right;
    f.row_count = 0;
    f.button_count = 0;
    Contact* c = g_contacts.head;
    int32_t y = 0, bottom_before = 0;
    if (!list_index_start(g_contacts, offset, h, 0, &c, &y, &bottom_before)) {
        c = g_contacts.head;
        y = 0;
    }
    for (; c; c = c->next) {
        if (!c->visible) continue;
        if (offset + y >= h) break;
        if (c->starts_group) {
            const int32_t t = offset + y;
            if (t + head - 1 >= 0) {
                RefBox& box = f.add_row();
                ref_box(box, s.group_head, left, t, right, t + head - 1);
                ref_text(box, s.group_head, s.group_head.rect, left, t, c->group_letter,
                         s.group_head.font, s.group_head.text_color, s.group_head.text_center);
            }
            y += head + s.contact_pixels_after;
        }
        const int32_t b = y + s.contact_height - 1;
        if (offset + b >= 0) {
            const int32_t t = offset + y;
            const RowStyle& style = c == g_view.selected_contact ? s.selected_contact : s.contact;
            RefBox& box = f.add_row();
            ref_box(box, style.element, left, t, right, offset + b);
            ref_text(box, style.element, s.contact.element.rect, left, t, c->list_text,
                     style.element.font, style.element.text_color, style.element.text_center);
            if (c->phone_count > 0)
                ref_text(box, style.element, s.contact.phone_rect, left, t, c->phone_text,
                         style.phone_font, style.phone_color, style.phone_center);
        }
        y = b + s.contact_pixels_after + 1;
    }
    for (const SkinButton* button :
         {&s.contact_list_abc_select_button, &s.contact_list_group_select_button}) {
        const Rect& r = button->element.rect;
        RefBox& box = f.add_button();
        ref_box(box, button->element, r.left, r.top, r.right, r.bottom);
        ref_text(box, button->element, Rect{0, 0, r.right - r.left, r.bottom - r.top}, r.left,
                 r.top, button->text, button->element.font, button->element.text_color,
                 k_center_x | k_center_y);
    }
}

void ref_span(uint16_t* line, int32_t left, int32_t right, uint16_t pixel) {
    const __m128i v = _mm_set1_epi16(int16_t(pixel));
    int32_t x = left;
    for (; x + 8 <= right + 1; x += 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(line + x), v);
    for (; x <= right; ++x) line[x] = pixel;
}

uint16_t ref_line_pixel(const RefBox& box, int32_t y) {
    if (!box.gradient) return box.fill;
    const int32_t span = box.bottom - box.top, k = y - box.top;
    uint32_t c = 0;
    for (int32_t shift = 0; shift < 24; shift += 8) {
        const float a = float((box.grad1 >> shift) & 0xFF), b = float((box.grad2 >> shift) & 0xFF);
        const float v = span > 0 ? a + (b - a) / float(span) * float(k) : a;
        c |= uint32_t(v + 0.5f) << shift;
    }
    return color_to_pixel(g_work_surface, c);
}

// Up to 57 bits of a glyph's stream from bit `bit` on, the first in the top bit.
uint64_t ref_bits(const RefGlyph& g, int32_t bit) {
    const int32_t at = bit >> 3;
    uint64_t word = 0;
    if (at + 8 <= g.size) {
        std::memcpy(&word, g.bits + at, 8);
        word = __builtin_bswap64(word);
    } else {
        for (int32_t i = 0; i < 8; ++i) word = word << 8 | (at + i < g.size ? g.bits[at + i] : 0);
    }
    return word << (bit & 7);
}

// For each byte of glyph bits, the lanes of eight pixels it inks.
struct InkMasks {
    alignas(16) uint16_t lanes[256][8];
    InkMasks() {
        for (int32_t b = 0; b < 256; ++b)
            for (int32_t i = 0; i < 8; ++i) lanes[b][i] = (b & (0x80 >> i)) ? 0xFFFF : 0;
    }
};
const InkMasks g_ink_masks;

// Inks the set bits of `word` (its top bit at column `pen`), eight pixels a
// store. The line has room for eight pixels past its end.
void ref_ink(uint16_t* line, int32_t pen, uint64_t word, int32_t bits, uint16_t colour) {
    const __m128i c = _mm_set1_epi16(int16_t(colour));
    for (int32_t j = 0; j < bits && word; j += 8, word <<= 8) {
        const uint32_t byte = uint32_t(word >> 56);
        if (!byte) continue;
        const __m128i m = _mm_load_si128(reinterpret_cast<const __m128i*>(g_ink_masks.lanes[byte]));
        __m128i* at = reinterpret_cast<__m128i*>(line + pen + j);
        const __m128i d = _mm_loadu_si128(at);
        _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(m, c), _mm_andnot_si128(m, d)));
    }
}

// One box's line: its pixel, then its texts' ink.
void ref_box_line(uint16_t* line, const RefBox& box, int32_t y) {
    ref_span(line, box.left, box.right, ref_line_pixel(box, y));
    for (int32_t i = 0; i < box.text_count; ++i) {
        const RefText& t = box.texts[i];
        const int32_t row = y - t.y;
        if (row < 0 || row >= t.font->height || y < t.clip_top || y > t.clip_bottom) continue;
        for (int32_t k = 0; k < t.glyph_count; ++k) {
            const RefGlyph& g = t.glyphs[k];
            const uint64_t word = ref_bits(g, row * g.width) & g.keep;
            if (word) ref_ink(line, g.x, word << g.lo, g.count, t.colour);
        }
    }
}

void ref_paint(RefFrame& f) {
    const int32_t w = g_metrics.w, h = g_metrics.h;
    const uint16_t background = uint16_t(g_skin.background.color);
    ref_layout(f);
    int32_t button_top = h;
    const RefBox* buttons = f.button_store.data();
    const RefBox* rows = f.row_store.data();
    for (int32_t i = 0; i < f.button_count; ++i)
        button_top = buttons[i].top < button_top ? buttons[i].top : button_top;
    int32_t next = 0;
    for (int32_t y = 0; y < h; ++y) {
        uint16_t* line = f.work.data() + size_t(y) * size_t(w);
        if (y >= button_top) {
            int32_t x = 0;
            for (int32_t i = 0; i < f.button_count; ++i) {
                const RefBox& b = buttons[i];
                if (y < b.top || y > b.bottom) continue;
                if (b.left > x) ref_span(line, x, b.left - 1, background);
                ref_box_line(line, b, y);
                x = b.right + 1;
            }
            if (x < w) ref_span(line, x, w - 1, background);
            continue;
        }
        while (next < f.row_count && rows[next].bottom < y) ++next;
        if (next < f.row_count && rows[next].top <= y) {
            const RefBox& b = rows[next];
            if (b.left > 0) ref_span(line, 0, b.left - 1, background);
            ref_box_line(line, b, y);
            if (b.right < w - 1) ref_span(line, b.right + 1, w - 1, background);
        } else {
            ref_span(line, 0, w - 1, background);
        }
    }
    const size_t top = size_t(g_shell.top_reserve) * size_t(g_metrics.W);
    std::memcpy(f.panel.data() + top, f.work.data(), size_t(w) * size_t(h) * 2);
}

void BM_reference_list(benchmark::State& state) {
    back_to_list(0.5);
    RefFrame f;
    f.work.assign(size_t(g_metrics.w) * size_t(g_metrics.h) + 8, 0); // + room for the ink
    f.panel.assign(size_t(g_metrics.W) * size_t(g_metrics.H), 0);
    // How close the layout is: the share of pixels equal to the program's frame.
    ref_paint(f);
    const uint16_t* program = g_work_surface.origin;
    size_t same = 0;
    const size_t count = f.work.size() - 8;
    for (size_t i = 0; program && i < count; ++i) same += f.work[i] == program[i];
    state.counters["same_pixels"] = double(same) / double(count);
    for (auto _ : state) {
        ref_paint(f);
        benchmark::DoNotOptimize(f.panel.data());
        benchmark::ClobberMemory();
    }
}

void BM_memcpy_frame(benchmark::State& state) {
    const size_t pixels = size_t(g_metrics.W) * size_t(g_metrics.H);
    std::vector<uint16_t> from(pixels, 0x1234), to(pixels);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), pixels * 2);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels) * 2);
}

void BM_present(benchmark::State& state) {
    back_to_list(0.5);
    for (auto _ : state) {
        surface_present(g_frame_surface, g_work_surface);
        benchmark::ClobberMemory();
    }
}

void BM_list(benchmark::State& state) {
    back_to_list(0.5);
    run_paint(state);
}

// The list at its top: no rows above the screen to walk past.
void BM_list_top(benchmark::State& state) {
    back_to_list(0);
    run_paint(state);
    back_to_list(0.5);
}

void BM_list_photos(benchmark::State& state) {
    give_list_photos();
    back_to_list(0.5);
    run_paint(state);
}

void BM_card(benchmark::State& state) {
    open_card();
    run_paint(state);
    back_to_list(0.5);
}

void BM_alphabet_selector(benchmark::State& state) {
    back_to_list(0.5);
    press_key(uint32_t(g_settings.list_key_abc_select));
    finish_slide();
    finger_on_screen();
    run_paint(state);
    back_to_list(0.5);
}

void BM_group_selector(benchmark::State& state) {
    back_to_list(0.5);
    press_key(uint32_t(g_settings.list_key_grp_select));
    finish_slide();
    finger_on_screen();
    run_paint(state);
    back_to_list(0.5);
}

void BM_info_menu(benchmark::State& state) {
    open_card();
    const Rect& r = g_skin.contact_info_menu_button.element.rect;
    on_pointer_down((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    finish_slide();
    finger_on_screen();
    run_paint(state);
    back_to_list(0.5);
}

// The list sliding out and the card in; each frame a little further on.
void BM_slide_frame(benchmark::State& state) {
    back_to_list(0.5);
    on_key_down(40);
    press_key(uint32_t(g_settings.list_key_contact_info));
    const int32_t w = g_metrics.w;
    int32_t b = 1;
    for (auto _ : state) {
        g_view.slide_offset = b;
        paint_screen();
        b = b + 16 < w ? b + 16 : 1;
        benchmark::ClobberMemory();
    }
    back_to_list(0.5);
}

// A finger flicking the list up by half a screen in 60 ms.
void flick() {
    const int32_t x = g_metrics.w / 2;
    const int32_t y0 = g_metrics.h * 3 / 4, y1 = g_metrics.h / 4;
    uint32_t t = tick_count();
    on_pointer_down(x, y0);
    for (int32_t k = 1; k <= 4; ++k) {
        clock_advance_to(t += 15);
        on_pointer_move(x, y0 + (y1 - y0) * k / 4, 1);
    }
    on_pointer_up(x, y1);
    stop_timer(g_view.hold_call_pending, uint32_t(TimerId::HoldToCall));
}

// One iteration is one tick of a fling (its paint and present); flings start
// in turn at ten places spread over the list, the first near its top.
void BM_scroll_tick(benchmark::State& state) {
    int32_t place = 0, flings = 0;
    int64_t ticks = 0;
    double slowest = 0;
    const int32_t start = g_view.list_offset;
    for (auto _ : state) {
        if (!g_view.kinetic_running) {
            back_to_list(0.05 + 0.1 * place);
            place = (place + 1) % 10;
            flick();
            ++flings;
        }
        const auto t0 = std::chrono::steady_clock::now();
        on_timer(uint32_t(TimerId::KineticScroll));
        const auto t1 = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(t1 - t0).count();
        if (seconds > slowest) slowest = seconds;
        state.SetIterationTime(seconds);
        ++ticks;
    }
    state.counters["ticks_per_fling"] = flings ? double(ticks) / flings : 0;
    state.counters["slowest_us"] = slowest * 1e6;
    state.counters["timer_ms"] = g_settings.timer_resolution;
    g_view.list_offset = start;
    back_to_list(0.5);
}

void BM_decode_list_photo(benchmark::State& state) {
    const uint8_t* data = reinterpret_cast<const uint8_t*>(g_photo.data());
    for (auto _ : state) {
        Picture* p = load_picture_stream(data, g_photo.size(), g_skin.list_photo_width,
                                         g_skin.list_photo_height, g_work_surface);
        benchmark::DoNotOptimize(p);
        picture_destroy(p);
    }
    state.counters["width"] = g_skin.list_photo_width;
    state.counters["height"] = g_skin.list_photo_height;
}

void BM_decode_card_photo(benchmark::State& state) {
    const uint8_t* data = reinterpret_cast<const uint8_t*>(g_photo.data());
    const Rect& box = g_skin.contact_info_photo_rect;
    const int32_t w = box.right - box.left + 1, h = box.bottom - box.top + 1;
    for (auto _ : state) {
        Picture* p = load_picture_stream(data, g_photo.size(), w, h, g_work_surface);
        benchmark::DoNotOptimize(p);
        picture_destroy(p);
    }
    state.counters["width"] = w;
    state.counters["height"] = h;
}

int32_t contact_count() {
    int32_t n = 0;
    for (Contact* c = g_contacts.head; c; c = c->next) ++n;
    return n;
}

const char* flag_value(int argc, char** argv, const char* name) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
    return nullptr;
}

uint8_t has_flag(int argc, char** argv, const char* name) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return 1;
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (const char* jpeg = flag_value(argc, argv, "--write-jpeg")) {
        std::string bytes;
        if (make_photo_jpeg(bytes) < 0) return 1;
        FILE* f = std::fopen(jpeg, "wb");
        if (!f) return 1;
        const size_t written = std::fwrite(bytes.data(), 1, bytes.size(), f);
        return std::fclose(f) == 0 && written == bytes.size() ? 0 : 1;
    }
    const char* program = flag_value(argc, argv, "--program");
    const char* size = flag_value(argc, argv, "--size");
    CommandLine command_line;
    command_line.folder = program;
    command_line.headless = 1;
    if (!program || !size ||
        std::sscanf(size, "%dx%d", &command_line.width, &command_line.height) != 2) {
        std::fprintf(stderr, "usage: program_bench --program DIR --size WxH [--photos]\n");
        return 2;
    }
    if (make_photo_jpeg(g_photo) < 0) {
        std::fprintf(stderr, "program_bench: cannot make the test photo\n");
        return 1;
    }
    int32_t exit_code = 0;
    if (!start_up(command_line, &exit_code)) return exit_code ? exit_code : 1;
    // The background photo pass is not what these measure.
    stop_timer(g_view.photo_pass_running, uint32_t(TimerId::PhotoPass));

    auto add = [&](const char* name, void (*fn)(benchmark::State&)) {
        char full[96];
        std::snprintf(full, sizeof full, "%s/%dx%d", name, g_metrics.W, g_metrics.H);
        return benchmark::RegisterBenchmark(full, fn);
    };
    add("memcpy_frame", BM_memcpy_frame);
    add("present", BM_present);
    add("paint_list", BM_list);
    add("reference_list", BM_reference_list);
    add("paint_list_top", BM_list_top);
    add("paint_list_photos", BM_list_photos);
    add("paint_card", BM_card);
    add("paint_alphabet_selector", BM_alphabet_selector);
    add("paint_group_selector", BM_group_selector);
    add("paint_info_menu", BM_info_menu);
    add("paint_slide_frame", BM_slide_frame);
    add("scroll_tick", BM_scroll_tick)->UseManualTime();
    if (has_flag(argc, argv, "--photos")) {
        add("decode_list_photo", BM_decode_list_photo)->Unit(benchmark::kMillisecond);
        add("decode_card_photo", BM_decode_card_photo)->Unit(benchmark::kMillisecond);
    }
    benchmark::AddCustomContext("contacts", std::to_string(contact_count()));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    shut_down();
    return 0;
}
