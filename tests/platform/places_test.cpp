// The XDG lookup on a real temporary HOME with a user folder and two installed
// trees.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/places.h"

namespace {

// A temporary root whose environment variables are set for one test and put
// back after it.
struct PlacesTree : testing::Test {
    std::string root;
    // Holds name and old value of the variables that were set before the test. The values are
    // copied into strings, because the pointer getenv gives must not be relied on once the
    // environment changes.
    std::vector<std::pair<std::string, std::string>> saved;
    // Variables that had no value before are unset again afterwards, not set to an empty string,
    // since getenv tells the two apart.
    std::vector<std::string> unset_after;

    void SetUp() override {
        // mkdtemp writes the chosen name over the six X in place, so this must be a writable array
        // and not a pointer to a literal.
        char name[] = "/tmp/talv_places_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        root = name;
        for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "XDG_DATA_HOME"}) {
            const char* old = std::getenv(v);
            if (old)
                saved.emplace_back(v, old);
            else
                unset_after.push_back(v);
            // Cleared in both branches, so a value from the session running the tests cannot steer
            // a lookup. A test then sets just the variables it is about.
            unsetenv(v);
        }
        // The home folder itself is not made here. It appears once a test calls put with a path
        // below "home/".
        setenv("HOME", (root + "/home").c_str(), 1);
    }
    void TearDown() override {
        for (auto& [k, v] : saved) setenv(k.c_str(), v.c_str(), 1);
        for (auto& k : unset_after) unsetenv(k.c_str());
        std::system(("rm -rf '" + root + "'").c_str());
    }
    // Writes `relative` under the root, making its folders.
    void put(const std::string& relative) {
        std::string path = root + "/" + relative;
        // Starts behind the slash that follows the root, as the root exists already.
        // "sys1/talvenodrick/lang.cfg" makes sys1, then sys1/talvenodrick. The result of mkdir is
        // ignored because several calls share folders and meet ones that exist.
        for (size_t i = root.size() + 1; i < path.size(); ++i)
            if (path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
        // A name ending in a slash asks for a folder alone, and the loop has made it on reaching
        // that last slash.
        if (path.back() == '/') return;
        FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("x\n", f);
        std::fclose(f);
    }
};

TEST_F(PlacesTree, FoldersFollowTheEnvironmentAndIgnoreRelativeValues) {
    struct Case {
        const char* config_home; // null: unset
        const char* data_dirs;
        std::string user;
        std::vector<std::string> data;
    };
    const std::string h = root + "/home";
    const Case cases[] = {
        {nullptr,
         nullptr,
         h + "/.config/talvenodrick/",
         {"/usr/local/share/talvenodrick/", "/usr/share/talvenodrick/",
          "/opt/t/bin/../share/talvenodrick/"}},
        {"/cfg",
         "/a:/b/",
         "/cfg/talvenodrick/",
         {"/a/talvenodrick/", "/b/talvenodrick/", "/opt/t/bin/../share/talvenodrick/"}},
        // Relative and empty entries are skipped; a relative config home is unset.
        {"cfg",
         "rel::/c",
         h + "/.config/talvenodrick/",
         {"/c/talvenodrick/", "/opt/t/bin/../share/talvenodrick/"}},
    };
    for (const Case& c : cases) {
        // Both variables are set or unset in each round, otherwise a null case would see the
        // values of the case before it.
        if (c.config_home)
            setenv("XDG_CONFIG_HOME", c.config_home, 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        if (c.data_dirs)
            setenv("XDG_DATA_DIRS", c.data_dirs, 1);
        else
            unsetenv("XDG_DATA_DIRS");
        Places places;
        // The last data folder is built from this argument as text: "../share" stays unresolved
        // and nothing has to exist on disk. In the second case "/b/" gives "/b/talvenodrick/", so
        // a slash at the end of an entry is not doubled.
        places_from_environment("/opt/t/bin/", &places);
        EXPECT_EQ(places.user_folder, c.user);
        EXPECT_EQ(places.data_folders, c.data);
    }
}

TEST_F(PlacesTree, EachFileComesFromTheFirstPlaceHoldingIt) {
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("XDG_DATA_DIRS", (root + "/sys1:" + root + "/sys2").c_str(), 1);
    // The files overlap on purpose: platform.cfg lies in the user folder and sys2, lang.cfg in
    // sys1, sys2 and the prefix. The expected paths therefore prove the order user, sys1, sys2,
    // prefix.
    put("config/talvenodrick/platform.cfg");
    put("sys1/talvenodrick/lang.cfg");
    put("sys2/talvenodrick/lang.cfg");
    put("sys2/talvenodrick/platform.cfg");
    // The bin folder has to exist, because the system walks through it when it opens
    // "bin/../share".
    put("prefix/bin/");
    put("prefix/share/talvenodrick/Talvenodrick.cfg");
    put("prefix/share/talvenodrick/lang.cfg");
    Places places;
    places_from_environment((root + "/prefix/bin/").c_str(), &places);

    struct Case {
        const char* name;
        uint8_t found;
        std::string path;
    };
    const Case cases[] = {
        {"platform.cfg", 1, root + "/config/talvenodrick/platform.cfg"},
        {"lang.cfg", 1, root + "/sys1/talvenodrick/lang.cfg"},
        {"Talvenodrick.cfg", 1, root + "/prefix/bin/../share/talvenodrick/Talvenodrick.cfg"},
        // Missing everywhere: the user's path, so the reader reports it missing.
        {"lang-ru.cfg", 0, root + "/config/talvenodrick/lang-ru.cfg"},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(place_of_file(places, c.name, out), c.found) << c.name;
        EXPECT_EQ(out, c.path) << c.name;
    }
    // A folder of the same name is not a file.
    put("config/talvenodrick/Talvenodrick.cfg/");
    std::string out;
    // The new folder lies in the user's place, which comes first, so the search has to step over
    // it and go on to the prefix.
    EXPECT_EQ(place_of_file(places, "Talvenodrick.cfg", out), 1);
    EXPECT_EQ(out, root + "/prefix/bin/../share/talvenodrick/Talvenodrick.cfg");
}

TEST_F(PlacesTree, ASkinComesWholeFromOnePlace) {
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("XDG_DATA_DIRS", (root + "/sys").c_str(), 1);
    put("sys/talvenodrick/Default/skin.cfg");
    put("sys/talvenodrick/Default/text.fnt");
    put("sys/talvenodrick/Dark/skin.cfg");
    put("config/talvenodrick/Mine/skin.cfg");
    // A user folder named like an installed skin but without skin.cfg is no skin.
    put("config/talvenodrick/Default/text.fnt");
    put("config/talvenodrick/Dark/skin.cfg");
    Places places;
    // No program folder is given, so the cases rest on the user folder and the sys tree alone.
    places_from_environment(nullptr, &places);
    struct Case {
        const char* skin;
        uint8_t found;
        std::string folder;
    };
    const Case cases[] = {
        {"Default", 1, root + "/sys/talvenodrick/Default/"},
        {"Dark", 1, root + "/config/talvenodrick/Dark/"},
        {"Mine", 1, root + "/config/talvenodrick/Mine/"},
        {"Gone", 0, root + "/config/talvenodrick/Gone/"},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(place_of_skin(places, c.skin, out), c.found) << c.skin;
        EXPECT_EQ(out, c.folder) << c.skin;
    }
}

TEST_F(PlacesTree, TheDefaultContactsFolderIsTheFirstThatExists) {
    const std::string h = root + "/home";
    std::vector<std::string> candidates;
    contacts_folder_candidates(candidates);
    // The list is by preference and does not depend on the disk: neither folder exists at this
    // point.
    EXPECT_EQ(candidates,
              (std::vector<std::string>{h + "/.local/share/contacts", h + "/.contacts"}));

    std::string out = "stale";
    EXPECT_EQ(default_contacts_folder(out), 0);
    // The old content must be gone after a failed search, so a caller cannot take it for a result.
    EXPECT_EQ(out, "");
    put("home/.contacts/");
    EXPECT_EQ(default_contacts_folder(out), 1);
    EXPECT_EQ(out, h + "/.contacts");
    // XDG_DATA_HOME moves the first candidate, which then wins.
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    put("data/contacts/");
    EXPECT_EQ(default_contacts_folder(out), 1);
    EXPECT_EQ(out, root + "/data/contacts");
    // A file is no folder.
    std::system(("rm -rf '" + root + "/data/contacts'").c_str());
    // Without the slash at the end put writes a file here, where a folder stood a moment ago.
    put("data/contacts");
    EXPECT_EQ(default_contacts_folder(out), 1);
    EXPECT_EQ(out, h + "/.contacts");
}

} // namespace
