// Small scenes as golden images: flex row and column, and a focused menu-like list.
#include <gtest/gtest.h>

#include <vector>

#include "gfx/testing/gfx_testing.h"

namespace {

class GfxSceneTest : public GfxTest {
protected:
    // Returns the label so callers can style it further, as the column test does with its width.
    static lv_obj_t* text(lv_obj_t* parent, const char* t, uint32_t color) {
        lv_obj_t* l = lv_label_create(parent);
        lv_label_set_text(l, t);
        lv_obj_set_style_text_color(l, lv_color_hex(color), LV_PART_MAIN);
        return l;
    }
};

// The row centres a dot and two labels both along and across its 72x16 area, 2 pixels apart.
TEST_F(GfxSceneTest, FlexRowOnTheFrontAndColumnOnTheBack) {
    lv_obj_t* row = lv_obj_create(lv_screen_active());
    lv_obj_set_size(row, 72, 16);
    lv_obj_set_flex_flow(row, LV_FLEX_FLOW_ROW);
    lv_obj_set_flex_align(row, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_START);
    lv_obj_set_style_pad_column(row, 2, LV_PART_MAIN);
    lv_obj_t* dot = lv_obj_create(row);
    lv_obj_set_size(dot, 6, 6);
    lv_obj_set_style_radius(dot, LV_RADIUS_CIRCLE, LV_PART_MAIN);
    lv_obj_set_style_bg_color(dot, lv_color_hex(0xFF3030), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(dot, LV_OPA_COVER, LV_PART_MAIN);
    text(row, "25:00", 0xFFFFFF);
    text(row, "WORK", 0x30A0FF);

    // back is the fixture's second display; each display draws its own active screen.
    lv_obj_t* col = lv_obj_create(lv_display_get_screen_active(back));
    lv_obj_set_size(col, 148, 80);
    lv_obj_set_flex_flow(col, LV_FLEX_FLOW_COLUMN);
    lv_obj_set_style_pad_all(col, 2, LV_PART_MAIN);
    lv_obj_set_style_pad_row(col, 3, LV_PART_MAIN);
    for(const char* t : {"FIRST", "SECOND LINE", "THIRD"}) {
        lv_obj_t* l = text(col, t, 0xAAAAAA);
        lv_obj_set_width(l, LV_PCT(100));
    }
    lv_obj_t* bar_row = lv_obj_create(col);
    lv_obj_set_size(bar_row, LV_PCT(100), 8);
    lv_obj_set_flex_flow(bar_row, LV_FLEX_FLOW_ROW);
    lv_obj_set_style_pad_column(bar_row, 2, LV_PART_MAIN);
    // Grows 1:2:1 split the bar row's free width, each segment filling the full 8-pixel height;
    // its colour adds grow times 0x202020, so 0xA0A0A0 or 0xC0C0C0.
    for(int grow : {1, 2, 1}) {
        lv_obj_t* seg = lv_obj_create(bar_row);
        lv_obj_set_height(seg, LV_PCT(100));
        lv_obj_set_flex_grow(seg, static_cast<uint8_t>(grow));
        lv_obj_set_style_bg_color(seg, lv_color_hex(0x808080 + grow * 0x202020), LV_PART_MAIN);
        lv_obj_set_style_bg_opa(seg, LV_OPA_COVER, LV_PART_MAIN);
    }
    // Both displays must be drawn before their golden images are compared.
    render();
    EXPECT_GOLDEN_FRONT("flex_row_front");
    EXPECT_GOLDEN_BACK("flex_column_back");
}

// A menu as the back display shows one: a column list with a scroll bar whose focused entry
// is a white bar with black text, snapped to the vertical centre.
TEST_F(GfxSceneTest, FocusedMenuListOnTheBack) {
    static lv_style_t item;
    static lv_style_t focused;
    lv_style_init(&item);
    lv_style_set_text_color(&item, lv_color_hex(0xAAAAAA));
    lv_style_set_pad_left(&item, 3);
    lv_style_set_pad_top(&item, 2);
    lv_style_set_pad_bottom(&item, 1);
    lv_style_set_radius(&item, 4);
    lv_style_init(&focused);
    lv_style_set_bg_color(&focused, lv_color_white());
    lv_style_set_bg_opa(&focused, LV_OPA_COVER);
    lv_style_set_text_color(&focused, lv_color_black());

    lv_obj_t* list = lv_obj_create(lv_display_get_screen_active(back));
    lv_obj_set_size(list, 148, 80);
    lv_obj_set_flex_flow(list, LV_FLEX_FLOW_COLUMN);
    lv_obj_set_style_pad_left(list, 2, LV_PART_MAIN);
    lv_obj_set_style_pad_top(list, 2, LV_PART_MAIN);
    lv_obj_set_style_pad_right(list, 8, LV_PART_MAIN);
    lv_obj_set_style_pad_row(list, 2, LV_PART_MAIN);
    // Focusing an item snaps it to the vertical centre of the list.
    lv_obj_set_scroll_snap_y(list, LV_SCROLL_SNAP_CENTER);
    lv_obj_set_scrollbar_mode(list, LV_SCROLLBAR_MODE_ON);
    lv_obj_set_style_width(list, 3, LV_PART_SCROLLBAR);
    lv_obj_set_style_bg_color(list, lv_color_white(), LV_PART_SCROLLBAR);
    lv_obj_set_style_bg_opa(list, LV_OPA_COVER, LV_PART_SCROLLBAR);
    // Zero-duration scroll animations let the snap finish inside lv_group_focus_next, so render
    // sees the final position without stepping time.
    lv_obj_add_event_cb(list, [](lv_event_t* e) {
        auto* a = static_cast<lv_anim_t*>(lv_event_get_param(e));
        if(a != nullptr) lv_anim_set_duration(a, 0);
    }, LV_EVENT_SCROLL_BEGIN, nullptr);
    lv_group_t* g = lv_group_create();
    lv_group_set_wrap(g, false);
    for(const char* t : {"TIMER", "CLOCK", "SETTINGS", "WI-FI", "SOUND", "ABOUT", "UPDATE", "POWER OFF"}) {
        lv_obj_t* it = lv_obj_create(list);
        lv_obj_set_size(it, LV_PCT(100), LV_SIZE_CONTENT);
        lv_obj_add_style(it, &item, LV_PART_MAIN);
        lv_obj_add_style(it, &focused, LV_PART_MAIN | LV_STATE_FOCUSED);
        // Not scrollable, so the item itself never scrolls and the list is the one that moves.
        lv_obj_remove_flag(it, LV_OBJ_FLAG_SCROLLABLE);
        lv_label_create(it);
        // The label just created is the item's first child.
        lv_label_set_text(lv_obj_get_child(it, 0), t);
        lv_group_add_obj(g, it);
    }
    // Focus starts on the first item added; four moves land on index 4, "SOUND".
    for(int i = 0; i < 4; i++) lv_group_focus_next(g);
    render();
    EXPECT_GOLDEN_BACK("menu_back");
    // The group is not tied to the scene's objects, so it is deleted here explicitly.
    lv_group_delete(g);
}

}  // namespace
