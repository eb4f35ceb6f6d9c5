// The start-up load over a folder of cards: from opening the store to the
// first list frame (headless). The folder comes from TALV_BENCH_FOLDER
// (bench/store_bench.sh makes them); peak memory is reported as a counter.

#include <benchmark/benchmark.h>

#include <clocale>
#include <cstdlib>
#include <sys/resource.h>

#include "config/platform_settings.h"
#include "config/settings.h"
#include "contacts/contact.h"
#include "contacts/contact_store.h"
#include "platform/display.h"
#include "platform/timer.h"
#include "ui/commands.h"
#include "ui/list_layout.h"
#include "ui/view_state.h"

static void load_folder_to_first_frame(benchmark::State& state) {
    const char* folder = getenv("TALV_BENCH_FOLDER");
    if (!folder) {
        state.SkipWithError("TALV_BENCH_FOLDER is not set");
        return;
    }
    setlocale(LC_ALL, "");
    DisplayConfig config;
    config.backend = DisplayBackend::Headless;
    display_open(config);
    assign(g_platform.contacts_folder, folder);
    assign(g_settings.contact_text_format, "%l %f");
    assign(g_settings.contact_phone_format, "%p");
    g_settings.show_after_load_photos = 0;
    int64_t contacts = 0;
    for (auto _ : state) {
        state.PauseTiming();
        close_store();
        teardown(g_contacts);
        g_view = ViewState();
        timer_reset_all();
        state.ResumeTiming();
        load_contacts();
        contacts = 0;
        for (Contact* c = g_contacts.head; c; c = c->next) ++contacts;
    }
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    state.counters["contacts"] = double(contacts);
    state.counters["peak_MB"] = double(usage.ru_maxrss) / 1024.0;
    teardown(g_contacts);
    close_store();
    display_close();
}
BENCHMARK(load_folder_to_first_frame)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
