// Frame cost: a full screen of gradient rows with a line of text in each, and
// the present of a finished frame against a plain memcpy of the same bytes.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "graphics/bitmap_font.h"
#include "graphics/draw.h"
#include "graphics/surface.h"

namespace {

// A panel in plain memory laid out like the SDL one: 5-6-5, rows contiguous.
struct BenchPanel {
    // The frame surface is bound to this storage, so the vector must keep its size for as long as
    // the panel lives.
    std::vector<uint16_t> memory;
    Surface frame;
    Surface work;

    // Both surfaces take their geometry from one description, so they match in size and format.
    // The frame then draws on the vector's pixels, while the work surface gets a back buffer of
    // its own. A row is 2 * w bytes: 480 for a width of 240.
    BenchPanel(int32_t w, int32_t h) : memory(size_t(w) * size_t(h)) {
        RawFrameBufferInfo info = {1, 16, memory.data(), 2, 2 * w, w, h};
        surface_set_geometry_from(frame, info, 0, 0);
        surface_bind_frame_buffer_from(frame, info);
        surface_set_geometry_from(work, info, 0, 0);
        surface_create_back_buffer(work);
    }
    // Only the work surface is destroyed here; the frame's pixels belong to the vector, which
    // frees them itself.
    ~BenchPanel() { surface_destroy(work); }
};

// A font of `height` rows whose glyphs are about half ink, as a real one.
BitmapFont make_font(int32_t height) {
    std::vector<uint8_t> bytes;
    auto put = [&](int32_t v) {
        // Low byte first, so 14 is stored as 0E 00 00 00.
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    };
    put(height);
    for (int32_t c = 0; c < k_font_glyph_count; ++c) {
        // Widths vary by glyph so that text advances unevenly: height 14 gives 7, 8 or 9, and
        // height 36 gives 18, 19 or 20.
        const int32_t width = height / 2 + (c % 3);
        put(width);
        for (int32_t i = 0; i < glyph_byte_count(width, height); ++i)
            bytes.push_back(uint8_t(0x5A ^ (c + i)));
    }
    BitmapFont font;
    font_load_bytes(bytes.data(), int32_t(bytes.size()), font);
    return font;
}

void paint_rows(Surface& s, const BitmapFont& font, int32_t row_height) {
    static const char k_names[][24] = {"Alexandra Petrova", "Boris Ivanov",   "Catherine Smith",
                                       "Dmitri Sokolov",    "Eleanor Wright", "Fyodor Kuznetsov"};
    const int32_t w = surface_width(s);
    const int32_t h = surface_height(s);
    draw_background(1, s, 0, nullptr);
    int32_t i = 0;
    for (int32_t top = 0; top < h; top += row_height, ++i) {
        // The gradient stops one row short to leave room for the line: with 40-pixel rows the
        // first ends at 38 and the line is at 39.
        fill_gradient(s, 0, top, w - 1, top + row_height - 2, 0xFFF0E0, 0x803010);
        draw_hline(s, top + row_height - 1, 0, w - 1, 0x8410);
        const char* name = k_names[i % 6];
        draw_text(s, 8, top + 2, w - 8, top + row_height - 2, name, int32_t(std::strlen(name)),
                  font, 0x0000, 0, 1, 0, 0);
    }
}

void BM_paint_gradient_rows(benchmark::State& state) {
    const int32_t w = int32_t(state.range(0));
    const int32_t h = int32_t(state.range(1));
    BenchPanel panel(w, h);
    BitmapFont font = make_font(h >= 1000 ? 36 : 14);
    // Both heights divide evenly, so no row is cut off: 320 / 40 gives 8 rows and 1440 / 120 gives
    // 12.
    const int32_t row_height = h >= 1000 ? 120 : 40;
    for (auto _ : state) {
        paint_rows(panel.work, font, row_height);
        benchmark::DoNotOptimize(panel.work.back_buffer);
        benchmark::ClobberMemory();
    }
    font_destroy(font);
    // One item is a whole frame, not a row.
    state.SetItemsProcessed(state.iterations());
}

void BM_surface_present(benchmark::State& state) {
    BenchPanel panel(int32_t(state.range(0)), int32_t(state.range(1)));
    for (auto _ : state) {
        surface_present(panel.frame, panel.work);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(panel.memory.size()) * 2);
}

void BM_memcpy_frame(benchmark::State& state) {
    BenchPanel panel(int32_t(state.range(0)), int32_t(state.range(1)));
    for (auto _ : state) {
        std::memcpy(panel.memory.data(), panel.work.back_buffer, panel.memory.size() * 2);
        benchmark::ClobberMemory();
    }
    // Counted as in the present benchmark, so the two rates compare directly: 240 x 320 is 153,600
    // bytes a round.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(panel.memory.size()) * 2);
}

void BM_slide_between(benchmark::State& state) {
    BenchPanel panel(int32_t(state.range(0)), int32_t(state.range(1)));
    Surface second = panel.work;
    // The copied struct still points at the work surface's pixels. Clearing both pointers first
    // gives the second surface its own buffer, which is destroyed separately below.
    second.origin = nullptr;
    second.back_buffer = nullptr;
    surface_create_back_buffer(second);
    int32_t b = 0;
    for (auto _ : state) {
        slide_between(panel.frame, panel.work, second, b);
        // The offset cycles through the whole slide: at width 240 it runs 0, 16, up to 224, then
        // back to 0.
        b = (b + 16) % surface_width(panel.frame);
        benchmark::ClobberMemory();
    }
    surface_destroy(second);
}

} // namespace

BENCHMARK(BM_paint_gradient_rows)->Args({240, 320})->Args({720, 1440});
BENCHMARK(BM_surface_present)->Args({240, 320})->Args({720, 1440});
BENCHMARK(BM_memcpy_frame)->Args({240, 320})->Args({720, 1440});
BENCHMARK(BM_slide_between)->Args({240, 320})->Args({720, 1440});

BENCHMARK_MAIN();
