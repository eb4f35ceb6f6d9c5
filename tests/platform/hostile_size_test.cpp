// Pictures whose headers claim 60000 x 60000 pixels: refused before any
// pixel memory is taken, whether the header reader knows the format or the
// decoder alone reads it.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/image.h"

namespace {

std::string be32(uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}
std::string be16(uint32_t v) {
    return {char(v >> 8), char(v)};
}
std::string le16(uint32_t v) {
    return {char(v), char(v >> 8)};
}
std::string le32(uint32_t v) {
    return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

} // namespace

TEST(HostilePictures, HugeClaimedSizesAreRefused) {
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IHDR" + be32(60000) +
                            be32(60000) + std::string("\x08\x02\x00\x00\x00", 5) + be32(0);
    const std::string gif = "GIF89a" + le16(60000) + le16(60000) + std::string("\x80\x00\x00", 3);
    const std::string jpeg = std::string("\xff\xd8\xff\xc0\x00\x11\x08", 7) +
                             std::string("\xea\x60\xea\x60", 4) +
                             std::string("\x03\x01\x11\x00\x02\x11\x01\x03\x11\x01\xff\xd9", 12);
    const std::string svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"60000\" height=\"60000\">"
        "<rect width=\"10\" height=\"10\"/></svg>";
    const std::string pnm = "P6\n60000 60000\n255\n\x01\x02\x03";
    const std::string pgm = "P5 60000 60000 255 ";
    struct Case {
        const char* name;
        const std::string& bytes;
    } cases[] = {{"png", png}, {"gif", gif}, {"jpeg", jpeg},
                 {"svg", svg}, {"pnm", pnm}, {"pgm", pgm}};
    for (const Case& c : cases) {
        Image image;
        const int32_t result = image_open_memory(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                                 c.bytes.size(), &image);
        EXPECT_LT(result, 0) << c.name;
        EXPECT_EQ(image.rgba, nullptr) << c.name;
        EXPECT_EQ(image.width, 0) << c.name;
    }
}

TEST(HostilePictures, ThePeekedFormatsSayTooBig) {
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IHDR" + be32(60000) +
                            be32(60000) + std::string("\x08\x02\x00\x00\x00", 5) + be32(0);
    // One directory of three entries: a tag before the size, then ImageWidth
    // (LONG) and ImageLength (SHORT), in either byte order.
    const std::string tiff_le = std::string("II*\0", 4) + le32(8) + le16(3) + le16(254) + le16(4) +
                                le32(1) + le32(0) + le16(256) + le16(4) + le32(1) + le32(60000) +
                                le16(257) + le16(3) + le32(1) + le16(60000) + le16(0) + le32(0);
    const std::string tiff_be = std::string("MM\0*", 4) + be32(8) + be16(2) + be16(256) + be16(3) +
                                be32(1) + be16(60000) + be16(0) + be16(257) + be16(4) + be32(1) +
                                be32(60000) + be32(0);
    for (const std::string* bytes : {&png, &tiff_le, &tiff_be}) {
        Image image;
        EXPECT_EQ(image_open_memory(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size(),
                                    &image),
                  k_image_error_too_big)
            << bytes->substr(0, 4);
    }
}

TEST(HostilePictures, ATiffStillDecodesUnderTheGuard) {
    // Neither the header reader nor the guard (which refuses only blocks
    // beyond the limits) stands in the way of a real TIFF.
    Image image;
    ASSERT_EQ(image_open_file(
                  (std::string(TALV_SOURCE_DIR) + "/tests/data/checker_8x8.tif").c_str(), &image),
              k_image_ok);
    EXPECT_EQ(image.width, 8);
    EXPECT_EQ(image.height, 8);
    image_close(&image);
}
