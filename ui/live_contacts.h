#pragma once
// Changes other programs (a sync tool, an editor) made to the store's files,
// taken into the running list without a jump: the selected contact stays
// selected (found again by its UID when its card moved), the rows on screen
// stay where they are, an open card follows its contact and goes back to the
// list when the contact is gone. UI thread only.

#include <cstdint>
#include <vector>

struct WatchChange;

// More changed files at once than this are taken by reading the whole store
// again, with the loading screen's progress, instead of file by file.
constexpr int32_t k_live_batch_files = 200;

// 1 while a change would move rows under the user: a slide, a fling, a target
// scroll, a finger on the screen or an open question. The caller keeps the
// changes and tries again later.
uint8_t live_changes_must_wait();
// Reads each changed file again and updates the list, the selectors and the
// open card, then invalidates the window. An Everything change, or more than
// k_live_batch_files files, reads the whole store again instead.
void apply_card_changes(const std::vector<WatchChange>& changes);
// Reads the whole store again with the loading screen's progress, keeping the
// selection and the contact at the top of the list.
void reload_store_contacts();
