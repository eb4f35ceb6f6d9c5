// Any bytes as a JPEG's segments for the EXIF orientation reader, and the turn
// it asks for applied to a small image.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int32_t orientation = image_exif_orientation(data, size);
    if (orientation < 1 || orientation > 8) __builtin_trap();

    // A 3 x 2 image whose pixels all differ: each turn keeps every pixel.
    Image image;
    image.width = 3;
    image.height = 2;
    image.rgba = static_cast<uint8_t*>(std::malloc(3 * 2 * 4));
    for (int32_t i = 0; i < 3 * 2 * 4; ++i) image.rgba[i] = uint8_t(i);
    if (image_apply_orientation(&image, orientation) == 0) {
        if (int64_t(image.width) * image.height != 6) __builtin_trap();
        uint32_t sum = 0;
        for (int32_t i = 0; i < 3 * 2 * 4; ++i) sum += image.rgba[i];
        if (sum != 23 * 24 / 2) __builtin_trap();
    }
    image_close(&image);
    return 0;
}
