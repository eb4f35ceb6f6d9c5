// The start-up load: every card of the store into the contact list while the
// loading screen shows its progress.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <dirent.h>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "config/settings.h"
#include "config/skin.h"
#include "contacts/contact.h"
#include "contacts/contact_store.h"
#include "contacts/grouping.h"
#include "graphics/picture.h"
#include "graphics/surface.h"
#include "platform/display.h"
#include "platform/image.h"
#include "ui/commands.h"
#include "ui/list_layout.h"
#include "ui/view_state.h"

namespace {

struct LoadState {
    std::vector<Contact*> records;
    std::chrono::steady_clock::time_point started;
    uint8_t showing_progress = 0;
};

// One step a file; drawn only once the load has run past the setting's
// threshold, so a short load costs no frames before the list.
void on_file(void* context, int32_t index, int32_t count) {
    int32_t progress = load_progress_step(index, count);
    if (progress < 0) return;
    g_view.load_progress = progress;
    LoadState& state = *static_cast<LoadState*>(context);
    if (!state.showing_progress) {
        const auto waited = std::chrono::steady_clock::now() - state.started;
        if (waited < std::chrono::milliseconds(g_settings.progress_after_ms)) return;
        state.showing_progress = 1;
    }
    paint_screen();
}

void on_card(void* context, Contact* record) {
    attach_list_photo(*record);
    static_cast<LoadState*>(context)->records.push_back(record);
}

// The new-contact row, the layout, the list screen and the background photo pass.
void list_loaded_contacts(int32_t files) {
    if (files >= 0) {
        if (g_settings.new_contact_in_list) {
            Contact row;
            assign(row.list_text, g_language.list_new_contact);
            push_front_copy(g_contacts, row);
        }
        g_view.list_height = layout_contacts(1);
    }
    g_view.scroll_offset = &g_view.list_offset;
    g_view.content_height = &g_view.list_height;
    g_view.screen = ScreenState::ContactList;
    paint_screen();
    // Cards left out are said on screen too, over the list they are missing from.
    if (files >= 0) report_unread_files();
    if (!g_settings.show_after_load_photos) {
        g_view.photo_cursor.list = &g_contacts;
        g_view.photo_cursor.current = g_contacts.head;
        start_timer(g_view.photo_pass_running, uint32_t(TimerId::PhotoPass), 50);
    }
}

// A read started before the window is made, so the two overlap; the UI thread
// takes its outcome (and draws its progress) in load_contacts.
struct ReadApart {
    pthread_t thread;
    uint8_t running = 0; // started and not yet joined
    uint8_t taken = 0;   // joined, its outcome not yet listed
    RecordTexts texts;
    std::chrono::steady_clock::time_point started;
    // While the window is made, the read keeps off one processor, so that the
    // UI thread has it to itself; `cpus` is where the process may run.
    uint8_t kept_off = 0;
    cpu_set_t cpus, others;
    std::atomic<pid_t> tid{0}; // the reader's, once it runs
    std::mutex lock;
    std::condition_variable changed;
    // Under the lock:
    int32_t progress = -1; // the last step reached, -1 before the first
    uint8_t done = 0;
    // The reader's alone until it is joined:
    int32_t files = 0;
    std::vector<Contact*> records;
};

ReadApart g_apart;

void on_file_apart(void*, int32_t index, int32_t count) {
    const int32_t progress = load_progress_step(index, count);
    if (progress < 0) return;
    {
        std::lock_guard<std::mutex> hold(g_apart.lock);
        g_apart.progress = progress;
    }
    g_apart.changed.notify_one();
}

// Photos are not read here (the skin that sizes them is not loaded yet).
void on_card_apart(void*, Contact* record) {
    g_apart.records.push_back(record);
}

void* read_apart(void*) {
    g_apart.tid = pid_t(syscall(SYS_gettid));
    int32_t files = open_store();
    if (files >= 0) {
        files = read_all_contacts(nullptr, on_file_apart, on_card_apart, g_apart.texts,
                                  &g_contacts.arena);
        if (!g_apart.records.empty())
            insert_sorted_bulk(g_contacts, g_apart.records.data(), int32_t(g_apart.records.size()));
    }
    g_apart.files = files;
    {
        std::lock_guard<std::mutex> hold(g_apart.lock);
        g_apart.done = 1;
    }
    g_apart.changed.notify_one();
    return nullptr;
}

// Lets the reader and the workers it started (the threads kept off, which
// others, such as the GL driver's, are not) run on all processors again.
void spread_thread(pid_t tid) {
    cpu_set_t now;
    if (tid > 0 && sched_getaffinity(tid, sizeof now, &now) == 0 &&
        CPU_EQUAL(&now, &g_apart.others))
        sched_setaffinity(tid, sizeof g_apart.cpus, &g_apart.cpus);
}

void spread_read_apart() {
    if (!g_apart.kept_off) return;
    g_apart.kept_off = 0;
    // The reader first, so that a worker it starts meanwhile takes the wide set.
    spread_thread(g_apart.tid.load());
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return;
    while (const dirent* e = readdir(tasks)) spread_thread(pid_t(std::atoi(e->d_name)));
    closedir(tasks);
}

// Waits for the read apart. Drawing, once it has taken longer than the
// threshold the window shows the loading screen with each step reached; a
// shorter read draws nothing, so the list is the first frame.
void take_read_apart(uint8_t draw) {
    spread_read_apart();
    const auto threshold = std::chrono::milliseconds(g_settings.progress_after_ms);
    int32_t shown = -2; // nothing drawn yet
    std::unique_lock<std::mutex> hold(g_apart.lock);
    if (!draw) {
        g_apart.changed.wait(hold, [] { return g_apart.done != 0; });
    } else if (!g_apart.changed.wait_until(hold, g_apart.started + threshold,
                                           [] { return g_apart.done != 0; })) {
        while (!g_apart.done) {
            if (g_apart.progress != shown) {
                shown = g_apart.progress;
                hold.unlock();
                g_view.load_progress = shown < 0 ? 0 : shown;
                window_show();
                paint_screen();
                hold.lock();
            }
            g_apart.changed.wait(hold, [&] { return g_apart.done || g_apart.progress != shown; });
        }
    }
    hold.unlock();
    pthread_join(g_apart.thread, nullptr);
    g_apart.running = 0;
    g_apart.taken = 1;
    if (g_apart.progress >= 0) g_view.load_progress = g_apart.progress;
    std::vector<Contact*>().swap(g_apart.records);
}

} // namespace

uint8_t start_reading_contacts(uint8_t beside_window) {
    // Progress kept for every step, or photos read with the cards: the load
    // stays on the UI thread.
    if (g_apart.running || g_apart.taken || g_settings.progress_after_ms <= 0 ||
        g_settings.show_after_load_photos)
        return 0;
    g_apart.texts = record_texts(g_settings, g_language);
    g_apart.started = std::chrono::steady_clock::now();
    g_apart.progress = -1;
    g_apart.done = 0;
    g_apart.files = 0;
    g_apart.records.clear();
    g_apart.tid = 0;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return 0;
    // The workers the reader starts take its processors.
    g_apart.kept_off = 0;
    const int cpu = sched_getcpu();
    if (beside_window && cpu >= 0 && cpu < CPU_SETSIZE &&
        sched_getaffinity(0, sizeof g_apart.cpus, &g_apart.cpus) == 0 &&
        CPU_ISSET(cpu, &g_apart.cpus) && CPU_COUNT(&g_apart.cpus) > 1) {
        g_apart.others = g_apart.cpus;
        CPU_CLR(cpu, &g_apart.others);
        g_apart.kept_off =
            pthread_attr_setaffinity_np(&attr, sizeof g_apart.others, &g_apart.others) == 0;
    }
    const int started = pthread_create(&g_apart.thread, &attr, read_apart, nullptr);
    pthread_attr_destroy(&attr);
    if (started != 0) {
        g_apart.kept_off = 0;
        return 0;
    }
    g_apart.running = 1;
    return 1;
}

void spread_reading_contacts() {
    if (g_apart.running) spread_read_apart();
}

void finish_reading_contacts(uint8_t draw) {
    if (g_apart.running) take_read_apart(draw);
}

uint8_t reading_contacts_apart() {
    return g_apart.running;
}

void attach_list_photo(Contact& record) {
    if (!g_settings.show_after_load_photos || !g_skin.contact_has_photo || record.oid == 0) return;
    ImageBitmap bitmap;
    if (load_photo(record.oid, g_skin.list_photo_width, g_skin.list_photo_height, &bitmap) < 0)
        return;
    Picture* photo = bitmap_to_picture(g_work_surface, &bitmap);
    image_bitmap_free(&bitmap);
    if (!photo) return;
    picture_destroy(record.list_photo);
    record.list_photo = photo;
}

int32_t load_progress_step(int32_t index, int32_t count) {
    if (count <= 1 || index <= 0 || index >= count) return -1;
    int64_t scaled = int64_t(10) * index;
    int64_t q = scaled / (count - 1), r = scaled % (count - 1);
    return r < 10 ? int32_t(q) : -1;
}

void load_contacts() {
    finish_reading_contacts(1);
    if (g_apart.taken) {
        g_apart.taken = 0;
        window_show(); // hidden until its first frame
        // A store the read apart could not open but this thread could (it
        // appeared meanwhile) is read here instead of listing nothing.
        if (g_apart.files >= 0 || open_store() < 0) {
            list_loaded_contacts(g_apart.files);
            return;
        }
    }
    int32_t files = open_store();
    if (files >= 0) {
        LoadState state;
        state.started = std::chrono::steady_clock::now();
        files = read_all_contacts(&state, on_file, on_card, record_texts(g_settings, g_language),
                                  &g_contacts.arena);
        // The same order as inserting each record as it was read.
        if (!state.records.empty())
            insert_sorted_bulk(g_contacts, state.records.data(), int32_t(state.records.size()));
    }
    list_loaded_contacts(files);
}
