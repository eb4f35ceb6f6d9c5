// Search as you type over 100,000 contacts: the work after each key press
// (the query folded, every record matched, the list laid out again), for a
// first letter, a narrower query, digits, a query nothing matches and an
// emptied one; and the folding each record gets while the store reads it.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/list_skin.h"
#include "config/settings.h"
#include "config/skin.h"
#include "contacts/contact.h"
#include "contacts/search.h"
#include "ui/list_layout.h"
#include "ui/search.h"
#include "ui/view_state.h"

namespace {

constexpr int32_t k_contacts = 100000;

// UTF-8 names in several scripts, as the store keeps them.
const char* const k_first[] = {"Jürgen", "Zoë",   "Łukasz", "Пётр",  "Анна",
                               "Νίκος",  "Maria", "John",   "Søren", "Émilie"};
const char* const k_last[] = {"Weiß",   "Łukasiewicz", "Ёлкин", "Смирнова", "Brown",
                              "Παππάς", "García",      "Lee",   "Kowalski", "Dubois"};
const char* const k_company[] = {"", "Acme", "Müller & Söhne", "ООО «Север»", "", "Initech"};

Contact* make_record(int32_t i, uint32_t& seed) {
    Contact* c = new Contact;
    c->oid = uint32_t(i + 1);
    seed = seed * 1103515245u + 12345u;
    const std::string last = k_last[(seed >> 8) % 10], first = k_first[(seed >> 16) % 10];
    assign(c->list_text, (last + " " + first).c_str());
    assign(c->company, k_company[(seed >> 4) % 6]);
    assign(allocate_emails(*c, 1)[0], ("user" + std::to_string(i) + "@example.org").c_str());
    PhoneEntry* phone = allocate_phones(*c, 2);
    char number[24];
    snprintf(number, sizeof number, "+7 (9%02u) %03u-%02u-%02u", (seed >> 3) % 100,
             (seed >> 9) % 1000, (seed >> 19) % 100, (seed >> 25) % 100);
    assign(phone[0].number, number);
    snprintf(number, sizeof number, "8-800-%03u-%04u", (seed >> 5) % 1000, uint32_t(i) % 10000);
    assign(phone[1].number, number);
    return c;
}

// The list of the run: records in list order, each prepared as the store's
// readers prepare it.
void build_list() {
    set_up_list_skin();
    uint32_t seed = 2024;
    std::vector<Contact*> records;
    for (int32_t i = 0; i < k_contacts; ++i) {
        Contact* c = make_record(i, seed);
        prepare_search_text(*c);
        records.push_back(c);
    }
    insert_sorted_bulk(g_contacts, records.data(), k_contacts);
    g_search = SearchState{};
    g_search.open = 1;
}

// One key press: `before` was typed, `typed` is what the list now narrows to.
void key_press(benchmark::State& state, const char* before, const char* typed) {
    build_list();
    int64_t rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        g_search.typed = before;
        search_relayout();
        g_search.typed = typed;
        state.ResumeTiming();
        search_relayout();
        benchmark::DoNotOptimize(g_view.list_height);
    }
    for (Contact* c = g_contacts.head; c; c = c->next) rows += c->visible;
    state.counters["rows"] = double(rows);
    teardown(g_contacts);
}

void BM_SearchFirstLetter100k(benchmark::State& state) {
    key_press(state, "", "m");
}
BENCHMARK(BM_SearchFirstLetter100k)->Unit(benchmark::kMillisecond);

void BM_SearchNarrower100k(benchmark::State& state) {
    key_press(state, "lu", "luk");
}
BENCHMARK(BM_SearchNarrower100k)->Unit(benchmark::kMillisecond);

void BM_SearchTwoWords100k(benchmark::State& state) {
    key_press(state, "елкин п", "елкин пе");
}
BENCHMARK(BM_SearchTwoWords100k)->Unit(benchmark::kMillisecond);

void BM_SearchDigits100k(benchmark::State& state) {
    key_press(state, "91", "916");
}
BENCHMARK(BM_SearchDigits100k)->Unit(benchmark::kMillisecond);

void BM_SearchNoMatch100k(benchmark::State& state) {
    key_press(state, "qx", "qxz");
}
BENCHMARK(BM_SearchNoMatch100k)->Unit(benchmark::kMillisecond);

void BM_SearchBackspaceToEmpty100k(benchmark::State& state) {
    key_press(state, "j", "");
}
BENCHMARK(BM_SearchBackspaceToEmpty100k)->Unit(benchmark::kMillisecond);

// The first key press after the list changed (a load, a sync, an edit) also
// copies every record's folded text into the search's own index.
void BM_SearchFirstKeyAfterAChange100k(benchmark::State& state) {
    build_list();
    for (auto _ : state) {
        state.PauseTiming();
        g_search.typed = "";
        search_relayout();
        ++g_contacts.changes; // what linking or unlinking a record does
        g_search.typed = "m";
        state.ResumeTiming();
        search_relayout();
        benchmark::DoNotOptimize(g_view.list_height);
    }
    teardown(g_contacts);
}
BENCHMARK(BM_SearchFirstKeyAfterAChange100k)->Unit(benchmark::kMillisecond);

// The reader threads' share: one record's folded text.
void BM_PrepareSearchText(benchmark::State& state) {
    uint32_t seed = 7;
    std::vector<Contact*> records;
    for (int32_t i = 0; i < 1000; ++i) records.push_back(make_record(i, seed));
    for (auto _ : state)
        for (Contact* c : records) prepare_search_text(*c);
    state.SetItemsProcessed(state.iterations() * int64_t(records.size()));
    for (Contact* c : records) delete c;
}
BENCHMARK(BM_PrepareSearchText)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
