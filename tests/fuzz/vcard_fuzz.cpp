// Any bytes as a card file: the reader, then every accessor over what it found.
#include <cstdint>
#include <string>
#include <vector>

#include "contacts/vcard.h"

namespace {

// Traps unless the span lies within the logical text. The sum is taken in 64 bits so that a large
// offset plus a large length cannot wrap past the test; an empty span right at the end passes.
void check_span(const VcardFile& file, VcardSpan span) {
    if (span.offset < 0 || span.length < 0 ||
        int64_t(span.offset) + span.length > int64_t(file.logical.size()))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    VcardFile file;
    parse_vcard_bytes(reinterpret_cast<const char*>(data), int64_t(size), file);

    // These buffers are shared by the whole run, so the accessors also get output strings that
    // still hold earlier results.
    std::string text, param, converted, bytes;
    std::vector<std::string> pieces;
    for (const VcardProperty& p : file.properties) {
        check_span(file, p.group);
        check_span(file, p.name);
        check_span(file, p.params);
        check_span(file, p.value);
        // Once the begin is known to be at least 0 and no greater than the end, the end cannot be
        // negative, so its cast to size_t is sound. An end equal to the raw size is allowed.
        if (p.line_begin < 0 || p.line_begin > p.line_end || size_t(p.line_end) > file.raw.size())
            __builtin_trap();
        property_has_type(file, p, "pref");
        property_param(file, p, "CHARSET", param);
        property_value_utf8(file, p, text);
        split_value(text, ';', pieces);
        unescape_value(text.data(), int32_t(text.size()), converted);
        utf8_to_store_text(converted, 254, bytes);
        // 254 is the byte limit passed to the conversion just above, so a longer result breaks
        // that limit.
        if (bytes.size() > 254) __builtin_trap();
        store_text_to_utf8(bytes.data(), int32_t(bytes.size()), converted);
        VcardDate date;
        // The date is formatted only after the parser returned 0.
        if (parse_vcard_date(text.data(), int32_t(text.size()), date) == 0)
            format_short_date(date, converted);
    }
    for (const VcardCard& card : file.cards) {
        if (card.begin < 0 || card.begin > card.end || size_t(card.end) > file.raw.size())
            __builtin_trap();
        // Both signs are checked before the casts. A card may have no properties, and its range
        // may end exactly at the last property.
        if (card.first_property < 0 || card.property_count < 0 ||
            size_t(card.first_property) + size_t(card.property_count) > file.properties.size())
            __builtin_trap();
        card_uid(file, card, text);
        card_line_ending(file, card);
        card_photo_bytes(file, card, bytes);
    }

    // base64 gives back what it was given.
    std::string encoded, decoded;
    base64_encode(reinterpret_cast<const char*>(data), int64_t(size), encoded);
    base64_decode(encoded.data(), int32_t(encoded.size()), decoded);
    // The sizes are compared first; for an empty input that settles it, and data is not read.
    if (decoded.size() != size ||
        (size && decoded.compare(0, size, reinterpret_cast<const char*>(data), size) != 0))
        __builtin_trap();
    return 0;
}
