/*
 * Brings changes made in the contact folders into the running list and runs the sync command as a
 * background process. Watch changes go into a pending batch that is applied at once or, while the
 * screen is busy, retried by timer. The key, pull and interval handlers share one start routine,
 * and a poll timer notices when the process ends. All of it meets in one state object without
 * locks, so it must stay on the UI thread. The prepare call has to precede the store's first
 * listing, and the start call has to follow it.
 */
#include "app/live.h"

#include <cstdio>
#include <string>
#include <vector>

#include "config/platform_settings.h"
#include "config/settings.h"
#include "contacts/contact_store.h"
#include "platform/display.h"
#include "platform/process.h"
#include "platform/timer.h"
#include "platform/watch.h"
#include "ui/commands.h"
#include "ui/live_contacts.h"
#include "ui/view_state.h"

namespace {

// Each timer's running byte is passed to start_timer and stop_timer with its id; live_on_timer
// ignores a tick whose byte is 0.
struct LiveState {
    uint8_t watching = 0;
    uint8_t watch_failed = 0; // said once; folders read again on focus instead
    uint8_t retry_running = 0;
    uint8_t poll_running = 0;
    uint8_t interval_running = 0;
    uint8_t check_running = 0;
    size_t check_next = 0;            // the entry the check after the start goes on from
    std::vector<WatchChange> pending; // taken from the watch, not applied yet
    BackgroundRun sync;
};

// Touched by the UI thread only.
LiveState g_live;

const char* watch_failure_text(int32_t code) {
    switch (code) {
    case k_watch_limit:
        return "the per-user limit of inotify watches is spent "
               "(fs.inotify.max_user_watches)";
    case k_watch_unsupported:
        return "the folder's file system cannot be watched";
    case k_watch_no_folder:
        return "a contacts folder is missing";
    default:
        return "inotify is not available";
    }
}

void apply_pending() {
    if (g_live.pending.empty()) {
        stop_timer(g_live.retry_running, k_timer_live_retry);
        return;
    }
    // The batch stays in pending and is tried again every 50 ms. Testing retry_running keeps
    // further folder changes from starting the timer anew.
    if (live_changes_must_wait()) {
        if (!g_live.retry_running) start_timer(g_live.retry_running, k_timer_live_retry, 50);
        return;
    }
    stop_timer(g_live.retry_running, k_timer_live_retry);
    std::vector<WatchChange> changes;
    // Swapping empties pending before the changes are applied, so anything added meanwhile belongs
    // to the next batch.
    changes.swap(g_live.pending);
    apply_card_changes(changes);
}

// Shows that a sync failed, with the line of its standard error that says
// why: the first naming an error, else the first it gave.
void show_sync_failure(int32_t exit_status) {
    const BackgroundRun& run = g_live.sync;
    const std::string& line = run.error_line.empty() ? run.first_line : run.error_line;
    // A negative status means no exit code: 3 reads "exit code 3", -1 reads "killed".
    std::string text = exit_status >= 0 ? "exit code " + std::to_string(exit_status) : "killed";
    if (!line.empty()) text += "\n" + line;
    std::fprintf(stderr, "talvenodrick: the sync failed (%s)\n", text.c_str());
    report_sync_failure(text.c_str());
}

void poll_sync() {
    if (!g_live.sync.running) {
        stop_timer(g_live.poll_running, k_timer_sync_poll);
        return;
    }
    int32_t status = 0;
    // Still running: the timer stays on for the next look.
    if (!process_poll_background(&g_live.sync, &status)) return;
    stop_timer(g_live.poll_running, k_timer_sync_poll);
    g_view.sync_running = 0;
    if (status != 0) show_sync_failure(status);
    window_invalidate();
}

void split_command(const char* text, std::vector<std::string>& args) {
    args.clear();
    if (!text) return;
    int32_t length = 0;
    while (text[length]) ++length;
    split_arguments(text, length, nullptr, args);
}

// The next slice of the files read before the watch took writes in place.
void check_files() {
    std::vector<StoreFileName> changed;
    // With an end of 5000 and full slices of 2048, check_next goes 0, 2048, 4096, 5000: the first
    // slice runs inside live_start, the other two on timer ticks.
    g_live.check_next = store_check_stamps(g_live.check_next, k_live_check_files, changed);
    const uint32_t now = tick_count();
    for (const StoreFileName& file : changed)
        watch_suspect(file.folder.c_str(), file.name.c_str(), now);
    if (g_live.check_next >= store_check_end())
        stop_timer(g_live.check_running, k_timer_live_check);
}

void set_interval(uint8_t active) {
    // Stopping first means each activation begins a whole new interval.
    stop_timer(g_live.interval_running, k_timer_sync_interval);
    if (active && g_platform.sync_interval > 0 && g_platform.sync_command.length() > 0) {
        // Multiplied in 64 bits: 3000000 seconds are 3000000000 ms, more than int32_t holds. The
        // cap of 86400000 ms, one day, makes the cast back fit.
        const int64_t ms = int64_t(g_platform.sync_interval) * 1000;
        start_timer(g_live.interval_running, k_timer_sync_interval,
                    int32_t(ms > 86400000 ? 86400000 : ms));
    }
}

} // namespace

void live_prepare() {
    set_store_before_listing(watch_early_folder);
}

void live_start() {
    set_store_before_listing(nullptr);
    std::vector<std::string> folders;
    store_watched_folders(folders);
    g_live.watching = 0;
    if (folders.empty()) return;
    // The store's listing, for the folders watched since before it was taken.
    std::vector<std::string> names;
    store_listed_files(names);
    std::vector<WatchKnownFolder> known(names.size());
    for (size_t b = 0; b < names.size(); ++b) {
        // Entry b of the listing belongs to book b, so folder and names must be paired by the same
        // index. A null folder becomes "", as a std::string cannot be assigned null.
        const char* folder = store_book_folder(int32_t(b));
        known[b].folder = folder ? folder : "";
        known[b].names.swap(names[b]);
    }
    const int32_t r = watch_start(folders, k_live_settle_ms, &known);
    if (r == k_watch_ok) {
        g_live.watching = 1;
        g_live.watch_failed = 0;
        g_live.check_next = 0;
        check_files();
        if (g_live.check_next < store_check_end())
            start_timer(g_live.check_running, k_timer_live_check, 4);
    } else if (!g_live.watch_failed) {
        g_live.watch_failed = 1;
        std::fprintf(stderr,
                     "talvenodrick: the contacts folder is not watched (%s): changes other "
                     "programs make show when the window gains focus\n",
                     watch_failure_text(r));
    }
    // Reached with or without a working watch, so the interval sync does not depend on it.
    set_interval(1);
}

void live_stop() {
    watch_stop();
    g_live.watching = 0;
    stop_timer(g_live.check_running, k_timer_live_check);
    process_stop_background(&g_live.sync, 2000);
    g_view.sync_running = 0;
    // A retry tick that still comes finds nothing pending and stops its own timer.
    g_live.pending.clear();
}

void live_on_folder_change() {
    if (g_live.watching) watch_take(tick_count(), g_live.pending);
    // Polling here too can notice the end of a sync before the next 100 ms tick.
    poll_sync();
    apply_pending();
}

void live_on_activate(uint8_t active) {
    set_interval(active);
    if (active && g_live.watch_failed && g_view.screen != ScreenState::Loading) {
        if (live_changes_must_wait()) return;
        reload_store_contacts();
    }
}

uint8_t live_on_timer(uint32_t id) {
    switch (id) {
    case k_timer_live_retry:
        if (g_live.retry_running) apply_pending();
        // Claimed even when the timer is off, so window_procedure does not pass the tick to
        // on_timer.
        return 1;
    case k_timer_sync_poll:
        if (g_live.poll_running) poll_sync();
        return 1;
    case k_timer_sync_interval:
        if (g_live.interval_running) sync_start();
        return 1;
    case k_timer_live_check:
        if (g_live.check_running) check_files();
        return 1;
    default:
        return 0;
    }
}

uint8_t live_on_key(uint32_t key) {
    // The sign is tested before the cast, which would turn -1 into 4294967295.
    if (g_platform.sync_key <= 0 || key != uint32_t(g_platform.sync_key)) return 0;
    if (g_view.screen == ScreenState::Loading) return 0;
    sync_start();
    return 1;
}

uint8_t live_on_pull(int32_t y, int32_t py) {
    if (g_platform.sync_pull <= 0 || g_platform.sync_command.length() == 0) return 0;
    if (g_view.list_offset < 0) return 0;
    const int32_t dy = y - py;
    // The threshold counts from the press, but only the latest step is added. With a press at 100
    // and start_move_height 10, a move to 108 is left to the list; the next, to 114, starts the
    // pull at 6, not 14.
    if (g_view.sync_pull == 0) {
        // A tap's jitter is no pull.
        if (dy <= 0 || y - g_view.press_y <= g_settings.start_move_height) return 0;
        g_view.selected_contact = nullptr;
        stop_timer(g_view.hold_call_pending, uint32_t(TimerId::HoldToCall));
    }
    g_view.sync_pull += dy;
    // Pushed back to 0, the pull is over, and the next move must pass the starting test again.
    if (g_view.sync_pull < 0) g_view.sync_pull = 0;
    return 1;
}

uint8_t live_on_pull_end() {
    if (g_view.sync_pull <= 0) return 0;
    // Compared before sync_pull is cleared on the next line.
    const uint8_t far_enough = g_view.sync_pull >= g_platform.sync_pull;
    g_view.sync_pull = 0;
    if (!far_enough || !sync_start()) window_invalidate();
    return 1;
}

uint8_t sync_start() {
    // A running sync counts as success, so a second request never starts another process.
    if (g_live.sync.running) return 1;
    std::vector<std::string> args;
    split_command(g_platform.sync_command.c_str(), args);
    if (args.empty()) return 0;
    const int32_t r = process_start_background(args, &g_live.sync);
    if (r < 0) {
        std::fprintf(stderr, "talvenodrick: the sync command cannot start: %s\n", args[0].c_str());
        report_program_failure(args[0].c_str());
        return 0;
    }
    // Cleared again by poll_sync when the process ends, or by live_stop.
    g_view.sync_running = 1;
    start_timer(g_live.poll_running, k_timer_sync_poll, 100);
    window_invalidate();
    return 1;
}

uint8_t sync_running() {
    return g_live.sync.running;
}
