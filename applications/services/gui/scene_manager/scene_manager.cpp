/*
 * Keeps a stack of scene ids over a caller-owned table of handlers, plus one data block per scene
 * id that lives from alloc to free whatever the stack does. Every navigation function follows the
 * same order: exit the top scene, change the stack, enter the new top. So a scene's exit always
 * runs before the next scene's enter, and only the top scene is ever entered. The event functions
 * hand Back, custom and Tick events to the top scene's event handler only. The private helpers
 * scene_enter and scene_exit read the top without checking for an empty stack, so every caller
 * checks first; scene_send checks for itself.
 */
#include "services/gui/scene_manager/scene_manager.h"

#include <algorithm>
#include <new>
#include <vector>

#include "zova/core/check.h"
#include "zova/core/memmgr/memmgr.h"

struct SceneManager {
    const SceneArray* scenes;
    uint32_t scene_count;
    // One slot per scene id; the slot stays null when that scene's data_size is 0.
    void** scene_data;
    std::vector<uint32_t> scene_id_stack;  // the top is the current scene
    void* context;
};

namespace {

// Does no bounds check of its own: ids are checked against scene_count before they are pushed, so
// every id on the stack indexes the table.
const Scene& scene_of(const SceneManager* manager, uint32_t scene_id) { return manager->scenes[scene_id]; }

// The stack must not be empty; runs the top id's enter handler, if it has one.
void scene_enter(SceneManager* manager) {
    const Scene& scene = scene_of(manager, manager->scene_id_stack.back());
    if(scene.enter_callback) scene.enter_callback(manager->context);
}

void scene_exit(SceneManager* manager) {
    const Scene& scene = scene_of(manager, manager->scene_id_stack.back());
    if(scene.exit_callback) scene.exit_callback(manager->context);
}

// Returns false when there is no current scene or it has no event handler, which lets the Back
// path fall through to scene_manager_previous_scene.
bool scene_send(SceneManager* manager, SceneManagerEventType type, uint32_t code) {
    if(manager->scene_id_stack.empty()) return false;
    const Scene& scene = scene_of(manager, manager->scene_id_stack.back());
    if(!scene.event_callback) return false;
    SceneManagerEvent event = {type, code};
    return scene.event_callback(&event, manager->context);
}

}  // namespace

SceneManager* scene_manager_alloc(const SceneArray* scenes, uint32_t scene_count, void* context) {
    zova_check(scenes);
    zova_check(scene_count > 0);
    // Placement new on raw memory constructs the std::vector member; scene_manager_free runs the
    // destructor by hand before it frees that memory.
    auto* manager = new(zova_malloc(sizeof(SceneManager))) SceneManager();
    manager->scenes = scenes;
    manager->scene_count = scene_count;
    manager->context = context;
    // calloc zeroes every slot, so ids with data_size 0 keep null, which both the free loop and
    // scene_manager_get_current_scene_data rely on.
    manager->scene_data = static_cast<void**>(zova_calloc(scene_count, sizeof(void*)));
    for(uint32_t id = 0; id < scene_count; id++) {
        if(scenes[id].data_size > 0) manager->scene_data[id] = zova_malloc(scenes[id].data_size);
    }
    return manager;
}

void scene_manager_free(SceneManager* manager) {
    zova_check(manager);
    // Only the top scene is exited, because the scenes below it were already exited when they were
    // covered.
    if(!manager->scene_id_stack.empty()) scene_exit(manager);
    manager->scene_id_stack.clear();
    for(uint32_t id = 0; id < manager->scene_count; id++) {
        if(manager->scene_data[id]) zova_free(manager->scene_data[id]);
    }
    zova_free(manager->scene_data);
    // Releases the vector's storage before the raw block goes back to the allocator.
    manager->~SceneManager();
    zova_free(manager);
}

void scene_manager_next_scene(SceneManager* manager, uint32_t scene_id) {
    zova_check(manager);
    zova_check(scene_id < manager->scene_count);
    // The exit must run while the old id is still on top, because scene_exit reads the top.
    if(!manager->scene_id_stack.empty()) scene_exit(manager);
    manager->scene_id_stack.push_back(scene_id);
    scene_enter(manager);
}

bool scene_manager_previous_scene(SceneManager* manager) {
    zova_check(manager);
    if(manager->scene_id_stack.empty()) return false;
    scene_exit(manager);
    manager->scene_id_stack.pop_back();
    // The last scene was popped: nothing is entered and the caller gets false.
    if(manager->scene_id_stack.empty()) return false;
    scene_enter(manager);
    return true;
}

bool scene_manager_handle_back_event(SceneManager* manager) {
    zova_check(manager);
    // A consumed Back leaves the stack alone. Otherwise, with a stack of {B} alone, B is exited
    // and popped, and false is returned.
    if(scene_send(manager, SceneManagerEventTypeBack, 0)) return true;
    return scene_manager_previous_scene(manager);
}

bool scene_manager_handle_custom_event(SceneManager* manager, uint32_t custom_event) {
    zova_check(manager);
    return scene_send(manager, SceneManagerEventTypeCustom, custom_event);
}

bool scene_manager_handle_tick_event(SceneManager* manager) {
    zova_check(manager);
    return scene_send(manager, SceneManagerEventTypeTick, 0);
}

bool scene_manager_search_and_switch_to_previous_scene(SceneManager* manager, uint32_t scene_id) {
    zova_check(manager);
    zova_check(scene_id < manager->scene_count);
    std::vector<uint32_t>& stack = manager->scene_id_stack;
    if(stack.empty()) return false;
    scene_exit(manager);
    stack.pop_back();
    // Searching in reverse finds the occurrence nearest the top. After the top C is popped from A
    // B A C, it is the A at index 2.
    auto found = std::find(stack.rbegin(), stack.rend(), scene_id);
    // Fatal when the id is absent, even though the top scene has already been exited and popped by
    // then.
    zova_check(found != stack.rend());
    // Cut the found entry and everything above it, then push the id again.
    stack.erase(std::prev(found.base()), stack.end());
    stack.push_back(scene_id);
    scene_enter(manager);
    return true;
}

bool scene_manager_replace_current_scene(SceneManager* manager, uint32_t scene_id) {
    zova_check(manager);
    zova_check(scene_id < manager->scene_count);
    if(manager->scene_id_stack.empty()) return false;
    scene_exit(manager);
    // Overwrites the top in place, so the depth of the stack stays the same.
    manager->scene_id_stack.back() = scene_id;
    scene_enter(manager);
    return true;
}

bool scene_manager_has_previous_scene(const SceneManager* manager, uint32_t scene_id) {
    zova_check(manager);
    const std::vector<uint32_t>& stack = manager->scene_id_stack;
    if(stack.size() < 2) return false;
    // The search stops before end() - 1, which leaves out the top; with fewer than two entries,
    // nothing lies below the top.
    return std::find(stack.begin(), stack.end() - 1, scene_id) != stack.end() - 1;
}

uint32_t scene_manager_get_current_scene_id(const SceneManager* manager) {
    zova_check(manager);
    zova_check(!manager->scene_id_stack.empty());
    return manager->scene_id_stack.back();
}

const Scene* scene_manager_get_current_scene(const SceneManager* manager) {
    zova_check(manager);
    if(manager->scene_id_stack.empty()) return nullptr;
    return &manager->scenes[manager->scene_id_stack.back()];
}

void* scene_manager_get_current_scene_data(const SceneManager* manager) {
    // Goes through scene_manager_get_current_scene_id, which makes a null manager and an empty
    // stack fatal.
    return manager->scene_data[scene_manager_get_current_scene_id(manager)];
}
