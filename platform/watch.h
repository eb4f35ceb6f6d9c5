#pragma once
// Watching the contacts folders for changes made by other programs (a sync
// tool, an editor, a file manager). Each folder given is watched, and so is
// every sub-folder one level down (one address book a sub-folder), including
// sub-folders that appear later. Only card files count: names ending in
// ".vcf" or ".vcard" that do not start with "." and are not temporary ("~"
// at the end, ".tmp" and the like are not card suffixes anyway).
//
// Changes are collected per file and reported only once the file has been
// quiet for the settle delay, so a file still being written, or a sync's
// temporary file renamed into place, shows up once, as its final name. Whether
// a file was created, changed or removed is decided when it settles, from the
// folder's contents then against what was last reported: a file that came and
// went in between is not reported at all.
//
// Time is passed in (the headless clock is virtual); nothing here blocks.
// One watch per process, UI thread only.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Result codes (negative = failure).
constexpr int32_t k_watch_ok = 0;
constexpr int32_t k_watch_unavailable = -1; // no inotify here (kernel, sandbox, too many instances)
constexpr int32_t k_watch_limit = -2;       // the per-user watch limit is spent
constexpr int32_t k_watch_unsupported = -3; // a folder's file system cannot be watched
constexpr int32_t k_watch_no_folder = -4;   // a folder given does not exist or is not a folder

enum class WatchKind : uint8_t {
    Created,
    Changed,
    Removed,
    // Changes were lost (the kernel's queue overflowed): re-read everything.
    // Folder and name are empty.
    Everything
};

struct WatchChange {
    std::string
        folder; // the folder holding the file: one given (no trailing "/") or a sub-folder of it
    std::string name; // file name, without a folder
    WatchKind kind;
};

// Sorts `count` offsets of zero-ended names in `text` into the order the
// watch keeps card names in, that of strcmp (bytes as unsigned). Names often
// share a start (a tool's prefix, a run of digits): the eight bytes after the
// part all of them share settle most comparisons.
void watch_sort_names(const char* text, uint32_t* at, size_t count);

// Starts watching `folders` (replacing any earlier watch). A change is
// reported once `settle_ms` have passed since the file's last event; a file
// created or written and not yet closed waits longer (until closed, or quiet
// for k_watch_stall_ms). On failure nothing is watched; the caller says so
// once and re-reads the folders on its own (on focus, say).
//
// `known`, when given, is what a listing of the folders found after they
// were watched early (watch_early_folder): each folder's card files, taken as
// the files there in place of a listing of the watch's own; a folder named
// in it that is not one of `folders` is watched as one of their sub-folders.
// Without an early watch it is not used: the folders are listed.
struct WatchKnownFolder {
    std::string folder;
    std::string names; // file names, each once and ending in a zero byte, in strcmp order
};
int32_t watch_start(const std::vector<std::string>& folders, int32_t settle_ms,
                    const std::vector<WatchKnownFolder>* known = nullptr);
void watch_stop();
// Watches `folder` from now on, for the watch_start that follows: called
// (from any thread) before a folder is listed, so that a file made, renamed
// into place or deleted after the listing and before the watch starts is
// still reported (writes in place are watched from the start on: watching
// them early would slow every read of the folder's files). The changes since
// are reported once they settle, each as what it came to by then (a file
// that came and went since is reported removed). Does nothing while a watch
// runs.
void watch_early_folder(const char* folder);

// A file opened for writing and never closed is reported anyway once quiet this long.
constexpr int32_t k_watch_stall_ms = 5000;

// The descriptor that becomes readable when the kernel has events (for poll),
// or -1 when nothing is watched.
int32_t watch_fd();

// Reads the events queued so far, stamped `now`, and appends the changes that
// have settled by `now`, in the order their files settled (then by folder and
// name).
void watch_take(uint32_t now, std::vector<WatchChange>& out);

// 1 when changes are waiting to settle, with *due the earliest time one can
// be reported; 0 when none waits (events still unread in the kernel's queue
// are not counted: call watch_take first).
uint8_t watch_pending(uint32_t* due);

// Marks the program's own write: called after it wrote, renamed or deleted
// `folder`/`name` and before the next watch_take, so the change it caused is not reported back. The
// file's state now (its inode, size and modification time, or its absence) is kept; when the file
// settles in that same state nothing is reported. A later write by another program changes that
// state and is reported.
void watch_own_write(const char* folder, const char* name);

// Takes file `folder`/`name` as changed at `now`, as if an event had come for
// it: a change the watch could not see (a write in place while only the
// folders' entries were watched). It settles as any other and is reported as
// what the file came to by then, if that is not what was known (a file known
// and gone is removed). Nothing while no watch runs.
void watch_suspect(const char* folder, const char* name, uint32_t now);

// 1 when `name` counts as a card file.
uint8_t watch_is_card_name(const char* name);
