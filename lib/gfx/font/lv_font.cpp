#include "gfx/font/lv_font.h"

#include <algorithm>

// Filled in by the font module: glyph lookup with the placeholder for missing code points.
