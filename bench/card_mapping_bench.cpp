// Mapping parsed cards to contact records, the part of the start-up load that
// runs once per card after the file is read: 1,000 cards shaped like the
// generated bench folders (names, a few typed phones, an e-mail), plus a
// heavier card with every field the mapping reads.

#include <benchmark/benchmark.h>

#include <string>

#include "config/settings.h"
#include "contacts/contact.h"
#include "contacts/contact_store.h"
#include "contacts/store_internal.h"
#include "contacts/vcard.h"

namespace {

std::string typical_cards(int32_t count) {
    static const char* const kTypes[] = {"CELL", "WORK", "HOME", "PAGER", "WORK,FAX", "CAR"};
    std::string out;
    for (int32_t i = 0; i < count; ++i) {
        out += "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:bench-" + std::to_string(i) + "\r\n";
        out += "N:Adams" + std::to_string(i) + ";Maria;;;\r\nFN:Maria Adams\r\n";
        for (int32_t k = 0; k <= i % 3; ++k)
            out += std::string("TEL;TYPE=") + kTypes[(i + k) % 6] + ":+7 973 37750" +
                   std::to_string(k) + "\r\n";
        if (i % 2) out += "EMAIL:user." + std::to_string(i) + "@example.com\r\n";
        out += "END:VCARD\r\n";
    }
    return out;
}

const char kFullCard[] =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe;John;Q;;Jr\r\nFN:John Doe\r\n"
    "X-EVOLUTION-FILE-AS:Doe, John\r\nORG:Acme;Sales\r\nTITLE:Boss\r\nURL:http://a.example\r\n"
    "CATEGORIES:Friends,Golf club\r\nBDAY:1980-02-03\r\nX-ANNIVERSARY:2001-05-06\r\n"
    "item1.X-ABRELATEDNAMES:Kid\r\nitem1.X-ABLABEL:_$!<Child>!$_\r\nX-SPOUSE:Pat\r\n"
    "TEL;TYPE=CELL,PREF:1\r\nTEL;TYPE=WORK,VOICE:2\r\nTEL;TYPE=HOME:3\r\nTEL;TYPE=WORK,FAX:4\r\n"
    "EMAIL;TYPE=INTERNET:a@x.example\r\nEMAIL:b@x.example\r\nNOTE:Some note\r\nEND:VCARD\r\n";

void map_all(benchmark::State& state, const std::string& bytes) {
    assign(g_settings.contact_text_format, "%l %f");
    assign(g_settings.contact_phone_format, "%p");
    VcardFile file;
    parse_vcard_bytes(bytes.data(), int64_t(bytes.size()), file);
    Contact record;
    for (auto _ : state)
        for (const VcardCard& card : file.cards) {
            fill_contact(file, card, 1, record, record_texts(g_settings, g_language));
            benchmark::DoNotOptimize(record.list_text.buffer);
        }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(file.cards.size()));
}

void BM_map_typical_cards(benchmark::State& state) {
    map_all(state, typical_cards(1000));
}
BENCHMARK(BM_map_typical_cards);

void BM_map_full_card(benchmark::State& state) {
    map_all(state, kFullCard);
}
BENCHMARK(BM_map_full_card);

} // namespace

BENCHMARK_MAIN();
