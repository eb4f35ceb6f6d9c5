// Rendering at the image's own size gives the very bytes the area-averaging
// scaler gives. The scaler's own answer at 1:1 is reached through an image
// blown up 2x2: each output pixel then averages four equal source pixels with
// weights of one half, which floating point does exactly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/image.h"

namespace {

// `image` with every pixel repeated twice across and twice down.
Image doubled(const Image& image) {
    Image big;
    big.width = image.width * 2;
    big.height = image.height * 2;
    big.rgba = static_cast<uint8_t*>(std::malloc(size_t(big.width) * size_t(big.height) * 4));
    for (int32_t y = 0; y < big.height; ++y)
        for (int32_t x = 0; x < big.width; ++x)
            std::memcpy(big.rgba + (size_t(y) * size_t(big.width) + size_t(x)) * 4,
                        image.rgba + (size_t(y / 2) * size_t(image.width) + size_t(x / 2)) * 4, 4);
    return big;
}

// Both renders of `image` at its size over each background, byte for byte.
void expect_same_as_scaler(const Image& image) {
    Image big = doubled(image);
    for (uint32_t background : {0x00FFFFFFu, 0x00000000u, 0x00123456u, 0x0001FF80u}) {
        SCOPED_TRACE(background);
        ImageBitmap direct, scaled;
        ASSERT_EQ(image_render(image, background, image.width, image.height, &direct), k_image_ok);
        ASSERT_EQ(image_render(big, background, image.width, image.height, &scaled), k_image_ok);
        ASSERT_EQ(direct.row_bytes, scaled.row_bytes);
        ASSERT_EQ(direct.height, scaled.height);
        int32_t differing = 0;
        for (int32_t i = 0; i < direct.row_bytes * direct.height; ++i)
            differing += direct.bits[i] != scaled.bits[i];
        EXPECT_EQ(differing, 0);
        image_bitmap_free(&direct);
        image_bitmap_free(&scaled);
    }
    image_close(&big);
}

TEST(ImageRender, OwnSizeMatchesTheScalerOnRealPictures) {
    const std::string data = std::string(TALV_SOURCE_DIR) + "/tests/data/";
    for (const char* name : {"rgba_5x3.png", "checker_8x8.png", "keyed_3x1.gif"}) {
        SCOPED_TRACE(name);
        Image image;
        ASSERT_EQ(image_open_file((data + name).c_str(), &image), k_image_ok);
        expect_same_as_scaler(image);
        image_close(&image);
    }
}

// Every alpha against every channel value (odd width: rows are padded).
TEST(ImageRender, OwnSizeMatchesTheScalerForEveryAlphaAndValue) {
    Image image;
    image.width = 255;
    image.height = 256;
    image.rgba = static_cast<uint8_t*>(std::malloc(size_t(image.width) * size_t(image.height) * 4));
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x) {
            uint8_t* p = image.rgba + (size_t(y) * size_t(image.width) + size_t(x)) * 4;
            p[0] = uint8_t(x);
            p[1] = uint8_t(255 - x);
            p[2] = uint8_t(x * 7);
            p[3] = uint8_t(y);
        }
    expect_same_as_scaler(image);
    image_close(&image);
}

} // namespace
