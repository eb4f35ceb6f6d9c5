// The XDG lookup of the configuration files, the skins and the contacts folder.

#include "platform/places.h"

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kAppFolder[] = "talvenodrick/";

// A set, absolute environment value; null otherwise.
const char* absolute_env(const char* name) {
    const char* value = std::getenv(name);
    return value && value[0] == '/' ? value : nullptr;
}

// HOME is taken as it stands whenever it is non-empty, relative or not; "/" remains when the
// passwd entry gives no folder.
std::string home_folder() {
    const char* home = std::getenv("HOME");
    if (home && *home) return home;
    // A service started without HOME still has a passwd entry.
    const passwd* entry = getpwuid(getuid());
    return entry && entry->pw_dir ? entry->pw_dir : "/";
}

void add_slash(std::string& path) {
    if (path.empty() || path.back() != '/') path.push_back('/');
}

// `base` (from the environment) or HOME/`fallback`, ending with "/".
std::string xdg_home(const char* variable, const char* fallback) {
    const char* value = absolute_env(variable);
    // A relative value counts as unset here. With HOME=/home/u and no usable XDG_CONFIG_HOME this
    // gives /home/u/.config, and add_slash turns it into /home/u/.config/.
    std::string path = value ? value : home_folder() + "/" + fallback;
    add_slash(path);
    return path;
}

// stat follows symbolic links, so a link to a regular file counts, while a dangling link or an
// unreachable path reads as absent.
uint8_t is_file(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

uint8_t is_folder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

void places_from_environment(const char* executable_folder, Places* places) {
    places->user_folder = xdg_home("XDG_CONFIG_HOME", ".config") + kAppFolder;
    // Cleared first, so filling the same Places again doesn't pile up entries.
    places->data_folders.clear();
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    if (!dirs || !*dirs) dirs = "/usr/local/share/:/usr/share/";
    for (const char* p = dirs; *p;) {
        const char* end = p;
        while (*end && *end != ':') ++end;
        std::string dir(p, end);
        // Empty and relative pieces are dropped: "/a::b:/c/" yields /a/talvenodrick/ and
        // /c/talvenodrick/ only.
        if (!dir.empty() && dir[0] == '/') {
            add_slash(dir);
            places->data_folders.push_back(dir + kAppFolder);
        }
        // At the last piece `end` rests on the terminating zero, so `p` must stop there and not
        // step past it.
        p = *end ? end + 1 : end;
    }
    if (executable_folder && *executable_folder) {
        std::string beside = executable_folder;
        add_slash(beside);
        // Goes last, so the system folders win over it: /opt/app/bin becomes
        // /opt/app/bin/../share/talvenodrick/.
        places->data_folders.push_back(beside + "../share/" + kAppFolder);
    }
}

uint8_t place_of_file(const Places& places, const char* name, std::string& out) {
    out = places.user_folder + name;
    if (is_file(out)) return 1;
    for (const std::string& folder : places.data_folders) {
        std::string path = folder + name;
        if (is_file(path)) {
            // `out` is replaced only on a hit, so the user's path set above survives a failed
            // search.
            out = std::move(path);
            return 1;
        }
    }
    return 0;
}

uint8_t place_of_skin(const Places& places, const char* skin, std::string& out) {
    std::string relative = skin;
    add_slash(relative);
    out = places.user_folder + relative;
    if (is_file(out + "skin.cfg")) return 1;
    for (const std::string& folder : places.data_folders) {
        // skin.cfg is only the probe; `out` gets the folder without the file name.
        if (is_file(folder + relative + "skin.cfg")) {
            out = folder + relative;
            return 1;
        }
    }
    return 0;
}

void cache_folder(std::string& out) {
    out = xdg_home("XDG_CACHE_HOME", ".cache") + kAppFolder;
}

void contacts_folder_candidates(std::vector<std::string>& out) {
    out.clear();
    out.push_back(xdg_home("XDG_DATA_HOME", ".local/share") + "contacts");
    // Built from the home folder even when XDG_DATA_HOME points elsewhere.
    out.push_back(home_folder() + "/.contacts");
}

uint8_t default_contacts_folder(std::string& out) {
    std::vector<std::string> candidates;
    contacts_folder_candidates(candidates);
    out.clear();
    for (const std::string& folder : candidates) {
        if (is_folder(folder)) {
            out = folder;
            return 1;
        }
    }
    return 0;
}
