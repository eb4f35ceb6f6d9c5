#pragma once
// Inside the platform layer: how the message source walks the script that
// script_start handed over. Touched by the UI thread only.

#include "platform/script.h"

// 1 from script_start until script_stop.
uint8_t script_running();
// The next command, or null at the end of the script. `answer` and `pick` are
// queued for script_take_answer / script_take_pick as they are taken.
const ScriptCommand* script_take_command();
