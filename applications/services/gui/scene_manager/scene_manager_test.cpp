// Scene navigation: which handlers run, in which order, and what the stack holds afterwards.
#include "services/gui/scene_manager/scene_manager.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "testing/zova_fixture.h"
#include "zova_hal/debug/zova_hal_debug.h"

namespace {

// The scene ids 0 to 3; SceneCount is both the table size and an id that belongs to no scene.
enum : uint32_t { A, B, C, D, SceneCount };
// Indexed by scene id to turn an id into its one-letter name in the journal.
const char* const kNames = "ABCD";

// What the handlers did, as "+A" (enter), "-A" (exit), "bA" (Back), "cA7" (custom 7), "tA".
struct Journal {
    // Every handler call in order, as strings such as "+A" or "cB7".
    std::vector<std::string> calls;
    // Holds SceneCount by default, which matches no template Id, so no scene consumes Back unless
    // a test sets a real id here.
    uint32_t consume_back = SceneCount;  // this scene consumes Back
    SceneManager* manager = nullptr;
};

// Each template instance is a distinct function pointer that bakes its scene id in, so one Journal
// context can serve every scene.
template <uint32_t Id>
void on_enter(void* context) {
    static_cast<Journal*>(context)->calls.push_back(std::string("+") + kNames[Id]);
}
template <uint32_t Id>
void on_exit(void* context) {
    static_cast<Journal*>(context)->calls.push_back(std::string("-") + kNames[Id]);
}
template <uint32_t Id>
bool on_event(const SceneManagerEvent* event, void* context) {
    auto* journal = static_cast<Journal*>(context);
    std::string name(1, kNames[Id]);
    switch(event->type) {
    case SceneManagerEventTypeBack:
        EXPECT_EQ(event->event, 0u);
        journal->calls.push_back("b" + name);
        // Consumes Back only when this scene's id is the one the journal names.
        return journal->consume_back == Id;
    case SceneManagerEventTypeCustom:
        journal->calls.push_back("c" + name + std::to_string(event->event));
        // Consumed for 7 and not for 8, which the custom-event cases rely on.
        return event->event % 2 == 1;  // odd codes are consumed
    case SceneManagerEventTypeTick:
        journal->calls.push_back("t" + name);
        return true;
    }
    // Reached only for a type outside the three cases.
    return false;
}

// A has a 4-byte data block and C a 16-byte one; B and D keep none, so their data pointer is null.
const Scene kScenes[SceneCount] = {
    {on_enter<A>, on_exit<A>, on_event<A>, 4},
    {on_enter<B>, on_exit<B>, on_event<B>, 0},
    {on_enter<C>, on_exit<C>, on_event<C>, 16},
    {on_enter<D>, on_exit<D>, on_event<D>, 0},
};

class SceneManagerTest : public ZovaTest {
protected:
    // Runs `body` with a manager whose stack already holds `stack` (entered in order); the
    // journal starts empty after that setup.
    void with(const std::vector<uint32_t>& stack, const std::function<void(SceneManager*, Journal&)>& body) {
        // Each call builds a fresh journal and manager, so no case sees another case's stack or
        // calls.
        run([&] {
            Journal journal;
            SceneManager* manager = scene_manager_alloc(kScenes, SceneCount, &journal);
            // Builds the starting stack through the public API; the enters and exits this causes
            // are thrown away just below.
            for(uint32_t id : stack) scene_manager_next_scene(manager, id);
            // Clearing here means each case's expected calls list only what its own operation did.
            journal.calls.clear();
            body(manager, journal);
            scene_manager_free(manager);
        });
    }

    // The stack from bottom to top, read by popping a copy of the manager's view: the current
    // id, then whether each other id is below it.
    static std::string stack_of(SceneManager* manager) {
        // An empty stack gives "", which sets it apart from any non-empty stack, since those
        // always contain "|".
        if(scene_manager_get_current_scene(manager) == nullptr) return "";
        std::string below;
        for(uint32_t id = 0; id < SceneCount; id++) {
            // Only tells whether an id is somewhere below the top, so duplicates and order below
            // the top collapse into a sorted set of letters.
            if(scene_manager_has_previous_scene(manager, id)) below += kNames[id];
        }
        // A stack of A B A reads "AB|A": A and B are below, and A is current.
        return below + "|" + kNames[scene_manager_get_current_scene_id(manager)];
    }
};

using Calls = std::vector<std::string>;

struct NavigationCase {
    const char* name;
    std::vector<uint32_t> stack;
    // Returns the function's result; the cases for scene_manager_next_scene, which returns void,
    // return true.
    std::function<bool(SceneManager*)> operation;
    bool result;
    Calls calls;
    // The set of ids below the current one, then "|", then the current id.
    std::string after;  // ids below the current one (as a set), "|", the current id
};

TEST_F(SceneManagerTest, NavigationRunsExactlyTheHandlersOfTheScenesThatChangePlace) {
    // Each case fixes the starting stack, the one call under test, its result, the exact handler
    // calls and the stack afterwards.
    const NavigationCase cases[] = {
        {"next from empty enters only the new scene", {},
         [](SceneManager* m) { scene_manager_next_scene(m, A); return true; }, true, {"+A"}, "|A"},
        {"next exits the current scene first", {A},
         [](SceneManager* m) { scene_manager_next_scene(m, B); return true; }, true, {"-A", "+B"}, "A|B"},
        {"the same id may stand twice", {A},
         [](SceneManager* m) { scene_manager_next_scene(m, A); return true; }, true, {"-A", "+A"}, "A|A"},
        {"previous re-enters the scene below", {A, B},
         [](SceneManager* m) { return scene_manager_previous_scene(m); }, true, {"-B", "+A"}, "|A"},
        {"previous from the last scene empties the stack", {A},
         [](SceneManager* m) { return scene_manager_previous_scene(m); }, false, {"-A"}, ""},
        {"previous on an empty stack does nothing", {},
         [](SceneManager* m) { return scene_manager_previous_scene(m); }, false, {}, ""},
        {"search A from A B C skips B", {A, B, C},
         [](SceneManager* m) { return scene_manager_search_and_switch_to_previous_scene(m, A); }, true,
         {"-C", "+A"}, "|A"},
        {"search takes the nearest A from the top", {A, B, A, C},
         [](SceneManager* m) { return scene_manager_search_and_switch_to_previous_scene(m, A); }, true,
         {"-C", "+A"}, "AB|A"},
        {"search on an empty stack", {},
         [](SceneManager* m) { return scene_manager_search_and_switch_to_previous_scene(m, A); }, false, {}, ""},
        {"replace overwrites the top", {A, B},
         [](SceneManager* m) { return scene_manager_replace_current_scene(m, C); }, true, {"-B", "+C"}, "A|C"},
        {"replace on an empty stack", {},
         [](SceneManager* m) { return scene_manager_replace_current_scene(m, C); }, false, {}, ""},
        {"back consumed by the scene changes nothing", {A, C},
         [](SceneManager* m) { return scene_manager_handle_back_event(m); }, true, {"bC"}, "A|C"},
        {"back not consumed goes to the previous scene", {A, B},
         [](SceneManager* m) { return scene_manager_handle_back_event(m); }, true, {"bB", "-B", "+A"}, "|A"},
        {"back from the last scene ends the stack", {B},
         [](SceneManager* m) { return scene_manager_handle_back_event(m); }, false, {"bB", "-B"}, ""},
        {"back with no scene", {},
         [](SceneManager* m) { return scene_manager_handle_back_event(m); }, false, {}, ""},
        {"custom event answered by the current scene", {A, B},
         [](SceneManager* m) { return scene_manager_handle_custom_event(m, 7); }, true, {"cB7"}, "A|B"},
        {"custom event not consumed", {A, B},
         [](SceneManager* m) { return scene_manager_handle_custom_event(m, 8); }, false, {"cB8"}, "A|B"},
        {"custom event with no scene", {},
         [](SceneManager* m) { return scene_manager_handle_custom_event(m, 7); }, false, {}, ""},
        {"tick reaches the current scene", {D},
         [](SceneManager* m) { return scene_manager_handle_tick_event(m); }, true, {"tD"}, "|D"},
    };
    // SCOPED_TRACE labels any failure with the case name.
    for(const NavigationCase& c : cases) {
        SCOPED_TRACE(c.name);
        with(c.stack, [&](SceneManager* manager, Journal& journal) {
            // C is set as the Back consumer inside the body, after setup, so only the "back
            // consumed" case, whose top is C, gets true from the handler.
            journal.consume_back = C;
            EXPECT_EQ(c.operation(manager), c.result);
            EXPECT_EQ(journal.calls, c.calls);
            // Checks the whole stack through the public queries after the call.
            EXPECT_EQ(stack_of(manager), c.after);
        });
    }
}

// B covers A, so A was already exited when B was pushed; freeing must not exit A a second time.
TEST_F(SceneManagerTest, FreeingExitsOnlyTheCurrentScene) {
    run([] {
        Journal journal;
        SceneManager* manager = scene_manager_alloc(kScenes, SceneCount, &journal);
        scene_manager_next_scene(manager, A);
        scene_manager_next_scene(manager, B);
        journal.calls.clear();
        scene_manager_free(manager);
        // Only "-B" appears: there is no "-A" and no enter.
        EXPECT_EQ(journal.calls, Calls{"-B"});
    });
}

// Data belongs to the scene id, not to one stack entry: both C entries share one block.
TEST_F(SceneManagerTest, SceneDataBelongsToTheIdAndSurvivesLeavingIt) {
    run([] {
        Journal journal;
        SceneManager* manager = scene_manager_alloc(kScenes, SceneCount, &journal);
        scene_manager_next_scene(manager, C);
        auto* data = static_cast<uint8_t*>(scene_manager_get_current_scene_data(manager));
        ASSERT_NE(data, nullptr);
        // Index 15 is the last byte of C's 16-byte block.
        data[15] = 42;  // the whole block is usable
        scene_manager_next_scene(manager, A);
        // A has a 4-byte block of its own, which differs from C's.
        EXPECT_NE(scene_manager_get_current_scene_data(manager), data);
        scene_manager_next_scene(manager, C);
        // Entering C a second time returns the same block, with the byte written earlier still
        // there.
        EXPECT_EQ(scene_manager_get_current_scene_data(manager), data);
        EXPECT_EQ(data[15], 42);
        scene_manager_next_scene(manager, B);
        // B has a data_size of 0, so its slot is null.
        EXPECT_EQ(scene_manager_get_current_scene_data(manager), nullptr);
        // The current scene is the caller's own table entry; the table is not copied.
        EXPECT_EQ(scene_manager_get_current_scene(manager), &kScenes[B]);
        scene_manager_free(manager);
    });
}

// Each misuse must end the process with the crash status and the check message.
TEST_F(SceneManagerTest, MisuseIsFatal) {
    const struct {
        const char* name;
        std::function<void(SceneManager*)> misuse;
    } cases[] = {
        {"next to an id out of range", [](SceneManager* m) { scene_manager_next_scene(m, SceneCount); }},
        {"replace with an id out of range", [](SceneManager* m) { scene_manager_replace_current_scene(m, SceneCount); }},
        {"current id of an empty stack", [](SceneManager* m) { scene_manager_get_current_scene_id(m); }},
        {"search for an id not below the top",
         [](SceneManager* m) {
             scene_manager_next_scene(m, A);
             scene_manager_next_scene(m, B);
             // After B is popped, only A remains, so the search finds no B below and fails its
             // check.
             scene_manager_search_and_switch_to_previous_scene(m, B);
         }},
    };
    for(const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs in a process of its own that dies at the check, so the manager is never freed.
        EXPECT_EXIT(run([&] {
                        Journal journal;
                        // The misuse runs on a fresh manager whose stack is empty.
                        c.misuse(scene_manager_alloc(kScenes, SceneCount, &journal));
                    }),
                    ::testing::ExitedWithCode(ZOVA_HAL_CRASH_EXIT_STATUS), "zova_check failed");
    }
    // A null scene table fails the first check in scene_manager_alloc.
    EXPECT_EXIT(run([] { scene_manager_alloc(nullptr, 1, nullptr); }),
                ::testing::ExitedWithCode(ZOVA_HAL_CRASH_EXIT_STATUS), "zova_check failed");
    // A scene count of zero fails the second check.
    EXPECT_EXIT(run([] { scene_manager_alloc(kScenes, 0, nullptr); }),
                ::testing::ExitedWithCode(ZOVA_HAL_CRASH_EXIT_STATUS), "zova_check failed");
}

}  // namespace
