#pragma once
// Where an installed program finds its files, after the XDG base directory
// rules: the user's own folder first, then the installed defaults, file by
// file, so a user copies only the files they change. Reads the environment
// only; knows nothing of what the files hold.

#include <cstdint>
#include <string>
#include <vector>

struct Places {
    // $XDG_CONFIG_HOME/talvenodrick/, default ~/.config/talvenodrick/.
    std::string user_folder;
    // talvenodrick/ in each $XDG_DATA_DIRS entry (default /usr/local/share,
    // /usr/share), then ../share/talvenodrick/ beside the executable, so a
    // relocated tree finds its own defaults. Every entry ends with "/".
    std::vector<std::string> data_folders;
};

// Fills `places` from the environment; `executable_folder` ends with "/".
// Relative XDG values are ignored, as the base directory rules say.
void places_from_environment(const char* executable_folder, Places* places);
// The file to read for `name` (e.g. "lang.cfg"): the user's when it exists,
// else the first installed one; with neither, the user's path, which reads as
// a missing file. Returns 1 when the file exists.
uint8_t place_of_file(const Places& places, const char* name, std::string& out);
// The folder of skin `skin`, ending with "/": the first of the user folder and
// the installed ones that holds <skin>/skin.cfg; a skin is never mixed from
// two places. With none, the user's. Returns 1 when found.
uint8_t place_of_skin(const Places& places, const char* skin, std::string& out);
// $XDG_CACHE_HOME/talvenodrick/ (default ~/.cache/talvenodrick/), ending with "/".
void cache_folder(std::string& out);
// The folders a contacts folder is looked for in when none is set, in order:
// $XDG_DATA_HOME/contacts (default ~/.local/share/contacts) and ~/.contacts,
// where vdirsyncer's own guide keeps them.
void contacts_folder_candidates(std::vector<std::string>& out);
// The first candidate that is a folder; returns 0 (and leaves `out` empty)
// when none is.
uint8_t default_contacts_folder(std::string& out);
