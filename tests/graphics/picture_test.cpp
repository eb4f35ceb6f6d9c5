/*
 * Checks picture loading from the size arithmetic up to finished 16-bit pixels. Encoded bytes or a
 * file are opened as an Image, rendered into a 24-bit bottom-up ImageBitmap and converted to a
 * Picture in the surface's pixel format; the load functions run that whole path, while other tests
 * stop at one stage to look at its result. Small builders make EXIF segments and image headers in
 * memory, so orientation, damage and size limits can be tested without a data file for each case.
 * Images, bitmaps and pictures are released separately, each by its own call.
 */
#include "graphics/picture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string data_path(const char* name) {
    return std::string(TALV_SOURCE_DIR "/tests/data/") + name;
}

std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Sets only the two fields that vary in these tests. By the pixels expected below, format 1 gives
// 5-6-5 and format 2 gives 5-5-5.
Surface format_surface(uint16_t format, uint16_t bpp = 16) {
    Surface s;
    s.fb_info.wFormat = format;
    s.fb_info.wBPP = bpp;
    return s;
}

// Destroys the picture at the end of the scope, also when a failed ASSERT returns early. Give each
// picture one owner and don't copy it, as both copies would destroy the same pointer.
struct PictureOwner {
    Picture* p;
    explicit PictureOwner(Picture* picture) : p(picture) {}
    ~PictureOwner() { picture_destroy(p); }
};

// 5-bit channels of a 5-6-5 pixel.
int red5(uint16_t p) {
    return p >> 11;
}
// Drops the lowest of the six green bits so that green has the same 0 to 31 scale as red and blue:
// 0x07C0 gives 31.
int green5(uint16_t p) {
    return (p >> 6) & 31;
}
int blue5(uint16_t p) {
    return p & 31;
}

// An APP1 segment holding only an EXIF orientation tag.
std::vector<uint8_t> exif_segment(uint16_t orientation, bool big_endian, uint16_t type = 3) {
    // Everything inside the TIFF block follows the chosen byte order, so the 16-bit and 32-bit
    // values all go through these two lambdas.
    auto u16 = [&](std::vector<uint8_t>& v, uint16_t x) {
        if (big_endian)
            v.insert(v.end(), {uint8_t(x >> 8), uint8_t(x)});
        else
            v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8)});
    };
    auto u32 = [&](std::vector<uint8_t>& v, uint32_t x) {
        if (big_endian) {
            u16(v, uint16_t(x >> 16));
            u16(v, uint16_t(x));
        } else {
            u16(v, uint16_t(x));
            u16(v, uint16_t(x >> 16));
        }
    };
    std::vector<uint8_t> tiff;
    tiff.push_back(big_endian ? 'M' : 'I');
    tiff.push_back(big_endian ? 'M' : 'I');
    // 42 is the TIFF magic number. The 8 after it is the offset of the first directory, counted
    // from the start of the TIFF block and so pointing right behind this header.
    u16(tiff, 42);
    u32(tiff, 8);
    u16(tiff, 2); // two entries: some other tag first
    // An entry is 12 bytes: tag, type, count and a 4-byte value. Putting an unrelated one first
    // makes the reader step over it to find the orientation.
    u16(tiff, 0x010F);
    u16(tiff, 2);
    u32(tiff, 4);
    u32(tiff, 0);
    u16(tiff, 0x0112);
    // Type 3 is a 16-bit value, the proper type for this tag; other types let a test build a
    // malformed entry.
    u16(tiff, type);
    u32(tiff, 1);
    // A 16-bit value fills the first half of the 4-byte field in either byte order, so the padding
    // comes after it.
    u16(tiff, orientation);
    u16(tiff, 0);
    // Offset 0 says that no further directory follows.
    u32(tiff, 0);
    std::vector<uint8_t> seg = {0xFF, 0xE1};
    // The length counts its own two bytes but not the marker. The TIFF block has 38 bytes (8 + 2 +
    // 2 * 12 + 4), which gives 46. JPEG lengths are big-endian whatever order the TIFF block uses.
    const size_t length = 2 + 6 + tiff.size();
    seg.push_back(uint8_t(length >> 8));
    seg.push_back(uint8_t(length));
    seg.insert(seg.end(), {'E', 'x', 'i', 'f', 0, 0});
    seg.insert(seg.end(), tiff.begin(), tiff.end());
    return seg;
}

// The JPEG with `segment` right after its start marker.
std::vector<uint8_t> with_segment(std::vector<uint8_t> jpeg, const std::vector<uint8_t>& segment) {
    // The start marker takes two bytes, so `jpeg` must hold at least that many. It is passed by
    // value, which leaves the caller's photo unchanged.
    jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
    return jpeg;
}

// Builds the signature and the header chunk only, 33 bytes in all. With no image data behind them
// the size can be read, but decoding must fail.
std::vector<uint8_t> png_header(uint32_t width, uint32_t height) {
    std::vector<uint8_t> v = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A,
                              0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    for (uint32_t x : {width, height})
        v.insert(v.end(), {uint8_t(x >> 24), uint8_t(x >> 16), uint8_t(x >> 8), uint8_t(x)});
    v.insert(v.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});
    return v;
}

} // namespace

/*=== sizes ===*/

TEST(PictureSize, MulDivRoundsToNearestAndReportsOverflow) {
    struct Case {
        int32_t a, b, c, want;
    };
    // Halves round away from zero: 15 / 2 gives 8 and -15 / 2 gives -8. A zero divisor and a
    // result beyond 32 bits both give -1, yet INT32_MAX * 2 / 2 must succeed, so the product needs
    // a wider type.
    const Case cases[] = {
        {400, 50, 300, 67},
        {5, 3, 2, 8},
        {-5, 3, 2, -8},
        {7, 1, 2, 4},
        {7, 1, -2, -4},
        {1, 1, 0, -1},
        {INT32_MAX, 2, 1, -1},
        {INT32_MAX, 2, 2, INT32_MAX},
        {INT32_MIN, 1, 1, INT32_MIN},
        {100000, 100000, 100000, 100000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mul_div(c.a, c.b, c.c), c.want) << c.a << "*" << c.b << "/" << c.c;
}

TEST(PictureSize, FitKeepsTheAspectAndEnlargesSmallPictures) {
    struct Case {
        int32_t max_w, max_h, w, h, want_w, want_h, returned;
    };
    // One side fills the box and the other is scaled to match; the return value is that scaled
    // side. For 400 x 300 in 100 x 50 the height is the limit: the width becomes 400 * 50 / 300 =
    // 67, and 67 is returned. For 400 x 100 the width is the limit, so the height 25 is returned.
    const Case cases[] = {
        {100, 50, 400, 300, 67, 50, 67}, {100, 50, 400, 100, 100, 25, 25},
        {60, 60, 30, 20, 60, 40, 40},    {40, 38, 40, 38, 40, 38, 40},
        {100, 100, 10, 1000, 1, 100, 1},
    };
    for (const Case& c : cases) {
        int32_t w = c.w, h = c.h;
        EXPECT_EQ(fit_size(c.max_w, c.max_h, w, h), c.returned);
        EXPECT_EQ(w, c.want_w) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.want_h) << c.w << "x" << c.h;
    }
}

/*=== skin picture files ===*/

TEST(PictureFile, PngGivesExactPixelsWithTransparencyOnWhite) {
    PictureOwner picture(load_picture_file(data_path("rgba_5x3.png").c_str(), format_surface(1)));
    ASSERT_NE(picture.p, nullptr);
    ASSERT_EQ(picture.p->width, 5);
    ASSERT_EQ(picture.p->height, 3);
    ASSERT_NE(picture.p->pixels, nullptr);
    // Green keeps five bits here and the sixth stays 0, so white is 0xFFDF and not 0xFFFF. For
    // (8,16,24) the channels become 1, 2 and 3: 1 << 11 | 2 << 6 | 3 = 0x0883.
    const uint16_t want[15] = {
        0xF800, 0x07C0, 0x001F, 0xFFDF, 0x0000, // red, green, blue, white, black
        0xFFDF, 0xFFDF, 0x8410, 0x0883, 0xFFDF, // transparent, grey, (8,16,24), transparent
        0xFBCF, 0xFBCF, 0x0000, 0x0000, 0x0000, // half-covered red over white
    };
    for (int i = 0; i < 15; ++i) EXPECT_EQ(picture.p->pixels[i], want[i]) << "pixel " << i;

    // The same file in 5-5-5: red moves down to bit 10, and both white and transparent pixels
    // become 0x7FFF.
    PictureOwner p555(load_picture_file(data_path("rgba_5x3.png").c_str(), format_surface(2)));
    ASSERT_NE(p555.p, nullptr);
    EXPECT_EQ(p555.p->pixels[0], 0x7C00);
    EXPECT_EQ(p555.p->pixels[3], 0x7FFF);
    EXPECT_EQ(p555.p->pixels[5], 0x7FFF);
}

TEST(PictureFile, ColourKeyedGifIsTransparentToo) {
    PictureOwner picture(load_picture_file(data_path("keyed_3x1.gif").c_str(), format_surface(1)));
    ASSERT_NE(picture.p, nullptr);
    ASSERT_EQ(picture.p->width, 3);
    EXPECT_EQ(picture.p->pixels[0], 0xF800);
    // The keyed pixel takes the white background, just as a PNG pixel with zero alpha does.
    EXPECT_EQ(picture.p->pixels[1], 0xFFDF);
    EXPECT_EQ(picture.p->pixels[2], 0x001F);
}

TEST(PictureFile, JpegDecodesAtItsOwnSize) {
    PictureOwner picture(
        load_picture_file(data_path("photo_32x16.jpg").c_str(), format_surface(1)));
    ASSERT_NE(picture.p, nullptr);
    ASSERT_EQ(picture.p->width, 32);
    ASSERT_EQ(picture.p->height, 16);
    // JPEG is lossy, so channels may be off by one step. Columns 4 and 27 lie well inside the red
    // left half and the blue right half, away from the blurred edge between them.
    for (int32_t y : {0, 8, 15}) {
        const uint16_t left = picture.p->pixels[y * 32 + 4];
        const uint16_t right = picture.p->pixels[y * 32 + 27];
        EXPECT_GE(red5(left), 30);
        EXPECT_LE(blue5(left), 1);
        EXPECT_LE(green5(left), 1);
        EXPECT_GE(blue5(right), 30);
        EXPECT_LE(red5(right), 1);
    }
}

TEST(PictureFile, UnreadableFilesGiveNone) {
    // The process id keeps test runs in progress at the same time from sharing files.
    const std::string dir = testing::TempDir() + "picture_test_" + std::to_string(getpid());
    const std::string text = dir + "_text.png";
    const std::string empty = dir + "_empty.png";
    { std::ofstream(text) << "not a picture at all, only words"; }
    { std::ofstream(empty) << ""; }
    EXPECT_EQ(load_picture_file((dir + "_missing.png").c_str(), format_surface(1)), nullptr);
    EXPECT_EQ(load_picture_file(text.c_str(), format_surface(1)), nullptr);
    EXPECT_EQ(load_picture_file(empty.c_str(), format_surface(1)), nullptr);
    EXPECT_EQ(load_picture_file(nullptr, format_surface(1)), nullptr);
    std::remove(text.c_str());
    std::remove(empty.c_str());
}

/*=== conversion ===*/

TEST(PictureConvert, FiveByThreeReadsPaddedBottomUpRows) {
    Image image;
    ASSERT_EQ(image_open_file(data_path("rgba_5x3.png").c_str(), &image), 0);
    ImageBitmap bitmap;
    ASSERT_EQ(render_image(image, k_picture_background, &bitmap), 0);
    // The bitmap owns its pixels and stays valid after the image is closed.
    image_close(&image);
    EXPECT_EQ(bitmap.row_bytes, 24); // 5 rounded up to 8 pixels, 3 bytes each
    // Bottom-up: the first stored row is the picture's last; blue, green, red.
    EXPECT_EQ(bitmap.bits[0], 127); // (0, 2): half red over white
    EXPECT_EQ(bitmap.bits[2], 255);
    // Row 2 of the stored rows is the top of the picture, so its first pixel starts at byte 2 * 24
    // = 48 and has its red at byte 50.
    EXPECT_EQ(bitmap.bits[2 * 24 + 2], 255); // (0, 0): red
    EXPECT_EQ(bitmap.bits[2 * 24 + 0], 0);
    EXPECT_EQ(bitmap.bits[2 * 24 + 3 * 2 + 0], 255); // (2, 0): blue
    // Five pixels use 15 bytes; the remaining nine of the row must be zero.
    for (int i = 15; i < 24; ++i) EXPECT_EQ(bitmap.bits[i], 0) << "padding " << i;

    PictureOwner picture(bitmap_to_picture(format_surface(1), &bitmap));
    ASSERT_NE(picture.p, nullptr);
    // The picture has no row padding and runs top-down, so index 10 below is column 0 of the last
    // row.
    EXPECT_EQ(picture.p->width * picture.p->height, 15);
    EXPECT_EQ(picture.p->pixels[0], 0xF800);
    EXPECT_EQ(picture.p->pixels[2], 0x001F);
    EXPECT_EQ(picture.p->pixels[10], 0xFBCF);

    // A surface of another depth or format keeps the size but gets no pixels
    // (or black ones for an unknown format).
    PictureOwner eight(bitmap_to_picture(format_surface(1, 8), &bitmap));
    ASSERT_NE(eight.p, nullptr);
    EXPECT_EQ(eight.p->pixels, nullptr);
    EXPECT_EQ(eight.p->width, 5);
    PictureOwner other(bitmap_to_picture(format_surface(3), &bitmap));
    ASSERT_NE(other.p, nullptr);
    ASSERT_NE(other.p->pixels, nullptr);
    EXPECT_EQ(other.p->pixels[0], 0);
    // Conversion only reads the bitmap, which is why one bitmap could serve all the pictures above
    // and is freed here by the caller.
    image_bitmap_free(&bitmap);

    // Without a bitmap there is no picture at all, while a bitmap that has a size but no bits
    // still gives a picture of that size without pixels.
    EXPECT_EQ(bitmap_to_picture(format_surface(1), nullptr), nullptr);
    ImageBitmap empty;
    empty.width = 4;
    empty.height = 4;
    PictureOwner no_bits(bitmap_to_picture(format_surface(1), &empty));
    ASSERT_NE(no_bits.p, nullptr);
    EXPECT_EQ(no_bits.p->pixels, nullptr);
}

/*=== photos ===*/

TEST(PictureStream, ShrinksByAveragingNotBySampling) {
    const std::vector<uint8_t> bytes = read_bytes(data_path("checker_8x8.png"));
    ImageBitmap bitmap;
    // Picking single pixels would give pure black or white. The mean of two black and two white
    // pixels is 127.5, and it has to come out as 128: that makes 16 in a 5-bit channel, the value
    // in 0x8410, where 127 would make 15.
    ASSERT_EQ(decode_picture_stream(bytes.data(), bytes.size(), 4, 4, &bitmap), 0);
    ASSERT_EQ(bitmap.width, 4);
    ASSERT_EQ(bitmap.height, 4);
    PictureOwner picture(bitmap_to_picture(format_surface(1), &bitmap));
    image_bitmap_free(&bitmap);
    ASSERT_NE(picture.p, nullptr);
    // Every 2 x 2 cell holds two black and two white pixels: mid grey.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(picture.p->pixels[i], 0x8410) << i;
}

TEST(PictureStream, FitsIntoTheBoxAndEnlarges) {
    const std::vector<uint8_t> bytes = read_bytes(data_path("rgba_5x3.png"));
    // 5 x 3 fits a 10 x 10 box at twice its size, 10 x 6. Pixels 0 and 1 both come from the red
    // corner, and index 10 * 5 + 9 is the bottom right pixel.
    PictureOwner picture(
        load_picture_stream(bytes.data(), bytes.size(), 10, 10, format_surface(1)));
    ASSERT_NE(picture.p, nullptr);
    EXPECT_EQ(picture.p->width, 10);
    EXPECT_EQ(picture.p->height, 6);
    EXPECT_EQ(picture.p->pixels[0], 0xF800);
    EXPECT_EQ(picture.p->pixels[1], 0xF800);
    EXPECT_EQ(picture.p->pixels[9], 0x0000);
    EXPECT_EQ(picture.p->pixels[10 * 5 + 9], 0x0000);

    const std::vector<uint8_t> photo = read_bytes(data_path("photo_32x16.jpg"));
    PictureOwner small(load_picture_stream(photo.data(), photo.size(), 8, 8, format_surface(1)));
    ASSERT_NE(small.p, nullptr);
    EXPECT_EQ(small.p->width, 8);
    EXPECT_EQ(small.p->height, 4);
}

TEST(PictureStream, FailuresHandOutNoBitmap) {
    const uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Starts without bits and must stay so through each failure, which leaves the caller nothing
    // to free.
    ImageBitmap bitmap;
    EXPECT_LT(decode_picture_stream(junk, sizeof junk, 10, 10, &bitmap), 0);
    EXPECT_EQ(bitmap.bits, nullptr);
    EXPECT_LT(decode_picture_stream(nullptr, 0, 10, 10, &bitmap), 0);
    const std::vector<uint8_t> bytes = read_bytes(data_path("rgba_5x3.png"));
    EXPECT_LT(decode_picture_stream(bytes.data(), bytes.size(), 0, 0, &bitmap), 0);
    EXPECT_EQ(bitmap.bits, nullptr);
    EXPECT_EQ(load_picture_stream(junk, sizeof junk, 10, 10, format_surface(1)), nullptr);
}

/*=== orientation ===*/

TEST(PictureOrientation, PhotosAreShownUpright) {
    const std::vector<uint8_t> jpeg = read_bytes(data_path("photo_32x16.jpg"));
    ASSERT_FALSE(jpeg.empty());
    struct Case {
        uint16_t orientation;
        bool big_endian;
        int32_t width, height;
        // Where the red half of the stored photo ends up.
        enum { Left, Right, Top, Bottom } red;
    };
    // Orientations 5 to 8 swap width and height. With 6, for example, the stored left edge becomes
    // the top, so the red half ends up there. 9 is outside the valid range and counts as 1,
    // upright. The cases mix both byte orders.
    const Case cases[] = {
        {1, false, 32, 16, Case::Left},  {2, true, 32, 16, Case::Right},
        {3, false, 32, 16, Case::Right}, {4, true, 32, 16, Case::Left},
        {5, false, 16, 32, Case::Top},   {6, true, 16, 32, Case::Top},
        {6, false, 16, 32, Case::Top},   {7, false, 16, 32, Case::Bottom},
        {8, true, 16, 32, Case::Bottom}, {9, false, 32, 16, Case::Left},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "orientation " << c.orientation);
        const std::vector<uint8_t> bytes =
            with_segment(jpeg, exif_segment(c.orientation, c.big_endian));
        EXPECT_EQ(image_exif_orientation(bytes.data(), bytes.size()),
                  c.orientation <= 8 ? c.orientation : 1);
        PictureOwner picture(
            load_picture_stream(bytes.data(), bytes.size(), 64, 64, format_surface(1)));
        ASSERT_NE(picture.p, nullptr);
        // The longer side is 32 in every case and is enlarged to 64, so the scale is 2.
        const int32_t scale = 64 / (c.width > c.height ? c.width : c.height);
        ASSERT_EQ(picture.p->width, c.width * scale);
        ASSERT_EQ(picture.p->height, c.height * scale);
        const int32_t w = picture.p->width, h = picture.p->height;
        // Sample a pixel well inside the red half and one inside the blue half.
        int32_t rx = w / 2, ry = h / 2, bx = w / 2, by = h / 2;
        // Only the axis along which the colours are split moves away from the centre. For a 64 x
        // 32 result with red on the left, the samples are at x 8 and x 56, both at y 16.
        switch (c.red) {
        case Case::Left:
            rx = w / 8, bx = w - w / 8;
            break;
        case Case::Right:
            rx = w - w / 8, bx = w / 8;
            break;
        case Case::Top:
            ry = h / 8, by = h - h / 8;
            break;
        case Case::Bottom:
            ry = h - h / 8, by = h / 8;
            break;
        }
        const uint16_t red = picture.p->pixels[ry * w + rx];
        const uint16_t blue = picture.p->pixels[by * w + bx];
        EXPECT_GE(red5(red), 30);
        EXPECT_LE(blue5(red), 1);
        EXPECT_GE(blue5(blue), 30);
        EXPECT_LE(red5(blue), 1);
    }
}

TEST(PictureOrientation, DamagedExifIsIgnored) {
    const std::vector<uint8_t> jpeg = read_bytes(data_path("photo_32x16.jpg"));
    // Each damaged copy starts from orientation 6, so an answer of 1 shows that the tag was really
    // ignored.
    std::vector<uint8_t> good = exif_segment(6, false);
    struct Case {
        const char* what;
        std::vector<uint8_t> segment;
    };
    std::vector<Case> cases;
    cases.push_back({"wrong type", exif_segment(6, false, 4)});
    cases.push_back({"zero", exif_segment(0, true)});
    {
        std::vector<uint8_t> s = good;
        // The TIFF block starts at byte 10, after the marker (2), the length (2) and the
        // identifier (6). Offset 4 in it is the low byte of the directory offset, which changes
        // from 8 to 240 in a block of 38 bytes.
        s[10 + 4] = 0xF0; // first IFD far beyond the segment
        cases.push_back({"ifd offset", s});
    }
    {
        std::vector<uint8_t> s = good;
        s[10 + 8] = 0xFF; // entry count runs past the segment
        s[10 + 9] = 0xFF;
        // This is the low byte of the second entry's tag: 0x0112 becomes 0x0100. The reader finds
        // no orientation and must stop at the end of the segment instead of following the count of
        // 65535.
        s[10 + 10 + 12] = 0; // and the orientation entry is damaged
        cases.push_back({"entry count", s});
    }
    {
        std::vector<uint8_t> s = good;
        // Lowers the magic number from 42 to 41.
        s[10 + 2] = 41; // not a TIFF header
        cases.push_back({"tiff magic", s});
    }
    {
        std::vector<uint8_t> s = good;
        s[2] = 0;
        s[3] = 8; // the segment claims to end inside its own header
        cases.push_back({"short segment", s});
    }
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = with_segment(jpeg, c.segment);
        EXPECT_EQ(image_exif_orientation(bytes.data(), bytes.size()), 1) << c.what;
    }
    // Cut anywhere, the reader stays inside the data and finds nothing.
    const std::vector<uint8_t> whole = with_segment(jpeg, good);
    // The segment ends at byte 2 + good.size(), so even the longest cut lacks its last byte.
    for (size_t cut = 0; cut < 2 + good.size(); ++cut) {
        // Copying into a vector of just this length lets AddressSanitizer notice a read past the
        // cut, which a shorter size on the whole buffer would hide.
        std::vector<uint8_t> part(whole.begin(), whole.begin() + long(cut));
        EXPECT_EQ(image_exif_orientation(part.data(), part.size()), 1) << cut;
    }
    // The undamaged photo must still give 6, or the checks above would prove nothing.
    EXPECT_EQ(image_exif_orientation(whole.data(), whole.size()), 6);
    const uint8_t png[] = {0x89, 'P', 'N', 'G'};
    EXPECT_EQ(image_exif_orientation(png, sizeof png), 1);
}

// Damage anywhere in a photo's first bytes: the header readers stay inside
// the data (AddressSanitizer watches) and the orientation stays in range.
TEST(PictureOrientation, ReadersSurviveRandomDamage) {
    const std::vector<uint8_t> whole =
        with_segment(read_bytes(data_path("photo_32x16.jpg")), exif_segment(6, true));
    // A fixed seed repeats the same damage in each run, so a failure can be reproduced.
    uint32_t seed = 12345;
    auto next = [&] {
        // A linear congruential generator that relies on unsigned wrap-around. Its lowest bits
        // repeat after few steps, so the shift drops them.
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> bytes = whole;
        // The length is 1 up to the full size, never 0, because the position below is taken modulo
        // it.
        bytes.resize(size_t(next() % whole.size()) + 1);
        for (int k = 0; k < 4; ++k) {
            // The damage is aimed at the first 80 bytes: the start marker and the EXIF segment
            // take 50 of them, and the photo's own headers follow.
            const size_t at = next() % (bytes.size() < 80 ? bytes.size() : 80);
            bytes[at] = uint8_t(next());
        }
        const int32_t o = image_exif_orientation(bytes.data(), bytes.size());
        ASSERT_GE(o, 1);
        ASSERT_LE(o, 8);
        int32_t w = 0, h = 0;
        // The outcome doesn't matter here, since a damaged header may or may not give a size; the
        // call only has to stay inside the data.
        image_peek_size(bytes.data(), bytes.size(), &w, &h);
    }
}

/*=== limits ===*/

TEST(PictureLimits, HeadersGiveTheSizeBeforeDecoding) {
    auto bytes = [](std::initializer_list<uint8_t> l) { return std::vector<uint8_t>(l); };
    // The size is little-endian: 0x40 0x01 is 320 and 0xF0 0x00 is 240.
    std::vector<uint8_t> gif = bytes({'G', 'I', 'F', '8', '9', 'a', 0x40, 0x01, 0xF0, 0x00});
    std::vector<uint8_t> bmp(26, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    bmp[14] = 40;
    bmp[18] = 0x10; // width 16
    // F8 FF FF FF is -8 in little-endian order. The sign only tells the row order, so the reported
    // height must be 8.
    bmp[22] = 0xF8; // height -8: stored top-down
    bmp[23] = bmp[24] = bmp[25] = 0xFF;
    // The extended WebP header stores each side minus one in three little-endian bytes: 0x1F means
    // 32 and 0x0F means 16.
    std::vector<uint8_t> webp =
        bytes({'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E',  'B', 'P', 'V',  'P', '8',
               'X', 10,  0,   0,   0, 0, 0, 0, 0,   0x1F, 0,   0,   0x0F, 0,   0});
    // TGA has no signature at its start, so it must be recognised by plausible fields: type 2 is
    // uncompressed true colour, here with 24 bits per pixel.
    std::vector<uint8_t> tga(18, 0);
    tga[2] = 2;
    tga[12] = 0x20; // 32 x 3
    tga[14] = 3;
    tga[16] = 24;
    std::vector<uint8_t> short_png = png_header(1, 1);
    // The width takes bytes 16 to 19 and the height 20 to 23, so this cut leaves the width and
    // removes the whole height.
    short_png.resize(20);
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        int32_t result, width, height;
    };
    const Case cases[] = {{"png", png_header(300, 200), 0, 300, 200},
                          {"jpeg", read_bytes(data_path("photo_32x16.jpg")), 0, 32, 16},
                          {"gif", gif, 0, 320, 240},
                          {"bmp", bmp, 0, 16, 8},
                          {"webp", webp, 0, 32, 16},
                          {"tga", tga, 0, 32, 3},
                          {"text", bytes({'h', 'e', 'l', 'l', 'o'}), -1, 0, 0},
                          {"short png", short_png, -1, 0, 0}};
    for (const Case& c : cases) {
        int32_t w = 0, h = 0;
        EXPECT_EQ(image_peek_size(c.data.data(), c.data.size(), &w, &h), c.result) << c.what;
        // The sizes are compared only on success; a failed case is judged by its result alone.
        if (c.result == 0) {
            EXPECT_EQ(w, c.width) << c.what;
            EXPECT_EQ(h, c.height) << c.what;
        }
    }
}

TEST(PictureLimits, OversizedPicturesAreRefusedUnread) {
    struct Case {
        uint32_t width, height;
    };
    // 16385 is one past the longest side allowed. 8000 x 6000 has acceptable sides but 48 million
    // pixels, so the area is limited as well. 0xFFFFFFFF would be -1 as a signed 32-bit number and
    // must not pass as a small size.
    const Case cases[] = {{16385, 10}, {10, 16385}, {8000, 6000}, {0xFFFFFFFF, 1}};
    for (const Case& c : cases) {
        const std::vector<uint8_t> header = png_header(c.width, c.height);
        Image image;
        EXPECT_EQ(image_open_memory(header.data(), header.size(), &image), k_image_error_too_big)
            << c.width << "x" << c.height;
        // The refusal comes from the header alone, so no pixel buffer may have been handed out.
        EXPECT_EQ(image.rgba, nullptr);
        ImageBitmap bitmap;
        EXPECT_EQ(decode_picture_stream(header.data(), header.size(), 40, 40, &bitmap),
                  k_image_error_too_big);
    }
    // Within the limits the same header is merely an unreadable picture.
    const std::vector<uint8_t> fine = png_header(16384, 2000);
    Image image;
    EXPECT_EQ(image_open_memory(fine.data(), fine.size(), &image), k_image_error_decode);
}

TEST(PictureLimits, RenderRefusesUnusableSizes) {
    Image image;
    ASSERT_EQ(image_open_file(data_path("rgba_5x3.png").c_str(), &image), 0);
    ImageBitmap bitmap;
    // Zero and negative sides, a side past the limit and an area past the limit are all argument
    // errors, although the image itself opened correctly.
    for (auto size :
         {std::pair{0, 5}, std::pair{5, -1}, std::pair{16385, 1}, std::pair{8000, 6000}})
        EXPECT_EQ(image_render(image, 0, size.first, size.second, &bitmap), k_image_error_argument);
    // A refused render leaves the bitmap without bits, so only the image has to be released.
    EXPECT_EQ(bitmap.bits, nullptr);
    image_close(&image);
}
