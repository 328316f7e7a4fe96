// The renderer's log lines in the system log, under the tag "Gui".
#pragma once

#include "gfx/misc/lv_log.h"

// The renderer's print callback: `line` without its line end at the mapped level (info, warn
// and error as they are; trace and user at debug). An empty line, with or without its line
// end, is ignored.
void gui_log_print(lv_log_level_t level, const char* line);
