#pragma once
// Live contacts: the folder watch that takes other programs' changes into the
// running list, and the sync tool (Sync.command) run in the background on its
// key, on a pull-down past the top of the list and every Sync.interval
// seconds while the window is active. At most one sync runs at a time; its
// changes arrive through the watch. UI thread only.

#include <cstdint>

// Timer ids of this file (beside ui/view_state.h's TimerId).
constexpr uint32_t k_timer_live_retry = 160;    // changes held back during a slide or question
constexpr uint32_t k_timer_sync_poll = 170;     // looks at the running sync
constexpr uint32_t k_timer_sync_interval = 180; // starts the next sync
constexpr uint32_t k_timer_live_check = 190;    // the next files checked after the start
// Files checked a tick, after the start: a few milliseconds of the UI thread.
constexpr int32_t k_live_check_files = 2048;
// A change is taken once its file has been quiet this long.
constexpr int32_t k_live_settle_ms = 100;

// Before the start-up opens the store: each folder is watched (for files
// made, renamed or deleted) as it is opened, before it is listed, so that
// such a change between the listing and live_start is still taken in.
void live_prepare();
// Starts the watch over the store's folders (after the start-up load). When it
// cannot be set, says so once on standard error; the folders are then read
// again whenever the window gains focus. Until the watch started, writes in
// place were not watched: every card file is then looked at again, a slice a
// tick, and one no longer as read is taken as the watch's change.
void live_start();
void live_stop();
// The FolderChange message: takes the settled changes and applies them now, or
// after the slide, fling or question in progress.
void live_on_folder_change();
// Activation: the interval sync runs only while active; without a watch the
// folders are read again on gaining focus.
void live_on_activate(uint8_t active);
// 1 when the timer was one of this file's.
uint8_t live_on_timer(uint32_t id);
// The finger moved on the list from py to y: 1 when the move went into a
// pull-down past the list's top (the list stays where it is), 0 when it is the
// list's to scroll. A pull starts once the finger went down further than a
// drag needs, with the list at its top, Sync.pull and Sync.command set.
uint8_t live_on_pull(int32_t y, int32_t py);
// The finger lifted: 1 when it ended a pull-down, which starts the sync when
// it went Sync.pull far.
uint8_t live_on_pull_end();
// 1 when the key is Sync.key (the sync was started, or runs already).
uint8_t live_on_key(uint32_t key);
// Starts Sync.command unless one runs or none is set; 1 when one runs now.
uint8_t sync_start();
// 1 while the sync tool runs (for the indicator).
uint8_t sync_running();
