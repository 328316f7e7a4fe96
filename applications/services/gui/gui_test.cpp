// The GUI service on its thread: input routing through the layers, frames to the display sink
// and the refresh-ready channel, the lock, fonts, the log bridge and the fatal checks.
#include "services/gui/gui.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "gfx/gfx.h"
#include "gfx_addons/fonts/fonts.h"
#include "services/gui/gui_fixture.h"
#include "services/gui/gui_log.h"
#include "services/gui/widget.h"
#include "services/gui/widget_i.h"
#include "zova/core/log/log.h"
#include "zova_hal/debug/zova_hal_debug.h"

namespace {

// ---- Routing ----------------------------------------------------------------------------

std::mutex journal_mutex;
// Names of the probes that saw the event, in call order; filled from the GUI thread and drained by
// the test, hence journal_mutex.
std::vector<std::string> journal;

void journal_add(const char* name) {
    std::lock_guard lock(journal_mutex);
    journal.push_back(name);
}

// Leaves the journal empty, so each case starts with nothing left from the one before.
std::vector<std::string> journal_take() {
    std::lock_guard lock(journal_mutex);
    return std::exchange(journal, {});
}

// A widget or an input callback that notes each event it gets and answers `consumes`.
struct Probe {
    // W is a widget under the layer's root on `display`; CB is an input callback on the layer with
    // the Probe as its context.
    enum { W, CB } kind;
    GuiLayerId layer;
    const char* name;
    bool consumes = false;
    bool hidden = false;
    GuiDisplayId display = GuiDisplayIdFront;  // widgets only
};

// Finds its Probe through the object's user data, which the case set when it built the widget.
bool probe_widget(Widget* widget, const InputEvent* event) {
    EXPECT_EQ(event->key, InputKeyOk);
    auto* probe = static_cast<const Probe*>(lv_obj_get_user_data(widget_get_obj(widget)));
    journal_add(probe->name);
    return probe->consumes;
}

// N only makes each instantiation a separate function; every body is the same.
template <int N>
bool probe_callback(const InputEvent* event, void* context) {
    EXPECT_EQ(event->key, InputKeyOk);
    auto* probe = static_cast<const Probe*>(context);
    journal_add(probe->name);
    return probe->consumes;
}

// One function per probe of a case: a layer refuses the same callback twice.
const GuiInputCallback kCallbacks[] = {probe_callback<0>, probe_callback<1>, probe_callback<2>,
                                       probe_callback<3>, probe_callback<4>};

constexpr GuiLayerId System = GuiLayerIdSystem;
constexpr GuiLayerId Top = GuiLayerIdTop;
constexpr GuiLayerId Main = GuiLayerIdMain;
constexpr GuiLayerId Bottom = GuiLayerIdBottom;
constexpr GuiDisplayId Back = GuiDisplayIdBack;

// delivered is the journal expected after one OK press, in the order the GUI must call the probes.
struct RoutingCase {
    const char* name;
    std::vector<Probe> probes;  // added in this order (callbacks: each at the head)
    std::vector<std::string> delivered;
};

TEST_F(GuiTest, EventsTravelTheLayersWidgetsFirstUntilOneConsumes) {
    // No case has more probes than kCallbacks has entries, since probe i uses kCallbacks[i].
    const RoutingCase cases[] = {
        {"nothing consumes: every layer in order, widgets before callbacks",
         {{Probe::CB, Bottom, "bottom"}, {Probe::CB, Main, "main"}, {Probe::W, Top, "top-w"},
          {Probe::CB, System, "system"}},
         {"system", "top-w", "main", "bottom"}},
        {"a consuming system widget stops the main callback; its sibling still gets the event",
         {{Probe::W, System, "sys-1", true}, {Probe::W, System, "sys-2"}, {Probe::W, System, "sys-back", false, false, Back},
          {Probe::CB, Main, "main"}},
         {"sys-1", "sys-2", "sys-back"}},
        {"a widget's consume also skips its own layer's callbacks",
         {{Probe::W, Main, "main-w", true, false, Back}, {Probe::CB, Main, "main"}, {Probe::CB, Bottom, "bottom"}},
         {"main-w"}},
        {"front widgets before back widgets",
         {{Probe::W, Top, "top-back", false, false, Back}, {Probe::W, Top, "top-front"}},
         {"top-front", "top-back"}},
        {"callbacks newest first, all called although the newest consumes",
         {{Probe::CB, Top, "old"}, {Probe::CB, Top, "new", true}, {Probe::W, Main, "main-w"}},
         {"new", "old"}},
        {"a hidden overlay lets events through",
         {{Probe::W, System, "overlay", true, true}, {Probe::CB, Main, "main", true}, {Probe::CB, Bottom, "bottom"}},
         {"main"}},
        {"an event nobody takes is dropped after the bottom layer",
         {{Probe::W, Bottom, "bottom-w"}, {Probe::CB, Bottom, "bottom"}},
         {"bottom-w", "bottom"}},
    };
    // Each case builds its probes, presses OK once and removes everything, so the layers are empty
    // again before the next case.
    for(const RoutingCase& c : cases) {
        SCOPED_TRACE(c.name);
        run([&] {
            std::vector<Widget*> widgets;
            // Changes are made with the lock held, and it is given back before press so the GUI
            // thread can take it to route the event.
            gui_lock(gui_);
            for(size_t i = 0; i < c.probes.size(); i++) {
                const Probe& p = c.probes[i];
                GuiLayer* layer = gui_get_layer(gui_, p.layer);
                if(p.kind == Probe::W) {
                    Widget* w = widget_alloc(gui_layer_get_root_widget(layer, p.display));
                    lv_obj_set_user_data(widget_get_obj(w), const_cast<Probe*>(&p));
                    widget_set_input_feed_callback(w, probe_widget);
                    // In the overlay case the hidden widget would consume if asked, so its absence
                    // from the journal shows that it was never offered the event.
                    widget_set_visible(w, !p.hidden);
                    widgets.push_back(w);
                } else {
                    // Indexed by the probe's position, so the removal loop below finds the same
                    // function by the same index.
                    gui_layer_add_input_callback(layer, kCallbacks[i], const_cast<Probe*>(&p));
                }
            }
            gui_unlock(gui_);

            press(InputKeyOk);
            EXPECT_EQ(journal_take(), c.delivered);

            gui_lock(gui_);
            for(Widget* w : widgets) widget_free(w);
            for(size_t i = 0; i < c.probes.size(); i++) {
                GuiLayer* layer = gui_get_layer(gui_, c.probes[i].layer);
                gui_layer_remove_input_callback(layer, kCallbacks[i]);
                // Widget probes pass through here as well: their kCallbacks[i] was never added,
                // which is the same no-op.
                gui_layer_remove_input_callback(layer, kCallbacks[i]);  // not there: nothing happens
            }
            gui_unlock(gui_);
        });
    }
    // Everything was removed: the next event reaches nobody.
    run([&] { press(InputKeyOk); });
    EXPECT_TRUE(journal_take().empty());
}

// Removes itself from the layer given as context while that layer's list is being walked, then
// declines so routing goes on to older callbacks.
bool remove_self(const InputEvent* event, void* context) {
    (void)event;
    journal_add("self");
    // Already on the GUI thread with the lock held, so it must not call gui_lock.
    gui_layer_remove_input_callback(static_cast<GuiLayer*>(context), remove_self);
    return false;
}

TEST_F(GuiTest, ACallbackMayRemoveItselfWhileItRuns) {
    Probe older{Probe::CB, Main, "older"};
    run([&] {
        GuiLayer* main = gui_get_layer(gui_, GuiLayerIdMain);
        gui_lock(gui_);
        gui_layer_add_input_callback(main, kCallbacks[0], &older);
        // Added last, so it sits at the head and runs first.
        gui_layer_add_input_callback(main, remove_self, main);
        gui_unlock(gui_);
        press(InputKeyOk);
        press(InputKeyOk);
    });
    // First press gives self then older; the second gives only older, because self is gone.
    EXPECT_EQ(journal_take(), (std::vector<std::string>{"self", "older", "older"}));
}

// ---- Frames -----------------------------------------------------------------------------

uint8_t pixel(const std::vector<uint8_t>& frame, int32_t width, int32_t x, int32_t y, int32_t size, int32_t byte) {
    // Byte `byte` of pixel (x, y) in a packed frame `width` pixels wide with `size` bytes per
    // pixel, e.g. front (71, 15) blue: (15 * 72 + 71) * 3 + 0 = 3453.
    return frame[static_cast<size_t>((y * width + x) * size + byte)];
}

TEST_F(GuiTest, FramesReachTheSinkWholeAndTheBackMainLayerLeavesTheStatusColumn) {
    run([&] {
        gui_lock(gui_);
        Widget* front = widget_alloc(gui_layer_get_root_widget(gui_get_layer(gui_, GuiLayerIdMain), GuiDisplayIdFront));
        lv_obj_set_style_bg_color(widget_get_obj(front), lv_color_make(0x10, 0x20, 0x30), LV_PART_MAIN);
        lv_obj_set_style_bg_opa(widget_get_obj(front), LV_OPA_COVER, LV_PART_MAIN);
        Widget* back = widget_alloc(gui_layer_get_root_widget(gui_get_layer(gui_, GuiLayerIdMain), GuiDisplayIdBack));
        lv_obj_set_style_bg_color(widget_get_obj(back), lv_color_white(), LV_PART_MAIN);
        lv_obj_set_style_bg_opa(widget_get_obj(back), LV_OPA_COVER, LV_PART_MAIN);
        gui_unlock(gui_);
        // Time for the renderer to flush both displays once the lock is free.
        zova_delay_ms(40);

        std::vector<uint8_t> f = gui_display_sink_recorded_frame(GuiDisplayIdFront);
        std::vector<uint8_t> b = gui_display_sink_recorded_frame(GuiDisplayIdBack);
        ASSERT_EQ(f.size(), 72u * 16u * 3u);
        ASSERT_EQ(b.size(), 160u * 80u);
        gui_lock(gui_);
        // The sink's copy must equal the display buffer byte for byte, read with the lock held as
        // the buffer requires.
        EXPECT_TRUE(std::equal(f.begin(), f.end(), gui_display_get_frame_buffer(gui_, GuiDisplayIdFront)));
        EXPECT_TRUE(std::equal(b.begin(), b.end(), gui_display_get_frame_buffer(gui_, GuiDisplayIdBack)));
        gui_unlock(gui_);
        // Front: blue, green, red in memory, in every corner.
        for(auto [x, y] : {std::pair{0, 0}, std::pair{71, 15}}) {
            // lv_color_make takes red, green, blue, so the first byte in memory is 0x30.
            EXPECT_EQ(pixel(f, 72, x, y, 3, 0), 0x30);
            EXPECT_EQ(pixel(f, 72, x, y, 3, 1), 0x20);
            EXPECT_EQ(pixel(f, 72, x, y, 3, 2), 0x10);
        }
        // Back: the main layer is 148 pixels wide and full height.
        EXPECT_EQ(pixel(b, 160, 0, 0, 1, 0), 0xFF);
        // The main layer spans 160 - 12 = 148 columns, so (147, 79) is its last pixel.
        EXPECT_EQ(pixel(b, 160, 147, 79, 1, 0), 0xFF);
        // Column 148 begins the status-bar column, which the main layer leaves uncovered, so it
        // stays 0x00.
        EXPECT_EQ(pixel(b, 160, 148, 0, 1, 0), 0x00);
        EXPECT_EQ(pixel(b, 160, 159, 79, 1, 0), 0x00);
    });
}

struct RefreshSeen {
    std::vector<GuiRefreshEvent> events;
};

void on_refresh(const void* message, void* context) {
    static_cast<RefreshSeen*>(context)->events.push_back(*static_cast<const GuiRefreshEvent*>(message));
}

// Adding a widget under a held lock must produce no frame; after unlock exactly one front frame
// follows, with one refresh event announcing it.
TEST_F(GuiTest, EachFlushAnnouncesRefreshReadyAndTheLockHoldsRenderingBack) {
    run([&] {
        RefreshSeen seen;
        ZovaPubSub* front = gui_display_get_refresh_pubsub(gui_, GuiDisplayIdFront);
        ZovaPubSubSubscription* subscription = zova_pubsub_subscribe(front, on_refresh, &seen);
        uint32_t before = gui_display_sink_recorded_count(GuiDisplayIdFront);
        uint32_t back_before = gui_display_sink_recorded_count(GuiDisplayIdBack);

        // While a client holds the lock nothing is drawn; a timed try from here fails.
        gui_lock(gui_);
        Widget* w = widget_alloc(gui_layer_get_root_widget(gui_get_layer(gui_, GuiLayerIdTop), GuiDisplayIdFront));
        // While the lock is held the GUI thread cannot render, so the front count stays at
        // `before`.
        zova_delay_ms(100);
        EXPECT_EQ(gui_display_sink_recorded_count(GuiDisplayIdFront), before);
        gui_unlock(gui_);
        zova_delay_ms(2 * LV_DEF_REFR_PERIOD + GUI_TICK_MS);
        EXPECT_EQ(gui_display_sink_recorded_count(GuiDisplayIdFront), before + 1);
        EXPECT_EQ(gui_display_sink_recorded_count(GuiDisplayIdBack), back_before);  // unchanged display
        ASSERT_EQ(seen.events.size(), 1u);
        EXPECT_EQ(seen.events[0].display, GuiDisplayIdFront);
        // The event carries the display's own buffer pointer, not a copy.
        EXPECT_EQ(seen.events[0].frame, gui_display_get_frame_buffer(gui_, GuiDisplayIdFront));
        EXPECT_EQ(seen.events[0].size, gui_display_get_frame_size(GuiDisplayIdFront));

        // A zero timeout on a free lock succeeds, and the lock is needed again to free the widget.
        ASSERT_TRUE(gui_try_lock(gui_, 0));
        widget_free(w);
        gui_unlock(gui_);
        zova_pubsub_unsubscribe(front, subscription);
    });
}

TEST_F(GuiTest, ATimedTryGivesUpWhileAnotherThreadHoldsTheLock) {
    run([&] {
        gui_lock(gui_);
        struct Try {
            Gui* gui;
            // Starts true, so the final check proves the try really returned false.
            bool got = true;
        } attempt{gui_};
        ZovaThread* t = zova_thread_alloc_ex("Try", 2048, [](void* context) -> int32_t {
            auto* a = static_cast<Try*>(context);
            a->got = gui_try_lock(a->gui, 20);
            return 0;
        }, &attempt);
        zova_thread_start(t);
        // Joined before the lock is given back, so the try spends its whole timeout against a held
        // lock.
        zova_thread_join(t);
        zova_thread_free(t);
        EXPECT_FALSE(attempt.got);
        gui_unlock(gui_);
    });
}

// ---- Fonts, log bridge ------------------------------------------------------------------

TEST(GuiFontTest, EveryGuiFontHasItsOwnBuiltInFont) {
    EXPECT_EQ(gui_font_to_lvgl(GuiFontArkNumeralsCondensed10), &lv_font_ark_numerals_condensed_10);
    EXPECT_EQ(gui_font_to_lvgl(GuiFontArkRegular20), &lv_font_ark_regular_20);
    EXPECT_EQ(gui_font_to_lvgl(GuiFontTiny5_8), &lv_font_tiny5_8);
    std::vector<const lv_font_t*> fonts;
    // Every id below GuiFontMax is mapped; after sorting, unique finding no neighbours that are
    // equal shows that no two ids share a font.
    for(int f = 0; f < GuiFontMax; f++) fonts.push_back(gui_font_to_lvgl(static_cast<GuiFont>(f)));
    std::sort(fonts.begin(), fonts.end());
    EXPECT_EQ(std::unique(fonts.begin(), fonts.end()), fonts.end());
    // lv_font_ark_regular_12 must be the font of none of the ids.
    EXPECT_EQ(std::count(fonts.begin(), fonts.end(), &lv_font_ark_regular_12), 0);
}

class GuiLogTest : public ZovaTest {};

// Calls the bridge directly for each level, then once through the renderer's registered print
// callback.
TEST_F(GuiLogTest, RendererLinesReachTheSystemLogWithoutTheirLineEnd) {
    const struct {
        lv_log_level_t level;
        const char* line;
        const char* logged;  // "" when nothing may be logged
    } cases[] = {
        {LV_LOG_LEVEL_WARN, "abc\n", "[W][Gui] \x1b[0m" "abc\r\n"},
        {LV_LOG_LEVEL_INFO, "info line\n", "[I][Gui] \x1b[0m" "info line\r\n"},
        {LV_LOG_LEVEL_ERROR, "bad\n", "[E][Gui] \x1b[0m" "bad\r\n"},
        {LV_LOG_LEVEL_TRACE, "t\n", "[D][Gui] \x1b[0m" "t\r\n"},
        {LV_LOG_LEVEL_USER, "u\n", "[D][Gui] \x1b[0m" "u\r\n"},
        {LV_LOG_LEVEL_WARN, "", ""},
        {LV_LOG_LEVEL_WARN, "\n", ""},
    };
    run([&] {
        // Debug level, so that trace and user lines, mapped to debug, are printed at all.
        zova_log_set_level(ZovaLogLevelDebug);
        for(const auto& c : cases) {
            SCOPED_TRACE(c.line);
            clear_log();
            gui_log_print(c.level, c.line);
            // An empty expectation means the whole log must stay empty, not just lack one line.
            if(c.logged[0] == '\0') {
                EXPECT_EQ(log_text(), "");
            } else {
                EXPECT_NE(log_text().find(c.logged), std::string::npos) << log_text();
            }
        }
        // Through the renderer's own hook.
        clear_log();
        lv_log_register_print_cb(gui_log_print);
        LV_LOG_WARN("abc");
        lv_log_register_print_cb(nullptr);
        EXPECT_NE(log_text().find("[W][Gui] \x1b[0m" "abc\r\n"), std::string::npos) << log_text();
    });
}

// ---- Misuse -----------------------------------------------------------------------------

bool noop(const InputEvent*, void*) { return false; }

// Each misuse runs in a death test and must end the process with the crash exit code and the check
// message.
TEST_F(GuiTest, MisuseIsFatal) {
    const struct {
        const char* name;
        void (*misuse)(Gui* gui);
    } cases[] = {
        {"the same callback twice on a layer",
         [](Gui* g) {
             gui_layer_add_input_callback(gui_get_layer(g, GuiLayerIdTop), noop, nullptr);
             // Same function, different context: the duplicate check goes by the callback alone.
             gui_layer_add_input_callback(gui_get_layer(g, GuiLayerIdTop), noop, g);
         }},
        {"a null callback", [](Gui* g) { gui_layer_add_input_callback(gui_get_layer(g, GuiLayerIdTop), nullptr, nullptr); }},
        {"removing a null callback", [](Gui* g) { gui_layer_remove_input_callback(gui_get_layer(g, GuiLayerIdTop), nullptr); }},
        {"a bad layer id", [](Gui* g) { gui_get_layer(g, GuiLayerIdMax); }},
        {"a bad display id", [](Gui* g) { gui_layer_get_root_widget(gui_get_layer(g, GuiLayerIdMain), GuiDisplayIdMax); }},
        {"a bad font", [](Gui*) { gui_font_to_lvgl(GuiFontMax); }},
        {"a flush of another pixel map",
         [](Gui* g) {
             // A buffer of the front frame's size that is not the display's draw buffer, handed
             // straight to the flush callback under the lock as a GUI flush would be.
             static uint8_t other[72 * 16 * 3];
             lv_area_t area = {0, 0, 71, 15};
             lv_display_t* disp = g->displays[GuiDisplayIdFront].lv_display;
             gui_lock(g);
             disp->flush_cb(disp, &area, other);
         }},
    };
    for(const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(run([&] { c.misuse(gui_); }), ::testing::ExitedWithCode(ZOVA_HAL_CRASH_EXIT_STATUS),
                    "zova_check failed");
    }
}

}  // namespace
