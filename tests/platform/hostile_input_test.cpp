// Pictures the fuzzer found to hang, exhaust or corrupt the decoder, kept as
// they were found so the faults stay fixed.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/image.h"

namespace {

std::vector<uint8_t> hostile_file(const char* name) {
    std::vector<uint8_t> bytes;
    FILE* file =
        std::fopen((std::string(TALV_SOURCE_DIR) + "/tests/data/hostile/" + name).c_str(), "rb");
    if (!file) return bytes;
    uint8_t chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(file);
    return bytes;
}

} // namespace

TEST(HostilePictureStreams, APngWhoseChunkRunsPastTheEndReturnsAtOnce) {
    // A cHRM chunk claiming 2.5 MB in a 158-byte stream: the decoder read past
    // the end, kept parsing its stale buffer and never returned.
    const std::string png("\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00"
                          "\x00\x08\x00\x00\x00\x08\x08\x02\x00\x00\x00\x4b\x6d\x29\xdc\x00\x00\x00"
                          "\x04\x67\x41\x4d\x41\x00\x00\xb1\x8f\x0b\xfc\x61\x05\x00\x26\x00\x20\x63"
                          "\x48\x52\x4d\x00\x00\x7a\x26\x00\x00\x80\x84\x00\x00\xfa\x00\x00\x00\x80"
                          "\xe8\x00\x00\x75\x30\x00\x00\xea\x60\x00\x00\x3a\x98\x00\x00\x17\x70\x9c"
                          "\xba\x51\x3c\x00\x00\x00\x06\x62\x4b\x47\x44\x00\xff\x00\xff\x00\xff\xa0"
                          "\xbd\xa7\x93\x00\x00\x00\x17\x49\x44\x41\x54\x08\xd7\x63\x60\x60\x60\xf8"
                          "\xff\xff\x3f\x16\x12\xbb\x28\x04\x0c\x3e\x1d\x00\x5d\x73\x5f\xa1\x98\x12"
                          "\x4a\x23\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
                          158);
    // Returning at all is the point; damage may still leave the 8 x 8 image.
    Image image;
    if (image_open_memory(reinterpret_cast<const uint8_t*>(png.data()), png.size(), &image) == 0) {
        EXPECT_EQ(image.width, 8);
        EXPECT_EQ(image.height, 8);
    } else {
        EXPECT_EQ(image.rgba, nullptr);
    }
    image_close(&image);
}

TEST(HostilePictureStreams, EveryCutOfARealPictureEndsWithoutHanging) {
    // Each prefix of a real PNG and JPEG reads past its end at some point.
    for (const char* name : {"/tests/data/checker_8x8.png", "/tests/data/photo_32x16.jpg"}) {
        std::string bytes;
        FILE* file = std::fopen((std::string(TALV_SOURCE_DIR) + name).c_str(), "rb");
        ASSERT_NE(file, nullptr) << name;
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, n);
        std::fclose(file);
        for (size_t cut = 1; cut < bytes.size(); ++cut) {
            Image image;
            if (image_open_memory(reinterpret_cast<const uint8_t*>(bytes.data()), cut, &image) ==
                0) {
                EXPECT_GT(image.width, 0) << name << " cut at " << cut;
            }
            image_close(&image);
        }
    }
}

TEST(HostilePictureStreams, GifsThatCorruptedTheDecodersHeapAreRefused) {
    // Forward links that loop the decoder's LZW string walk over its stack,
    // an image it skipped whose data it then read as blocks, and a frame
    // larger than the limits: each ended in a bad free inside SDL2_image.
    for (const char* name : {"gif_forward_code_a.gif", "gif_forward_code_b.gif",
                             "gif_skipped_frame.gif", "gif_huge_frame.gif"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> bytes = hostile_file(name);
        ASSERT_FALSE(bytes.empty());
        Image image;
        EXPECT_LT(image_open_memory(bytes.data(), bytes.size(), &image), 0);
        EXPECT_EQ(image.rgba, nullptr);
    }
}

TEST(HostilePictureStreams, XcfStreamsAreNotDecoded) {
    // SDL2_image's XCF loader leaked on the first; on the second our stream
    // was asked to copy nothing into a null buffer.
    for (const char* name : {"xcf_leak.xcf", "xcf_empty_read.xcf"}) {
        const std::vector<uint8_t> bytes = hostile_file(name);
        ASSERT_FALSE(bytes.empty()) << name;
        Image image;
        EXPECT_EQ(image_open_memory(bytes.data(), bytes.size(), &image), k_image_error_decode);
    }
}
