// Script parsing and playback through the headless message loop.

#include <gtest/gtest.h>

#include <SDL_image.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/display.h"
#include "platform/script.h"
#include "platform/timer.h"

namespace {

int32_t parse(const std::string& text, Script* script, int32_t* bad) {
    // "script.txt" is just the name put in front of error messages. No file is read.
    return script_parse(text.data(), text.size(), "script.txt", script, bad);
}

TEST(ScriptParse, GoodLines) {
    struct Case {
        const char* line;
        ScriptOp op;
        // Numbers a command does not have are 0. The answers are stored here too, yes as 1 and no
        // as 0.
        int32_t a, b;
        const char* text;
    };
    // Most commands split at blanks, but pick and text take the rest of the line. For pick a "#"
    // belongs to the path and blanks at the end are dropped. For text one blank after the word is
    // dropped, further blanks are kept, and a "#" starts a comment. A CR at the end is removed for
    // both.
    const Case kCases[] = {
        {"down 10 20", ScriptOp::Down, 10, 20, ""},
        {"  move\t-5 330  ", ScriptOp::Move, -5, 330, ""},
        {"up 0 0 # lift", ScriptOp::Up, 0, 0, ""},
        {"key 13", ScriptOp::Key, 13, 0, ""},
        {"key 0x25", ScriptOp::Key, 0x25, 0, ""},
        {"keydown 0X7b", ScriptOp::KeyDown, 0x7B, 0, ""},
        {"keyup 255", ScriptOp::KeyUp, 255, 0, ""},
        {"wait 0", ScriptOp::Wait, 0, 0, ""},
        {"wait 1500\r", ScriptOp::Wait, 1500, 0, ""},
        {"shot list_01", ScriptOp::Shot, 0, 0, "list_01"},
        {"answer yes", ScriptOp::Answer, 1, 0, ""},
        {"answer no", ScriptOp::Answer, 0, 0, ""},
        {"pick /tmp/my photos/a#1.png  ", ScriptOp::Pick, 0, 0, "/tmp/my photos/a#1.png"},
        {"activate 0", ScriptOp::Activate, 0, 0, ""},
        {"activate 1", ScriptOp::Activate, 1, 0, ""},
        {"sync", ScriptOp::Sync, 0, 0, ""},
        {"resize 720 360", ScriptOp::Resize, 720, 360, ""},
        {"resize 1 8192", ScriptOp::Resize, 1, 8192, ""},
        {"quit", ScriptOp::Quit, 0, 0, ""},
        {"text jur", ScriptOp::Text, 0, 0, "jur"},
        {"text Jürgen Weiß", ScriptOp::Text, 0, 0, "Jürgen Weiß"},
        {"text  two blanks kept ", ScriptOp::Text, 0, 0, " two blanks kept "},
        {"text 李\r", ScriptOp::Text, 0, 0, "李"},
        {"text +7 (916) # the rest is a comment", ScriptOp::Text, 0, 0, "+7 (916) "},
    };
    for (const Case& c : kCases) {
        Script s;
        // Starts at -1 to show that success writes 0, which stands for no bad line.
        int32_t bad = -1;
        ASSERT_EQ(parse(c.line, &s, &bad), 0) << c.line << ": " << s.error;
        ASSERT_EQ(s.commands.size(), 1u) << c.line;
        const ScriptCommand& cmd = s.commands[0];
        EXPECT_EQ(cmd.op, c.op) << c.line;
        EXPECT_EQ(cmd.a, c.a) << c.line;
        EXPECT_EQ(cmd.b, c.b) << c.line;
        EXPECT_EQ(cmd.text, c.text) << c.line;
        EXPECT_EQ(cmd.line, 1);
        EXPECT_EQ(bad, 0);
    }
}

TEST(ScriptParse, BadLinesNameTheFileAndLine) {
    struct Case {
        const char* line;
        const char* error;
    };
    // Command names are case sensitive, keys go from 0 to 255 and sizes from 1 to 8192. A number
    // too large for its type is refused and not wrapped. The name of a shot becomes a file name in
    // the frames folder, so one that climbs out with ".." is refused.
    const Case kCases[] = {
        {"jump 1 2", "unknown command 'jump'"},
        {"Down 1 2", "unknown command 'Down'"},
        {"down 1", "missing arguments for 'down'"},
        {"down 1 2 3", "too many arguments for 'down'"},
        {"down x 2", "bad argument for 'down'"},
        {"move 1 2.5", "bad argument for 'move'"},
        {"key", "missing arguments for 'key'"},
        {"key 256", "bad argument for 'key'"},
        {"key -1", "bad argument for 'key'"},
        {"key 0x", "bad argument for 'key'"},
        {"key 0x1G", "bad argument for 'key'"},
        {"wait -1", "bad argument for 'wait'"},
        {"wait 99999999999999999999", "bad argument for 'wait'"},
        {"shot", "missing arguments for 'shot'"},
        {"shot a b", "too many arguments for 'shot'"},
        {"sync 100", "too many arguments for 'sync'"},
        {"shot ../up", "bad argument for 'shot'"},
        {"answer maybe", "bad argument for 'answer'"},
        {"pick   ", "missing path after 'pick'"},
        {"activate 2", "bad argument for 'activate'"},
        {"resize 320", "missing arguments for 'resize'"},
        {"resize 0 240", "bad argument for 'resize'"},
        {"resize 320 8193", "bad argument for 'resize'"},
        {"resize -320 240", "bad argument for 'resize'"},
        {"quit now", "too many arguments for 'quit'"},
        {"text", "missing text after 'text'"},
        {"text \xC3(", "text after 'text' is not UTF-8"},
        {"text \xE6\x9D", "text after 'text' is not UTF-8"},
    };
    for (const Case& c : kCases) {
        // Good and empty lines first, so the line number is counted.
        std::string text = "# header\n\ndown 1 1\nwait 10\n\n\n";
        // Six lines stand before this one, and the blank ones and the comment count as well, hence
        // the 7 expected below.
        text += c.line;
        text += "\nup 1 1\n";
        Script s;
        int32_t bad = 0;
        EXPECT_EQ(parse(text, &s, &bad), -1) << c.line;
        EXPECT_EQ(bad, 7) << c.line;
        EXPECT_EQ(s.error, std::string("script.txt:7: ") + c.error);
        // The two good commands before the bad line are dropped as well: a script is taken whole
        // or not at all.
        EXPECT_TRUE(s.commands.empty());
    }
}

TEST(ScriptParse, CommentsBlankLinesAndLineNumbers) {
    Script s;
    int32_t bad = 0;
    ASSERT_EQ(parse("# only a comment\n\n  \t\ndown 3 4 #x\nkey 0x0D\n#\nquit", &s, &bad), 0);
    ASSERT_EQ(s.commands.size(), 3u);
    EXPECT_EQ(s.commands[0].line, 4);
    EXPECT_EQ(s.commands[1].line, 5);
    EXPECT_EQ(s.commands[2].line, 7);
    // Parsing into the same object again removes the three commands from before. An empty text is
    // a valid script.
    ASSERT_EQ(parse("", &s, &bad), 0);
    EXPECT_TRUE(s.commands.empty());
}

TEST(ScriptLoad, ReadsAFileAndReportsAMissingOne) {
    char path[] = "/tmp/talv_script_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const char text[] = "down 1 2\nfly\n";
    // One byte less than the array, which leaves out the zero at its end.
    ASSERT_EQ(write(fd, text, sizeof text - 1), ssize_t(sizeof text - 1));
    close(fd);
    Script s;
    int32_t bad = 0;
    EXPECT_EQ(script_load(path, &s, &bad), -1);
    EXPECT_EQ(bad, 2);
    // When loading from a file the path takes the place of the name in the message.
    EXPECT_EQ(s.error, std::string(path) + ":2: unknown command 'fly'");
    unlink(path);
    EXPECT_EQ(script_load(path, &s, &bad), -1);
    // The file is gone, so there is no line to blame, and the number goes back from 2 to 0.
    EXPECT_EQ(bad, 0);
    EXPECT_NE(s.error.find("cannot read"), std::string::npos);
}

/*=== playback ===*/

struct Playback : ::testing::Test {
    // The temporary folder for the shots. TearDown deletes whatever path stands here, so a test
    // that changes it must restore it.
    std::string frames;
    void SetUp() override {
        char dir[] = "/tmp/talv_frames_XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        frames = dir;
        DisplayConfig config;
        config.backend = DisplayBackend::Headless;
        config.panel_width = 4;
        config.panel_height = 3;
        ASSERT_EQ(display_open(config), 0);
        // Timers are kept outside the fixture, so leftovers of an earlier test are cleared before
        // the loop can deliver them.
        timer_reset_all();
        ASSERT_EQ(window_create("t"), 0);
    }
    void TearDown() override {
        // The running script also lives outside the fixture and would play on into the next test.
        script_stop();
        display_close();
        timer_reset_all();
        std::string cmd = "rm -rf '" + frames + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }
    void start(const char* text) {
        Script script;
        int32_t bad = 0;
        ASSERT_EQ(script_parse(text, strlen(text), "s", &script, &bad), 0) << script.error;
        // Playback takes the script over by move, so the local one must not be used after this.
        // Nothing runs yet: the commands are carried out from within message_get.
        script_start(std::move(script), frames.c_str());
    }
};

// Turns a message into a short text, so that a whole run can be compared as one list and a failure
// prints readably.
std::string describe(const Message& m) {
    switch (m.kind) {
    case MessageKind::ButtonDown:
        return "down " + std::to_string(m.x) + "," + std::to_string(m.y);
    case MessageKind::MouseMove:
        // The number behind the place tells a move with the button held, 1, from a free one.
        return "move " + std::to_string(m.x) + "," + std::to_string(m.y) + " " +
               std::to_string(m.param);
    case MessageKind::ButtonUp:
        return "up " + std::to_string(m.x) + "," + std::to_string(m.y);
    case MessageKind::KeyDown:
        return "keydown " + std::to_string(m.param);
    case MessageKind::KeyUp:
        return "keyup " + std::to_string(m.param);
    case MessageKind::Activate:
        return "activate " + std::to_string(m.param);
    case MessageKind::Close:
        return "close";
    case MessageKind::Paint:
        return "paint";
    case MessageKind::Timer:
        return "timer " + std::to_string(m.param);
    case MessageKind::TextInput:
        return std::string("text ") + message_text(m);
    case MessageKind::TextEditing:
        return std::string("editing ") + message_text(m);
    default:
        return "other";
    }
}

TEST_F(Playback, SyncLetsTheRunGoOn) {
    // The two syncs leave no trace in the messages, not even when one follows the other directly.
    start("key 9\nsync\nsync\nkey 13\n");
    std::vector<std::string> seen;
    Message m;
    // Starts at -1 so that the 0 at the end must have been written by the loop.
    int32_t code = -1;
    while (message_get(&m, &code)) seen.push_back(describe(m));
    std::vector<std::string> want = {"keydown 9", "keyup 9", "keydown 13", "keyup 13", "close"};
    EXPECT_EQ(seen, want);
    EXPECT_EQ(code, 0);
}

TEST_F(Playback, CommandsBecomeMessagesAndTheEndCloses) {
    start("down 1 2\nmove 3 -4\nup 5 6\nkey 0x25\nkeydown 9\nkeyup 9\nactivate 0\nquit\n");
    std::vector<std::string> seen;
    Message m;
    int32_t code = -1;
    while (message_get(&m, &code)) seen.push_back(describe(m));
    // A press is followed by the finger's place, as a held move.
    std::vector<std::string> want = {"down 1,2",   "move 1,2 1", "move 3,-4 1", "up 5,6",
                                     "keydown 37", "keyup 37",   "keydown 9",   "keyup 9",
                                     "activate 0", "close",      "close"};
    // A key command gives a press and a release, and 0x25 is printed as 37. There are two closes
    // because quit asks for one and this loop ignores it, so the end of the script asks again.
    EXPECT_EQ(seen, want);
    EXPECT_EQ(code, 0);
}

// Long texts come in pieces that each fit a message and never split a
// character; the text survives the messages queued behind it.
TEST_F(Playback, TextBecomesTextInputMessagesCutBetweenCharacters) {
    const std::string long_text = "Łukasiewicz Łukasiewicz Łukasiewicz"; // 38 bytes
    start(("text jur\nkey 8\ntext " + long_text + "\n").c_str());
    std::vector<std::string> seen;
    std::string joined;
    Message m;
    int32_t code = -1;
    while (message_get(&m, &code)) {
        seen.push_back(describe(m));
        // The first three messages are the short text and the two key messages. The current one is
        // already counted in seen, so the pieces of the long text begin at 4.
        if (m.kind == MessageKind::TextInput && seen.size() > 3) joined += message_text(m);
        // Strictly less, as the buffer also has to hold the zero at the end.
        EXPECT_LT(strlen(message_text(m)), size_t(k_message_text_size));
    }
    // Three messages, two pieces of the long text, and the close.
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[0], "text jur");
    EXPECT_EQ(seen[1], "keydown 8");
    EXPECT_EQ(seen[2], "keyup 8");
    EXPECT_EQ(seen[5], "close");
    EXPECT_EQ(joined, long_text);
    // A message of another kind gives an empty string and not null, which is what allows the
    // length check above on each message.
    EXPECT_STREQ(message_text(Message{MessageKind::KeyDown, 0, 0, 8}), "");
}

TEST_F(Playback, TextInputKeepsItsBoxUntilStopped) {
    EXPECT_FALSE(text_input_active());
    text_input_start(80, 296, 80, 24);
    EXPECT_TRUE(text_input_active());
    int32_t box[4] = {};
    // The four numbers come back in the order they were given to text_input_start.
    text_input_box(box);
    EXPECT_EQ(box[0], 80);
    EXPECT_EQ(box[1], 296);
    EXPECT_EQ(box[2], 80);
    EXPECT_EQ(box[3], 24);
    text_input_stop();
    EXPECT_FALSE(text_input_active());
}

TEST_F(Playback, AnswersAndPicksAreQueuedAsTheyAreReached) {
    start("answer yes\npick /a b.png\nanswer no\nkey 1\n");
    uint8_t yes = 9;
    std::string path;
    // Starting a script carries out none of its commands, so there is no answer before the first
    // message_get.
    EXPECT_FALSE(script_take_answer(&yes));
    Message m;
    int32_t code = 0;
    ASSERT_TRUE(message_get(&m, &code)); // key 1 down: the three before it are taken
    EXPECT_EQ(m.kind, MessageKind::KeyDown);
    // Answers and picks wait in separate queues. The pick between the two answers does not get in
    // their way, and yes comes out before no as in the script.
    ASSERT_TRUE(script_take_answer(&yes));
    EXPECT_EQ(yes, 1);
    ASSERT_TRUE(script_take_answer(&yes));
    EXPECT_EQ(yes, 0);
    // An empty queue returns false, so the caller can tell that the script has no answer ready.
    EXPECT_FALSE(script_take_answer(&yes));
    ASSERT_TRUE(script_take_pick(&path));
    EXPECT_EQ(path, "/a b.png");
    EXPECT_FALSE(script_take_pick(&path));
    EXPECT_STREQ(script_frames_folder(), frames.c_str());
}

TEST_F(Playback, ShotWaitsForThePendingPaintAndWritesThePanel) {
    start("key 1\nshot frame_a\n");
    RawFrameBufferInfo fb;
    // The pointer to the pixels is fetched once here and written through later, while the display
    // stays open.
    display_query_frame_buffer(&fb);
    Message m;
    int32_t code = 0;
    uint8_t painted = 0;
    while (message_get(&m, &code)) {
        // The release is the last message before the shot, so a paint is pending just when the
        // shot is next. A shot taken too early would show the pixel as it was.
        if (m.kind == MessageKind::KeyUp) window_invalidate();
        if (m.kind == MessageKind::Paint) {
            // Paint the top-left pixel pure red: the shot must show it.
            *static_cast<uint16_t*>(fb.pFramePointer) = 0xF800;
            painted = 1;
        }
    }
    ASSERT_TRUE(painted);
    std::string path = frames + "/frame_a.png";
    SDL_Surface* s = IMG_Load(path.c_str());
    ASSERT_NE(s, nullptr) << IMG_GetError();
    EXPECT_EQ(s->w, 4);
    EXPECT_EQ(s->h, 3);
    // Converted so that a pixel is three bytes whatever format the PNG was loaded in: p[0] to p[2]
    // are the first pixel and p[3] is the red of the second.
    SDL_Surface* rgb = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGB24, 0);
    ASSERT_NE(rgb, nullptr);
    const uint8_t* p = static_cast<const uint8_t*>(rgb->pixels);
    // In a 5-6-5 pixel 0xF800 sets the five red bits and nothing else. Red is then 31 of 31, which
    // becomes 255 of 255.
    EXPECT_EQ(p[0], 255);
    EXPECT_EQ(p[1], 0);
    // The neighbour stays without red, so the picture has the right pixel width and is not
    // smeared.
    EXPECT_EQ(p[3], 0);
    SDL_FreeSurface(rgb);
    SDL_FreeSurface(s);
}

TEST_F(Playback, AShotThatCannotBeWrittenEndsTheRunWithAFailure) {
    // These folders do not exist and the shot does not create them, so writing the file has to
    // fail.
    frames += "/missing/deeper";
    start("shot x\nkey 1\n");
    Message m;
    int32_t code = 0;
    while (message_get(&m, &code)) {
    }
    // The failed shot is seen in the exit code that the loop hands back, so a caller notices it
    // without looking for the picture.
    EXPECT_EQ(code, 1);
    // Puts the real folder back for TearDown. With the longer path rm -rf would still succeed, as
    // it does not mind a missing target, and the temporary folder would stay behind.
    frames.resize(frames.size() - strlen("/missing/deeper"));
}

} // namespace
