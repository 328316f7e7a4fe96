// The renderer in one include: objects, styles, displays, groups, drawing, timers,
// animations, text and the widgets (label, image, canvas, bar, QR code).
#pragma once

#include "gfx/bar/lv_bar.h"
#include "gfx/canvas/lv_canvas.h"
#include "gfx/core/lv_display.h"
#include "gfx/core/lv_group.h"
#include "gfx/core/lv_obj.h"
#include "gfx/core/lv_style.h"
#include "gfx/core/lv_types.h"
#include "gfx/draw/lv_draw.h"
#include "gfx/font/lv_font.h"
#include "gfx/image/lv_image.h"
#include "gfx/label/lv_label.h"
#include "gfx/misc/lv_anim.h"
#include "gfx/misc/lv_log.h"
#include "gfx/misc/lv_os.h"
#include "gfx/misc/lv_timer.h"
#include "gfx/qrcode/lv_qrcode.h"
#include "gfx/text/lv_text.h"
