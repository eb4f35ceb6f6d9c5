// The GIF stream handed to SDL2_image's GIF decoder, rewritten and checked.
//
// That decoder follows LZW codes through its string table without bounding
// the walk: a code beyond the next free table slot plants a link that can
// point forward, two such links make a loop, and the walk then pushes onto
// its fixed stack until it runs over the heap. Every code a well-formed
// encoder writes is at most the next free slot, so a stream that keeps to
// that decodes exactly as before and no stream that breaks it reaches the
// decoder.
//
// The check has to read the codes exactly where the decoder reads them. The
// decoder's bit reader keeps only the last two bytes of a block when it
// fetches the next one, so a short block in the middle of the data makes it
// read bytes left over from an earlier block. The rewrite therefore hands it
// one image with its data in full 255-byte blocks (padded with zero bytes,
// which decode as colour 0, what the decoder leaves in pixels it does not
// reach), where its reading and the check's agree bit for bit.

#include <cstring>

#include "platform/image.h"

namespace {

constexpr int32_t k_max_table = 4096; // 12-bit codes
constexpr size_t k_block = 255;

struct GifInput {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

bool take(GifInput& in, size_t count, const uint8_t** at) {
    if (in.size - in.pos < count) return false;
    *at = in.data + in.pos;
    in.pos += count;
    return true;
}

// Skips data sub-blocks up to and including the empty one; false at the end
// of the stream.
bool skip_sub_blocks(GifInput& in) {
    for (;;) {
        const uint8_t* count;
        if (!take(in, 1, &count)) return false;
        if (*count == 0) return true;
        const uint8_t* block;
        if (!take(in, *count, &block)) return false;
        (void)block;
    }
}

// Reads codes of growing width from a byte string, low bit first.
struct CodeReader {
    const uint8_t* data;
    size_t bits;
    size_t pos = 0;

    // -1 once fewer than `width` bits are left.
    int32_t read(int32_t width) {
        if (pos + size_t(width) > bits) return -1;
        int32_t code = 0;
        for (int32_t i = 0; i < width; ++i, ++pos)
            code |= int32_t((data[pos / 8] >> (pos % 8)) & 1) << i;
        return code;
    }
};

// Replays the decoder's table bookkeeping over the codes (sizes, clear and
// end codes, slots) without building strings, and refuses the first code
// above the next free slot.
bool lzw_codes_fit(const uint8_t* data, size_t size, int32_t min_code_size) {
    CodeReader reader{data, size * 8};
    const int32_t clear = 1 << min_code_size;
    const int32_t end = clear + 1;
    int32_t width = min_code_size + 1;
    int32_t next = clear + 2;
    int32_t limit = 2 * clear;

    // The first code: clear codes before it are skipped.
    int32_t code;
    do {
        code = reader.read(width);
    } while (code == clear);
    if (code < 0) return true;
    if (code > next) return false;

    for (;;) {
        code = reader.read(width);
        if (code < 0) return true;
        if (code == clear) {
            width = min_code_size + 1;
            limit = 2 * clear;
            next = clear + 2;
            // The one code after a clear code starts the strings again.
            code = reader.read(width);
            if (code < 0) return true;
            if (code > next) return false;
            continue;
        }
        if (code == end) return true;
        if (code > next) return false;
        if (next < k_max_table) {
            ++next;
            if (next >= limit && limit < k_max_table) {
                limit *= 2;
                ++width;
            }
        }
    }
}

void put(std::vector<uint8_t>* out, const uint8_t* bytes, size_t count) {
    out->insert(out->end(), bytes, bytes + count);
}

uint32_t le16(const uint8_t* p) {
    return uint32_t(p[1]) << 8 | p[0];
}

// What the rewrite keeps of the stream: pointers into it, and the LZW data
// gathered into full blocks.
struct GifParts {
    const uint8_t* header = nullptr; // signature and screen descriptor, 13 bytes
    const uint8_t* global_table = nullptr;
    size_t global_bytes = 0;
    int32_t transparent = -1;            // of the first image, -1 for none
    const uint8_t* descriptor = nullptr; // the image descriptor after ',', 9 bytes
    const uint8_t* local_table = nullptr;
    size_t local_bytes = 0;
    uint8_t code_size = 0;
    std::vector<uint8_t> codes;
};

// The bytes of a colour table whose flags byte is `flags`; 0 without one.
size_t colour_table_bytes(uint8_t flags) {
    return flags & 0x80 ? 3 * (size_t(2) << (flags & 7)) : 0;
}

int32_t read_screen(GifInput& in, GifParts& gif) {
    if (!take(in, 13, &gif.header)) return k_image_error_decode;
    if (std::memcmp(gif.header, "GIF87a", 6) != 0 && std::memcmp(gif.header, "GIF89a", 6) != 0)
        return k_image_error_decode;
    gif.global_bytes = colour_table_bytes(gif.header[10]);
    if (gif.global_bytes && !take(in, gif.global_bytes, &gif.global_table))
        return k_image_error_decode;
    return 0;
}

// Skips to the first image's separator. As the decoder does, the last
// graphic control block that names a transparent colour before the image
// sets it.
int32_t find_first_image(GifInput& in, GifParts& gif) {
    for (;;) {
        const uint8_t* introducer;
        if (!take(in, 1, &introducer)) return k_image_error_decode;
        if (*introducer == ';') return k_image_error_decode; // no image at all
        if (*introducer == '!') {
            const uint8_t* label;
            if (!take(in, 1, &label)) return k_image_error_decode;
            if (*label == 0xF9 && in.pos < in.size && in.data[in.pos] >= 4) {
                const uint8_t* block = in.data + in.pos + 1;
                if (in.size - in.pos >= 5 && (block[0] & 1)) gif.transparent = block[3];
            }
            if (!skip_sub_blocks(in)) return k_image_error_decode;
            continue;
        }
        if (*introducer == ',') return 0;
        // The decoder skips stray bytes too.
    }
}

// The image descriptor, its colour table and the LZW code size, within the
// size limits.
int32_t read_image_head(GifInput& in, GifParts& gif) {
    if (!take(in, 9, &gif.descriptor)) return k_image_error_decode;
    const uint32_t width = le16(gif.descriptor + 4);
    const uint32_t height = le16(gif.descriptor + 6);
    if (width == 0 || height == 0) return k_image_error_decode;
    if (width > uint32_t(k_image_max_side) || height > uint32_t(k_image_max_side) ||
        int64_t(width) * int64_t(height) > k_image_max_pixels)
        return k_image_error_too_big;
    gif.local_bytes = colour_table_bytes(gif.descriptor[8]);
    if (gif.local_bytes && !take(in, gif.local_bytes, &gif.local_table))
        return k_image_error_decode;
    const uint8_t* code_size;
    if (!take(in, 1, &code_size)) return k_image_error_decode;
    if (*code_size < 1 || *code_size > 8) return k_image_error_decode;
    gif.code_size = *code_size;
    return 0;
}

// The LZW data in full blocks, zero-padded; a stream cut off inside it keeps
// what arrived. Refused when empty or when a code does not fit.
int32_t gather_codes(GifInput& in, GifParts& gif) {
    std::vector<uint8_t>& codes = gif.codes;
    for (;;) {
        const uint8_t* count;
        if (!take(in, 1, &count) || *count == 0) break;
        const size_t available = in.size - in.pos < *count ? in.size - in.pos : *count;
        put(&codes, in.data + in.pos, available);
        in.pos += available;
    }
    if (codes.empty()) return k_image_error_decode;
    codes.resize((codes.size() + k_block - 1) / k_block * k_block, 0);
    if (!lzw_codes_fit(codes.data(), codes.size(), gif.code_size)) return k_image_error_decode;
    return 0;
}

void write_gif(const GifParts& gif, std::vector<uint8_t>* out) {
    out->reserve(13 + gif.global_bytes + 8 + 10 + gif.local_bytes + 1 +
                 gif.codes.size() / k_block * 256 + 2);
    put(out, reinterpret_cast<const uint8_t*>("GIF89a"), 6);
    put(out, gif.header + 6, 7);
    if (gif.global_table) put(out, gif.global_table, gif.global_bytes);
    if (gif.transparent >= 0) {
        const uint8_t control[8] = {'!', 0xF9, 4, 1, 0, 0, uint8_t(gif.transparent), 0};
        put(out, control, sizeof control);
    }
    out->push_back(',');
    put(out, gif.descriptor, 9);
    if (gif.local_table) put(out, gif.local_table, gif.local_bytes);
    out->push_back(gif.code_size);
    for (size_t at = 0; at < gif.codes.size(); at += k_block) {
        out->push_back(uint8_t(k_block));
        put(out, gif.codes.data() + at, k_block);
    }
    out->push_back(0);
    out->push_back(';');
}

} // namespace

int32_t image_gif_rewrite(const uint8_t* data, size_t size, std::vector<uint8_t>* out) {
    if (!data || !out) return k_image_error_argument;
    out->clear();
    GifInput in{data, size, 0};
    GifParts gif;
    int32_t r = read_screen(in, gif);
    if (r == 0) r = find_first_image(in, gif);
    if (r == 0) r = read_image_head(in, gif);
    if (r == 0) r = gather_codes(in, gif);
    if (r < 0) return r;
    write_gif(gif, out);
    return 0;
}
