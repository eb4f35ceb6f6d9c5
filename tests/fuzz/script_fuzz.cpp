// Any bytes as a script.
#include <cstdint>

#include "platform/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Script script;
    int32_t bad_line = -1;
    int32_t result =
        script_parse(reinterpret_cast<const char*>(data), size, "fuzz.script", &script, &bad_line);
    // A failure names a line, a success names none and lists only whole commands.
    if (result < 0 && (bad_line < 1 || script.error.empty())) __builtin_trap();
    if (result == 0 && !script.error.empty()) __builtin_trap();
    for (const ScriptCommand& command : script.commands) {
        if (command.line < 1) __builtin_trap();
        if (command.op == ScriptOp::Shot && command.text.find('/') != std::string::npos)
            __builtin_trap();
    }
    return 0;
}
