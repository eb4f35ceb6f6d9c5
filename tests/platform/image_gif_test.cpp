// GIF streams reach the decoder rewritten and checked: real GIFs decode to
// the very pixels the decoder gives for the original file and codes beyond
// the next table slot are refused. Only photo formats are decoded at all.

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/image.h"

namespace {

std::vector<uint8_t> read_data(const std::string& name) {
    std::vector<uint8_t> bytes;
    FILE* file = std::fopen((std::string(TALV_SOURCE_DIR) + "/tests/data/" + name).c_str(), "rb");
    if (!file) return bytes;
    uint8_t chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(file);
    return bytes;
}

// The decoder's own picture of a stream, straight from SDL2_image, as RGBA.
std::vector<uint8_t> decoder_pixels(const std::vector<uint8_t>& bytes, int32_t* w, int32_t* h) {
    std::vector<uint8_t> pixels;
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), int(bytes.size()));
    SDL_Surface* decoded = IMG_LoadTyped_RW(rw, 1, "GIF");
    if (!decoded) return pixels;
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(decoded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(decoded);
    *w = rgba->w;
    *h = rgba->h;
    for (int32_t y = 0; y < rgba->h; ++y) {
        const uint8_t* row = static_cast<const uint8_t*>(rgba->pixels) + y * rgba->pitch;
        pixels.insert(pixels.end(), row, row + rgba->w * 4);
    }
    SDL_FreeSurface(rgba);
    return pixels;
}

std::vector<uint8_t> our_pixels(const std::vector<uint8_t>& bytes, int32_t* w, int32_t* h) {
    Image image;
    std::vector<uint8_t> pixels;
    if (image_open_memory(bytes.data(), bytes.size(), &image) != k_image_ok) return pixels;
    *w = image.width;
    *h = image.height;
    pixels.assign(image.rgba, image.rgba + size_t(image.width) * size_t(image.height) * 4);
    image_close(&image);
    return pixels;
}

// A 4 x 1 GIF of four grey levels with the given LZW data (minimum code size
// 2: clear code 4, end code 5, first free slot 6).
std::vector<uint8_t> tiny_gif(const std::vector<uint8_t>& lzw) {
    std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 4,  0,   1,   0,   0x81, 0,
                                0,   0,   0,   0,   85,  85,  85, 170, 170, 170, 255,  255,
                                255, ',', 0,   0,   0,   0,   4,  0,   1,   0,   0,    2};
    gif.push_back(uint8_t(lzw.size()));
    gif.insert(gif.end(), lzw.begin(), lzw.end());
    gif.push_back(0);
    gif.push_back(';');
    return gif;
}

// Packs (code, width) pairs low bit first, as GIF stores them.
std::vector<uint8_t> pack(const std::vector<std::pair<int, int>>& codes) {
    std::vector<uint8_t> out;
    size_t bit = 0;
    for (auto [code, width] : codes)
        for (int i = 0; i < width; ++i, ++bit) {
            if (bit % 8 == 0) out.push_back(0);
            if (code >> i & 1) out.back() |= uint8_t(1 << (bit % 8));
        }
    return out;
}

} // namespace

TEST(GifInput, RealGifsDecodeToTheDecodersOwnPixels) {
    for (const char* name :
         {"keyed_3x1.gif", "photo_128x96.gif", "interlaced_128x96.gif", "frames_12x8.gif"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> bytes = read_data(name);
        ASSERT_FALSE(bytes.empty());
        int32_t dw = 0, dh = 0, ow = 0, oh = 0;
        const std::vector<uint8_t> expected = decoder_pixels(bytes, &dw, &dh);
        const std::vector<uint8_t> got = our_pixels(bytes, &ow, &oh);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(ow, dw);
        EXPECT_EQ(oh, dh);
        EXPECT_TRUE(got == expected);
    }
}

TEST(GifInput, SubBlockSizesDoNotChangeThePicture) {
    // The photo's LZW data cut into sub-blocks of 1, 2, 3, ... 254 bytes: a
    // valid GIF, which the decoder alone reads wrongly after a short block.
    std::vector<uint8_t> canonical;
    ASSERT_EQ(image_gif_rewrite(read_data("photo_128x96.gif").data(),
                                read_data("photo_128x96.gif").size(), &canonical),
              0);
    // The rewrite's layout: header and 256-colour table, image descriptor,
    // code size, then 255-byte blocks.
    const size_t data_at = 13 + 768 + 10 + 1;
    ASSERT_EQ(canonical[data_at - 1], 8);
    std::vector<uint8_t> lzw;
    size_t at = data_at;
    while (canonical[at] != 0) {
        lzw.insert(lzw.end(), canonical.begin() + at + 1,
                   canonical.begin() + at + 1 + canonical[at]);
        at += 1 + canonical[at];
    }
    std::vector<uint8_t> reblocked(canonical.begin(), canonical.begin() + data_at);
    size_t block = 1;
    for (size_t from = 0; from < lzw.size(); from += block, block = block % 254 + 1) {
        const size_t n = std::min(block, lzw.size() - from);
        reblocked.push_back(uint8_t(n));
        reblocked.insert(reblocked.end(), lzw.begin() + from, lzw.begin() + from + n);
    }
    reblocked.push_back(0);
    reblocked.push_back(';');

    int32_t w1 = 0, h1 = 0, w2 = 0, h2 = 0;
    const std::vector<uint8_t> expected = decoder_pixels(read_data("photo_128x96.gif"), &w1, &h1);
    EXPECT_TRUE(our_pixels(reblocked, &w2, &h2) == expected);
}

TEST(GifInput, CodesUpToTheNextFreeSlotDecodeAndNoneBeyond) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> codes;
        bool decodes;
    } cases[] = {
        {"literals (the third slot widens the codes)",
         {{4, 3}, {0, 3}, {1, 3}, {2, 3}, {3, 4}, {5, 4}},
         true},
        {"the slot being made (6 = 0 0)", {{4, 3}, {0, 3}, {6, 3}, {3, 3}, {5, 4}}, true},
        {"a slot already made", {{4, 3}, {1, 3}, {2, 3}, {6, 3}, {5, 4}}, true},
        {"one past the next slot", {{4, 3}, {0, 3}, {7, 3}, {5, 3}}, false},
        {"first code past the slots", {{4, 3}, {7, 3}, {0, 3}, {5, 3}}, false},
        {"past the slots after a clear", {{4, 3}, {0, 3}, {1, 3}, {4, 3}, {7, 3}, {5, 3}}, false},
        {"after the end code anything", {{4, 3}, {0, 3}, {1, 3}, {5, 3}, {7, 3}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> gif = tiny_gif(pack(c.codes));
        Image image;
        EXPECT_EQ(image_open_memory(gif.data(), gif.size(), &image) == k_image_ok, c.decodes);
        image_close(&image);
    }
}

TEST(PictureFormats, OnlyPhotoFormatsReachTheDecoder) {
    // SDL2_image reads SVG too; the second stream carries a TIFF signature,
    // yet the decoder's own probing took it for SVG.
    const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='2' height='2'/>";
    const std::string tiff_svg = std::string("II*\0", 4) + svg;
    std::vector<std::vector<uint8_t>> streams = {
        std::vector<uint8_t>(svg.begin(), svg.end()),
        std::vector<uint8_t>(tiff_svg.begin(), tiff_svg.end())};
    for (const std::vector<uint8_t>& bytes : streams) {
        ASSERT_FALSE(bytes.empty());
        Image image;
        EXPECT_EQ(image_open_memory(bytes.data(), bytes.size(), &image), k_image_error_decode);
    }
    // Each photo format still decodes, by its own loader.
    for (const char* name :
         {"checker_8x8.png", "photo_32x16.jpg", "keyed_3x1.gif", "checker_8x8.tif",
          "checker_8x8.webp", "checker_8x8.bmp", "checker_8x8.tga"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> bytes = read_data(name);
        Image image;
        EXPECT_EQ(image_open_memory(bytes.data(), bytes.size(), &image), k_image_ok);
        EXPECT_GT(image.width, 0);
        image_close(&image);
    }
}
