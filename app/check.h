#pragma once
// The configuration check of --check.

#include <cstdint>

#include "config/text_string.h"

// The skin folder "<program folder>/<Current_skin>/" as a UTF-8 path.
void skin_folder_path(TextString& out);
// Reports every problem on standard error; returns the exit code (0 clean, 1 not).
int32_t run_check();
