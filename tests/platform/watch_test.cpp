// The folder watch on a real temporary folder: what another program does to
// card files, reported once settled, and what is never reported.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/watch.h"

namespace {

constexpr int32_t kSettle = 100;

void put(const std::string& path, const std::string& text) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
    close(fd);
}

std::string card(const char* uid) {
    return std::string("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:") + uid + "\r\nFN:" + uid +
           "\r\nEND:VCARD\r\n";
}

std::string describe(const std::vector<WatchChange>& changes) {
    std::string s;
    for (const WatchChange& c : changes) {
        const char* kind = c.kind == WatchKind::Created   ? "created"
                           : c.kind == WatchKind::Changed ? "changed"
                           : c.kind == WatchKind::Removed ? "removed"
                                                          : "everything";
        if (!s.empty()) s += "; ";
        s += kind;
        if (!c.name.empty()) s += " " + c.name;
    }
    return s;
}

class Watch : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/talv-watch-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        folder = root + "/contacts";
        outside = root + "/outside";
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
    }
    void TearDown() override {
        watch_stop();
        const std::string command = "rm -rf '" + root + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }
    void start() { ASSERT_EQ(watch_start({folder}, kSettle), k_watch_ok); }
    // Everything reported by time `now`, with the folders it names. Events still
    // unread are stamped `now`, as when the loop wakes for them.
    std::string take(uint32_t now, std::vector<std::string>* folders = nullptr) {
        std::vector<WatchChange> changes;
        watch_take(now, changes);
        if (folders)
            for (const WatchChange& c : changes) folders->push_back(c.folder);
        return describe(changes);
    }
    std::string root, folder, outside;
};

TEST_F(Watch, ForeignChangesReportedOnceEachWhenSettled) {
    put(folder + "/old.vcf", card("old"));
    start();
    const std::string f = folder + "/";
    const struct {
        const char* what;
        std::function<void()> act;
        const char* expected;
    } steps[] = {
        {"create", [&] { put(f + "a.vcf", card("a")); }, "created a.vcf"},
        {"rewrite", [&] { put(f + "a.vcf", card("a2")); }, "changed a.vcf"},
        {"change a card there at start", [&] { put(f + "old.vcf", card("o2")); },
         "changed old.vcf"},
        {"move in",
         [&] {
             put(outside + "/b.vcf", card("b"));
             ASSERT_EQ(rename((outside + "/b.vcf").c_str(), (f + "b.vcf").c_str()), 0);
         },
         "created b.vcf"},
        {"move out",
         [&] { ASSERT_EQ(rename((f + "b.vcf").c_str(), (outside + "/b.vcf").c_str()), 0); },
         "removed b.vcf"},
        {"delete", [&] { ASSERT_EQ(unlink((f + "a.vcf").c_str()), 0); }, "removed a.vcf"},
        {"rename within",
         [&] { ASSERT_EQ(rename((f + "old.vcf").c_str(), (f + "new.vcard").c_str()), 0); },
         "created new.vcard; removed old.vcf"},
        {"create and delete before settling",
         [&] {
             put(f + "brief.vcf", card("brief"));
             ASSERT_EQ(unlink((f + "brief.vcf").c_str()), 0);
         },
         ""},
    };
    uint32_t now = 1000;
    for (const auto& step : steps) {
        step.act();
        EXPECT_EQ(take(now), "") << step.what;
        EXPECT_EQ(take(now + kSettle - 1), "") << step.what << ": reported before settling";
        std::vector<std::string> folders;
        EXPECT_EQ(take(now + kSettle, &folders), step.expected) << step.what;
        for (const std::string& named : folders) EXPECT_EQ(named, folder) << step.what;
        EXPECT_EQ(take(now + 10 * kSettle), "") << step.what << ": reported twice";
        now += 10000;
    }
}

TEST_F(Watch, SyncStyleWriteReportedOnceAsItsFinalName) {
    start();
    // A sync tool writes a hidden temporary file in the folder, then renames it.
    const std::string tmp = folder + "/.a1.vcf.XXXX.tmp";
    put(tmp, card("a1").substr(0, 20));
    put(tmp, card("a1"));
    ASSERT_EQ(rename(tmp.c_str(), (folder + "/a1.vcf").c_str()), 0);
    EXPECT_EQ(take(10), "");
    EXPECT_EQ(take(10 + kSettle), "created a1.vcf");
    // Replacing an existing card the same way is a change.
    put(tmp, card("a1 again"));
    ASSERT_EQ(rename(tmp.c_str(), (folder + "/a1.vcf").c_str()), 0);
    EXPECT_EQ(take(1000), "");
    EXPECT_EQ(take(1000 + kSettle), "changed a1.vcf");
}

TEST_F(Watch, HiddenTemporaryAndOtherNamesNeverReported) {
    const struct {
        const char* name;
        uint8_t card;
    } names[] = {
        {"a.vcf", 1},       {"B.VCF", 1},     {"c.vcard", 1},   {"d.Vcard", 1},
        {".hidden.vcf", 0}, {"a.vcf~", 0},    {"a.vcf.tmp", 0}, {"notes.txt", 0},
        {"vcf", 0},         {"a.vcf.swp", 0}, {".#a.vcf", 0},   {"card", 0},
    };
    start();
    for (const auto& n : names) {
        EXPECT_EQ(watch_is_card_name(n.name), n.card) << n.name;
        put(folder + "/" + n.name, "x");
    }
    EXPECT_EQ(take(0), "");
    // Reported in name order (all settled at once).
    EXPECT_EQ(take(kSettle), "created B.VCF; created a.vcf; created c.vcard; created d.Vcard");
}

TEST_F(Watch, AddressBookSubFoldersIncludingNewOnes) {
    ASSERT_EQ(mkdir((folder + "/home").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((folder + "/.hidden").c_str(), 0755), 0);
    start();
    std::vector<std::string> where;
    put(folder + "/home/h.vcf", card("h"));
    put(folder + "/.hidden/x.vcf", card("x"));
    EXPECT_EQ(take(0), "");
    EXPECT_EQ(take(kSettle, &where), "created h.vcf");
    EXPECT_EQ(where, std::vector<std::string>{folder + "/home"});

    // A collection made after the start, then filled.
    ASSERT_EQ(mkdir((folder + "/work").c_str(), 0755), 0);
    EXPECT_EQ(take(1000), "");
    put(folder + "/work/w.vcf", card("w"));
    where.clear();
    EXPECT_EQ(take(1000), "");
    EXPECT_EQ(take(1000 + kSettle, &where), "created w.vcf");
    EXPECT_EQ(where, std::vector<std::string>{folder + "/work"});

    // A collection moved in whole, with its cards, and one moved out.
    ASSERT_EQ(mkdir((outside + "/club").c_str(), 0755), 0);
    put(outside + "/club/c1.vcf", card("c1"));
    put(outside + "/club/c2.vcf", card("c2"));
    ASSERT_EQ(rename((outside + "/club").c_str(), (folder + "/club").c_str()), 0);
    EXPECT_EQ(take(2000), "");
    EXPECT_EQ(take(2000 + kSettle), "created c1.vcf; created c2.vcf");
    put(folder + "/club/c3.vcf", card("c3"));
    EXPECT_EQ(take(3000), "");
    EXPECT_EQ(take(3000 + kSettle), "created c3.vcf");
    ASSERT_EQ(rename((folder + "/club").c_str(), (outside + "/club").c_str()), 0);
    EXPECT_EQ(take(4000), "");
    EXPECT_EQ(take(4000 + kSettle), "removed c1.vcf; removed c2.vcf; removed c3.vcf");
    // Its old watch is gone: what happens to it outside is not reported.
    put(outside + "/club/c4.vcf", card("c4"));
    EXPECT_EQ(take(5000), "");
    EXPECT_EQ(take(5000 + kSettle), "");
}

// Folders watched as they are opened, before they are listed: what changes
// after the listing and before the watch starts is reported (each file as
// what it came to), in a sub-folder too; from then on as usual.
TEST_F(Watch, ChangesBeforeTheStartAreReportedWhenFoldersWereWatchedEarly) {
    const std::string book = folder + "/book";
    ASSERT_EQ(mkdir(book.c_str(), 0755), 0);
    put(folder + "/old.vcf", card("old"));
    put(folder + "/gone.vcf", card("gone"));
    put(book + "/s.vcf", card("s"));
    // A sync's write: a hidden file renamed over the card.
    auto replace = [&](const std::string& at, const char* uid) {
        const std::string temp = at.substr(0, at.rfind('/') + 1) + ".new.tmp";
        put(temp, card(uid));
        ASSERT_EQ(rename(temp.c_str(), at.c_str()), 0);
    };
    watch_early_folder(folder.c_str());
    watch_early_folder(book.c_str());
    // The listing would be here; then, before the watch starts:
    replace(folder + "/old.vcf", "o2");
    ASSERT_EQ(unlink((folder + "/gone.vcf").c_str()), 0);
    put(folder + "/new.vcf", card("new"));
    put(folder + "/brief.vcf", card("brief"));
    ASSERT_EQ(unlink((folder + "/brief.vcf").c_str()), 0);
    replace(book + "/s.vcf", "s2");
    start();
    EXPECT_EQ(take(0), "");
    EXPECT_EQ(take(kSettle),
              "removed brief.vcf; removed gone.vcf; changed new.vcf; changed old.vcf; "
              "changed s.vcf");
    // From the start on, writes in place count too.
    put(folder + "/late.vcf", card("late"));
    ASSERT_EQ(unlink((folder + "/late.vcf").c_str()), 0);
    put(book + "/s.vcf", card("s3"));
    EXPECT_EQ(take(1000), "");
    EXPECT_EQ(take(1000 + kSettle), "changed s.vcf");

    // Stopped and started again: only a folder watched early since counts.
    watch_stop();
    replace(folder + "/old.vcf", "o3");
    watch_early_folder(folder.c_str());
    replace(book + "/s.vcf", "s4");
    replace(folder + "/new.vcf", "new2");
    start();
    EXPECT_EQ(take(2000), "");
    EXPECT_EQ(take(2000 + kSettle), "changed new.vcf");
}

// The listing a store took after the early watch stands for the folders and
// names the sub-folders to watch; without an early watch the folders are
// listed, whatever was given.
TEST_F(Watch, AListingTakenAfterTheEarlyWatchStandsForTheFolders) {
    const std::string book = folder + "/book";
    ASSERT_EQ(mkdir(book.c_str(), 0755), 0);
    put(folder + "/a.vcf", card("a"));
    put(folder + "/b.vcf", card("b"));
    put(book + "/s.vcf", card("s"));
    watch_early_folder(folder.c_str());
    watch_early_folder(book.c_str());
    const std::vector<WatchKnownFolder> known = {{folder, std::string("a.vcf\0b.vcf\0", 12)},
                                                 {book + "/", std::string("s.vcf\0", 6)}};
    ASSERT_EQ(watch_start({folder}, kSettle, &known), k_watch_ok);
    EXPECT_EQ(take(0), "");
    EXPECT_EQ(take(kSettle), "");
    ASSERT_EQ(unlink((folder + "/a.vcf").c_str()), 0);
    put(folder + "/c.vcf", card("c"));
    put(book + "/s.vcf", card("s2"));
    EXPECT_EQ(take(1000), "");
    EXPECT_EQ(take(1000 + kSettle), "removed a.vcf; created c.vcf; changed s.vcf");

    watch_stop();
    const std::vector<WatchKnownFolder> claimed_empty = {{folder, ""}};
    ASSERT_EQ(watch_start({folder}, kSettle, &claimed_empty), k_watch_ok);
    put(folder + "/b.vcf", card("b2"));
    EXPECT_EQ(take(2000), "");
    EXPECT_EQ(take(2000 + kSettle), "changed b.vcf");
}

// An address book listed, then deleted or moved away before the watch
// starts: the watch never knew its cards, so it has everything read again.
TEST_F(Watch, ABookGoneBeforeTheStartIsReportedWhenWatchedEarly) {
    for (const char* how : {"moved away", "deleted"}) {
        SCOPED_TRACE(how);
        const std::string book = folder + "/book";
        ASSERT_EQ(mkdir(book.c_str(), 0755), 0);
        put(book + "/s.vcf", card("s"));
        watch_early_folder(folder.c_str());
        watch_early_folder(book.c_str());
        if (how[0] == 'm') {
            ASSERT_EQ(rename(book.c_str(), (outside + "/book").c_str()), 0);
        } else {
            ASSERT_EQ(unlink((book + "/s.vcf").c_str()), 0);
            ASSERT_EQ(rmdir(book.c_str()), 0);
        }
        start();
        EXPECT_EQ(take(0), "everything");
        watch_stop();
    }
    // The same with the store's listing, which still names the book.
    const std::string book = folder + "/book";
    ASSERT_EQ(mkdir(book.c_str(), 0755), 0);
    put(book + "/s.vcf", card("s"));
    watch_early_folder(folder.c_str());
    watch_early_folder(book.c_str());
    const std::vector<WatchKnownFolder> known = {{folder, ""}, {book, std::string("s.vcf\0", 6)}};
    ASSERT_EQ(unlink((book + "/s.vcf").c_str()), 0);
    ASSERT_EQ(rmdir(book.c_str()), 0);
    ASSERT_EQ(watch_start({folder}, kSettle, &known), k_watch_ok);
    EXPECT_EQ(take(0), "everything");
}

TEST_F(Watch, OwnWritesNotReportedBackButLaterForeignOnesAre) {
    start();
    const std::string f = folder + "/";
    put(f + "mine.vcf", card("mine"));
    watch_own_write(folder.c_str(), "mine.vcf");
    EXPECT_EQ(take(0), "");
    EXPECT_EQ(take(kSettle), "");

    // The program's rename-into-place of an edit, marked with a trailing "/".
    put(f + ".mine.tmp", card("mine 2"));
    ASSERT_EQ(rename((f + ".mine.tmp").c_str(), (f + "mine.vcf").c_str()), 0);
    watch_own_write((folder + "/").c_str(), "mine.vcf");
    EXPECT_EQ(take(1000), "");
    EXPECT_EQ(take(1000 + kSettle), "");

    // Another program writes the same file after the mark, before it settles.
    put(f + ".mine.tmp", card("mine 3"));
    ASSERT_EQ(rename((f + ".mine.tmp").c_str(), (f + "mine.vcf").c_str()), 0);
    watch_own_write(folder.c_str(), "mine.vcf");
    put(f + ".other.tmp", card("theirs"));
    ASSERT_EQ(rename((f + ".other.tmp").c_str(), (f + "mine.vcf").c_str()), 0);
    EXPECT_EQ(take(2000), "");
    EXPECT_EQ(take(2000 + kSettle), "changed mine.vcf");

    // The program's delete.
    ASSERT_EQ(unlink((f + "mine.vcf").c_str()), 0);
    watch_own_write(folder.c_str(), "mine.vcf");
    EXPECT_EQ(take(3000), "");
    EXPECT_EQ(take(3000 + kSettle), "");
    // A mark used once does not hide the next foreign change.
    put(f + "mine.vcf", card("back"));
    EXPECT_EQ(take(4000), "");
    EXPECT_EQ(take(4000 + kSettle), "created mine.vcf");
}

TEST_F(Watch, FileStillBeingWrittenWaitsUntilClosedAndQuiet) {
    start();
    const std::string path = folder + "/slow.vcf";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "BEGIN:VCARD\r\n", 13), 13);
    uint32_t due = 0;
    EXPECT_EQ(take(0), "");
    ASSERT_EQ(watch_pending(&due), 1);
    EXPECT_EQ(due, uint32_t(k_watch_stall_ms));
    EXPECT_EQ(take(10 * kSettle), "") << "open for writing";
    // More is written later: the quiet time starts again.
    ASSERT_EQ(write(fd, "END:VCARD\r\n", 11), 11);
    close(fd);
    EXPECT_EQ(take(2000), "");
    ASSERT_EQ(watch_pending(&due), 1);
    EXPECT_EQ(due, 2000u + kSettle);
    EXPECT_EQ(take(2000 + kSettle - 1), "");
    EXPECT_EQ(take(2000 + kSettle), "created slow.vcf");
    EXPECT_EQ(watch_pending(&due), 0);

    // One never closed is still reported once quiet long enough.
    const int held = open((folder + "/held.vcf").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(held, 0);
    EXPECT_EQ(take(3000), "");
    EXPECT_EQ(take(3000 + k_watch_stall_ms - 1), "");
    EXPECT_EQ(take(3000 + k_watch_stall_ms), "created held.vcf");
    close(held);
}

TEST_F(Watch, OverflowAsksForEverythingThenGoesOn) {
    put(folder + "/a.vcf", "a");
    start();
    int32_t queued = 16384;
    if (FILE* f = fopen("/proc/sys/fs/inotify/max_queued_events", "r")) {
        if (fscanf(f, "%d", &queued) != 1) queued = 16384;
        fclose(f);
    }
    // Two files written in turn: the kernel merges only repeats of one event.
    const int fa = open((folder + "/a.vcf").c_str(), O_WRONLY);
    const int fb = open((folder + "/b.vcf").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fa, 0);
    ASSERT_GE(fb, 0);
    for (int32_t i = 0; i <= queued; ++i) ASSERT_EQ(write(i % 2 ? fa : fb, "x", 1), 1);
    close(fa);
    close(fb);
    EXPECT_EQ(take(10), "everything");
    // Both files were there when it re-read: neither is new any more.
    EXPECT_EQ(take(10 + kSettle), "");
    put(folder + "/b.vcf", card("b"));
    EXPECT_EQ(take(1000), "");
    EXPECT_EQ(take(1000 + kSettle), "changed b.vcf");
}

TEST_F(Watch, StartFailsClearlyOnAMissingFolder) {
    put(root + "/plain", "not a folder");
    const struct {
        std::vector<std::string> folders;
        int32_t expected;
    } cases[] = {
        {{root + "/missing"}, k_watch_no_folder},
        {{folder, root + "/plain"}, k_watch_no_folder},
        {{folder, outside}, k_watch_ok},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(watch_start(c.folders, kSettle), c.expected) << c.folders.back();
        EXPECT_EQ(watch_fd() >= 0, c.expected == k_watch_ok) << c.folders.back();
        watch_stop();
    }
    EXPECT_EQ(watch_fd(), -1);
}

// The names' order is strcmp's, which the watch's lookups and the store's
// listing rely on, whatever start the names share.
TEST(WatchNames, SortedAsStrcmpOrdersThem) {
    const std::vector<std::vector<std::string>> sets = {
        {"b.vcf", "a.vcf", "c.vcf"},
        // A long shared start, then runs of digits of other lengths.
        {"bench-00000010.vcf", "bench-00000002.vcf", "bench-0000001.vcf", "bench-00000001.vcf"},
        // One name is the shared start itself; bytes past 0x7F order above ASCII.
        {"abcdefghijXY", "abcdefghij", "abcdefghij\xc3\xa9", "abcdefghijA", "abcdefghijXYZ"},
        // Alike in the eight bytes after the shared start, apart beyond them.
        {"p-12345678b", "p-12345678a", "p-12345678", "q", "p-"},
        {"only.vcf"},
    };
    for (const std::vector<std::string>& names : sets) {
        std::string text;
        std::vector<uint32_t> at;
        for (const std::string& n : names) {
            at.push_back(uint32_t(text.size()));
            text.append(n.c_str(), n.size() + 1);
        }
        watch_sort_names(text.data(), at.data(), at.size());
        std::vector<std::string> got, want = names;
        for (uint32_t a : at) got.push_back(text.data() + a);
        std::sort(want.begin(), want.end(), [](const std::string& x, const std::string& y) {
            return strcmp(x.c_str(), y.c_str()) < 0;
        });
        EXPECT_EQ(got, want) << names[0];
    }
}

} // namespace
