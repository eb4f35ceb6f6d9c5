// Script files: the parser, and the queues of answers and picked files that the
// player fills as it reaches `answer` and `pick`.

#include "platform/script.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/script_player.h"

#include <unicode/utf8.h>

namespace {

enum class ArgKind : uint8_t { None, Point, Size, Key, Millis, Name, Path, YesNo, Flag, Text };

struct ScriptVerb {
    const char* name;
    ScriptOp op;
    ArgKind args;
};

// name        op                   arguments
const ScriptVerb kVerbs[] = {
    {"down", ScriptOp::Down, ArgKind::Point},
    {"move", ScriptOp::Move, ArgKind::Point},
    {"up", ScriptOp::Up, ArgKind::Point},
    {"key", ScriptOp::Key, ArgKind::Key},
    {"keydown", ScriptOp::KeyDown, ArgKind::Key},
    {"keyup", ScriptOp::KeyUp, ArgKind::Key},
    {"wait", ScriptOp::Wait, ArgKind::Millis},
    {"shot", ScriptOp::Shot, ArgKind::Name},
    {"answer", ScriptOp::Answer, ArgKind::YesNo},
    {"pick", ScriptOp::Pick, ArgKind::Path},
    {"activate", ScriptOp::Activate, ArgKind::Flag},
    {"sync", ScriptOp::Sync, ArgKind::None},
    {"resize", ScriptOp::Resize, ArgKind::Size},
    {"quit", ScriptOp::Quit, ArgKind::None},
    {"text", ScriptOp::Text, ArgKind::Text},
};

// Coordinates may lie outside the drawing area (a drag that leaves it), within
// a generous bound.
constexpr int64_t kMaxCoordinate = 100000;
constexpr int64_t kMaxWindowSide = 8192;
// A day of virtual time in one `wait`.
constexpr int64_t kMaxWait = 86400000;

uint8_t is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Splits off the next whitespace-delimited word of [*p, end).
uint8_t next_word(const char** p, const char* end, std::string* word) {
    const char* s = *p;
    while (s < end && is_space(*s)) ++s;
    const char* e = s;
    while (e < end && !is_space(*e)) ++e;
    *p = e;
    word->assign(s, size_t(e - s));
    return e > s;
}

// Decimal with an optional sign, or (when `hex_ok`) 0x followed by hex digits.
uint8_t parse_int(const std::string& w, uint8_t hex_ok, int64_t lo, int64_t hi, int32_t* out) {
    size_t i = 0;
    int64_t sign = 1, v = 0;
    uint32_t base = 10;
    if (hex_ok && w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X')) {
        base = 16;
        i = 2;
    } else if (!w.empty() && (w[0] == '-' || w[0] == '+')) {
        sign = w[0] == '-' ? -1 : 1;
        i = 1;
    }
    if (i >= w.size()) return 0;
    for (; i < w.size(); ++i) {
        char c = w[i];
        int32_t d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return 0;
        v = v * base + d;
        if (v > (int64_t(1) << 40)) return 0; // far out of any range; stops overflow
    }
    v *= sign;
    if (v < lo || v > hi) return 0;
    *out = int32_t(v);
    return 1;
}

// Parses one line (comments already cut). Returns 0 and sets *error when the
// line is malformed; returns 1 with *empty = 1 for a blank line.
uint8_t parse_line(const char* s, const char* end, ScriptCommand* cmd, uint8_t* empty,
                   std::string* error) {
    std::string verb, w1, w2, rest;
    *empty = 0;
    if (!next_word(&s, end, &verb)) {
        *empty = 1;
        return 1;
    }
    const ScriptVerb* found = nullptr;
    for (const ScriptVerb& v : kVerbs)
        if (verb == v.name) found = &v;
    if (!found) {
        *error = "unknown command '" + verb + "'";
        return 0;
    }
    cmd->op = found->op;
    if (found->args == ArgKind::Text) {
        // Typed text is the rest of the line after the blank that ends the
        // verb, blanks inside and at its end included.
        if (s < end && is_space(*s)) ++s;
        const char* e = end;
        if (e > s && e[-1] == '\r') --e;
        const int32_t n = int32_t(e - s);
        if (n == 0) {
            *error = "missing text after 'text'";
            return 0;
        }
        for (int32_t i = 0; i < n;) {
            UChar32 c;
            U8_NEXT(s, i, n, c);
            if (c < 0) {
                *error = "text after 'text' is not UTF-8";
                return 0;
            }
        }
        cmd->text.assign(s, size_t(n));
        return 1;
    }
    if (found->args == ArgKind::Path) {
        // A path is the rest of the line, trimmed, and may hold spaces.
        while (s < end && is_space(*s)) ++s;
        const char* e = end;
        while (e > s && is_space(e[-1])) --e;
        if (e == s) {
            *error = "missing path after 'pick'";
            return 0;
        }
        cmd->text.assign(s, size_t(e - s));
        return 1;
    }
    uint8_t n1 = next_word(&s, end, &w1);
    uint8_t n2 = next_word(&s, end, &w2);
    uint8_t extra = next_word(&s, end, &rest);
    const uint8_t pair = found->args == ArgKind::Point || found->args == ArgKind::Size;
    int32_t want = found->args == ArgKind::None ? 0 : pair ? 2 : 1;
    int32_t have = n1 + n2 + extra;
    if (have != want) {
        *error =
            std::string(have < want ? "missing" : "too many") + " arguments for '" + verb + "'";
        return 0;
    }
    uint8_t ok = 1;
    switch (found->args) {
    case ArgKind::None:
        break;
    case ArgKind::Point:
        ok = parse_int(w1, 0, -kMaxCoordinate, kMaxCoordinate, &cmd->a) &&
             parse_int(w2, 0, -kMaxCoordinate, kMaxCoordinate, &cmd->b);
        break;
    case ArgKind::Size: // a window side, as large as a panel may be
        ok = parse_int(w1, 0, 1, kMaxWindowSide, &cmd->a) &&
             parse_int(w2, 0, 1, kMaxWindowSide, &cmd->b);
        break;
    case ArgKind::Key:
        ok = parse_int(w1, 1, 0, 255, &cmd->a);
        break;
    case ArgKind::Millis:
        ok = parse_int(w1, 0, 0, kMaxWait, &cmd->a);
        break;
    case ArgKind::Flag:
        ok = parse_int(w1, 0, 0, 1, &cmd->a);
        break;
    case ArgKind::YesNo:
        ok = w1 == "yes" || w1 == "no";
        cmd->a = w1 == "yes";
        break;
    case ArgKind::Name:
        // A shot name is a file name inside the frames folder.
        ok = w1 != "." && w1 != ".." && w1.find('/') == std::string::npos;
        cmd->text = w1;
        break;
    case ArgKind::Path:
    case ArgKind::Text:
        break;
    }
    if (!ok) {
        *error = "bad argument for '" + verb + "'";
        return 0;
    }
    return 1;
}

} // namespace

/*=== loading ===*/

int32_t script_parse(const char* text, size_t length, const char* name, Script* script,
                     int32_t* bad_line) {
    script->commands.clear();
    script->error.clear();
    *bad_line = 0;
    const char* p = text;
    const char* end = text + length;
    for (int32_t line = 1; p < end || line == 1; ++line) {
        const char* eol = static_cast<const char*>(memchr(p, '\n', size_t(end - p)));
        if (!eol) eol = end;
        // "#" at the start of a word starts a comment.
        const char* stop = p;
        while (stop < eol && !(*stop == '#' && (stop == p || is_space(stop[-1])))) ++stop;
        ScriptCommand cmd;
        cmd.line = line;
        uint8_t empty = 0;
        std::string what;
        if (!parse_line(p, stop, &cmd, &empty, &what)) {
            *bad_line = line;
            script->commands.clear();
            script->error = std::string(name) + ":" + std::to_string(line) + ": " + what;
            return -1;
        }
        if (!empty) script->commands.push_back(std::move(cmd));
        if (eol == end) break;
        p = eol + 1;
    }
    return 0;
}

int32_t script_load(const char* path, Script* script, int32_t* bad_line) {
    script->commands.clear();
    *bad_line = 0;
    FILE* f = fopen(path, "rb");
    std::string text;
    uint8_t read_ok = f != nullptr;
    if (f) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        read_ok = !ferror(f);
        fclose(f);
    }
    if (!read_ok) {
        script->error = std::string(path) + ": cannot read the script: " + std::strerror(errno);
        return -1;
    }
    return script_parse(text.data(), text.size(), path, script, bad_line);
}

/*=== playback state ===*/

namespace {

struct ScriptState {
    Script script;
    size_t next = 0;
    uint8_t running = 0;
    uint8_t has_frames = 0;
    std::string frames;
    std::vector<uint8_t> answers;
    size_t next_answer = 0;
    std::vector<std::string> picks;
    size_t next_pick = 0;
};

// Touched by the UI thread only.
ScriptState g_script;

} // namespace

void script_start(Script&& script, const char* frames_folder) {
    g_script = ScriptState{};
    g_script.script = std::move(script);
    g_script.running = 1;
    if (frames_folder) {
        g_script.has_frames = 1;
        g_script.frames = frames_folder;
    }
}

void script_stop() {
    g_script = ScriptState{};
}

const char* script_frames_folder() {
    return g_script.has_frames ? g_script.frames.c_str() : nullptr;
}

uint8_t script_running() {
    return g_script.running;
}

const ScriptCommand* script_take_command() {
    if (!g_script.running || g_script.next >= g_script.script.commands.size()) return nullptr;
    const ScriptCommand* cmd = &g_script.script.commands[g_script.next++];
    if (cmd->op == ScriptOp::Answer) g_script.answers.push_back(uint8_t(cmd->a));
    if (cmd->op == ScriptOp::Pick) g_script.picks.push_back(cmd->text);
    return cmd;
}

uint8_t script_take_answer(uint8_t* yes) {
    if (g_script.next_answer >= g_script.answers.size()) return 0;
    *yes = g_script.answers[g_script.next_answer++];
    return 1;
}

uint8_t script_take_pick(std::string* path) {
    if (g_script.next_pick >= g_script.picks.size()) return 0;
    *path = g_script.picks[g_script.next_pick++];
    return 1;
}
