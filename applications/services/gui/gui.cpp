/*
 * Runs the GUI service on top of LVGL. gui_alloc builds the service: an event loop with a periodic
 * renderer tick, a queue for input events, and the renderer with storage, fonts and logging. It
 * also builds two displays, each drawing in direct mode into one owned buffer, and a root object
 * for every layer on every display. Input events are copied into the queue on the input thread,
 * then drained on the GUI thread under the renderer lock and offered to each layer in turn until
 * one consumes them. After each drawn frame, the flush callback passes the whole buffer to the
 * display sink and publishes a refresh event. The remaining calls expose the lock, the layers and
 * the display buffers.
 */
#include "services/gui/gui.h"

#include <new>

#include "gfx/core/lv_obj.h"
#include "gfx/misc/lv_os.h"
#include "gfx/misc/lv_timer.h"
#include "gfx_addons/fonts/fonts.h"
#include "gfx_addons/fs/lv_fs_storage.h"
#include "services/gui/gui_display_sink.h"
#include "services/gui/gui_i.h"
#include "services/gui/gui_log.h"
#include "services/gui/widget_i.h"
#include "zova/core/check.h"
#include "zova/core/kernel/kernel.h"
#include "zova/core/log/log.h"
#include "zova/core/memmgr/memmgr.h"
#include "zova/core/record/record.h"

#define TAG "Gui"

namespace {

// Indexed by GuiFont in gui_font_to_lvgl, so the order must follow that enum.
const lv_font_t* const gui_fonts[GuiFontMax] = {
    &lv_font_ark_numerals_condensed_10,
    &lv_font_ark_numerals_regular_10,
    &lv_font_ark_numerals_small_10,
    &lv_font_ark_regular_10,
    &lv_font_ark_regular_20,
    &lv_font_bf_4x5,
    &lv_font_bf_5x7_condensed_numerals,
    &lv_font_bf_5x7,
    &lv_font_bf_7x10,
    &lv_font_cubic_12,
    &lv_font_somybmp_7,
    &lv_font_tiny_6,
    &lv_font_tiny5_8,
};

struct GuiDisplayConfig {
    int32_t width;
    int32_t height;
    lv_color_format_t color_format;
};

// Indexed by GuiDisplayId. RGB888 takes 3 bytes per pixel and L8 takes 1, which sets each draw
// buffer's size.
const GuiDisplayConfig gui_display_configs[GuiDisplayIdMax] = {
    {GUI_FRONT_WIDTH, GUI_FRONT_HEIGHT, LV_COLOR_FORMAT_RGB888},
    {GUI_BACK_WIDTH, GUI_BACK_HEIGHT, LV_COLOR_FORMAT_L8},
};

// Finds which display a renderer callback belongs to by comparing handles. A handle not created in
// gui_display_init crashes.
GuiDisplayId gui_display_id_of(Gui* gui, const lv_display_t* disp) {
    for(uint8_t id = 0; id < GuiDisplayIdMax; id++) {
        if(gui->displays[id].lv_display == disp) return static_cast<GuiDisplayId>(id);
    }
    zova_crash("Flush of an unknown display");
}

// The renderer calls it on the GUI thread, the lock held, once a display's frame is drawn.
void gui_flush(lv_display_t* disp, const lv_area_t* area, uint8_t* px_map) {
    (void)area;
    auto* gui = static_cast<Gui*>(lv_display_get_user_data(disp));
    zova_check(gui);
    GuiDisplayId id = gui_display_id_of(gui, disp);
    GuiDisplay* display = &gui->displays[id];
    // Direct mode over one buffer: the frame is always the whole draw buffer.
    zova_check(px_map == display->draw_buffer);
    // The sink and the refresh event both get the draw buffer itself, not a copy, with its full
    // size.
    gui_display_sink_draw(id, display->draw_buffer, display->draw_buffer_size);
    lv_display_flush_ready(disp);
    GuiRefreshEvent event = {id, display->draw_buffer, display->draw_buffer_size};
    zova_pubsub_publish(display->refresh_pubsub, &event);
}

// Called by the event loop every GUI_TICK_MS to run the renderer's timers, which includes
// redrawing. It holds the lock while it does so.
void gui_tick(void* context) {
    (void)context;
    lv_lock();
    lv_timer_periodic_handler();
    lv_unlock();
}

// "input_events" subscriber, on the input thread: copy and wake the GUI.
void gui_input_events_callback(const void* message, void* context) {
    auto* gui = static_cast<Gui*>(context);
    // Waits forever on a full queue, so input events block the input thread rather than being
    // dropped.
    zova_check(zova_message_queue_put(gui->input_queue, message, ZovaWaitForever) == ZovaStatusOk);
}

void gui_input_queue_callback(ZovaEventLoopObject* object, void* context) {
    (void)object;
    auto* gui = static_cast<Gui*>(context);
    lv_lock();
    InputEvent event;
    // A zero timeout drains every queued event in one wake-up, all under a single hold of the
    // lock.
    while(zova_message_queue_get(gui->input_queue, &event, 0) == ZovaStatusOk) {
        gui_input_route(gui, &event);
    }
    lv_unlock();
}

void gui_display_init(Gui* gui, GuiDisplayId id) {
    const GuiDisplayConfig& config = gui_display_configs[id];
    GuiDisplay* display = &gui->displays[id];
    uint32_t pixel_size = config.color_format == LV_COLOR_FORMAT_RGB888 ? 3u : 1u;
    display->draw_buffer_size = static_cast<size_t>(config.width) * static_cast<size_t>(config.height) * pixel_size;
    display->draw_buffer = static_cast<uint8_t*>(zova_malloc(display->draw_buffer_size));
    display->refresh_pubsub = zova_pubsub_alloc();
    display->lv_display = lv_display_create(config.width, config.height);
    lv_display_set_user_data(display->lv_display, gui);
    lv_display_set_flush_cb(display->lv_display, gui_flush);
    lv_display_set_color_format(display->lv_display, config.color_format);
    // One buffer, no second, in direct mode. Together with the check in gui_flush, this means each
    // flush hands over the whole buffer.
    lv_display_set_buffers(display->lv_display, display->draw_buffer, nullptr,
                           static_cast<uint32_t>(display->draw_buffer_size), LV_DISPLAY_RENDER_MODE_DIRECT);
}

// Maps a layer to its renderer root. Only the main layer of the back display gets a new child
// object, narrowed by the status bar's width; every other case returns an existing layer or
// screen.
lv_obj_t* gui_layer_root_create(Gui* gui, GuiLayerId layer, GuiDisplayId id) {
    lv_display_t* disp = gui->displays[id].lv_display;
    switch(layer) {
    case GuiLayerIdSystem:
        return lv_display_get_layer_sys(disp);
    case GuiLayerIdTop:
        return lv_display_get_layer_top(disp);
    case GuiLayerIdMain:
        if(id == GuiDisplayIdBack) {
            // The right-hand column belongs to the status bar.
            lv_obj_t* root = lv_obj_create(lv_display_get_screen_active(disp));
            lv_obj_set_size(root, GUI_BACK_WIDTH - GUI_STATUS_BAR_WIDTH, GUI_BACK_HEIGHT);
            return root;
        }
        return lv_display_get_screen_active(disp);
    case GuiLayerIdBottom:
        return lv_display_get_layer_bottom(disp);
    default:
        zova_crash("Bad layer id");
    }
}

}  // namespace

Gui* gui_alloc(void) {
    // Placement new on the firmware heap, so Gui's members get their default initialization before
    // any setup runs.
    auto* gui = new(zova_malloc(sizeof(Gui))) Gui();
    // The power service does not exist on this build yet; gui->power stays empty.
    gui->event_loop = zova_event_loop_alloc();
    gui->input_queue = zova_message_queue_alloc(GUI_INPUT_QUEUE_LENGTH, sizeof(InputEvent));
    zova_event_loop_subscribe_message_queue(
        gui->event_loop, gui->input_queue, ZovaEventLoopEventIn, gui_input_queue_callback, gui);
    zova_event_loop_tick_set(gui->event_loop, GUI_TICK_MS, gui_tick, gui);

    gui->storage = static_cast<Storage*>(zova_record_open(RECORD_STORAGE));
    // The renderer is initialized and the displays and roots are built under its lock, the same
    // lock the tick takes.
    lv_lock();
    lv_init();
    lv_fs_storage_register(gui->storage);
    lv_tick_set_cb(zova_get_tick);
    lv_log_register_print_cb(gui_log_print);
    // Until a theme names fonts, labels without one use the small list font.
    lv_font_set_default(gui_font_to_lvgl(GuiFontTiny5_8));

    for(uint8_t id = 0; id < GuiDisplayIdMax; id++) gui_display_init(gui, static_cast<GuiDisplayId>(id));

    for(uint8_t layer = 0; layer < GuiLayerIdMax; layer++) {
        for(uint8_t id = 0; id < GuiDisplayIdMax; id++) {
            // Each layer and display pair must get its root exactly once.
            zova_check(gui->layers[layer].root_objs[id] == nullptr);
            lv_obj_t* root = gui_layer_root_create(gui, static_cast<GuiLayerId>(layer), static_cast<GuiDisplayId>(id));
            lv_obj_remove_flag(root, LV_OBJ_FLAG_SCROLLABLE);
            gui->layers[layer].root_objs[id] = root;
        }
        gui->layers[layer].input_list = nullptr;
    }
    lv_unlock();

    gui->input_events = static_cast<ZovaPubSub*>(zova_record_open(RECORD_INPUT_EVENTS));
    // Subscribed last. Events that arrive before gui_srv runs the loop wait in the queue until the
    // loop drains them.
    gui->input_subscription = zova_pubsub_subscribe(gui->input_events, gui_input_events_callback, gui);
    return gui;
}

int32_t gui_srv(void* p) {
    (void)p;
    Gui* gui = gui_alloc();
    // The record is published before the loop runs. zova_event_loop_run is not expected to return,
    // and a return crashes.
    zova_record_create(RECORD_GUI, gui);
    zova_event_loop_run(gui->event_loop);
    zova_crash("Gui service stopped");
}

// Layers are tried in array order. Within a layer, every widget under every display's root sees
// the event, even after one consumes it. Callbacks run only if no widget in that layer consumed
// it. The first layer where anything consumed the event stops the routing.
void gui_input_route(Gui* gui, const InputEvent* event) {
    for(GuiLayer& layer : gui->layers) {
        bool consumed = false;
        for(lv_obj_t* root : layer.root_objs) {
            // By index: a handler may delete widgets.
            for(uint32_t i = 0; i < lv_obj_get_child_count(root); i++) {
                lv_obj_t* child = lv_obj_get_child(root, static_cast<int32_t>(i));
                if(widget_is_widget(child)) consumed |= widget_input(reinterpret_cast<Widget*>(child), event);
            }
        }
        if(consumed) return;
        for(GuiInputItem* item = layer.input_list; item != nullptr;) {
            GuiInputItem* next = item->next;  // the callback may remove itself
            consumed |= item->callback(event, item->context);
            item = next;
        }
        if(consumed) return;
    }
}

void gui_lock(Gui* gui) {
    zova_check(gui);
    lv_lock();
}

void gui_unlock(Gui* gui) {
    zova_check(gui);
    lv_unlock();
}

bool gui_try_lock(Gui* gui, uint32_t timeout_ms) {
    zova_check(gui);
    return lv_lock_timeout(timeout_ms);
}

GuiLayer* gui_get_layer(Gui* gui, GuiLayerId layer_id) {
    zova_check(gui);
    zova_check(layer_id < GuiLayerIdMax);
    return &gui->layers[layer_id];
}

Widget* gui_layer_get_root_widget(GuiLayer* layer, GuiDisplayId display) {
    zova_check(layer);
    zova_check(display < GuiDisplayIdMax);
    // The roots are plain objects; they serve as parents only.
    return reinterpret_cast<Widget*>(layer->root_objs[display]);
}

void gui_layer_add_input_callback(GuiLayer* layer, GuiInputCallback callback, void* context) {
    zova_check(layer);
    zova_check(callback);
    for(GuiInputItem* item = layer->input_list; item != nullptr; item = item->next) {
        // Adding the same callback twice to one layer crashes.
        zova_check(item->callback != callback);
    }
    auto* item = static_cast<GuiInputItem*>(zova_malloc(sizeof(GuiInputItem)));
    item->callback = callback;
    item->context = context;
    // Prepended, so the most recently added callback is called first when routing.
    item->next = layer->input_list;
    layer->input_list = item;
}

void gui_layer_remove_input_callback(GuiLayer* layer, GuiInputCallback callback) {
    zova_check(layer);
    zova_check(callback);
    // Walks the links, not the items, so unlinking the head needs no special case. Only the first
    // match is removed, and a callback not in the list is ignored.
    for(GuiInputItem** link = &layer->input_list; *link != nullptr; link = &(*link)->next) {
        if((*link)->callback == callback) {
            GuiInputItem* item = *link;
            *link = item->next;
            zova_free(item);
            return;
        }
    }
}

const uint8_t* gui_display_get_frame_buffer(Gui* gui, GuiDisplayId display) {
    zova_check(gui);
    zova_check(display < GuiDisplayIdMax);
    return gui->displays[display].draw_buffer;
}

// Needs no Gui: it is worked out from the static config the same way gui_display_init sizes the
// draw buffer, so the two always agree.
size_t gui_display_get_frame_size(GuiDisplayId display) {
    zova_check(display < GuiDisplayIdMax);
    const GuiDisplayConfig& config = gui_display_configs[display];
    return static_cast<size_t>(config.width) * static_cast<size_t>(config.height) *
           (config.color_format == LV_COLOR_FORMAT_RGB888 ? 3u : 1u);
}

ZovaPubSub* gui_display_get_refresh_pubsub(Gui* gui, GuiDisplayId display) {
    zova_check(gui);
    zova_check(display < GuiDisplayIdMax);
    return gui->displays[display].refresh_pubsub;
}

const lv_font_t* gui_font_to_lvgl(GuiFont font) {
    zova_check(font < GuiFontMax);
    return gui_fonts[font];
}
