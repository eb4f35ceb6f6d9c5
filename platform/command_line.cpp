// Parsing of the program's options. Values follow their option as the next
// argument or after "=" ("--size 240x320" or "--size=240x320").

#include "platform/command_line.h"

#include <cstdio>
#include <cstring>

namespace {

// Largest panel side accepted by --size; keeps the panel's byte size far from
// 32-bit overflow.
constexpr int32_t kMaxPanelSide = 8192;

// Flag refuses a value, while Text and Size both need one; Size differs from Text in parsing only
// by the hint printed when its value is refused.
enum class OptionKind : uint8_t { Flag, Text, Size };

// A row's position in kOptions is the index store_option switches on, so adding, removing or
// moving a row means renumbering the cases there too.
struct OptionRow {
    const char* name;
    OptionKind kind;
    const char* value_name; // shown in the usage
    const char* help;
};

// name           kind               value   help
const OptionRow kOptions[] = {
    {"--folder", OptionKind::Text, "DIR",
     "program folder (default: ~/.config/talvenodrick, then installed)"},
    {"--headless", OptionKind::Flag, nullptr, "no window: the panel in memory, a virtual clock"},
    {"--size", OptionKind::Size, "WxH", "panel size in pixels (overrides platform.cfg)"},
    {"--script", OptionKind::Text, "FILE", "play the events of FILE instead of a person"},
    {"--frames", OptionKind::Text, "DIR", "folder for the script's shots (default: .)"},
    {"--check", OptionKind::Flag, nullptr, "check the configuration files and exit"},
    {"--import", OptionKind::Text, "FILE", "import the contacts of a vCard file and exit"},
    {"--help", OptionKind::Flag, nullptr, "print this help and exit"},
    {"--version", OptionKind::Flag, nullptr, "print the version and exit"},
};

// Reads "WxH" with both sides in 1..kMaxPanelSide.
uint8_t parse_size(const char* text, int32_t* width, int32_t* height) {
    int32_t v[2] = {0, 0};
    const char* p = text;
    for (int32_t k = 0; k < 2; ++k) {
        if (*p < '0' || *p > '9') return 0;
        while (*p >= '0' && *p <= '9') {
            v[k] = v[k] * 10 + (*p - '0');
            // Tested after every digit, so v[k] is at most 8192 before the next multiplication and
            // cannot pass 81929, however many digits follow.
            if (v[k] > kMaxPanelSide) return 0;
            ++p;
        }
        if (k == 0 && *p != 'x' && *p != 'X') return 0;
        if (k == 0) ++p;
    }
    // Catches what the loop lets through: text after the second number ("240x320x") and a zero
    // side ("0x320"). Width and height are written only after this, so a refused size leaves them
    // as they were.
    if (*p != 0 || v[0] < 1 || v[1] < 1) return 0;
    *width = v[0];
    *height = v[1];
    return 1;
}

// Text values are stored as pointers, not copies, so the argv strings must outlive `out`. Returns
// 0 for a malformed size or an index without a case.
uint8_t store_option(int32_t index, const char* value, CommandLine* out) {
    switch (index) {
    case 0:
        out->folder = value;
        return 1;
    case 1:
        out->headless = 1;
        return 1;
    case 2:
        return parse_size(value, &out->width, &out->height);
    case 3:
        out->script = value;
        return 1;
    case 4:
        out->frames = value;
        return 1;
    case 5:
        out->check = 1;
        return 1;
    case 6:
        out->import_file = value;
        return 1;
    case 7:
        out->help = 1;
        return 1;
    case 8:
        out->version = 1;
        return 1;
    }
    return 0;
}

// The result is always -1, so the parser can report an error and stop in one return statement.
int32_t reject(const char* what, const char* arg, const char* hint = nullptr) {
    if (hint)
        fprintf(stderr, "talvenodrick: %s '%s': %s\n", what, arg, hint);
    else
        fprintf(stderr, "talvenodrick: %s '%s'\n", what, arg);
    print_usage(0);
    return -1;
}

} // namespace

int32_t parse_command_line(int argc, char** argv, CommandLine* out) {
    *out = CommandLine{};
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // Only the first '=' splits the argument: "--folder=a=b" gives the value "a=b".
        const char* eq = strchr(arg, '=');
        size_t name_len = eq ? size_t(eq - arg) : strlen(arg);
        int32_t found = -1;
        // The lengths must match as well as the characters, so a shortened name such as "--he" is
        // not taken for "--help".
        for (int32_t k = 0; k < int32_t(sizeof kOptions / sizeof kOptions[0]); ++k)
            if (strlen(kOptions[k].name) == name_len &&
                strncmp(arg, kOptions[k].name, name_len) == 0)
                found = k;
        if (found < 0) return reject("unknown option", arg);
        const OptionRow& row = kOptions[found];
        const char* value = nullptr;
        if (row.kind == OptionKind::Flag) {
            if (eq) return reject("option takes no value", arg);
        } else if (eq) {
            value = eq + 1;
        } else if (i + 1 < argc) {
            // Moves i past the value so the loop does not read it as an option. The value is taken
            // whatever it looks like, even when it starts with "--".
            value = argv[++i];
        } else {
            return reject("missing value for", arg);
        }
        // Reached with a null value for flags, which pass; "--folder=" and an empty next argument
        // are refused.
        if (value && *value == 0) return reject("empty value for", arg);
        // A repeated option overwrites the earlier value, so the last one counts.
        if (!store_option(found, value, out))
            return reject("bad value for", arg,
                          row.kind == OptionKind::Size
                              ? "give WxH, each side 1 to 8192 (as 480x800)"
                              : nullptr);
    }
    return 0;
}

void print_usage(uint8_t to_stdout) {
    FILE* f = to_stdout ? stdout : stderr;
    fprintf(f, "usage: talvenodrick [options]\n");
    for (const OptionRow& row : kOptions) {
        char left[32];
        // Name and value name are joined first so that the pair is padded as one column and the
        // help texts line up.
        snprintf(left, sizeof left, "%s%s%s", row.name, row.value_name ? " " : "",
                 row.value_name ? row.value_name : "");
        fprintf(f, "  %-18s %s\n", left, row.help);
    }
}
