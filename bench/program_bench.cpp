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
