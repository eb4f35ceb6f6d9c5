// The real program on a copy of the demo folder, driven by a script: a slide
// onto a card, the back key, the selectors opened by their keys, and the shots
// of each screen compared with one another.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "program_runner.h"

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST(ScriptRun, DemoSlidesOntoACardAndBack) {
    TempFolder folder;
    std::filesystem::copy(std::string(TALV_SOURCE_DIR) + "/demo", folder.path,
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    // The first row of the list lies at y 23..66 on a 240 x 320 panel.
    folder.write("run.txt", "wait 5000\n"
                            "shot list\n"
                            "down 20 45\nmove 80 46\nmove 140 47\nup 140 47\n"
                            "wait 50\nshot sliding\n"
                            "wait 400\nshot card\n"
                            "key 27\nwait 400\nshot list-again\n"
                            "key 112\nshot letters\nkey 13\nwait 400\n"
                            "key 113\nshot groups\n");
    const ProgramRun run =
        run_program({"--headless", "--size", "240x320", "--folder", folder.path, "--script",
                     folder.file("run.txt"), "--frames", folder.path});
    ASSERT_EQ(run.exit_code, 0) << run.error_output;
    const std::string list = read_file(folder.file("list.png"));
    const std::string sliding = read_file(folder.file("sliding.png"));
    const std::string card = read_file(folder.file("card.png"));
    ASSERT_FALSE(list.empty());
    ASSERT_FALSE(card.empty());
    EXPECT_NE(card, list);
    EXPECT_NE(sliding, list);
    EXPECT_NE(sliding, card);
    EXPECT_EQ(read_file(folder.file("list-again.png")), list);
    const std::string letters = read_file(folder.file("letters.png"));
    const std::string groups = read_file(folder.file("groups.png"));
    EXPECT_NE(letters, list);
    EXPECT_NE(groups, list);
    EXPECT_NE(groups, letters);
}

// The alphabet selector opened a second time rebuilds its cells; the arrow keys
// that follow must not step from a cell of the first one. Under the sanitizer
// build a stale cell is a reported use after free; in any build a crash.
TEST(ScriptRun, SelectorsReopenedAfterAChoiceKeepNoStaleCell) {
    const struct {
        const char* name;
        const char* script;
    } cases[] = {
        {"finger and keys", "down 60 300\nmove 32 104\nup 36 106\nwait 300\nkey 112\nwait 400\n"
                            "key 40\nwait 200\nkey 40\nquit\n"},
        {"keys only", "key 112\nkey 40\nkey 40\nkey 13\nwait 400\nkey 112\nkey 40\nquit\n"},
        {"groups and letters in turn", "key 113\nkey 40\nkey 40\nkey 13\nwait 400\nkey 112\n"
                                       "key 40\nkey 13\nwait 400\nkey 113\nkey 40\nkey 112\n"
                                       "key 40\nkey 39\nkey 38\nquit\n"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        TempFolder folder;
        std::filesystem::copy(std::string(TALV_SOURCE_DIR) + "/demo", folder.path,
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
        folder.write("run.txt", k.script);
        const ProgramRun run = run_program(
            {"--headless", "--folder", folder.path, "--script", folder.file("run.txt")});
        EXPECT_EQ(run.exit_code, 0) << run.error_output;
    }
}

TEST(ScriptRun, TypedTextNarrowsTheDemoListAndEscapeBringsItBack) {
    TempFolder folder;
    std::filesystem::copy(std::string(TALV_SOURCE_DIR) + "/demo", folder.path,
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    folder.write("run.txt", "wait 5000\nshot list\n"
                            "text mil\nshot mil\n"
                            "key 8\nkey 8\nkey 8\nshot emptied\n"
                            "text ПЕТР\nshot petr\n"
                            "key 27\nshot list-again\n");
    const ProgramRun run =
        run_program({"--headless", "--size", "240x320", "--folder", folder.path, "--script",
                     folder.file("run.txt"), "--frames", folder.path});
    ASSERT_EQ(run.exit_code, 0) << run.error_output;
    const std::string list = read_file(folder.file("list.png"));
    const std::string mil = read_file(folder.file("mil.png"));
    const std::string emptied = read_file(folder.file("emptied.png"));
    const std::string petr = read_file(folder.file("petr.png"));
    ASSERT_FALSE(list.empty());
    EXPECT_NE(mil, list);
    EXPECT_NE(petr, list);
    EXPECT_NE(petr, mil);
    // Emptied, the whole list shows again from the top while the box stays open.
    EXPECT_NE(emptied, list);
    EXPECT_EQ(read_file(folder.file("list-again.png")), list);
}

// The key that answers a question goes no further: its release must not run
// the binding of the screen underneath (Escape leaving the card, Return opening
// one). Each case opens Adams Alice's "Delete contact" question from the card's
// info menu and answers it by key.
TEST(ScriptRun, TheKeyThatAnswersAQuestionDoesNotActOnTheScreenBelow) {
    struct Case {
        const char* key;
        const char* answer;
        uint8_t deleted;
    };
    const Case cases[] = {{"27", "no", 0}, {"13", "yes", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        TempFolder folder;
        std::filesystem::copy(std::string(TALV_SOURCE_DIR) + "/demo", folder.path,
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
        const std::string alice = folder.file("contacts/demo-000-1e7ea419.vcf");
        ASSERT_TRUE(std::filesystem::exists(alice));
        folder.write("run.txt", std::string("wait 5000\n"
                                            "down 20 45\nmove 80 46\nmove 140 47\nup 140 47\n"
                                            "wait 800\nshot card\n"
                                            "down 214 295\nup 214 295\nwait 500\n"
                                            "down 100 93\nup 100 93\nkey ") +
                                    c.key + "\nwait 1000\nshot after\n");
        const ProgramRun run =
            run_program({"--headless", "--size", "240x320", "--folder", folder.path, "--script",
                         folder.file("run.txt"), "--frames", folder.path});
        ASSERT_EQ(run.exit_code, 0) << run.error_output;
        EXPECT_EQ(std::filesystem::exists(alice), !c.deleted);
        const std::string card = read_file(folder.file("card.png"));
        ASSERT_FALSE(card.empty());
        // No: back on the same card. Yes: on the list, not on the next card.
        if (c.deleted)
            EXPECT_TRUE(read_file(folder.file("after.png")) != card);
        else
            EXPECT_TRUE(read_file(folder.file("after.png")) == card) << "the card was left";
    }
}
