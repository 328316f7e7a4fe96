// Scene manager: an application's screens as numbered scenes with enter, event and exit
// handlers, and a stack of scene ids as the navigation history. The scene on top of the stack
// is the current one: it is entered when it becomes the top and exited when it stops being
// the top (or the manager is freed). Used only from the owning application's thread.
//
// Misuse (a scene id out of range, a current scene asked for on an empty stack, a searched
// scene not on the stack, a null table) is fatal.
#pragma once

#include <cstddef>
#include <cstdint>

typedef enum : uint8_t {
    SceneManagerEventTypeCustom = 0,
    SceneManagerEventTypeBack = 1,
    SceneManagerEventTypeTick = 2,
} SceneManagerEventType;

typedef struct {
    SceneManagerEventType type;
    uint32_t event;  // the custom event code; 0 for Back and Tick
} SceneManagerEvent;

typedef void (*SceneEnterCallback)(void* context);
typedef void (*SceneExitCallback)(void* context);
// True when the scene consumed the event.
typedef bool (*SceneEventCallback)(const SceneManagerEvent* event, void* context);

typedef struct {
    SceneEnterCallback enter_callback;
    SceneExitCallback exit_callback;
    SceneEventCallback event_callback;
    size_t data_size;  // bytes of data the manager keeps for this scene id (0: none)
} Scene;

// The application's scenes, indexed by scene id (never copied).
typedef Scene SceneArray;

typedef struct SceneManager SceneManager;

// A manager over `scene_count` (> 0) scenes with `context` for every handler; the stack starts
// empty and no scene is entered. Each scene's data block is allocated here.
SceneManager* scene_manager_alloc(const SceneArray* scenes, uint32_t scene_count, void* context);

// Exits the current scene (if any) and frees everything.
void scene_manager_free(SceneManager* manager);

// Exits the current scene (if any), pushes `scene_id` and enters it. An id may stand on the
// stack several times.
void scene_manager_next_scene(SceneManager* manager, uint32_t scene_id);

// Exits and pops the current scene and enters the one below: true; false when the stack is
// (now) empty, which usually ends the application. An empty stack changes nothing.
bool scene_manager_previous_scene(SceneManager* manager);

// Offers Back to the current scene; when it does not consume it (or there is no current
// scene), goes to the previous scene and returns that result.
bool scene_manager_handle_back_event(SceneManager* manager);

// Offers a custom event to the current scene and returns its answer (false without one).
bool scene_manager_handle_custom_event(SceneManager* manager, uint32_t custom_event);

// Offers a Tick event to the current scene and returns its answer (false without one).
bool scene_manager_handle_tick_event(SceneManager* manager);

// Exits and pops the current scene, then cuts the stack back to the nearest `scene_id` below
// and enters it again: true; false with an empty stack. `scene_id` not on the remaining stack
// is fatal.
bool scene_manager_search_and_switch_to_previous_scene(SceneManager* manager, uint32_t scene_id);

// Exits the current scene, puts `scene_id` in its place and enters it: true; false with an
// empty stack.
bool scene_manager_replace_current_scene(SceneManager* manager, uint32_t scene_id);

// Whether `scene_id` stands on the stack below the current scene.
bool scene_manager_has_previous_scene(const SceneManager* manager, uint32_t scene_id);

// The id on top of the stack; an empty stack is fatal.
uint32_t scene_manager_get_current_scene_id(const SceneManager* manager);

// The current scene, or null with an empty stack.
const Scene* scene_manager_get_current_scene(const SceneManager* manager);

// The data block of the current scene id (kept across enter and exit, shared by every stack
// entry of that id); null when its scene keeps no data. An empty stack is fatal.
void* scene_manager_get_current_scene_data(const SceneManager* manager);
