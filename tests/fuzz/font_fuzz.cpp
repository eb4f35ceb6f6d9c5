// Any bytes as a font file, then text drawn with it into a small surface whose
// layout (steps, size) also comes from the input.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_file.h"
#include "graphics/bitmap_font.h"
#include "graphics/surface.h"

namespace {

FuzzFile g_file; // the fuzzer's thread only

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const int32_t w = in.ConsumeIntegralInRange<int32_t>(1, 64);
    const int32_t h = in.ConsumeIntegralInRange<int32_t>(1, 64);
    const uint8_t layout = in.ConsumeIntegral<uint8_t>();
    int32_t box[4];
    for (int32_t& edge : box) edge = in.ConsumeIntegralInRange<int32_t>(-3000, 3000);
    const int32_t offset_x = in.ConsumeIntegralInRange<int32_t>(-3000, 3000);
    const int32_t offset_y = in.ConsumeIntegralInRange<int32_t>(-3000, 3000);
    const uint8_t centre = in.ConsumeIntegral<uint8_t>();
    std::string text = in.ConsumeRandomLengthString(64);
    std::vector<uint8_t> font_bytes = in.ConsumeRemainingBytes<uint8_t>();

    BitmapFont font;
    // The path reader and the memory reader share one parser; alternate them.
    if (layout & 0x80)
        font_load(fuzz_file_fill(g_file, font_bytes.data(), font_bytes.size()), font);
    else
        font_load_bytes(font_bytes.data(), static_cast<int32_t>(font_bytes.size()), font);

    // A work surface of exactly its pixels in one of the panel layouts, so any
    // stray write lands outside the block.
    RawFrameBufferInfo info = {};
    info.wFormat = 1;
    info.wBPP = 16;
    info.cxPixels = w;
    info.cyPixels = h + 2;
    const int32_t x_stride = (layout & 2) ? 2 * (h + 2) : 2;
    const int32_t y_stride = (layout & 2) ? 2 : 2 * w;
    info.cxStride = (layout & 1) ? -x_stride : x_stride;
    info.cyStride = (layout & 4) ? -y_stride : y_stride;
    Surface surface;
    surface_set_geometry_from(surface, info, 1, 1);
    if (!surface_create_back_buffer(surface)) __builtin_trap();
    draw_text(surface, box[0], box[1], box[2], box[3], text.data(),
              static_cast<int32_t>(text.size()), font, 0xFFFF, centre & 1, centre & 2, offset_x,
              offset_y);
    text_width(font, text.data(), static_cast<int32_t>(text.size()));
    // The same text read as UTF-8, the font also its own fallback.
    const BitmapFont* fallbacks[] = {&font};
    draw_text_utf8(surface, box[0], box[1], box[2], box[3], text.data(),
                   static_cast<int32_t>(text.size()), font, fallbacks, 1, 0xFFFF, centre & 1,
                   centre & 2, offset_x, offset_y);
    text_width_utf8(font, fallbacks, 1, text.data(), static_cast<int32_t>(text.size()));
    font_destroy(font);
    surface_destroy(surface);
    return 0;
}
