// Imaging service on SDL2_image: the decoding is SDL2_image's; this file adds
// the size limits read from the headers, the EXIF turn of JPEG photos, the
// composition over a background and the area-averaging scaler.

#include "platform/image.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Files larger than this are not read at all: no picture the limits allow
// needs more, even uncompressed.
constexpr long k_max_file_bytes = 256L * 1024 * 1024;

uint32_t be16(const uint8_t* p) {
    return uint32_t(p[0]) << 8 | p[1];
}
uint32_t le16(const uint8_t* p) {
    return uint32_t(p[1]) << 8 | p[0];
}
uint32_t be32(const uint8_t* p) {
    return be16(p) << 16 | be16(p + 2);
}
uint32_t le32(const uint8_t* p) {
    return le16(p + 2) << 16 | le16(p);
}
uint32_t le24(const uint8_t* p) {
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

bool within_limits(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= k_image_max_side && height <= k_image_max_side &&
           width * height <= k_image_max_pixels;
}

/*--- allocation guard while SDL2_image decodes ---*/

// Formats without a header reader here (SVG, PNM, XPM, PCX, ...) and damaged
// headers reach the decoder unchecked, and it allocates the whole surface the
// header claims: a few bytes could ask for gigabytes. While it decodes, SDL's
// allocator refuses any single block larger than the largest image the limits
// allow (4 bytes a pixel and room for row padding), so such a stream fails to
// decode instead. Touched by the UI thread only.
constexpr size_t k_decode_max_block = size_t(k_image_max_pixels) * 4 + (size_t(1) << 20);

struct DecodeGuard {
    SDL_malloc_func malloc_fn = nullptr;
    SDL_calloc_func calloc_fn = nullptr;
    SDL_realloc_func realloc_fn = nullptr;
    SDL_free_func free_fn = nullptr;
    uint8_t installed = 0;
    uint8_t decoding = 0;
};
DecodeGuard g_decode_guard;

void* guarded_malloc(size_t size) {
    if (g_decode_guard.decoding && size > k_decode_max_block) return nullptr;
    return g_decode_guard.malloc_fn(size);
}
void* guarded_calloc(size_t count, size_t size) {
    if (g_decode_guard.decoding && size && count > k_decode_max_block / size) return nullptr;
    return g_decode_guard.calloc_fn(count, size);
}
void* guarded_realloc(void* block, size_t size) {
    if (g_decode_guard.decoding && size > k_decode_max_block) return nullptr;
    return g_decode_guard.realloc_fn(block, size);
}
void guarded_free(void* block) {
    g_decode_guard.free_fn(block);
}

// Wraps SDL's current allocator (the wrappers call it, so blocks from before
// and after stay interchangeable).
void install_decode_guard() {
    if (g_decode_guard.installed) return;
    SDL_GetMemoryFunctions(&g_decode_guard.malloc_fn, &g_decode_guard.calloc_fn,
                           &g_decode_guard.realloc_fn, &g_decode_guard.free_fn);
    if (SDL_SetMemoryFunctions(guarded_malloc, guarded_calloc, guarded_realloc, guarded_free) == 0)
        g_decode_guard.installed = 1;
}

/*--- a memory stream that reads zeros past its end ---*/

// SDL2_image's PNG reader ignores short reads, so libpng goes on parsing
// whatever its buffer held before: a damaged stream can repeat a chunk header
// forever. Past the end this stream fills the buffer with zeros (still
// reporting the short read), which every decoder takes for damage and stops.
struct ZeroTailStream {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

ZeroTailStream* stream_of(SDL_RWops* rw) {
    return static_cast<ZeroTailStream*>(rw->hidden.unknown.data1);
}

Sint64 stream_size(SDL_RWops* rw) {
    return Sint64(stream_of(rw)->size);
}

Sint64 stream_seek(SDL_RWops* rw, Sint64 offset, int whence) {
    ZeroTailStream* s = stream_of(rw);
    Sint64 base = whence == RW_SEEK_SET   ? 0
                  : whence == RW_SEEK_CUR ? Sint64(s->pos)
                                          : Sint64(s->size);
    Sint64 to = base + offset;
    if (to < 0) to = 0;
    if (to > Sint64(s->size)) to = Sint64(s->size);
    s->pos = size_t(to);
    return to;
}

size_t stream_read(SDL_RWops* rw, void* out, size_t size, size_t count) {
    ZeroTailStream* s = stream_of(rw);
    if (size == 0 || count == 0) return 0;
    const size_t wanted = count > SIZE_MAX / size ? SIZE_MAX : size * count;
    const size_t left = s->size - s->pos;
    const size_t whole = (left < wanted ? left : wanted) / size;
    const size_t bytes = whole * size;
    if (bytes) std::memcpy(out, s->data + s->pos, bytes);
    s->pos += bytes;
    if (bytes < wanted) std::memset(static_cast<uint8_t*>(out) + bytes, 0, wanted - bytes);
    return whole;
}

size_t stream_write(SDL_RWops*, const void*, size_t, size_t) {
    return 0;
}

int stream_close(SDL_RWops* rw) {
    SDL_FreeRW(rw);
    return 0;
}

SDL_RWops* open_zero_tail_stream(ZeroTailStream& stream) {
    SDL_RWops* rw = SDL_AllocRW();
    if (!rw) return nullptr;
    rw->size = stream_size;
    rw->seek = stream_seek;
    rw->read = stream_read;
    rw->write = stream_write;
    rw->close = stream_close;
    rw->type = SDL_RWOPS_UNKNOWN;
    rw->hidden.unknown.data1 = &stream;
    return rw;
}

using Loader = SDL_Surface* (*)(SDL_RWops*);

SDL_Surface* guarded_load(SDL_RWops* rw, Loader load) {
    install_decode_guard();
    g_decode_guard.decoding = 1;
    SDL_Surface* decoded = load(rw);
    g_decode_guard.decoding = 0;
    return decoded;
}

} // namespace

/*=== header readers ===*/

namespace {

// Walks the JPEG marker segments from just after SOI. For each segment with a
// length calls visit(marker, data, length_of_data); stops at SOS or EOI, at a
// damaged marker, or when visit returns true.
template <typename Visit> void walk_jpeg_segments(const uint8_t* data, size_t size, Visit visit) {
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return;
    size_t pos = 2;
    while (pos + 1 < size) {
        if (data[pos] != 0xFF) return;
        uint8_t marker = data[pos + 1];
        if (marker == 0xFF) { // fill byte
            ++pos;
            continue;
        }
        pos += 2;
        if (marker == 0xD9 || marker == 0xDA) return;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue; // no length
        if (pos + 2 > size) return;
        const size_t length = be16(data + pos);
        if (length < 2 || pos + length > size) return;
        if (visit(marker, data + pos + 2, length - 2)) return;
        pos += length;
    }
}

bool peek_jpeg(const uint8_t* data, size_t size, int32_t* width, int32_t* height) {
    bool found = false;
    walk_jpeg_segments(data, size, [&](uint8_t marker, const uint8_t* seg, size_t length) {
        const bool sof =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (!sof) return false;
        if (length < 5) return true;
        *height = int32_t(be16(seg + 1));
        *width = int32_t(be16(seg + 3));
        found = true;
        return true;
    });
    return found;
}

bool peek_webp(const uint8_t* data, size_t size, int32_t* width, int32_t* height) {
    if (size < 30 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WEBP", 4) != 0)
        return false;
    const uint8_t* chunk = data + 12;
    if (std::memcmp(chunk, "VP8 ", 4) == 0) {
        if (data[23] != 0x9D || data[24] != 0x01 || data[25] != 0x2A) return false;
        *width = int32_t(le16(data + 26) & 0x3FFF);
        *height = int32_t(le16(data + 28) & 0x3FFF);
        return true;
    }
    if (std::memcmp(chunk, "VP8L", 4) == 0) {
        if (data[20] != 0x2F) return false;
        const uint32_t bits = le32(data + 21);
        *width = int32_t((bits & 0x3FFF) + 1);
        *height = int32_t(((bits >> 14) & 0x3FFF) + 1);
        return true;
    }
    if (std::memcmp(chunk, "VP8X", 4) == 0) {
        *width = int32_t(le24(data + 24) + 1);
        *height = int32_t(le24(data + 27) + 1);
        return true;
    }
    return false;
}

// The first image's ImageWidth and ImageLength tags (SHORT or LONG), from the
// first directory, which is the image the decoder reads.
bool peek_tiff(const uint8_t* data, size_t size, int32_t* width, int32_t* height) {
    if (size < 8) return false;
    const bool little = std::memcmp(data, "II*\0", 4) == 0;
    if (!little && std::memcmp(data, "MM\0*", 4) != 0) return false;
    auto u16 = [&](const uint8_t* p) { return little ? le16(p) : be16(p); };
    auto u32 = [&](const uint8_t* p) { return little ? le32(p) : be32(p); };
    const size_t directory = u32(data + 4);
    if (directory > size - 2) return false;
    const uint32_t entries = u16(data + directory);
    int64_t w = -1, h = -1;
    for (uint32_t i = 0; i < entries; ++i) {
        const size_t at = directory + 2 + size_t(i) * 12;
        if (at + 12 > size) break;
        const uint32_t tag = u16(data + at), type = u16(data + at + 2);
        if (tag != 256 && tag != 257) continue;
        const int64_t value = type == 3 ? u16(data + at + 8) : type == 4 ? u32(data + at + 8) : -1;
        (tag == 256 ? w : h) = value;
    }
    if (w < 0 || h < 0) return false;
    *width = w > INT32_MAX ? INT32_MAX : int32_t(w);
    *height = h > INT32_MAX ? INT32_MAX : int32_t(h);
    return true;
}

// TGA has no signature: only a header whose fields all make sense counts.
bool looks_like_tga(const uint8_t* data, size_t size) {
    if (size < 18) return false;
    const uint8_t map_type = data[1];
    const uint8_t type = data[2];
    const uint8_t depth = data[16];
    const bool type_ok =
        type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
    const bool depth_ok = depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
    return map_type <= 1 && type_ok && depth_ok;
}

// The loader for the format of a stream, from its signature; null for
// anything but the picture formats photos and skins come in. SDL2_image reads
// many more (SVG, XCF, PCX, XPM, ...), whose loaders have no business with a
// contact's photo and have shown faults on damaged input; its general entry
// points would pick one of them by its own probes (an SVG is any stream with
// "<svg" near its start), so each format's own loader is called.
Loader photo_loader(const uint8_t* data, size_t size) {
    static const uint8_t k_png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (size >= 8 && std::memcmp(data, k_png, 8) == 0) return IMG_LoadPNG_RW;
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return IMG_LoadJPG_RW;
    if (size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0))
        return IMG_LoadGIF_RW;
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') return IMG_LoadBMP_RW;
    if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0)
        return IMG_LoadWEBP_RW;
    if (size >= 4 && (std::memcmp(data, "II*\0", 4) == 0 || std::memcmp(data, "MM\0*", 4) == 0))
        return IMG_LoadTIF_RW;
    if (looks_like_tga(data, size)) return IMG_LoadTGA_RW;
    return nullptr;
}

} // namespace

int32_t image_peek_size(const uint8_t* data, size_t size, int32_t* width, int32_t* height) {
    if (!data || !width || !height) return -1;
    static const uint8_t k_png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (size >= 24 && std::memcmp(data, k_png, 8) == 0) {
        if (std::memcmp(data + 12, "IHDR", 4) != 0) return -1;
        const uint32_t w = be32(data + 16);
        const uint32_t h = be32(data + 20);
        // Above 2^31 means damage; report it as a size no limit allows.
        *width = w > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(w);
        *height = h > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(h);
        return 0;
    }
    if (size >= 10 &&
        (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0)) {
        *width = int32_t(le16(data + 6));
        *height = int32_t(le16(data + 8));
        return 0;
    }
    if (size >= 26 && data[0] == 'B' && data[1] == 'M') {
        const uint32_t header = le32(data + 14);
        if (header == 12) {
            *width = int32_t(le16(data + 18));
            *height = int32_t(le16(data + 20));
        } else {
            const int64_t w = int32_t(le32(data + 18));
            int64_t h = int32_t(le32(data + 22));
            if (h < 0) h = -h; // top-down rows
            *width = w < 0 || w > INT32_MAX ? INT32_MAX : int32_t(w);
            *height = h > INT32_MAX ? INT32_MAX : int32_t(h);
        }
        return 0;
    }
    if (size >= 4 && data[0] == 0xFF && data[1] == 0xD8)
        return peek_jpeg(data, size, width, height) ? 0 : -1;
    if (peek_webp(data, size, width, height)) return 0;
    if (peek_tiff(data, size, width, height)) return 0;
    if (looks_like_tga(data, size)) {
        *width = int32_t(le16(data + 12));
        *height = int32_t(le16(data + 14));
        return 0;
    }
    return -1;
}

/*=== EXIF orientation ===*/

int32_t image_exif_orientation(const uint8_t* data, size_t size) {
    int32_t orientation = 1;
    if (!data) return orientation;
    walk_jpeg_segments(data, size, [&](uint8_t marker, const uint8_t* seg, size_t length) {
        if (marker != 0xE1 || length < 14 || std::memcmp(seg, "Exif\0\0", 6) != 0) return false;
        const uint8_t* tiff = seg + 6;
        const size_t tiff_size = length - 6;
        uint8_t little;
        if (tiff[0] == 'I' && tiff[1] == 'I')
            little = 1;
        else if (tiff[0] == 'M' && tiff[1] == 'M')
            little = 0;
        else
            return true;
        auto u16 = [&](const uint8_t* p) { return little ? le16(p) : be16(p); };
        auto u32 = [&](const uint8_t* p) { return little ? le32(p) : be32(p); };
        if (u16(tiff + 2) != 42) return true;
        const size_t ifd = u32(tiff + 4);
        if (ifd > tiff_size || tiff_size - ifd < 2) return true;
        const size_t count = u16(tiff + ifd);
        const size_t entries = ifd + 2;
        for (size_t i = 0; i < count; ++i) {
            const size_t at = entries + i * 12;
            if (at > tiff_size || tiff_size - at < 12) break;
            const uint8_t* e = tiff + at;
            if (u16(e) != 0x0112) continue;
            // SHORT, one value, kept in the first two bytes of the value field.
            if (u16(e + 2) == 3 && u32(e + 4) == 1) {
                const uint32_t v = u16(e + 8);
                if (v >= 1 && v <= 8) orientation = int32_t(v);
            }
            break;
        }
        return true;
    });
    return orientation;
}

int32_t image_apply_orientation(Image* image, int32_t orientation) {
    if (!image || !image->rgba || orientation < 2 || orientation > 8) return 0;
    const int32_t sw = image->width;
    const int32_t sh = image->height;
    const uint8_t swap = orientation >= 5;
    const int32_t dw = swap ? sh : sw;
    const int32_t dh = swap ? sw : sh;
    uint32_t* out = static_cast<uint32_t*>(std::malloc(size_t(sw) * size_t(sh) * 4));
    if (!out) return k_image_error_memory;
    const uint32_t* in = reinterpret_cast<const uint32_t*>(image->rgba);
    for (int32_t y = 0; y < dh; ++y) {
        for (int32_t x = 0; x < dw; ++x) {
            int32_t sx = x, sy = y;
            switch (orientation) {
            case 2:
                sx = sw - 1 - x;
                break; // mirrored
            case 3:
                sx = sw - 1 - x;
                sy = sh - 1 - y;
                break; // turned half round
            case 4:
                sy = sh - 1 - y;
                break; // upside down mirror
            case 5:
                sx = y;
                sy = x;
                break; // transposed
            case 6:
                sx = y;
                sy = sh - 1 - x;
                break; // needs a quarter turn right
            case 7:
                sx = sw - 1 - y;
                sy = sh - 1 - x;
                break; // transversed
            case 8:
                sx = sw - 1 - y;
                sy = x;
                break; // needs a quarter turn left
            }
            out[size_t(y) * size_t(dw) + size_t(x)] = in[size_t(sy) * size_t(sw) + size_t(sx)];
        }
    }
    std::free(image->rgba);
    image->rgba = reinterpret_cast<uint8_t*>(out);
    image->width = dw;
    image->height = dh;
    return 0;
}

/*=== decoding ===*/

void image_close(Image* image) {
    if (!image) return;
    std::free(image->rgba);
    image->rgba = nullptr;
    image->width = 0;
    image->height = 0;
}

int32_t image_open_memory(const uint8_t* data, size_t size, Image* out) {
    if (!out) return k_image_error_argument;
    image_close(out);
    if (!data || size == 0 || size > size_t(INT32_MAX)) return k_image_error_argument;

    int32_t pw = 0, ph = 0;
    const int32_t peeked = image_peek_size(data, size, &pw, &ph);
    if (peeked == 0 && !within_limits(pw, ph)) return k_image_error_too_big;

    const Loader load = photo_loader(data, size);
    if (!load) return k_image_error_decode;
    // GIF reaches the decoder only in the checked form (see image_gif.cpp).
    std::vector<uint8_t> gif;
    if (load == IMG_LoadGIF_RW) {
        const int32_t rewritten = image_gif_rewrite(data, size, &gif);
        if (rewritten < 0) return rewritten;
        data = gif.data();
        size = gif.size();
    }

    ZeroTailStream stream{data, size, 0};
    SDL_RWops* rw = open_zero_tail_stream(stream);
    if (!rw) return k_image_error_memory;
    SDL_Surface* decoded = guarded_load(rw, load);
    SDL_RWclose(rw);
    if (!decoded) return k_image_error_decode;
    if (!within_limits(decoded->w, decoded->h)) {
        SDL_FreeSurface(decoded);
        return k_image_error_too_big;
    }
    // Colour keys become alpha 0 in the conversion, so every kind of
    // transparency arrives as alpha.
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(decoded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(decoded);
    if (!rgba) return k_image_error_memory;

    const size_t row = size_t(rgba->w) * 4;
    uint8_t* pixels = static_cast<uint8_t*>(std::malloc(row * size_t(rgba->h)));
    if (!pixels) {
        SDL_FreeSurface(rgba);
        return k_image_error_memory;
    }
    SDL_LockSurface(rgba);
    for (int32_t y = 0; y < rgba->h; ++y)
        std::memcpy(pixels + row * size_t(y),
                    static_cast<const uint8_t*>(rgba->pixels) + size_t(rgba->pitch) * size_t(y),
                    row);
    SDL_UnlockSurface(rgba);
    out->rgba = pixels;
    out->width = rgba->w;
    out->height = rgba->h;
    SDL_FreeSurface(rgba);

    const int32_t result = image_apply_orientation(out, image_exif_orientation(data, size));
    if (result < 0) image_close(out);
    return result;
}

int32_t image_open_file(const char* path, Image* out) {
    if (!out) return k_image_error_argument;
    image_close(out);
    if (!path) return k_image_error_argument;
    FILE* file = std::fopen(path, "rb");
    if (!file) return k_image_error_open;
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
    if (size <= 0 || size > k_max_file_bytes || std::fseek(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        return size > k_max_file_bytes ? k_image_error_too_big : k_image_error_open;
    }
    uint8_t* bytes = static_cast<uint8_t*>(std::malloc(size_t(size)));
    if (!bytes) {
        std::fclose(file);
        return k_image_error_memory;
    }
    const size_t got = std::fread(bytes, 1, size_t(size), file);
    std::fclose(file);
    const int32_t result =
        got == size_t(size) ? image_open_memory(bytes, got, out) : k_image_error_open;
    std::free(bytes);
    return result;
}

/*=== rendering ===*/

namespace {

// Area-averaging weights along one axis: destination cell d covers the source
// interval [d * src / dst, (d + 1) * src / dst); each source cell contributes
// its overlap with it. Counted in units of 1/dst source pixels so the overlaps
// are exact integers; weights sum to 1 per destination cell.
struct AxisWeights {
    int32_t* first = nullptr; // per destination cell: first source index
    int32_t* count = nullptr; // per destination cell: number of source cells
    int32_t* start = nullptr; // per destination cell: index into weight
    double* weight = nullptr;
};

void free_weights(AxisWeights& a) {
    std::free(a.first);
    std::free(a.count);
    std::free(a.start);
    std::free(a.weight);
    a = AxisWeights{};
}

bool make_weights(int32_t src, int32_t dst, AxisWeights& a) {
    a.first = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * size_t(dst)));
    a.count = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * size_t(dst)));
    a.start = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * size_t(dst)));
    a.weight = static_cast<double*>(std::malloc(sizeof(double) * (size_t(src) + size_t(dst))));
    if (!a.first || !a.count || !a.start || !a.weight) return false;
    int32_t used = 0;
    for (int32_t d = 0; d < dst; ++d) {
        const int64_t lo = int64_t(d) * src; // in units of 1/dst source pixels
        const int64_t hi = lo + src;
        const int32_t s0 = int32_t(lo / dst);
        int32_t s1 = int32_t((hi - 1) / dst);
        if (s1 >= src) s1 = src - 1;
        a.first[d] = s0;
        a.count[d] = s1 - s0 + 1;
        a.start[d] = used;
        for (int32_t s = s0; s <= s1; ++s) {
            const int64_t cell_lo = int64_t(s) * dst;
            const int64_t cell_hi = cell_lo + dst;
            const int64_t overlap = (hi < cell_hi ? hi : cell_hi) - (lo > cell_lo ? lo : cell_lo);
            a.weight[used++] = double(overlap) / double(src);
        }
    }
    return true;
}

// The image at its own size: every weight is 1, so each channel is the exact
// blend (alpha * value + (255 - alpha) * background) / 255 rounded half up,
// which is what the scaler's floating point gives (a blend is never within
// 1/510 of a half, far beyond its error). Whole-skin backgrounds go this way.
void render_same_size(const Image& image, uint32_t background, uint8_t* bits, int32_t row_bytes) {
    const int32_t bg[3] = {int32_t(background & 0xFF), int32_t((background >> 8) & 0xFF),
                           int32_t((background >> 16) & 0xFF)};
    const int32_t width = image.width;
    const int32_t height = image.height;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* src = image.rgba + size_t(y) * size_t(width) * 4;
        uint8_t* dst = bits + size_t(row_bytes) * size_t(height - 1 - y); // bottom-up
        for (int32_t x = 0; x < width; ++x, src += 4, dst += 3) {
            const int32_t a = src[3];
            if (a == 255) { // most pixels of a skin picture: the blend is the value
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
                continue;
            }
            for (int32_t c = 0; c < 3; ++c) {
                const int32_t blend = a * src[c] + (255 - a) * bg[c];
                dst[2 - c] = uint8_t((2 * blend + 255) / 510); // blue, green, red
            }
        }
    }
}

} // namespace

void image_bitmap_free(ImageBitmap* bitmap) {
    if (!bitmap) return;
    std::free(bitmap->bits);
    *bitmap = ImageBitmap{};
}

int32_t image_render(const Image& image, uint32_t background, int32_t width, int32_t height,
                     ImageBitmap* out) {
    if (!out) return k_image_error_argument;
    image_bitmap_free(out);
    if (!image.rgba || image.width <= 0 || image.height <= 0 || !within_limits(width, height))
        return k_image_error_argument;

    const int32_t row_pixels = (width + 3) & ~3;
    const int32_t row_bytes = row_pixels * 3;
    uint8_t* bits = static_cast<uint8_t*>(std::calloc(size_t(row_bytes) * size_t(height), 1));
    if (width == image.width && height == image.height) {
        if (!bits) return k_image_error_memory;
        render_same_size(image, background, bits, row_bytes);
        out->bits = bits;
        out->width = width;
        out->height = height;
        out->row_bytes = row_bytes;
        return k_image_ok;
    }
    AxisWeights ax, ay;
    double* line = static_cast<double*>(std::malloc(sizeof(double) * 3 * size_t(width)));
    double* acc = static_cast<double*>(std::malloc(sizeof(double) * 3 * size_t(width)));
    const bool ok = bits && line && acc && make_weights(image.width, width, ax) &&
                    make_weights(image.height, height, ay);
    if (!ok) {
        std::free(bits);
        std::free(line);
        std::free(acc);
        free_weights(ax);
        free_weights(ay);
        return k_image_error_memory;
    }

    const double bg[3] = {double(background & 0xFF), double((background >> 8) & 0xFF),
                          double((background >> 16) & 0xFF)};
    for (int32_t dy = 0; dy < height; ++dy) {
        for (int32_t i = 0; i < 3 * width; ++i) acc[i] = 0.0;
        for (int32_t k = 0; k < ay.count[dy]; ++k) {
            const int32_t sy = ay.first[dy] + k;
            const double wy = ay.weight[ay.start[dy] + k];
            const uint8_t* src = image.rgba + size_t(sy) * size_t(image.width) * 4;
            // One source row shrunk horizontally, already over the background:
            // composing is linear, so composing first and averaging after gives
            // the same colours as averaging premultiplied values.
            for (int32_t dx = 0; dx < width; ++dx) {
                double r = 0, g = 0, b = 0;
                for (int32_t j = 0; j < ax.count[dx]; ++j) {
                    const uint8_t* p = src + size_t(ax.first[dx] + j) * 4;
                    const double wx = ax.weight[ax.start[dx] + j];
                    const double a = p[3] / 255.0;
                    r += wx * (a * p[0] + (1.0 - a) * bg[0]);
                    g += wx * (a * p[1] + (1.0 - a) * bg[1]);
                    b += wx * (a * p[2] + (1.0 - a) * bg[2]);
                }
                line[3 * dx] = r;
                line[3 * dx + 1] = g;
                line[3 * dx + 2] = b;
            }
            for (int32_t i = 0; i < 3 * width; ++i) acc[i] += wy * line[i];
        }
        // Stored bottom-up: picture row dy is bitmap row height - 1 - dy.
        uint8_t* dst = bits + size_t(row_bytes) * size_t(height - 1 - dy);
        for (int32_t dx = 0; dx < width; ++dx) {
            for (int32_t c = 0; c < 3; ++c) {
                double v = acc[3 * dx + c] + 0.5;
                if (v < 0) v = 0;
                if (v > 255) v = 255;
                dst[3 * dx + (2 - c)] = uint8_t(v); // blue, green, red
            }
        }
    }
    std::free(line);
    std::free(acc);
    free_weights(ax);
    free_weights(ay);
    out->bits = bits;
    out->width = width;
    out->height = height;
    out->row_bytes = row_bytes;
    return k_image_ok;
}
