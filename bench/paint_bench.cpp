// Frame cost of the screen painters with the demo skin (gradient rows, photos,
// a background picture) against a plain memcpy of the same frame from cache.
// The list holds 2,000 contacts and is scrolled to its middle, so the rows above
// the screen are walked as in use.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/settings.h"
#include "config/skin.h"
#include "contacts/contact.h"
#include "contacts/grouping.h"
#include "graphics/draw.h"
#include "graphics/picture.h"
#include "graphics/skin_loading.h"
#include "graphics/surface.h"
#include "ui/list_layout.h"
#include "ui/painters.h"
#include "ui/view_state.h"

namespace {

// The loop that builds the list divides by this to spread 26 first letters evenly over the
// contacts, so it must not be zero.
constexpr int32_t k_contacts = 2000;

// The source tree from this file's own path (CMake compiles it by its full path);
// TALV_DEMO_DIR names another demo folder.
std::string demo_skin_folder() {
    // The folder named here must hold a Default subfolder with skin.cfg in it.
    if (const char* dir = std::getenv("TALV_DEMO_DIR")) return std::string(dir) + "/Default/";
    std::string path = __FILE__;
    // The last match is taken, so a checkout below some other bench/ folder still resolves. A
    // relative bench/paint_bench.cpp cuts at 0 and gives demo/Default/.
    const size_t cut = path.rfind("bench/");
    path = cut == std::string::npos ? std::string("./") : path.substr(0, cut);
    return path + "demo/Default/";
}

// The demo skin at w x h, a work surface of that size and a list of contacts
// with photos and phones laid out; torn down again at the end of a benchmark.
struct World {
    // Both surfaces are set up with this buffer's address, so it must not be resized while they
    // are in use.
    std::vector<uint16_t> panel;
    Surface work;
    SettingTable table;
    // Owned by the world. run_painter only lends it to g_view.card_photo. It stays null when the
    // skin's photo rectangle is empty.
    Picture* card_photo = nullptr;

    // The order matters: the skin supplies the photo sizes for the contacts, and the contacts must
    // be in the list before it is laid out.
    World(int32_t w, int32_t h) : panel(size_t(w) * size_t(h)) {
        g_metrics = ScreenMetrics{w, h, w, h};
        // The panel is packed 16-bit pixels, so a row takes 2 * w bytes, 480 at w = 240.
        RawFrameBufferInfo info = {1, 16, panel.data(), 2, 2 * w, w, h};
        surface_set_geometry_from(work, info, 0, 0);
        surface_create_back_buffer(work);
        surface_set_geometry_from(g_work_surface, info, 0, 0);
        declare_skin(table, g_skin);
        table.w = table.W = w;
        table.h = table.H = h;
        const std::string folder = demo_skin_folder();
        if (load_file(table, (folder + "skin.cfg").c_str(), -1) == LoadResult::FileMissing) {
            std::fprintf(stderr, "demo skin not found in %s\n", folder.c_str());
            std::exit(1);
        }
        TextString message;
        if (complete_skin(g_skin, table, folder.c_str(), g_work_surface, message) < 0) {
            std::fprintf(stderr, "%s\n", message.c_str());
            std::exit(1);
        }
        // The doubled backslash puts a backslash and an n into the format, not a line break.
        assign(g_settings.info_format, "%f %l\\n%c\\n%j\\n%e\\n%e");
        assign(g_settings.info_phone_format, "%t: %p");

        static const char k_first[][12] = {"Alexandra", "Boris",   "Catherine", "Dmitri",
                                           "Eleanor",   "Fyodor",  "Galina",    "Hector",
                                           "Irina",     "Jonathan"};
        static const char k_last[][12] = {"Petrova", "Ivanov", "Smith",    "Sokolov", "Wright",
                                          "Kuznets", "Orlova", "Martinez", "Volkova", "Baker"};
        const int32_t pw = g_skin.list_photo_width, ph = g_skin.list_photo_height;
        // Names repeat after 100 contacts: the first name follows the units of i, the last name
        // its tens. For i = 123 they are Dmitri and Smith, and the letter is 123 * 26 / 2000 = 1,
        // so the list text is "BDmitri Smith".
        for (int32_t i = 0; i < k_contacts; ++i) {
            Contact* c = new Contact;
            c->oid = uint32_t(i + 1);
            assign(c->first_name, k_first[i % 10]);
            assign(c->last_name, k_last[(i / 10) % 10]);
            char text[64];
            std::snprintf(text, sizeof text, "%c%s %s", 'A' + (i * 26 / k_contacts),
                          k_first[i % 10], k_last[(i / 10) % 10]);
            assign(c->list_text, text);
            assign(c->company, i % 7 ? "Acme" : "Bolt");
            PhoneEntry* p = allocate_phones(*c, 2);
            p[0].property_id = i % 3 ? 1 : -1;
            assign(p[0].number, "+7 495 123 45 67");
            p[1].property_id = 2;
            assign(p[1].number, "+7 916 765 43 21");
            assign(c->phone_text, "+7 495 123 45 67");
            // Odd contacts get a photo, 1,000 in all, each with its own pixels, so rows do not
            // share one cached picture.
            if (i % 2 && pw > 0 && ph > 0) {
                Picture* photo = new Picture;
                photo->width = pw;
                photo->height = ph;
                photo->pixels = static_cast<uint16_t*>(std::malloc(size_t(pw) * size_t(ph) * 2));
                // The product wraps at 16 bits: k = 1772 gives 65564, stored as 28.
                for (int32_t k = 0; k < pw * ph; ++k) photo->pixels[k] = uint16_t(k * 37);
                c->list_photo = photo;
            }
            derive_group_letter(*c);
            insert_sorted(g_contacts, c, 0);
        }
        // The full height has to be known before the offset can be set to half of it. The second
        // layout then runs with that offset in place.
        g_view.list_height = layout_contacts(1);
        g_view.list_offset = -(g_view.list_height / 2);
        layout_contacts(0);
        build_letter_list();
        build_group_list();
        static const char k_menu[][16] = {"Send SMS", "Send MMS", "Send e-mail", "Preferred",
                                          "Edit",     "Delete",   "Full info",   "Photo"};
        for (const char* entry : k_menu) push_front(g_menu_list, entry, 1);
        // The 8 is the number of entries in k_menu and must change with it. With h = 320, items 40
        // high just fit without a scrollbar and items 41 high need one.
        g_view.menu_height = 8 * g_skin.contact_info_menu_item_height;
        g_view.menu_scrollbar = g_view.menu_height > h;

        const int32_t cw =
            g_skin.contact_info_photo_rect.right - g_skin.contact_info_photo_rect.left;
        const int32_t ch =
            g_skin.contact_info_photo_rect.bottom - g_skin.contact_info_photo_rect.top;
        if (cw > 0 && ch > 0) {
            card_photo = new Picture;
            card_photo->width = cw;
            card_photo->height = ch;
            card_photo->pixels = static_cast<uint16_t*>(std::malloc(size_t(cw) * size_t(ch) * 2));
            for (int32_t k = 0; k < cw * ch; ++k) card_photo->pixels[k] = uint16_t(k * 11);
        }
        // A finger resting on the screen, so that the selected looks are drawn too.
        g_view.highlight_active = 1;
        g_view.last_x = w / 2;
        g_view.last_y = h / 3;
        // Read only after build_letter_list has filled the list; it points into that list.
        g_view.selected_letter = g_letter_list.head;
    }
    // The lists, view and skin are globals shared by all benchmarks, so they are emptied here;
    // otherwise the next world would add its contacts to these.
    ~World() {
        teardown(g_contacts);
        clear(g_letter_list);
        clear(g_group_list);
        clear(g_menu_list);
        picture_destroy(card_photo);
        // Resetting the whole view also drops its pointers to the letter and card photo just
        // released.
        g_view = ViewState{};
        release_skin(g_skin);
        surface_destroy(work);
    }
};

// The library may call a benchmark several times while it settles the iteration count, and each
// call builds a new world. That happens before the loop, so it is not timed.
void run_painter(benchmark::State& state, void (*paint)(Surface&), uint8_t with_photo) {
    World world(int32_t(state.range(0)), int32_t(state.range(1)));
    g_view.card_photo = with_photo ? world.card_photo : nullptr;
    for (auto _ : state) {
        paint(world.work);
        // These two make the compiler treat the back buffer as read, so the pixel writes cannot be
        // dropped.
        benchmark::DoNotOptimize(world.work.back_buffer);
        benchmark::ClobberMemory();
    }
    // The view lets go of the photo before the world destroys it on return.
    g_view.card_photo = nullptr;
    // One item is one frame, so the reported rate is frames per second.
    state.SetItemsProcessed(state.iterations());
}

void BM_paint_contact_list(benchmark::State& state) {
    run_painter(state, paint_contact_list, 0);
}
// The same list at its top: no rows above the screen to walk.
void BM_paint_contact_list_top(benchmark::State& state) {
    // The world scrolls to the middle as it is built, so the offset can only be put back to 0
    // afterwards, which run_painter has no step for.
    World world(int32_t(state.range(0)), int32_t(state.range(1)));
    g_view.list_offset = 0;
    for (auto _ : state) {
        paint_contact_list(world.work);
        benchmark::DoNotOptimize(world.work.back_buffer);
        benchmark::ClobberMemory();
    }
}
void BM_paint_contact_card(benchmark::State& state) {
    run_painter(state, paint_contact_card, 1);
}
void BM_paint_contact_card_no_photo(benchmark::State& state) {
    // Passing 0 leaves the view's card photo null; the difference from the benchmark above is the
    // cost of the photo.
    run_painter(state, paint_contact_card, 0);
}
void BM_paint_alphabet_selector(benchmark::State& state) {
    run_painter(state, paint_alphabet_selector, 0);
}
void BM_paint_group_selector(benchmark::State& state) {
    run_painter(state, paint_group_selector, 0);
}
void BM_paint_info_menu(benchmark::State& state) {
    run_painter(state, paint_info_menu, 0);
}

// The yardstick: one frame's bytes copied between two buffers that stay in cache.
void BM_memcpy_frame(benchmark::State& state) {
    const size_t pixels = size_t(state.range(0)) * size_t(state.range(1));
    // Filling both buffers here touches their memory before timing starts, so first-use page
    // faults stay out of the figure.
    std::vector<uint16_t> from(pixels, 0x1234), to(pixels);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), pixels * 2);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    // Each byte counts once, though it is both read and written: a 240 x 320 frame is 153,600
    // bytes.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels) * 2);
}

} // namespace

// Width comes first, then height, as range(0) and range(1) read them. The painters use the same
// two sizes, so each result has a copy of equal size to stand against.
BENCHMARK(BM_memcpy_frame)->Args({240, 320})->Args({720, 1440});
BENCHMARK(BM_paint_contact_list)->Args({240, 320})->Args({720, 1440});
BENCHMARK(BM_paint_contact_list_top)->Args({240, 320})->Args({720, 1440});
BENCHMARK(BM_paint_contact_card)->Args({240, 320})->Args({720, 1440});
BENCHMARK(BM_paint_contact_card_no_photo)->Args({240, 320})->Args({720, 1440});
BENCHMARK(BM_paint_alphabet_selector)->Args({240, 320})->Args({720, 1440});
BENCHMARK(BM_paint_group_selector)->Args({240, 320})->Args({720, 1440});
BENCHMARK(BM_paint_info_menu)->Args({240, 320})->Args({720, 1440});

BENCHMARK_MAIN();
