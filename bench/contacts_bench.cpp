// Building and laying out a large contact list: the start-up path of a store
// with 100,000 contacts (records filled, list texts expanded, sorted in bulk,
// laid out once).

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdint>
#include <vector>

#include "bench/list_skin.h"
#include "config/settings.h"
#include "config/skin.h"
#include "contacts/contact.h"
#include "contacts/grouping.h"
#include "contacts/template.h"
#include "ui/list_layout.h"
#include "ui/view_state.h"

namespace {

constexpr int32_t k_contacts = 100000;

const char* const k_first[] = {"Ivan",
                               "Anna",
                               "\xC8\xE2\xE0\xED",
                               "\xC0\xED\xED\xE0",
                               "\xA8\xF1\xE8\xF4",
                               "Olga",
                               "Peter",
                               "\xB8\xEB\xEA\xE0",
                               "Maria",
                               "John"};
const char* const k_last[] = {"Petrov",
                              "Smith",
                              "\xCF\xE5\xF2\xF0\xEE\xE2",
                              "\xD1\xEC\xE8\xF0\xED\xEE\xE2",
                              "Brown",
                              "ivanova",
                              "\xC5\xE3\xEE\xF0\xEE\xE2",
                              "Lee",
                              "Garcia",
                              "\xDF\xEA\xEE\xE2\xEB\xE5\xE2"};

void set_up_skin() {
    set_up_list_skin();
    assign(g_settings.contact_text_format, "%l[ %f]");
    assign(g_settings.contact_phone_format, "%t: %P");
    assign(g_settings.contact_phone_mask, R"(+? (???) ???-??-??)");
    assign(g_language.phone_kind[0], "Mobile");
}

// Frees the list and lets the allocator merge the freed pieces now, so that
// the merge is not billed to the next timed round's first large allocation.
void release_untimed() {
    teardown(g_contacts);
    malloc_trim(0);
}

// Fills `count` records the way the store loader does: fields, one phone,
// both templates and the group letter.
std::vector<Contact*> make_records(int32_t count) {
    std::vector<Contact*> records;
    records.reserve(static_cast<size_t>(count));
    uint32_t seed = 2024;
    char number[16];
    for (int32_t i = 0; i < count; ++i) {
        Contact* c = new Contact;
        c->oid = static_cast<uint32_t>(i + 1);
        seed = seed * 1103515245u + 12345u;
        assign(c->first_name, k_first[(seed >> 16) % 10]);
        assign(c->last_name, k_last[(seed >> 8) % 10]);
        assign(c->middle_name, k_first[(seed >> 4) % 10]);
        PhoneEntry* phone = allocate_phones(*c, 1);
        for (int32_t d = 0; d < 11; ++d) number[d] = static_cast<char>('0' + (seed >> d) % 10);
        number[11] = 0;
        assign(phone->number, number);
        c->list_text = expand_template(g_settings.contact_text_format, *c,
                                       template_texts(g_settings, g_language));
        append(c->list_text, " ");
        append(c->list_text, c->middle_name);
        c->phone_text = expand_template(g_settings.contact_phone_format, *c,
                                        template_texts(g_settings, g_language));
        derive_group_letter(*c);
        records.push_back(c);
    }
    return records;
}

// The start-up case: one load on a fresh heap, before any teardown has left
// the allocator with a hundred thousand freed pieces to merge. Runs first.
void BM_FirstLoad100k(benchmark::State& state) {
    set_up_skin();
    for (auto _ : state) {
        std::vector<Contact*> records = make_records(k_contacts);
        insert_sorted_bulk(g_contacts, records.data(), k_contacts);
        g_view.list_height = layout_contacts(1);
        benchmark::DoNotOptimize(g_view.list_height);
    }
    teardown(g_contacts);
}
BENCHMARK(BM_FirstLoad100k)->Iterations(1)->Unit(benchmark::kMillisecond);

// Steady state: build, sort and lay out again and again (teardown untimed).
void BM_BuildAndLayOut100k(benchmark::State& state) {
    set_up_skin();
    for (auto _ : state) {
        std::vector<Contact*> records = make_records(k_contacts);
        insert_sorted_bulk(g_contacts, records.data(), k_contacts);
        g_view.list_height = layout_contacts(1);
        benchmark::DoNotOptimize(g_view.list_height);
        state.PauseTiming();
        release_untimed();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BuildAndLayOut100k)->Unit(benchmark::kMillisecond);

void BM_SortAndLayOut100k(benchmark::State& state) {
    set_up_skin();
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<Contact*> records = make_records(k_contacts);
        state.ResumeTiming();
        insert_sorted_bulk(g_contacts, records.data(), k_contacts);
        g_view.list_height = layout_contacts(1);
        benchmark::DoNotOptimize(g_view.list_height);
        state.PauseTiming();
        release_untimed();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SortAndLayOut100k)->Unit(benchmark::kMillisecond);

void BM_LayOut100k(benchmark::State& state) {
    set_up_skin();
    std::vector<Contact*> records = make_records(k_contacts);
    insert_sorted_bulk(g_contacts, records.data(), k_contacts);
    for (auto _ : state) benchmark::DoNotOptimize(layout_contacts(0));
    teardown(g_contacts);
}
BENCHMARK(BM_LayOut100k)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
