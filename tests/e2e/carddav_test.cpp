// The CardDAV harness against the real programs: Radicale as the server,
// vdirsyncer carrying cards between it and a contacts folder.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "carddav_harness.h"
#include "e2e_harness.h"

namespace fs = std::filesystem;

namespace {

std::string card(const std::string& uid, const std::string& name, const std::string& tel) {
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid + "\r\nFN:" + name + "\r\nN:" + name +
           ";;;;\r\nTEL;TYPE=CELL:" + tel + "\r\nEND:VCARD\r\n";
}

std::string read_file(const std::string& path) {
    std::string text;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
        fclose(f);
    }
    return text;
}

void write_file(const std::string& path, const std::string& text) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    ASSERT_EQ(fwrite(text.data(), 1, text.size(), f), text.size());
    ASSERT_EQ(fclose(f), 0);
}

// The card files of a folder, sorted.
std::vector<std::string> files_in(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& e : fs::directory_iterator(folder, ignored))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class CardDav : public ::testing::Test {
  protected:
    void SetUp() override {
        // On CI the install step puts them there: a missing one is a failure, not a skip.
        const bool required = getenv("CI") != nullptr;
        for (const char* tool : {"radicale", "vdirsyncer", "curl"}) {
            if (tool_available(tool)) continue;
            if (required) FAIL() << tool << " is not installed";
            GTEST_SKIP() << tool << " is not installed";
        }
        char name[] = "/tmp/talv-carddav-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        root_ = name;
        // The program's snapshots stay with the test, out of the user's cache.
        const char* cache = getenv("XDG_CACHE_HOME");
        had_cache_ = cache != nullptr;
        if (cache) cache_ = cache;
        setenv("XDG_CACHE_HOME", (root_ + "/cache").c_str(), 1);
        std::string error;
        ASSERT_EQ(carddav_start(root_, &server_, &error), 0) << error;
    }

    void TearDown() override {
        carddav_stop(&server_);
        if (had_cache_)
            setenv("XDG_CACHE_HOME", cache_.c_str(), 1);
        else
            unsetenv("XDG_CACHE_HOME");
        if (root_.empty()) return;
        const char* keep = getenv("TALV_E2E_KEEP");
        if (keep && *keep == '1') {
            printf("kept %s\n", root_.c_str());
            return;
        }
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    void sync(const char* what) {
        const SyncRun run = sync_run(setup_, {what});
        ASSERT_EQ(run.exit_code, 0) << "vdirsyncer " << what << ":\n" << run.output;
    }

    std::string root_;
    std::string cache_; // XDG_CACHE_HOME before the test, when set
    uint8_t had_cache_ = 0;
    CardDavServer server_;
    SyncSetup setup_;
};

TEST_F(CardDav, CardsTravelBothWaysThroughTheSyncTool) {
    std::string error;
    ASSERT_EQ(carddav_make_book(server_, "family", &error), 0) << error;
    ASSERT_EQ(carddav_put(server_, "family", "ann.vcf", card("ann", "Ann", "+1 555 0101")).status,
              201);
    ASSERT_EQ(carddav_put(server_, "family", "bob.vcf", card("bob", "Bob", "+1 555 0102")).status,
              201);
    std::vector<std::string> names;
    ASSERT_EQ(carddav_list(server_, "family", &names), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"ann.vcf", "bob.vcf"}));
    EXPECT_NE(carddav_get(server_, "family", "ann.vcf").body.find("FN:Ann"), std::string::npos);

    const std::string contacts = root_ + "/contacts";
    ASSERT_EQ(sync_configure(server_, root_, contacts, "", &setup_, &error), 0) << error;
    sync("discover");
    sync("sync");

    // The server's cards arrive as files of the book's sub-folder.
    const std::string book = contacts + "/family";
    EXPECT_EQ(files_in(book), (std::vector<std::string>{"ann.vcf", "bob.vcf"}));
    EXPECT_NE(read_file(book + "/bob.vcf").find("TEL;TYPE=CELL:+1 555 0102"), std::string::npos);

    // A local change and a new local card reach the server.
    write_file(book + "/ann.vcf", card("ann", "Ann", "+1 555 0999"));
    write_file(book + "/cy.vcf", card("cy", "Cy", "+1 555 0103"));
    sync("sync");
    EXPECT_NE(carddav_get(server_, "family", "ann.vcf").body.find("+1 555 0999"),
              std::string::npos);
    ASSERT_EQ(carddav_list(server_, "family", &names), 0);
    ASSERT_EQ(names.size(), 3u);
    uint8_t found = 0;
    for (const std::string& n : names)
        found |= carddav_get(server_, "family", n).body.find("UID:cy") != std::string::npos;
    EXPECT_EQ(found, 1) << "the new local card is not on the server";

    // A change and a delete on the server reach the folder.
    // Servers answer a replacement with 201 or 204, a delete with 200 or 204.
    ASSERT_EQ(carddav_put(server_, "family", "bob.vcf", card("bob", "Bob", "+1 555 0777")).status /
                  100,
              2);
    ASSERT_EQ(carddav_delete(server_, "family", "ann.vcf").status / 100, 2);
    sync("sync");
    EXPECT_NE(read_file(book + "/bob.vcf").find("+1 555 0777"), std::string::npos);
    const std::vector<std::string> left = files_in(book);
    EXPECT_EQ(std::count(left.begin(), left.end(), "ann.vcf"), 0) << "deleted on the server";
    EXPECT_EQ(left.size(), 2u);
}

// A program folder: the demo's skin and settings, its contacts in `contacts`
// (the sync's folder) and `Sync.command` running vdirsyncer on F5.
std::string make_program_folder(const std::string& root, const SyncSetup& setup) {
    const std::string folder = root + "/program";
    fs::copy(std::string(TALV_SOURCE_DIR) + "/demo", folder, fs::copy_options::recursive);
    fs::remove_all(folder + "/contacts");
    write_file(folder + "/platform.cfg",
               "Panel.width = 240\nPanel.height = 320\nBackend = sdl\nContacts.folder = " +
                   setup.contacts + "\nSync.key = 116\nSync.command = vdirsyncer -c " +
                   setup.config + " sync\n");
    const std::string settings = read_file(folder + "/Talvenodrick.cfg");
    write_file(folder + "/Talvenodrick.cfg", "Show_after_load_photos = 1\n" + settings);
    return folder;
}

// Runs the program headless on `folder` with `script`; its shots go to the folder.
void run_headless(const std::string& folder, const std::string& script) {
    write_file(folder + "/steps.txt", script);
    const ToolRun run = run_tool({TALV_BINARY, "--headless", "--folder", folder, "--script",
                                  folder + "/steps.txt", "--frames", folder},
                                 60000);
    ASSERT_EQ(run.exit_code, 0) << run.output;
}

// The running program's sync takes the server's cards, changes and deletes
// into the list: each frame after a sync is the frame a fresh start on the
// synced folder shows.
TEST_F(CardDav, TheProgramsSyncShowsTheServersCardsChangesAndDeletes) {
    std::string error;
    ASSERT_EQ(carddav_make_book(server_, "family", &error), 0) << error;
    for (const char* who : {"Ann", "Bob", "Cy"})
        ASSERT_EQ(
            carddav_put(server_, "family", std::string(who) + ".vcf", card(who, who, "+1 555 0100"))
                .status,
            201);
    const std::string contacts = root_ + "/contacts";
    ASSERT_EQ(sync_configure(server_, root_, contacts, "", &setup_, &error), 0) << error;
    sync("discover");
    const std::string folder = make_program_folder(root_, setup_);

    run_headless(folder, "wait 500\nshot empty\nkey 116\nsync\nshot synced\n");
    EXPECT_EQ(files_in(contacts + "/family"),
              (std::vector<std::string>{"Ann.vcf", "Bob.vcf", "Cy.vcf"}));
    run_headless(folder, "wait 500\nshot fresh\n");
    EXPECT_EQ(read_file(folder + "/synced.png"), read_file(folder + "/fresh.png"))
        << "the list after the sync differs from a fresh start";
    EXPECT_NE(read_file(folder + "/synced.png"), read_file(folder + "/empty.png"))
        << "the cards did not appear";

    // A change and a delete on the server, taken by the next sync of a running program.
    ASSERT_EQ(
        carddav_put(server_, "family", "Bob.vcf", card("Bob", "Bobby", "+1 555 0777")).status / 100,
        2);
    ASSERT_EQ(carddav_delete(server_, "family", "Cy.vcf").status / 100, 2);
    run_headless(folder, "wait 500\nshot before\nkey 116\nsync\nshot after\n");
    EXPECT_NE(read_file(contacts + "/family/Bob.vcf").find("Bobby"), std::string::npos);
    EXPECT_FALSE(fs::exists(contacts + "/family/Cy.vcf"));
    run_headless(folder, "wait 500\nshot fresh2\n");
    EXPECT_EQ(read_file(folder + "/after.png"), read_file(folder + "/fresh2.png"));
    EXPECT_NE(read_file(folder + "/after.png"), read_file(folder + "/before.png"));
}

// A card of two numbers: the mobile one shown first, the home one second.
std::string two_numbers(const std::string& uid, const std::string& name, const char* home) {
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid + "\r\nFN:" + name + "\r\nN:" + name +
           ";;;;\r\nTEL;TYPE=CELL:+1 555 0101\r\nTEL;TYPE=HOME:" + home + "\r\nEND:VCARD\r\n";
}

// Script steps on the demo skin at 240x320: Ann's card (the first row) with
// its second number current, then its info menu.
constexpr const char* kOpenAnnsSecondNumber = "wait 500\ndown 20 45\nmove 80 46\nup 140 47\n"
                                              "wait 800\nkey 32\nwait 100\n";
constexpr const char* kOpenMenu = "down 214 295\nup 214 295\nwait 500\n";
constexpr const char* kMakePreferred = "down 100 284\nup 100 284\nwait 500\n";
constexpr const char* kDeleteContact = "down 100 93\nup 100 93\n";

// The preferred number chosen in the program's info menu reaches the server on
// its next sync, and the same sync brings the server's change to another card
// into the list: both changes end up on both sides.
TEST_F(CardDav, ThePreferredNumberReachesTheServerAndAnotherCardsChangeArrives) {
    std::string error;
    ASSERT_EQ(carddav_make_book(server_, "family", &error), 0) << error;
    ASSERT_EQ(
        carddav_put(server_, "family", "Ann.vcf", two_numbers("Ann", "Ann", "+1 555 0202")).status,
        201);
    ASSERT_EQ(carddav_put(server_, "family", "Bob.vcf", card("Bob", "Bob", "+1 555 0102")).status,
              201);
    const std::string contacts = root_ + "/contacts";
    ASSERT_EQ(sync_configure(server_, root_, contacts, "", &setup_, &error), 0) << error;
    sync("discover");
    sync("sync");
    const std::string folder = make_program_folder(root_, setup_);
    const std::string book = contacts + "/family";

    ASSERT_EQ(
        carddav_put(server_, "family", "Bob.vcf", card("Bob", "Bobby", "+1 555 0777")).status / 100,
        2);
    run_headless(folder, std::string(kOpenAnnsSecondNumber) + kOpenMenu + kMakePreferred +
                             "key 116\nsync\nkey 27\nwait 800\nshot after\n");
    ASSERT_FALSE(HasFatalFailure());
    for (const std::string& ann :
         {read_file(book + "/Ann.vcf"), carddav_get(server_, "family", "Ann.vcf").body}) {
        EXPECT_NE(ann.find("TYPE=HOME,pref:+1 555 0202"), std::string::npos) << ann;
        EXPECT_NE(ann.find("TEL;TYPE=CELL:+1 555 0101"), std::string::npos) << ann;
    }
    for (const std::string& bob :
         {read_file(book + "/Bob.vcf"), carddav_get(server_, "family", "Bob.vcf").body})
        EXPECT_NE(bob.find("FN:Bobby"), std::string::npos) << bob;
    // The list shows what a fresh start on the synced folder shows.
    run_headless(folder, "wait 500\ndown 20 45\nmove 80 46\nup 140 47\nwait 800\nkey 27\n"
                         "wait 800\nshot fresh\n");
    EXPECT_TRUE(read_file(folder + "/after.png") == read_file(folder + "/fresh.png"));
}

// The same card changed on both sides between two syncs. vdirsyncer's
// conflict rule is left at its default: it reports the conflict and changes
// neither side, so the program's failed sync says so and the program's file
// keeps its change while the server keeps its own.
TEST_F(CardDav, AConflictIsReportedAndNeitherSideIsLost) {
    std::string error;
    ASSERT_EQ(carddav_make_book(server_, "family", &error), 0) << error;
    ASSERT_EQ(
        carddav_put(server_, "family", "Ann.vcf", two_numbers("Ann", "Ann", "+1 555 0202")).status,
        201);
    const std::string contacts = root_ + "/contacts";
    ASSERT_EQ(sync_configure(server_, root_, contacts, "", &setup_, &error), 0) << error;
    sync("discover");
    sync("sync");
    const std::string folder = make_program_folder(root_, setup_);
    const std::string ann = contacts + "/family/Ann.vcf";

    ASSERT_EQ(carddav_put(server_, "family", "Ann.vcf", two_numbers("Ann", "Annie", "+1 555 0202"))
                      .status /
                  100,
              2);
    run_headless(folder, std::string(kOpenAnnsSecondNumber) + kOpenMenu + kMakePreferred +
                             "shot card\nkey 116\nsync\nshot failed\nkey 13\nwait 100\n"
                             "shot closed\n");
    ASSERT_FALSE(HasFatalFailure());
    const std::string mine = read_file(ann);
    EXPECT_NE(mine.find("TYPE=HOME,pref:+1 555 0202"), std::string::npos) << mine;
    EXPECT_EQ(mine.find("Annie"), std::string::npos) << mine;
    const std::string theirs = carddav_get(server_, "family", "Ann.vcf").body;
    EXPECT_NE(theirs.find("FN:Annie"), std::string::npos) << theirs;
    EXPECT_EQ(theirs.find("pref"), std::string::npos) << theirs;
    // The failed sync's message box came up and went with its answer.
    EXPECT_TRUE(read_file(folder + "/failed.png") != read_file(folder + "/card.png"));
    EXPECT_TRUE(read_file(folder + "/closed.png") == read_file(folder + "/card.png"));
    // vdirsyncer itself names the conflict.
    const SyncRun again = sync_run(setup_, {"sync"});
    EXPECT_NE(again.exit_code, 0);
    EXPECT_NE(again.output.find("onflict"), std::string::npos) << again.output;
    EXPECT_EQ(read_file(ann), mine);
}

// The sync replaces a card after the program read it and before its write:
// the program's write finds the file changed, the number it was to prefer is
// gone from the new version, so it refuses with its message box and the file
// keeps the sync's version untouched.
TEST_F(CardDav, AWriteNeverOverwritesACardTheSyncReplacedMeanwhile) {
    std::string error;
    ASSERT_EQ(carddav_make_book(server_, "family", &error), 0) << error;
    ASSERT_EQ(
        carddav_put(server_, "family", "Ann.vcf", two_numbers("Ann", "Ann", "+1 555 0202")).status,
        201);
    const std::string contacts = root_ + "/contacts";
    ASSERT_EQ(sync_configure(server_, root_, contacts, "", &setup_, &error), 0) << error;
    sync("discover");
    sync("sync");
    const std::string folder = make_program_folder(root_, setup_);
    const std::string ann = contacts + "/family/Ann.vcf";
    // The card's second button makes the current number the preferred one, so
    // the write follows the question at once, before the held changes are taken.
    const std::string skin = folder + "/Default/skin.cfg";
    std::string text = read_file(skin);
    const std::string mms = "ContactInfo.button_2.function = 2";
    const size_t at = text.find(mms);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, mms.size(), "ContactInfo.button_2.function = 4");
    write_file(skin, text);

    // On the server the home number is gone.
    ASSERT_EQ(
        carddav_put(server_, "family", "Ann.vcf", card("Ann", "Annie", "+1 555 0101")).status / 100,
        2);
    // While the question is up the folder's changes wait: the sync replaces
    // the file under the card the program still shows.
    run_headless(folder, std::string(kOpenAnnsSecondNumber) + kOpenMenu + "key 116\n" +
                             kDeleteContact +
                             "sync\nshot asked\ndown 160 190\nup 160 190\nshot card\n"
                             "down 72 295\nup 72 295\nshot refused\nkey 13\nwait 800\n"
                             "shot after\n");
    ASSERT_FALSE(HasFatalFailure());
    const std::string now = read_file(ann);
    EXPECT_NE(now.find("FN:Annie"), std::string::npos) << now;
    EXPECT_EQ(now.find("0202"), std::string::npos) << now;
    EXPECT_EQ(now.find("pref"), std::string::npos) << now;
    EXPECT_TRUE(read_file(folder + "/refused.png") != read_file(folder + "/card.png"))
        << "no message box";
    // Once the box is gone the card shows the sync's version.
    EXPECT_TRUE(read_file(folder + "/after.png") != read_file(folder + "/card.png"));
    // Nothing of the program's is left to send.
    sync("sync");
    EXPECT_EQ(read_file(ann), now);
    EXPECT_EQ(carddav_get(server_, "family", "Ann.vcf").body.find("0202"), std::string::npos);
}

TEST_F(CardDav, ServerGoesAwayWhenStopped) {
    const int32_t port = server_.port;
    ASSERT_GT(port, 0);
    std::string error;
    ASSERT_EQ(carddav_make_book(server_, "b", &error), 0) << error;
    CardDavServer gone = server_;
    carddav_stop(&server_);
    EXPECT_EQ(server_.pid, -1);
    EXPECT_EQ(kill(gone.pid, 0), -1) << "still running (or not collected)";
    // Nothing answers on its port any more.
    EXPECT_EQ(carddav_request(gone, "GET", carddav_url(gone, "b"), "", {}).status, -1);
}

} // namespace
