// Any bytes as a contact photo: the header reader, then the real decoder with
// its size limits, fitted into a box and converted for a 16-bit surface.
#include <cstdint>

#include "graphics/picture.h"
#include "graphics/surface.h"
#include "platform/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // The first two bytes choose the box, the rest is the picture.
    const int32_t box_width = data[0] % 97 + 1;
    const int32_t box_height = data[1] % 97 + 1;
    data += 2;
    size -= 2;

    int32_t width = 0, height = 0;
    if (image_peek_size(data, size, &width, &height) == 0 && (width < 0 || height < 0))
        __builtin_trap();

    ImageBitmap bitmap;
    if (decode_picture_stream(data, size, box_width, box_height, &bitmap) == 0) {
        if (!bitmap.bits || bitmap.width < 1 || bitmap.width > box_width || bitmap.height < 1 ||
            bitmap.height > box_height)
            __builtin_trap();
        Surface surface;
        surface.fb_info.wFormat = 1;
        surface.fb_info.wBPP = 16;
        Picture* picture = bitmap_to_picture(surface, &bitmap);
        picture_destroy(picture);
    } else if (bitmap.bits) {
        __builtin_trap();
    }
    image_bitmap_free(&bitmap);
    return 0;
}
