#pragma once
// Script runs: `--script FILE` feeds the program events instead of a person.
// One command a line, `#` starts a comment:
//   down X Y | move X Y | up X Y | key VK | keydown VK | keyup VK | wait MS
//   shot NAME | answer yes|no | pick PATH | activate 0|1 | sync | resize W H | quit
//   text STRING (UTF-8, the rest of the line: typed as text-input messages)
// The whole script is read before start-up. The display's message source plays
// it: each command becomes messages; `wait` advances the clock (headless) or
// sleeps while processing messages (SDL); the end of the script closes the
// window. `sync` waits until every change to the contacts folder made so far
// has been taken in. `resize` asks for a window of W x H logical pixels (1 to
// 8192 each), as a person dragging its border would.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class ScriptOp : uint8_t {
    Down,
    Move,
    Up,
    Key,
    KeyDown,
    KeyUp,
    Wait,
    Shot,
    Answer,
    Pick,
    Activate,
    Sync,
    Resize,
    Quit,
    Text
};

struct ScriptCommand {
    ScriptOp op;
    int32_t a = 0;    // x, key code, milliseconds, answer (1 yes, 0 no), active flag
    int32_t b = 0;    // y
    std::string text; // shot name, picked path, typed text
    int32_t line = 0;
};

struct Script {
    std::vector<ScriptCommand> commands;
    // After a failed load: "<file>:<line>: <what is wrong>" (or "<file>: cannot
    // read the script"), ready to be printed after "talvenodrick: ".
    std::string error;
};

// Reads a script. Returns 0, or -1 with *bad_line the 1-based line of the first
// malformed command (0 when the file cannot be read) and script->error set.
// Keys take decimal or 0x hex codes 0..255; coordinates may be negative; a shot
// name is a plain file name (no "/"); `pick` takes the rest of the line.
int32_t script_load(const char* path, Script* script, int32_t* bad_line);
// The same for a script held in memory; `name` stands for the file in errors.
int32_t script_parse(const char* text, size_t length, const char* name, Script* script,
                     int32_t* bad_line);

// Hands a loaded script to the message source, with the folder shots go to
// (null: the current folder).
void script_start(Script&& script, const char* frames_folder);
// Forgets the script, its position and the queued answers (the run goes on as
// one without a script).
void script_stop();
// The folder of `--frames`, or null when not given.
const char* script_frames_folder();

// Answers queued by `answer` and `pick` for the yes/no questions and the picture
// chooser: returns 1 and the value when one is queued. A command queues its
// value when the player reaches it, so it stands before the tap that asks.
uint8_t script_take_answer(uint8_t* yes);
uint8_t script_take_pick(std::string* path);
