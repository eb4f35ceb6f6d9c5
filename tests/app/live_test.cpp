// Live contacts: card files that another program writes, changes or deletes
// in the running program's folder show in the list at once, with the
// selection and the row on screen kept; a big first sync is one reload.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/input.h"
#include "app/live.h"
#include "config/platform_settings.h"
#include "config/settings.h"
#include "config/skin.h"
#include "platform/display.h"
#include "platform/watch.h"
#include "program_reset.h"
#include "program_runner.h"
#include "ui/commands.h"
#include "ui/painters.h"
#include "ui/question.h"
#include "ui/screens.h"

namespace {

std::string card(const std::string& uid, const std::string& family, const std::string& given,
                 const std::string& number) {
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid + "\r\nN:" + family + ";" + given +
           ";;;\r\nFN:" + given + " " + family + "\r\nTEL;TYPE=CELL:" + number +
           "\r\nEND:VCARD\r\n";
}

// Writes a file the way sync tools do: a hidden temporary, then a rename.
void write_like_a_sync(const std::string& path, const std::string& content) {
    const size_t slash = path.rfind('/');
    const std::string temp = path.substr(0, slash + 1) + ".sync-" + path.substr(slash + 1);
    FILE* f = std::fopen(temp.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
    ASSERT_EQ(std::rename(temp.c_str(), path.c_str()), 0);
}

// The program started in this process on a contacts folder of twenty cards
// ("Name00" ... "Name19"), in a 240 x 320 panel where a few rows show.
struct LiveList : ::testing::Test {
    TempFolder folder;
    CommandLine command_line;
    std::string books;

    void SetUp() override {
        books = folder.file("books");
        std::filesystem::create_directories(books + "/home");
        std::filesystem::create_directories(books + "/work");
        for (int i = 0; i < 20; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "Name%02d", i);
            write_like_a_sync(
                books + (i % 2 ? "/work/" : "/home/") + "c" + std::to_string(i) + ".vcf",
                card("uid-" + std::to_string(i), name, "Ann", "+100" + std::to_string(i)));
        }
        folder.copy_skin("Default");
        folder.write("platform.cfg", "Contacts.folder = books\n");
        command_line.folder = folder.path.c_str();
        command_line.headless = 1;
        int32_t exit_code = -1;
        ASSERT_TRUE(start_up(command_line, &exit_code));
        live_start();
        ASSERT_GE(watch_fd(), 0);
    }
    void TearDown() override { reset_program(); }

    // What the message loop does for a FolderChange, twice: the events read,
    // then, past the settle delay on the virtual clock, the changes taken.
    void take_changes() {
        live_on_folder_change();
        clock_advance_to(tick_count() + 1000);
        live_on_folder_change();
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (Contact* c = g_contacts.head; c; c = c->next) out.emplace_back(c->last_name.c_str());
        return out;
    }
    Contact* find(const std::string& last_name) const {
        for (Contact* c = g_contacts.head; c; c = c->next)
            if (last_name == c->last_name.c_str()) return c;
        return nullptr;
    }
    // Scrolls so that `c` is the row at the top and selects it.
    void select_at_top(Contact* c) {
        g_view.list_offset = -c->row_top;
        g_view.list_height = layout_contacts(0);
        g_view.selected_contact = c;
    }
    int32_t screen_y(const Contact* c) const { return c->row_top + g_view.list_offset; }
};

} // namespace

TEST_F(LiveList, BothAddressBooksAreListedAndNewCardsGoToTheFirst) {
    EXPECT_EQ(names().size(), 20u);
    EXPECT_EQ(std::string(store_folder()), books + "/home");
}

// Each change is made by "another program" above the selected row; the
// selected contact stays selected and on the same screen row.
TEST_F(LiveList, ChangesAboveTheSelectionKeepItsRow) {
    const struct {
        const char* what;
        void (*change)(const std::string& books);
        const char* present; // after the change
        const char* absent;
    } cases[] = {
        {"created",
         [](const std::string& b) {
             write_like_a_sync(b + "/work/new.vcf", card("uid-new", "Name05a", "Bo", "+200"));
         },
         "Name05a", nullptr},
        {"deleted", [](const std::string& b) { std::remove((b + "/home/c4.vcf").c_str()); },
         nullptr, "Name04"},
        {"changed and moved below",
         [](const std::string& b) {
             write_like_a_sync(b + "/home/c2.vcf", card("uid-2", "Zed", "Ann", "+1002"));
         },
         "Zed", "Name02"},
    };
    for (const auto& k : cases) {
        Contact* selected = find("Name08");
        ASSERT_TRUE(selected);
        select_at_top(selected);
        const int32_t y = screen_y(selected);
        k.change(books);
        take_changes();
        EXPECT_EQ(g_view.selected_contact, selected) << k.what;
        EXPECT_EQ(screen_y(selected), y) << k.what;
        if (k.present) {
            EXPECT_TRUE(find(k.present)) << k.what;
        }
        if (k.absent) {
            EXPECT_FALSE(find(k.absent)) << k.what;
        }
    }
}

TEST_F(LiveList, TheSelectedCardFollowsItsChangeAndItsMoveToAnotherFile) {
    Contact* selected = find("Name07");
    ASSERT_TRUE(selected);
    g_view.selected_contact = selected;
    write_like_a_sync(books + "/work/c7.vcf", card("uid-7", "Name07", "Ann", "+999"));
    take_changes();
    ASSERT_EQ(g_view.selected_contact, selected);
    ASSERT_EQ(selected->phone_count, 1);
    EXPECT_STREQ(selected->phones[0].number.c_str(), "+999");

    // A sync renames the card's file: the same UID, found again.
    std::remove((books + "/work/c7.vcf").c_str());
    write_like_a_sync(books + "/home/renamed.vcf", card("uid-7", "Name07", "Ann", "+999"));
    take_changes();
    ASSERT_TRUE(g_view.selected_contact);
    EXPECT_STREQ(g_view.selected_contact->last_name.c_str(), "Name07");
    EXPECT_EQ(names().size(), 20u);
}

TEST_F(LiveList, AnOpenCardWhoseContactIsDeletedGoesBackToTheList) {
    g_view.selected_contact = find("Name03");
    change_screen(ScreenState::ContactInfo, 0, 0);
    std::remove((books + "/work/c3.vcf").c_str());
    take_changes();
    EXPECT_FALSE(find("Name03"));
    EXPECT_NE(g_view.selected_contact, nullptr);
    EXPECT_TRUE(g_view.screen == ScreenState::ContactList ||
                g_view.slide_target == ScreenState::ContactList);
}

// Until the watch starts, writes in place are not watched: a card written in
// place, and one deleted, while no watch ran show once it starts, as the
// files it finds no longer as read are taken as changes.
TEST_F(LiveList, ChangesWhileNoWatchRanShowOnceItStarts) {
    live_stop();
    const std::string changed = books + "/home/c2.vcf";
    FILE* f = std::fopen(changed.c_str(), "r+b"); // in place: the same file
    ASSERT_TRUE(f);
    const std::string now = card("uid-2", "Written", "Ann", "+1002");
    std::fwrite(now.data(), 1, now.size(), f);
    std::fclose(f);
    ASSERT_EQ(std::remove((books + "/work/c3.vcf").c_str()), 0);
    live_start();
    take_changes();
    EXPECT_NE(find("Written"), nullptr);
    EXPECT_EQ(find("Name02"), nullptr);
    EXPECT_EQ(find("Name03"), nullptr);
    EXPECT_EQ(names().size(), 19u);
}

TEST_F(LiveList, AChangeDuringAQuestionWaitsForItsEnd) {
    g_question.open = 1;
    std::remove((books + "/home/c0.vcf").c_str());
    take_changes();
    EXPECT_TRUE(find("Name00"));
    g_question.open = 0;
    live_on_timer(k_timer_live_retry);
    EXPECT_FALSE(find("Name00"));
}

TEST_F(LiveList, TheProgramsOwnWriteIsNotReadBack) {
    Contact* c = find("Name06");
    ASSERT_TRUE(c);
    ASSERT_GE(store_delete_contact(c->oid), 0);
    live_on_folder_change();
    clock_advance_to(tick_count() + 1000);
    std::vector<WatchChange> changes;
    watch_take(tick_count(), changes);
    EXPECT_TRUE(changes.empty());
}

TEST_F(LiveList, AFirstSyncOfManyCardsIsOneReloadWithProgress) {
    for (int i = 0; i < 10000; ++i)
        write_like_a_sync(books + "/work/many" + std::to_string(i) + ".vcf",
                          card("many-" + std::to_string(i), "Many", std::to_string(i), "+1"));
    g_view.selected_contact = find("Name12");
    const uint32_t frames = display_frames_shown();
    take_changes();
    EXPECT_EQ(names().size(), 10020u);
    EXPECT_EQ(g_view.load_progress, 10);
    // The loading screen's ten steps and the list, not a frame a card.
    EXPECT_LT(display_frames_shown() - frames, 40u);
    ASSERT_TRUE(g_view.selected_contact);
    EXPECT_STREQ(g_view.selected_contact->last_name.c_str(), "Name12");
}

// Runs Sync.command as its key would and waits for it to end, polling as the
// program's timer does.
void run_sync_to_end() {
    ASSERT_TRUE(sync_start());
    for (int i = 0; i < 500 && sync_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        live_on_timer(k_timer_sync_poll);
    }
    ASSERT_FALSE(sync_running());
}

// A sync script that leaves a mark when it runs.
void set_marking_sync(const TempFolder& folder, int32_t pull) {
    folder.write("mark.sh", "#!/bin/sh\ntouch \"$1\"\n");
    std::filesystem::permissions(folder.file("mark.sh"), std::filesystem::perms::owner_all);
    assign(g_platform.sync_command, (folder.file("mark.sh") + " " + folder.file("ran")).c_str());
    g_platform.sync_pull = pull;
}

TEST_F(LiveList, APullDownPastTheTopStartsTheSyncOnceFarEnough) {
    set_marking_sync(folder, 40);
    const int32_t jitter = g_settings.start_move_height;
    const struct {
        const char* what;
        int32_t offset; // of the list when the finger goes down
        int32_t travel; // downwards
        uint8_t syncs;
        uint8_t pulled; // the lift ended a pull rather than being the list's
    } cases[] = {
        {"far enough at the top", 0, jitter + 60, 1, 1},
        {"not far enough", 0, jitter + 20, 0, 1},
        {"a tap's jitter", 0, jitter, 0, 0},
        {"the list not at its top scrolls", -200, jitter + 60, 0, 0},
        {"scrolled to the top, then pulled", -20, jitter + 100, 1, 1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        std::filesystem::remove(folder.file("ran"));
        g_view.list_offset = k.offset;
        on_pointer_down(100, 100);
        int32_t y = 100;
        while (y < 100 + k.travel) {
            y += 5;
            on_pointer_move(100, y, 1);
        }
        EXPECT_EQ(g_view.sync_pull > 0, k.pulled != 0);
        if (k.offset < 0) {
            EXPECT_GT(g_view.list_offset, k.offset) << "the list did not scroll";
        }
        on_pointer_up(100, y);
        EXPECT_EQ(g_view.sync_pull, 0);
        EXPECT_EQ(sync_running(), k.syncs);
        if (k.syncs) run_sync_to_end();
        EXPECT_EQ(std::filesystem::exists(folder.file("ran")), k.syncs != 0);
        EXPECT_EQ(g_message_trace.count, 0u);
    }
}

TEST_F(LiveList, TheSyncIndicatorGrowsWithThePullAndFillsWhileTheSyncRuns) {
    const Rect r = g_skin.contact_list_sync.element.rect;
    ASSERT_GT(r.right - r.left, 8) << "the demo skin places the indicator";
    const int32_t w = surface_width(g_work_surface);
    auto pixel = [&](int32_t x) { return g_work_surface.origin[r.top * w + x]; };
    auto frame = [&](int32_t pull, uint8_t running) {
        g_view.sync_pull = pull;
        g_view.sync_running = running;
        g_platform.sync_pull = 40;
        paint_contact_list(g_work_surface);
        return std::vector<uint16_t>{pixel(r.left + 1), pixel(r.left + (r.right - r.left) * 3 / 4)};
    };
    const std::vector<uint16_t> plain = frame(0, 0);
    const std::vector<uint16_t> half = frame(20, 0);
    const std::vector<uint16_t> running = frame(0, 1);
    g_view.sync_pull = 0;
    g_view.sync_running = 0;
    EXPECT_NE(half[0], plain[0]) << "the pulled box starts at the left";
    EXPECT_EQ(half[1], plain[1]) << "half a pull covers half the rect";
    EXPECT_EQ(running[0], half[0]);
    EXPECT_EQ(running[1], running[0]) << "a running sync fills the rect";
}

TEST_F(LiveList, AFailedSyncShowsTheLineThatNamesTheError) {
    folder.write("fail.sh", "#!/bin/sh\necho 'Syncing books/home' >&2\n"
                            "echo 'error: the server answered 401 Unauthorized' >&2\n"
                            "echo 'error: use -vdebug to see the full traceback' >&2\nexit 3\n");
    std::filesystem::permissions(folder.file("fail.sh"), std::filesystem::perms::owner_all);
    assign(g_platform.sync_command, folder.file("fail.sh").c_str());
    testing::internal::CaptureStderr();
    run_sync_to_end();
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(g_message_trace.count, 1u);
    EXPECT_STREQ(g_message_trace.caption.c_str(), "Sync failed");
    const std::string said = g_message_trace.text.c_str();
    EXPECT_NE(said.find("exit code 3"), std::string::npos) << said;
    EXPECT_NE(said.find("401 Unauthorized"), std::string::npos) << said;
    EXPECT_EQ(said.find("Syncing"), std::string::npos) << said;
    EXPECT_EQ(said.find("-vdebug"), std::string::npos) << said;
}

TEST(UnreadFiles, SeveralBooksNameTheFolderOfEachFile) {
    const struct {
        const char* path;
        uint8_t with_folder;
        const char* shown;
    } cases[] = {
        {"/home/u/contacts/work/ann.vcf", 1, "work/ann.vcf"},
        {"/home/u/contacts/work/ann.vcf", 0, "ann.vcf"},
        {"ann.vcf", 1, "ann.vcf"},
        {"home/ann.vcf", 1, "home/ann.vcf"},
    };
    for (const auto& k : cases)
        EXPECT_EQ(unread_file_name(k.path, k.with_folder), k.shown) << k.path;
}

// The real binary: the sync key starts Sync.command (a script standing in for
// the sync tool, writing and deleting cards), `sync` waits for it and its
// changes, and the list then shows what a fresh start on that folder shows
// (the selected first row stays first: the new card sorts last).
TEST(LiveProgram, ASyncsChangesShowAsAFreshStartWouldShowThem) {
    TempFolder folder;
    folder.copy_skin("Default");
    std::filesystem::copy_file(std::string(TALV_SOURCE_DIR) + "/demo/Talvenodrick.cfg",
                               folder.file("Talvenodrick.cfg"),
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::create_directories(folder.file("books/one"));
    for (int i = 0; i < 5; ++i)
        write_like_a_sync(folder.file("books/one/c" + std::to_string(i) + ".vcf"),
                          card("u" + std::to_string(i), "Person" + std::to_string(i), "Al", "+1"));
    folder.write("sync.sh", "#!/bin/sh\nprintf 'BEGIN:VCARD\\r\\nVERSION:3.0\\r\\nUID:added\\r\\n"
                            "N:Zebra;Al;;;\\r\\nFN:Al Zebra\\r\\nEND:VCARD\\r\\n' > \"$1/.part\"\n"
                            "mv \"$1/.part\" \"$1/added.vcf\"\nrm \"$1/c2.vcf\"\n");
    std::filesystem::permissions(folder.file("sync.sh"), std::filesystem::perms::owner_all);
    folder.write("platform.cfg", "Contacts.folder = books\nSync.key = 116\nSync.command = " +
                                     folder.file("sync.sh") + " " + folder.file("books/one") +
                                     "\n");
    folder.write("live.txt", "wait 500\nkey 116\nsync\nshot after\n");
    folder.write("fresh.txt", "wait 500\nshot fresh\n");
    ProgramRun run = run_program({"--headless", "--folder", folder.path, "--script",
                                  folder.file("live.txt"), "--frames", folder.path});
    ASSERT_EQ(run.exit_code, 0) << run.error_output;
    EXPECT_FALSE(std::filesystem::exists(folder.file("books/one/c2.vcf")));
    run = run_program({"--headless", "--folder", folder.path, "--script", folder.file("fresh.txt"),
                       "--frames", folder.path});
    ASSERT_EQ(run.exit_code, 0) << run.error_output;
    std::string after, fresh;
    {
        FILE* a = std::fopen(folder.file("after.png").c_str(), "rb");
        FILE* b = std::fopen(folder.file("fresh.png").c_str(), "rb");
        ASSERT_TRUE(a && b);
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, a)) > 0) after.append(buffer, n);
        while ((n = std::fread(buffer, 1, sizeof buffer, b)) > 0) fresh.append(buffer, n);
        std::fclose(a);
        std::fclose(b);
    }
    EXPECT_FALSE(after.empty());
    EXPECT_TRUE(after == fresh) << "the list after the sync differs from a fresh start";
}
