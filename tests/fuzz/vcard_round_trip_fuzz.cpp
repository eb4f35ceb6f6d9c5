// Read a card file, make the store's edits to each card, read the result again:
// every property the edit does not own must come back unchanged.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "contacts/vcard.h"

namespace {

std::string_view text_of(const VcardFile& file, VcardSpan span) {
    return std::string_view(span_text(file, span), size_t(span.length));
}

// A value ending in a bare "\r" cannot be written before a "\n" line ending
// (the reader takes "\r\n" for the ending): compare without it.
std::string_view value_of(const VcardFile& file, const VcardProperty& p) {
    std::string_view value = text_of(file, p.value);
    while (!value.empty() && value.back() == '\r') value.remove_suffix(1);
    return value;
}

// The edit may touch TEL parameters and PHOTO lines, nothing else.
uint8_t same_properties(const VcardFile& a, const VcardCard& ca, const VcardFile& b,
                        const VcardCard& cb, uint8_t photo_edit) {
    int32_t i = 0, j = 0;
    for (;;) {
        while (photo_edit && i < ca.property_count &&
               property_is(a, a.properties[size_t(ca.first_property + i)], "PHOTO"))
            ++i;
        while (photo_edit && j < cb.property_count &&
               property_is(b, b.properties[size_t(cb.first_property + j)], "PHOTO"))
            ++j;
        if (i == ca.property_count || j == cb.property_count) {
            if (i == ca.property_count && j == cb.property_count) return 1;
            std::fprintf(stderr, "property count changed\n");
            return 0;
        }
        const VcardProperty& pa = a.properties[size_t(ca.first_property + i)];
        const VcardProperty& pb = b.properties[size_t(cb.first_property + j)];
        if (text_of(a, pa.group) != text_of(b, pb.group) ||
            text_of(a, pa.name) != text_of(b, pb.name) ||
            value_of(a, pa) != value_of(b, pb) ||
            (!property_is(a, pa, "TEL") && text_of(a, pa.params) != text_of(b, pb.params))) {
            std::fprintf(stderr, "changed: [%.*s;%.*s:%.*s] became [%.*s;%.*s:%.*s]\n",
                         pa.name.length, span_text(a, pa.name), pa.params.length,
                         span_text(a, pa.params), pa.value.length, span_text(a, pa.value),
                         pb.name.length, span_text(b, pb.name), pb.params.length,
                         span_text(b, pb.params), pb.value.length, span_text(b, pb.value));
            return 0;
        }
        ++i;
        ++j;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t choice = data[0];
    VcardFile file;
    parse_vcard_bytes(reinterpret_cast<const char*>(data + 1), int64_t(size - 1), file);
    // The store never rewrites a file that did not read cleanly.
    if (file.malformed || file.skipped_line) return 0;

    for (size_t c = 0; c < file.cards.size(); ++c) {
        const VcardCard& card = file.cards[c];
        std::string edited;
        const uint8_t photo_edit = choice & 1;
        std::string picture;
        if (photo_edit) {
            picture.assign(size_t(choice >> 1) * 7, char(choice));
            card_with_photo(file, card, picture, (choice & 2) ? "image/png" : "image/jpeg", edited);
        } else {
            int32_t tel = -1;
            for (int32_t i = card.property_count - 1; i >= 0 && tel < 0; --i)
                if (property_is(file, file.properties[size_t(card.first_property + i)], "TEL"))
                    tel = card.first_property + i;
            card_with_preferred_tel(file, card, tel, edited);
        }
        std::string raw = file.raw;
        raw.replace(size_t(card.begin), size_t(card.end - card.begin), edited);
        VcardFile again;
        parse_vcard_bytes(raw.data(), int64_t(raw.size()), again);
        if (again.cards.size() != file.cards.size() || again.malformed) {
            std::fprintf(stderr, "cards %zu became %zu (malformed %d)\n", file.cards.size(),
                         again.cards.size(), again.malformed);
            __builtin_trap();
        }
        for (size_t k = 0; k < file.cards.size(); ++k)
            if (!same_properties(file, file.cards[k], again, again.cards[k], k == c && photo_edit))
                __builtin_trap();
        // The new photo reads back byte for byte; a removed one is gone.
        std::string bytes;
        if (photo_edit) {
            int32_t found = card_photo_bytes(again, again.cards[c], bytes);
            if (picture.empty() ? found == 0 : (found != 0 || bytes != picture)) __builtin_trap();
        }
    }
    return 0;
}
