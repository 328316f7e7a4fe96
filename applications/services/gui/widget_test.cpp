// widget_input over a small tree: hidden widgets, own handlers, children, default scrolling.
#include "services/gui/widget.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/gfx.h"
#include "services/gui/gui_fixture.h"
#include "services/gui/widget_i.h"
#include "zova_hal/debug/zova_hal_debug.h"

namespace {

// Collects the names of the handlers the event reached, in call order; it is cleared before each
// feed.
std::vector<std::string> fed;  // GUI lock held by the test thread while it feeds

// user_data: the widget's name; a name ending in '!' consumes.
bool note(Widget* widget, const InputEvent* event) {
    (void)event;
    // Every widget built by make holds a string literal as its user data.
    std::string name = static_cast<const char*>(lv_obj_get_user_data(widget_get_obj(widget)));
    fed.push_back(name);
    // A name that ends in '!' marks a consuming widget.
    return name.back() == '!';
}

class WidgetTest : public GuiTest {
protected:
    Widget* make(Widget* parent, const char* name) {
        Widget* w = widget_alloc(parent);
        // Stores the name as user data for note to read back.
        lv_obj_set_user_data(widget_get_obj(w), const_cast<char*>(name));
        widget_set_input_feed_callback(w, note);
        return w;
    }
    // The main layer's root widget for one display, used as the parent of each tree built here.
    Widget* root(GuiDisplayId display) {
        return gui_layer_get_root_widget(gui_get_layer(gui_, GuiLayerIdMain), display);
    }
};

// A short Ok press, which no widget here scrolls for.
const InputEvent kOk = {InputKeyOk, InputTypeShort, 0, 1};

TEST_F(WidgetTest, InputReachesOwnHandlerThenEveryWidgetChildButNotHiddenOnesOrPlainObjects) {
    run([&] {
        gui_lock(gui_);
        Widget* top = make(root(GuiDisplayIdBack), "top");
        Widget* a = make(top, "a!");
        make(a, "a.1");  // a consumed by itself: its children are not asked
        Widget* b = make(top, "b");
        make(b, "b.1");
        Widget* hidden = make(top, "hidden!");
        make(hidden, "hidden.1");
        widget_set_visible(hidden, false);
        // A plain renderer object under top: it is not a widget, so widget_input skips it and
        // everything below it.
        lv_obj_t* plain = lv_obj_create(widget_get_obj(top));  // an inner part, not a widget
        // Attaches a widget under the plain object; because its parent is not a widget, it must
        // never be reached, even though its name says it consumes.
        make(reinterpret_cast<Widget*>(plain), "inside-plain!");
        Widget* c = make(top, "c");

        fed.clear();
        // Returns true because a! consumed the event, yet b, b.1 and c are still asked after it.
        EXPECT_TRUE(widget_input(top, &kOk));  // a consumed, the rest still asked
        // a.1 is missing because a! consumed; hidden, hidden.1 and inside-plain! are missing
        // because of the hidden flag and the plain parent.
        EXPECT_EQ(fed, (std::vector<std::string>{"top", "a!", "b", "b.1", "c"}));
        EXPECT_FALSE(widget_is_visible(hidden));
        EXPECT_TRUE(widget_is_visible(c));

        fed.clear();
        // Neither b nor b.1 consumes, and b's scrollbar is off, so nothing consumes the event.
        EXPECT_FALSE(widget_input(b, &kOk));
        EXPECT_EQ(fed, (std::vector<std::string>{"b", "b.1"}));

        fed.clear();
        // A hidden widget runs no handler at all, not even its own.
        EXPECT_FALSE(widget_input(hidden, &kOk));
        EXPECT_TRUE(fed.empty());

        widget_free(top);
        gui_unlock(gui_);
    });
}

TEST_F(WidgetTest, WithAScrollbarShortUpAndDownScrollByAnEighthOfTheDisplayWithinTheContent) {
    struct Case {
        GuiDisplayId display;
        WidgetScrollBarMode mode;
        InputKey key;
        InputType type;
        bool consumed;
        // Down lowers the scroll position and Up raises it, opposite to the sign of dy that
        // widget_input passes.
        int32_t moved;  // change of the scroll position: Up (the encoder's forward) shows what lies below
    };
    // On the back display the step is 10; on the front display it is 2. Long presses, the Ok key
    // and scrollbar mode Off neither consume nor move.
    const Case cases[] = {
        {GuiDisplayIdBack, WidgetScrollBarModeOn, InputKeyDown, InputTypeShort, true, -10},
        {GuiDisplayIdBack, WidgetScrollBarModeAuto, InputKeyDown, InputTypeShort, true, -10},
        {GuiDisplayIdFront, WidgetScrollBarModeActive, InputKeyDown, InputTypeShort, true, -2},
        {GuiDisplayIdBack, WidgetScrollBarModeOn, InputKeyUp, InputTypeShort, true, 10},
        {GuiDisplayIdBack, WidgetScrollBarModeOn, InputKeyDown, InputTypeLong, false, 0},
        {GuiDisplayIdBack, WidgetScrollBarModeOn, InputKeyOk, InputTypeShort, false, 0},
        {GuiDisplayIdBack, WidgetScrollBarModeOff, InputKeyDown, InputTypeShort, false, 0},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "display " << int(c.display) << " mode " << int(c.mode) << " key "
                                        << int(c.key) << " type " << int(c.type));
        run([&] {
            gui_lock(gui_);
            Widget* list = widget_alloc(root(c.display));
            widget_set_scrollbar_mode(list, c.mode);
            lv_obj_t* content = lv_obj_create(widget_get_obj(list));
            // A child taller than the widget gives room to scroll both ways from 100.
            lv_obj_set_size(content, 10, 400);  // far taller than either display
            // Start in the middle so that both directions can move.
            lv_obj_scroll_to_y(widget_get_obj(list), 100, LV_ANIM_OFF);
            InputEvent event = {c.key, c.type, 0, 1};
            EXPECT_EQ(widget_input(list, &event), c.consumed);
            // With a scroll bound, 100 plus the expected move also checks that the move is exactly
            // one step.
            EXPECT_EQ(lv_obj_get_scroll_y(widget_get_obj(list)), 100 + c.moved);
            widget_free(list);
            gui_unlock(gui_);
        });
    }
}

TEST_F(WidgetTest, ScrollingStopsAtTheEndsOfTheContent) {
    run([&] {
        gui_lock(gui_);
        Widget* list = widget_alloc(root(GuiDisplayIdBack));
        widget_set_scrollbar_mode(list, WidgetScrollBarModeOn);
        lv_obj_t* content = lv_obj_create(widget_get_obj(list));
        // The widget fills the 80-row display, so the scroll range is 0 to 15.
        lv_obj_set_size(content, 10, 95);  // 15 pixels beyond the 80-pixel widget
        InputEvent up = {InputKeyUp, InputTypeShort, 0, 1};
        InputEvent down = {InputKeyDown, InputTypeShort, 0, 1};
        // Already at 0, Down is clamped and does not move, yet it still counts as consumed.
        EXPECT_TRUE(widget_input(list, &down));
        EXPECT_EQ(lv_obj_get_scroll_y(widget_get_obj(list)), 0);
        EXPECT_TRUE(widget_input(list, &up));
        EXPECT_TRUE(widget_input(list, &up));
        // The first Up moves by 10 and the second moves only 5, stopping at the 15-pixel end.
        EXPECT_EQ(lv_obj_get_scroll_y(widget_get_obj(list)), 15);
        widget_free(list);
        gui_unlock(gui_);
    });
}

TEST_F(WidgetTest, MisuseIsFatal) {
    EXPECT_EXIT(run([] { widget_alloc(nullptr); }), ::testing::ExitedWithCode(ZOVA_HAL_CRASH_EXIT_STATUS),
                "zova_check failed");
    // WidgetScrollBarModeCount is one past the last valid mode.
    EXPECT_EXIT(run([&] { widget_set_scrollbar_mode(root(GuiDisplayIdBack), WidgetScrollBarModeCount); }),
                ::testing::ExitedWithCode(ZOVA_HAL_CRASH_EXIT_STATUS), "zova_check failed");
}

}  // namespace
