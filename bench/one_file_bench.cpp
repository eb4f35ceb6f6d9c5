// The start over one export file of many cards against the same cards split
// into a file each: every card read into a record, then the photo of every
// card fetched from the store, as the list photo pass does. The one-file row
// should stay within twice the split one.

#include <benchmark/benchmark.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "config/settings.h"
#include "contacts/contact.h"
#include "contacts/contact_store.h"

namespace {

constexpr int32_t kCards = 8000;

std::string card(int32_t i) {
    char head[160];
    snprintf(head, sizeof head,
             "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:card-%d\r\nN:Last%d;First%d;;;\r\nFN:First%d "
             "Last%d\r\nTEL;TYPE=CELL:+1 555 %07d\r\n",
             i, i, i, i, i, i);
    std::string out = head;
    // A third of the cards carry a small photo.
    if (i % 3 == 0) out += "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQAAAQABAAD\r\n";
    return out + "END:VCARD\r\n";
}

void write_file(const std::string& path, const std::string& bytes) {
    FILE* out = fopen(path.c_str(), "wb");
    if (!out) return;
    fwrite(bytes.data(), 1, bytes.size(), out);
    fclose(out);
}

// The two folders, made once for the run.
struct Folders {
    std::string root, split, one;
    Folders() {
        char pattern[] = "/tmp/talv-one-file-XXXXXX";
        root = mkdtemp(pattern) ? pattern : "/tmp";
        split = root + "/split";
        one = root + "/one";
        std::string all;
        if (system(("mkdir -p '" + split + "' '" + one + "'").c_str()) != 0) return;
        for (int32_t i = 0; i < kCards; ++i) {
            const std::string c = card(i);
            write_file(split + "/card-" + std::to_string(i) + ".vcf", c);
            all += c;
        }
        write_file(one + "/all.vcf", all);
    }
    ~Folders() {
        if (system(("rm -rf '" + root + "'").c_str()) != 0) {
        }
    }
};

Folders& folders() {
    static Folders made;
    return made;
}

void drop_record(void*, Contact* record) {
    delete record;
}

void start_with_photos(benchmark::State& state, const std::string& folder) {
    setlocale(LC_ALL, "C.UTF-8");
    assign(g_settings.contact_text_format, "%f %l");
    assign(g_settings.contact_phone_format, "%p");
    int64_t photos = 0;
    for (auto _ : state) {
        close_store();
        open_store_folder(folder.c_str());
        read_all_contacts(nullptr, nullptr, drop_record, record_texts(g_settings, g_language));
        photos = 0;
        std::string bytes;
        for (int32_t oid = 1; oid <= store_oid_count(); ++oid)
            photos += store_photo_bytes(uint32_t(oid), bytes) == kStoreOk;
    }
    state.counters["photos"] = double(photos);
    close_store();
}

void split_into_files(benchmark::State& state) {
    start_with_photos(state, folders().split);
}
void one_file(benchmark::State& state) {
    start_with_photos(state, folders().one);
}

} // namespace

BENCHMARK(split_into_files)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(one_file)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
