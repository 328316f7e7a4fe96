// Object tree, classes, flags, states, styles, themes, geometry, flex, scrolling and groups.
#include "gfx/core/lv_obj.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/testing/gfx_testing.h"

namespace {

// A derived class recording its constructor and destructor calls.
struct Probe {
    // The lv_obj_t must stay the first member: the class callbacks and tests reinterpret an
    // lv_obj_t* as a Probe*, and sizeof(Probe) in probe_class lets the extra field live in the
    // same allocation.
    lv_obj_t obj;
    int value;
};

// Shared log for the constructor and destructor callbacks of both classes, in call order; SetUp
// clears it so each test sees only its own calls.
std::vector<std::string> g_calls;

// Derives from lv_obj_class; the two LV_PCT(100) values are its default size, which makes a probe
// as large as its parent (72x16 on the active screen in the first test).
const lv_obj_class_t probe_class = {
    &lv_obj_class,
    [](const lv_obj_class_t*, lv_obj_t* obj) {
        // Set in the constructor so the destructor's "dtor 7" proves it reads a fully constructed
        // object.
        reinterpret_cast<Probe*>(obj)->value = 7;
        g_calls.push_back("ctor");
    },
    [](const lv_obj_class_t*, lv_obj_t* obj) { g_calls.push_back("dtor " + std::to_string(reinterpret_cast<Probe*>(obj)->value)); },
    nullptr,
    LV_PCT(100),
    LV_PCT(100),
    sizeof(Probe),
    "probe",
    nullptr,
};

// Adds no fields and passes 0 sizes, so a derived object still has room for Probe::value and still
// gets probe_class's default size, as the first test checks.
const lv_obj_class_t derived_class = {
    &probe_class,
    [](const lv_obj_class_t*, lv_obj_t*) { g_calls.push_back("derived ctor"); },
    [](const lv_obj_class_t*, lv_obj_t*) { g_calls.push_back("derived dtor"); },
    nullptr, 0, 0, 0, "derived", nullptr,
};

// Creating an object from a custom class takes two calls, the second running after the object
// already hangs under parent; pairing them here keeps every test object built the same way.
lv_obj_t* make(const lv_obj_class_t* c, lv_obj_t* parent) {
    lv_obj_t* o = lv_obj_class_create_obj(c, parent);
    lv_obj_class_init_obj(o);
    return o;
}

class GfxObjTest : public GfxTest {
protected:
    void SetUp() override {
        GfxTest::SetUp();
        // g_calls is a global, so without this a previous test's entries would leak into the
        // exact-sequence checks.
        g_calls.clear();
    }
};

// Parent is derived_class with a probe child, so creation logs probe then derived for the parent,
// then probe for the child.
TEST_F(GfxObjTest, ClassesConstructBaseFirstAndDestructDerivedFirstWithChildrenBeforeParents) {
    lv_obj_t* parent = make(&derived_class, lv_screen_active());
    make(&probe_class, parent);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"ctor", "derived ctor", "ctor"}));
    EXPECT_TRUE(lv_obj_has_class(parent, &probe_class));
    EXPECT_TRUE(lv_obj_has_class(parent, &lv_obj_class));
    // lv_obj_check_type matches only the exact class, unlike lv_obj_has_class, which also accepts
    // every ancestor.
    EXPECT_FALSE(lv_obj_check_type(parent, &probe_class));
    EXPECT_EQ(reinterpret_cast<Probe*>(parent)->value, 7);
    // Class default size comes from the nearest class that sets one.
    EXPECT_EQ(lv_obj_get_width(parent), 72);
    // derived_class sets 0 for both sizes, so the parent takes probe_class's 100%, giving the full
    // 72x16 of the screen.
    EXPECT_EQ(lv_obj_get_height(parent), 16);

    std::vector<lv_obj_t*> deleted;
    // The callback is on the parent only, so the child's deletion is not recorded here; the list
    // shows the parent got exactly one delete event.
    lv_obj_add_event_cb(parent, [](lv_event_t* e) {
        static_cast<std::vector<lv_obj_t*>*>(lv_event_get_user_data(e))->push_back(lv_event_get_target(e));
    }, LV_EVENT_DELETE, &deleted);
    g_calls.clear();
    lv_obj_delete(parent);
    // First "dtor 7" is the child, destroyed before its parent; the parent then runs derived dtor
    // before the probe dtor, the reverse of construction.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"dtor 7", "derived dtor", "dtor 7"}));
    EXPECT_EQ(deleted, std::vector<lv_obj_t*>{parent});
    EXPECT_EQ(lv_obj_get_child_count(lv_screen_active()), 0u);
    // The screen is empty again, so the child went with the parent.
    EXPECT_FALSE(lv_obj_is_valid(parent));
}

TEST_F(GfxObjTest, ChildOrderForegroundBackgroundAndIndex) {
    lv_obj_t* scr = lv_screen_active();
    lv_obj_t* a = lv_obj_create(scr);
    lv_obj_t* b = lv_obj_create(scr);
    lv_obj_t* c = lv_obj_create(scr);
    lv_obj_set_user_data(b, &g_calls);
    EXPECT_EQ(lv_obj_get_user_data(b), &g_calls);
    // Creation order a, b, c; moving a to the foreground gives b, c, a, and index -1 counts from
    // the end.
    lv_obj_move_foreground(a);
    EXPECT_EQ(lv_obj_get_child(scr, 0), b);
    EXPECT_EQ(lv_obj_get_child(scr, -1), a);
    // Order is now c, b, a.
    lv_obj_move_background(c);
    EXPECT_EQ(lv_obj_get_index(c), 0);
    EXPECT_EQ(lv_obj_get_index(b), 1);
    // Index 3 is one past the last of three children and yields nullptr.
    EXPECT_EQ(lv_obj_get_child(scr, 3), nullptr);
    lv_obj_move_to_index(a, 1);
    EXPECT_EQ(lv_obj_get_child(scr, 1), a);
    // After move_to_index the order is c, a, b; reparenting c under a leaves two children on the
    // screen.
    lv_obj_set_parent(c, a);
    EXPECT_EQ(lv_obj_get_parent(c), a);
    EXPECT_EQ(lv_obj_get_child_count(scr), 2u);
    // Removes every child of the screen but keeps the screen itself.
    lv_obj_clean(scr);
    EXPECT_EQ(lv_obj_get_child_count(scr), 0u);
}

TEST_F(GfxObjTest, DeleteStopsAnimationsOfTheObject) {
    lv_obj_t* o = lv_obj_create(lv_screen_active());
    lv_anim_t a;
    // The animation targets o through its var, which is how deletion finds and stops it.
    lv_anim_init(&a);
    lv_anim_set_var(&a, o);
    lv_anim_set_exec_cb(&a, [](void* var, int32_t v) { lv_obj_set_x(static_cast<lv_obj_t*>(var), v); });
    lv_anim_set_values(&a, 0, 10);
    lv_anim_start(&a);
    EXPECT_EQ(lv_anim_count_running(), 1u);
    lv_obj_delete(o);
    EXPECT_EQ(lv_anim_count_running(), 0u);
    // Advances well past the animation's run; had the animation survived, its exec callback would
    // write through the freed pointer.
    step(600);  // nothing touches the deleted object (ASan would tell)
}

TEST_F(GfxObjTest, StylesLocalWinsHigherStateWinsTextInheritsAndPartsAreSeparate) {
    // Static so the styles outlive the objects that reference them.
    static lv_style_t base;
    static lv_style_t focused;
    lv_style_init(&base);
    lv_style_init(&focused);
    lv_style_set_bg_color(&base, lv_color_hex(0x111111));
    lv_style_set_text_color(&base, lv_color_hex(0x222222));
    lv_style_set_bg_color(&focused, lv_color_hex(0x333333));
    lv_obj_t* parent = lv_obj_create(lv_screen_active());
    lv_obj_t* child = lv_obj_create(parent);
    lv_obj_add_style(parent, &base, LV_PART_MAIN);
    // The second style applies only while the object is in LV_STATE_FOCUSED.
    lv_obj_add_style(parent, &focused, LV_PART_MAIN | LV_STATE_FOCUSED);

    EXPECT_EQ(lv_color_to_u32(lv_obj_get_style_bg_color(parent, LV_PART_MAIN)), 0xFF111111u);
    lv_obj_add_state(parent, LV_STATE_FOCUSED);
    EXPECT_EQ(lv_color_to_u32(lv_obj_get_style_bg_color(parent, LV_PART_MAIN)), 0xFF333333u);
    // A local value for the default state loses against a style for a state the object has.
    lv_obj_set_style_bg_color(parent, lv_color_hex(0x444444), LV_PART_MAIN);
    EXPECT_EQ(lv_color_to_u32(lv_obj_get_style_bg_color(parent, LV_PART_MAIN)), 0xFF333333u);
    lv_obj_remove_state(parent, LV_STATE_FOCUSED);
    // Without the focused state, the local value beats the base style that was added for the same
    // default state.
    EXPECT_EQ(lv_color_to_u32(lv_obj_get_style_bg_color(parent, LV_PART_MAIN)), 0xFF444444u);
    // Text properties inherit, others do not.
    EXPECT_EQ(lv_color_to_u32(lv_obj_get_style_text_color(child, LV_PART_MAIN)), 0xFF222222u);
    // Background opacity is not inherited, so the child keeps the default transparent value
    // despite the parent's styles.
    EXPECT_EQ(lv_obj_get_style_bg_opa(child, LV_PART_MAIN), LV_OPA_TRANSP);
    // Another part has its own values.
    EXPECT_EQ(lv_color_to_u32(lv_obj_get_style_bg_color(parent, LV_PART_SCROLLBAR)), 0xFFFFFFFFu);
    lv_obj_set_style_width(parent, 3, LV_PART_SCROLLBAR);
    EXPECT_EQ(lv_obj_get_style_width(parent, LV_PART_SCROLLBAR), 3);
    lv_obj_remove_style(parent, &base, LV_PART_MAIN);
    // base never set a font, so after its removal the child still resolves the font the fixture
    // provides.
    EXPECT_EQ(lv_obj_get_style_text_font(child, LV_PART_MAIN), &gfx_test_font);
}

TEST_F(GfxObjTest, ThemeStylesNewObjectsByClassAndTheRootsWhenAttached) {
    static lv_style_t screen_style;
    static lv_style_t focus_style;
    lv_style_init(&screen_style);
    lv_style_set_bg_opa(&screen_style, LV_OPA_COVER);
    lv_style_init(&focus_style);
    lv_style_set_text_color(&focus_style, lv_color_white());
    // Static because the display holds on to the theme after this function returns; apply_cb is
    // the only hook set.
    static lv_theme_t theme{};
    theme.apply_cb = [](lv_theme_t*, lv_obj_t* obj) {
        // A parentless object is a screen, so only roots get the opaque background; the check
        // right after lv_display_set_theme shows attaching a theme applies it to the existing
        // screen.
        if(lv_obj_get_parent(obj) == nullptr) lv_obj_add_style(obj, &screen_style, LV_PART_MAIN);
        if(lv_obj_check_type(obj, &probe_class)) lv_obj_add_style(obj, &focus_style, LV_PART_MAIN | LV_STATE_FOCUSED);
    };
    // front is the fixture's front display.
    lv_display_set_theme(front, &theme);
    EXPECT_EQ(lv_obj_get_style_bg_opa(lv_screen_active(), LV_PART_MAIN), LV_OPA_COVER);
    lv_obj_t* p = make(&probe_class, lv_screen_active());
    lv_obj_t* o = lv_obj_create(lv_screen_active());
    lv_obj_add_state(p, LV_STATE_FOCUSED);
    lv_obj_add_state(o, LV_STATE_FOCUSED);
    EXPECT_EQ(lv_color_to_u32(lv_obj_get_style_text_color(p, LV_PART_MAIN)), 0xFFFFFFFFu);
    // o is a plain lv_obj, not a probe, so the theme gave it no focused style and its text stays
    // black despite the same state.
    EXPECT_EQ(lv_color_to_u32(lv_obj_get_style_text_color(o, LV_PART_MAIN)), 0xFF000000u);
}

TEST_F(GfxObjTest, FlagsAndStatesChangeOnlyWhatTheyName) {
    lv_obj_t* o = lv_obj_create(lv_screen_active());
    EXPECT_TRUE(lv_obj_has_flag(o, LV_OBJ_FLAG_SCROLLABLE));
    lv_obj_add_flag(o, LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_IGNORE_LAYOUT);
    // With several bits, lv_obj_has_flag is true only if all of them are set.
    EXPECT_TRUE(lv_obj_has_flag(o, LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_IGNORE_LAYOUT));
    lv_obj_remove_flag(o, LV_OBJ_FLAG_HIDDEN);
    EXPECT_FALSE(lv_obj_has_flag(o, LV_OBJ_FLAG_HIDDEN));
    // Only IGNORE_LAYOUT is left, which is enough for lv_obj_has_flag_any.
    EXPECT_TRUE(lv_obj_has_flag_any(o, LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_IGNORE_LAYOUT));
    lv_obj_add_state(o, LV_STATE_FOCUSED | LV_STATE_EDITED);
    lv_obj_remove_state(o, LV_STATE_FOCUSED);
    // Removing FOCUSED leaves EDITED untouched.
    EXPECT_EQ(lv_obj_get_state(o), LV_STATE_EDITED);
}

// ---- Geometry ------------------------------------------------------------------------------------

struct AlignCase {
    lv_align_t align;
    int32_t x;
    int32_t y;
};

// Inside alignments measure from the padded content box (11..49 by 3..11), outside ones from the
// parent's outer edge. TOP_RIGHT: 49 - 6 + 1 = 44; CENTER: 11 + (38 - 6) / 2 + 1 = 28;
// OUT_TOP_LEFT: y = 2 - 4 + 1 = -1; OUT_RIGHT_BOTTOM: x = 50 + 1, y = 12 - 4 + 1 = 9.
TEST_F(GfxObjTest, AlignmentsPlaceAChildInsideAndOutsideItsParent) {
    // Parent 40x10 at (10, 2) with padding 1 all round; child 6x4, offset (1, 1).
    const AlignCase cases[] = {
        {LV_ALIGN_DEFAULT, 12, 4},        {LV_ALIGN_TOP_LEFT, 12, 4},       {LV_ALIGN_TOP_MID, 28, 4},
        {LV_ALIGN_TOP_RIGHT, 44, 4},      {LV_ALIGN_BOTTOM_LEFT, 12, 8},    {LV_ALIGN_BOTTOM_MID, 28, 8},
        {LV_ALIGN_BOTTOM_RIGHT, 44, 8},   {LV_ALIGN_LEFT_MID, 12, 6},       {LV_ALIGN_RIGHT_MID, 44, 6},
        {LV_ALIGN_CENTER, 28, 6},         {LV_ALIGN_OUT_TOP_LEFT, 11, -1},  {LV_ALIGN_OUT_BOTTOM_MID, 28, 13},
        {LV_ALIGN_OUT_LEFT_MID, 5, 6},    {LV_ALIGN_OUT_RIGHT_TOP, 51, 3},  {LV_ALIGN_OUT_RIGHT_BOTTOM, 51, 9},
    };
    lv_obj_t* parent = lv_obj_create(lv_screen_active());
    lv_obj_set_pos(parent, 10, 2);
    lv_obj_set_size(parent, 40, 10);
    lv_obj_set_style_pad_all(parent, 1, LV_PART_MAIN);
    lv_obj_t* child = lv_obj_create(parent);
    lv_obj_set_size(child, 6, 4);
    for(const AlignCase& c : cases) {
        // The (1, 1) offset is added after alignment in every case.
        lv_obj_align(child, c.align, 1, 1);
        lv_area_t a;
        lv_obj_get_coords(child, &a);
        EXPECT_EQ(a.x1, c.x) << "align " << int(c.align);
        EXPECT_EQ(a.y1, c.y) << "align " << int(c.align);
        EXPECT_EQ(lv_area_get_width(&a), 6);
    }
}

TEST_F(GfxObjTest, PercentContentMinMaxAndTranslate) {
    lv_obj_t* box = lv_obj_create(lv_screen_active());
    // Content size covers the children's far edges plus padding: a reaches (10, 3) and b reaches
    // (20 + 5, 1 + 5), so 25 + 4 wide and 6 + 4 high.
    lv_obj_set_size(box, LV_SIZE_CONTENT, LV_SIZE_CONTENT);
    lv_obj_set_style_pad_all(box, 2, LV_PART_MAIN);
    lv_obj_t* a = lv_obj_create(box);
    lv_obj_set_size(a, 10, 3);
    lv_obj_t* b = lv_obj_create(box);
    lv_obj_set_size(b, 5, 5);
    lv_obj_set_pos(b, 20, 1);
    EXPECT_EQ(lv_obj_get_width(box), 2 + 25 + 2);
    EXPECT_EQ(lv_obj_get_height(box), 2 + 6 + 2);

    lv_obj_t* half = lv_obj_create(lv_screen_active());
    lv_obj_set_size(half, LV_PCT(50), LV_PCT(100));
    lv_obj_set_style_max_width(half, 30, LV_PART_MAIN);
    // 50% of the 72-wide screen is 36, which max_width caps at 30.
    EXPECT_EQ(lv_obj_get_width(half), 30);
    EXPECT_EQ(lv_obj_get_height(half), 16);
    lv_obj_set_style_max_width(half, LV_COORD_MAX, LV_PART_MAIN);
    // LV_COORD_MAX lifts the cap, so the plain 50% width returns.
    EXPECT_EQ(lv_obj_get_width(half), 36);
    lv_obj_set_style_translate_y(half, 2, LV_PART_MAIN);
    lv_area_t c;
    lv_obj_get_coords(half, &c);
    // Translation shifts the drawn coords without a set position, moving y1 from 0 to 2.
    EXPECT_EQ(c.y1, 2);
    // Content width excludes padding: 29 - 2 - 2.
    EXPECT_EQ(lv_obj_get_content_width(box), 25);
}

TEST_F(GfxObjTest, AlignToASiblingIsAPositionFixedOnce) {
    lv_obj_t* base = lv_obj_create(lv_screen_active());
    lv_obj_set_pos(base, 20, 4);
    lv_obj_set_size(base, 10, 6);
    lv_obj_t* o = lv_obj_create(lv_screen_active());
    lv_obj_set_size(o, 4, 2);
    // Outside-left places o's right edge against base's left edge: x = 20 - 4 - 1 = 15, y = 4 + (6
    // - 2) / 2 = 6.
    lv_obj_align_to(o, base, LV_ALIGN_OUT_LEFT_MID, -1, 0);
    EXPECT_EQ(lv_obj_get_x(o), 15);
    EXPECT_EQ(lv_obj_get_y(o), 6);
}

// ---- Flex ----------------------------------------------------------------------------------------

struct FlexCase {
    lv_flex_flow_t flow;
    lv_flex_align_t main;
    lv_flex_align_t cross;
    std::vector<lv_point_t> expected;  // positions of the three children
};

// Children total 12 along a row plus 2 gaps of 2 gives 16 of 30, leaving 14. END starts at 14,
// CENTER at 7; SPACE_BETWEEN splits the 18 free pixels without gaps into 9 each: 0, 13, 28.
// ROW_REVERSE lays the last child first: 0, 2 + 2, 4 + 6 + 2. The COLUMN case centres each width
// in 30: (30 - 4) / 2 = 13.
TEST_F(GfxObjTest, FlexPlacesChildrenAlongAndAcross) {
    // Container 30x12, gaps 2; children 4x2, 6x4, 2x6.
    const FlexCase cases[] = {
        {LV_FLEX_FLOW_ROW, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_START, {{0, 0}, {6, 0}, {14, 0}}},
        {LV_FLEX_FLOW_ROW, LV_FLEX_ALIGN_END, LV_FLEX_ALIGN_END, {{14, 10}, {20, 8}, {28, 6}}},
        {LV_FLEX_FLOW_ROW, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_CENTER, {{7, 5}, {13, 4}, {21, 3}}},
        {LV_FLEX_FLOW_ROW, LV_FLEX_ALIGN_SPACE_BETWEEN, LV_FLEX_ALIGN_START, {{0, 0}, {13, 0}, {28, 0}}},
        {LV_FLEX_FLOW_ROW_REVERSE, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_START, {{12, 0}, {4, 0}, {0, 0}}},
        {LV_FLEX_FLOW_COLUMN, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_CENTER, {{13, 0}, {12, 4}, {14, 10}}},
    };
    // Each case gets a fresh box, deleted at the end of the iteration, so cases do not see each
    // other's children.
    for(const FlexCase& c : cases) {
        lv_obj_t* box = lv_obj_create(lv_screen_active());
        lv_obj_set_size(box, 30, 12);
        lv_obj_set_flex_flow(box, c.flow);
        lv_obj_set_flex_align(box, c.main, c.cross, LV_FLEX_ALIGN_START);
        // Sets both the row and column gap; only the main-axis one matters here since nothing
        // wraps.
        lv_obj_set_style_pad_gap(box, 2, LV_PART_MAIN);
        const lv_point_t sizes[] = {{4, 2}, {6, 4}, {2, 6}};
        std::vector<lv_obj_t*> kids;
        for(const lv_point_t& s : sizes) {
            kids.push_back(lv_obj_create(box));
            lv_obj_set_size(kids.back(), s.x, s.y);
        }
        for(size_t i = 0; i < kids.size(); i++) {
            EXPECT_EQ(lv_obj_get_x(kids[i]), c.expected[i].x) << "flow " << int(c.flow) << " child " << i;
            EXPECT_EQ(lv_obj_get_y(kids[i]), c.expected[i].y) << "flow " << int(c.flow) << " child " << i;
        }
        lv_obj_delete(box);
    }
}

TEST_F(GfxObjTest, FlexGrowMarginsHiddenIgnoredAndContentSize) {
    lv_obj_t* row = lv_obj_create(lv_screen_active());
    lv_obj_set_size(row, 40, 10);
    lv_obj_set_flex_flow(row, LV_FLEX_FLOW_ROW);
    lv_obj_set_style_pad_column(row, 1, LV_PART_MAIN);
    lv_obj_t* fixed = lv_obj_create(row);
    lv_obj_set_size(fixed, 5, 5);
    lv_obj_set_style_margin_right(fixed, 3, LV_PART_MAIN);
    lv_obj_t* grow1 = lv_obj_create(row);
    lv_obj_set_size(grow1, 1, 5);
    lv_obj_set_flex_grow(grow1, 1);
    lv_obj_t* hidden = lv_obj_create(row);
    lv_obj_set_size(hidden, 9, 9);
    lv_obj_add_flag(hidden, LV_OBJ_FLAG_HIDDEN);
    lv_obj_t* floating = lv_obj_create(row);
    lv_obj_set_size(floating, 2, 2);
    lv_obj_add_flag(floating, LV_OBJ_FLAG_IGNORE_LAYOUT);
    lv_obj_align(floating, LV_ALIGN_BOTTOM_RIGHT, 0, 0);
    lv_obj_t* grow3 = lv_obj_create(row);
    lv_obj_set_size(grow3, 1, 5);
    lv_obj_set_flex_grow(grow3, 3);
    // Free: 40 - (5 + 3) - 2 gaps = 30, split 1:3 as 7 and 23.
    EXPECT_EQ(lv_obj_get_width(grow1), 7);
    // grow1 starts after fixed's 5 pixels, its 3 pixels of right margin and the 1-pixel gap; the
    // hidden child takes neither space nor a gap.
    EXPECT_EQ(lv_obj_get_x(grow1), 9);
    EXPECT_EQ(lv_obj_get_width(grow3), 23);
    // 9 + 7 + 1 gap.
    EXPECT_EQ(lv_obj_get_x(grow3), 17);
    // IGNORE_LAYOUT leaves floating to its own bottom-right alignment, 40 - 2.
    EXPECT_EQ(lv_obj_get_x(floating), 38);

    lv_obj_t* col = lv_obj_create(lv_screen_active());
    lv_obj_set_size(col, LV_SIZE_CONTENT, LV_SIZE_CONTENT);
    lv_obj_set_flex_flow(col, LV_FLEX_FLOW_COLUMN);
    lv_obj_set_style_pad_row(col, 2, LV_PART_MAIN);
    for(int i = 0; i < 3; i++) lv_obj_set_size(lv_obj_create(col), 4 + i, 3);
    // Content size of a column: widest child (6), and 3 heights of 3 plus 2 gaps of 2 = 13.
    EXPECT_EQ(lv_obj_get_width(col), 6);
    EXPECT_EQ(lv_obj_get_height(col), 13);
}

TEST_F(GfxObjTest, FlexWrapStartsNewTracks) {
    lv_obj_t* box = lv_obj_create(lv_screen_active());
    lv_obj_set_size(box, 10, 16);
    lv_obj_set_flex_flow(box, LV_FLEX_FLOW_ROW_WRAP);
    std::vector<lv_obj_t*> kids;
    for(int i = 0; i < 3; i++) {
        kids.push_back(lv_obj_create(box));
        lv_obj_set_size(kids.back(), 4, 3);
    }
    // Two 4-wide items fit in 10, a third would need 12, so it wraps to a new track one row height
    // (3) down.
    EXPECT_EQ(lv_obj_get_x(kids[1]), 4);
    EXPECT_EQ(lv_obj_get_x(kids[2]), 0);
    EXPECT_EQ(lv_obj_get_y(kids[2]), 3);
}

// ---- Scrolling and groups ---------------------------------------------------------------------

class GfxListTest : public GfxObjTest {
protected:
    // Six 6-high items in a 16-high column give 36 of content, so the list can scroll down by 20.
    void SetUp() override {
        GfxObjTest::SetUp();
        list = lv_obj_create(lv_screen_active());
        lv_obj_set_size(list, 20, 16);
        lv_obj_set_flex_flow(list, LV_FLEX_FLOW_COLUMN);
        for(int i = 0; i < 6; i++) {
            items.push_back(lv_obj_create(list));
            lv_obj_set_size(items.back(), 20, 6);
        }
    }
    lv_obj_t* list = nullptr;
    std::vector<lv_obj_t*> items;
};

TEST_F(GfxListTest, BoundedScrollStopsAtTheContentEnds) {
    EXPECT_EQ(lv_obj_get_scroll_bottom(list), 20);  // 36 of content in 16
    // Negative dy scrolls toward the bottom, so scroll_y grows from 0 to 15.
    lv_obj_scroll_by_bounded(list, 0, -15, LV_ANIM_OFF);
    EXPECT_EQ(lv_obj_get_scroll_y(list), 15);
    // A second 15 would reach 30, but the bounded call clamps to 20.
    lv_obj_scroll_by_bounded(list, 0, -15, LV_ANIM_OFF);
    EXPECT_EQ(lv_obj_get_scroll_y(list), 20);
    lv_area_t a;
    lv_obj_get_coords(items[0], &a);
    // The list sits at y 0, so the first item's top is at 0 - 20.
    EXPECT_EQ(a.y1, -20);
    lv_obj_scroll_by_bounded(list, 0, 50, LV_ANIM_OFF);
    // Scrolling up by 50 from 20 clamps at 0.
    EXPECT_EQ(lv_obj_get_scroll_y(list), 0);
    // Unbounded scrolling goes where it is told.
    lv_obj_scroll_by(list, 0, 5, LV_ANIM_OFF);
    // Unbounded, positive dy takes scroll_y below zero.
    EXPECT_EQ(lv_obj_get_scroll_y(list), -5);
}

TEST_F(GfxListTest, FocusWithoutWrapSnapsTheFocusedItemToTheCentreWithinBounds) {
    // With SNAP_CENTER, focusing an item scrolls so its centre meets the list's centre (8).
    lv_obj_set_scroll_snap_y(list, LV_SCROLL_SNAP_CENTER);
    lv_group_t* g = lv_group_create();
    lv_group_set_wrap(g, false);
    std::vector<lv_obj_t*> focused;
    for(lv_obj_t* it : items) {
        lv_group_add_obj(g, it);
        lv_obj_add_event_cb(it, [](lv_event_t* e) {
            static_cast<std::vector<lv_obj_t*>*>(lv_event_get_user_data(e))->push_back(lv_event_get_target(e));
        }, LV_EVENT_FOCUSED, &focused);
    }
    // Scroll animations finish instantly when the handler says so.
    lv_obj_add_event_cb(list, [](lv_event_t* e) {
        auto* a = static_cast<lv_anim_t*>(lv_event_get_param(e));
        // The param may be null, so it is checked before the duration is set to 0.
        if(a != nullptr) lv_anim_set_duration(a, 0);
    }, LV_EVENT_SCROLL_BEGIN, nullptr);
    EXPECT_EQ(lv_group_get_focused(g), items[0]);
    EXPECT_TRUE(lv_obj_has_state(items[0], LV_STATE_FOCUSED));
    const int32_t expected_scroll[] = {0, 1, 7, 13, 19, 20};  // centred, clamped to 0..20
    // Item i is centred at 6i + 3, so the wanted scroll is 6i - 5: 1, 7, 13, 19, then 25 clamped
    // to 20.
    for(int i = 1; i < 6; i++) {
        lv_group_focus_next(g);
        EXPECT_EQ(lv_obj_get_scroll_y(list), expected_scroll[i]) << "item " << i;
    }
    lv_group_focus_next(g);  // no wrap: stays on the last
    EXPECT_EQ(lv_group_get_focused(g), items[5]);
    EXPECT_FALSE(lv_obj_has_state(items[4], LV_STATE_FOCUSED));
    // Five successful moves each fired once; the blocked sixth fired nothing.
    EXPECT_EQ(focused.size(), 5u);  // the first item took the focus when added, before its callback
    lv_group_focus_prev(g);
    EXPECT_EQ(lv_group_get_focused(g), items[4]);
    // Deleting the focused object hands the focus to the next one in the group.
    lv_obj_delete(items[4]);  // the focus moves on
    EXPECT_EQ(lv_group_get_focused(g), items[5]);
    lv_group_delete(g);
}

TEST_F(GfxListTest, AnimatedScrollReachesItsTargetOverTime) {
    // An animated scroll leaves scroll_y unchanged until time advances.
    lv_obj_scroll_to_y(list, 12, LV_ANIM_ON);
    EXPECT_EQ(lv_obj_get_scroll_y(list), 0);
    step(500);
    EXPECT_EQ(lv_obj_get_scroll_y(list), 12);
}

}  // namespace
