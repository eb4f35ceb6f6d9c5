// Read a card file, make the store's edits to each card, read the result again.
// The store writes an edit only when edit_reads_back finds every property the
// edit does not own unchanged; an edit it accepts must also hold what it was
// for (a new photo reads back byte for byte, a removed one is gone).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "contacts/vcard.h"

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
        if (!edit_reads_back(file, again, int32_t(c), photo_edit ? kEditPhoto : kEditTelParams, 0))
            continue; // refused: the store writes nothing
        // The new photo reads back byte for byte; a removed one is gone.
        std::string bytes;
        if (photo_edit) {
            int32_t found = card_photo_bytes(again, again.cards[c], bytes);
            if (picture.empty() ? found == 0 : (found != 0 || bytes != picture)) __builtin_trap();
        }
    }
    return 0;
}
