// The input service on the device's own road: the simulated coprocessor reports the controls
// over the intercom, on the stepped clock.
#include "services/input/input.h"

#include <string>

#include "services/intercom/intercom_fixture.h"

namespace {

// One published input event as the test records it. at is measured on the stepped clock from
// origin_, so lists compare as exact numbers.
struct Seen {
    uint32_t at;  // ms after the script began
    InputKey key;
    InputType type;
    uint32_t sequence;
};

// Every field must match, so a list differs if any event is early, late, of the wrong kind or from
// another press.
bool operator==(const Seen& a, const Seen& b) {
    return a.at == b.at && a.key == b.key && a.type == b.type && a.sequence == b.sequence;
}

// gtest prints mismatched elements with this, giving lines like "300 InputKeyOk InputTypeLong #1".
void PrintTo(const Seen& s, std::ostream* os) {
    *os << s.at << " " << input_get_key_name(s.key) << " " << input_get_type_name(s.type) << " #"
        << s.sequence;
}

// Brings up the simulated link from IntercomTest, then the input service on top of it; every event
// the service publishes lands in seen_.
class InputTest : public IntercomTest {
protected:
    void SetUp() override {
        IntercomTest::SetUp();
        start_link();
        run([this] {
            ZovaThread* thread = zova_thread_alloc_service("InputSrv", 1024, input_srv, nullptr);
            zova_thread_set_appid(thread, "input");
            zova_thread_start(thread);
            input_ = static_cast<Input*>(zova_record_open(RECORD_INPUT));
            auto* events = static_cast<ZovaPubSub*>(zova_record_open(RECORD_INPUT_EVENTS));
            // The subscription is made here, before any report is sent, so each test sees its
            // first event.
            zova_pubsub_subscribe(events, on_input, this);
        });
        // All times in seen_ count from here; each script also subtracts its own start.
        origin_ = now();
    }

    // Returns a copy taken under the lock, since on_input appends from the service's thread while
    // the test reads.
    std::vector<Seen> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

    Input* input_ = nullptr;
    uint32_t origin_ = 0;

private:
    static void on_input(const void* message, void* context) {
        auto* self = static_cast<InputTest*>(context);
        const auto* event = static_cast<const InputEvent*>(message);
        // Runs on every event of every test, so each publication also checks the sequence source.
        EXPECT_EQ(event->sequence_source, 0);
        std::lock_guard lock(self->mutex_);
        // kernel_tick_get reads the stepped clock, so at is in whole ms and repeats exactly from
        // run to run.
        self->seen_.push_back({kernel_tick_get() - self->origin_, event->key, event->type, event->sequence_number});
    }

    std::mutex mutex_;
    std::vector<Seen> seen_;
};

// Short aliases keep the expected lists readable.
constexpr InputKey Ok = InputKeyOk;
constexpr InputKey Back = InputKeyBack;
constexpr InputKey Mivo = InputKeyMivo;
constexpr InputKey Custom = InputKeyCustom;
constexpr InputType Press = InputTypePress;
constexpr InputType Release = InputTypeRelease;
constexpr InputType Short = InputTypeShort;
constexpr InputType Long = InputTypeLong;
constexpr InputType Repeat = InputTypeRepeat;

// A control change at a time after the script begins.
struct Step {
    uint32_t at;
    enum { Button, Switch } control;
    // which holds a CoprocessorButton for Button steps and a CoprocessorSwitchPosition for Switch
    // steps; pressed is read only for buttons.
    int which;
    bool pressed;
};

struct Script {
    const char* name;
    std::vector<Step> steps;
    // run_ms is the time from the script's start until its events are read. It lies past the last
    // step, so late Long and Repeat events are caught.
    uint32_t run_ms;
    std::vector<Seen> expected;
};

// A hold of 299 ms ends before the second 150 ms tick and gives Short; 300 ms reaches
// INPUT_LONG_PRESS_COUNTS ticks and gives Long. Held for 1000 ms, Repeat follows Long every 150 ms
// at 450, 600, 750 and 900, and 1050 would fall after the release. Each key counts from its own
// press: Back pressed at 100 gives Long at 400.
TEST_F(InputTest, TimedScriptsGiveTheirEventLists) {
    const Script scripts[] = {
        {"299 ms hold", {{0, Step::Button, CoprocessorButtonOk, true}, {299, Step::Button, CoprocessorButtonOk, false}}, 500,
         {{0, Ok, Press, 1}, {299, Ok, Short, 1}, {299, Ok, Release, 1}}},
        {"300 ms hold", {{0, Step::Button, CoprocessorButtonOk, true}, {300, Step::Button, CoprocessorButtonOk, false}}, 500,
         {{0, Ok, Press, 1}, {300, Ok, Long, 1}, {300, Ok, Release, 1}}},
        {"one second hold", {{0, Step::Button, CoprocessorButtonOk, true}, {1000, Step::Button, CoprocessorButtonOk, false}}, 1200,
         {{0, Ok, Press, 1}, {300, Ok, Long, 1}, {450, Ok, Repeat, 1}, {600, Ok, Repeat, 1},
          {750, Ok, Repeat, 1}, {900, Ok, Repeat, 1}, {1000, Ok, Release, 1}}},
        {"two keys at once",
         {{0, Step::Button, CoprocessorButtonOk, true}, {100, Step::Button, CoprocessorButtonBack, true},
          {200, Step::Button, CoprocessorButtonOk, false}, {500, Step::Button, CoprocessorButtonBack, false}}, 700,
         {{0, Ok, Press, 1}, {100, Back, Press, 2}, {200, Ok, Short, 1}, {200, Ok, Release, 1},
          {400, Back, Long, 2}, {500, Back, Release, 2}}},
        {"switch moved while a key is held",
         {{0, Step::Button, CoprocessorButtonOk, true}, {200, Step::Switch, CoprocessorSwitchStatus, false},
          {350, Step::Button, CoprocessorButtonOk, false}}, 600,
         {{0, Ok, Press, 1}, {200, Custom, Press, 2}, {200, Custom, Short, 2}, {200, Custom, Release, 2},
          {300, Ok, Long, 1}, {350, Ok, Release, 1}}},
    };
    // Scripts run one after another on the same service, so times and sequence numbers are rebased
    // per script below.
    for(const Script& script : scripts) {
        // Every script starts on a fresh device; the first press is number 1.
        SCOPED_TRACE(script.name);
        std::vector<Seen> before = seen();
        uint32_t start = now() - origin_;
        for(const Step& step : script.steps) {
            if(step.control == Step::Button) {
                // Button steps go to the coprocessor with their times up front, before the clock
                // moves.
                ASSERT_TRUE(coprocessor_button(static_cast<CoprocessorButton>(step.which), step.pressed, step.at));
            } else {
                // Switch steps are only checked here; the next loop sends them.
                ASSERT_TRUE(step.at > 0);
            }
        }
        // The switch moves at its time from the test's side.
        uint32_t moved = 0;
        for(const Step& step : script.steps) {
            if(step.control != Step::Switch) continue;
            // Advances to each switch step's time; the button steps scheduled above fire as the
            // clock passes them.
            kernel_clock_advance(step.at - moved);
            moved = step.at;
            // A switch move becomes one complete press. In the last script, Status gives Custom
            // Press, Short and Release at 200 with number 2, while Ok, held since 0, still gets
            // its Long at 300.
            ASSERT_TRUE(coprocessor_switch(static_cast<CoprocessorSwitchPosition>(step.which)));
        }
        // Runs the rest of the script, so the total advance from start is run_ms.
        kernel_clock_advance(script.run_ms - moved);
        std::vector<Seen> got = seen();
        // Keeps only this script's events.
        got.erase(got.begin(), got.begin() + static_cast<long>(before.size()));
        // Subtracts the number of the last event seen before the script. If that was #2, the
        // script's first press, #3, becomes 1.
        uint32_t base_sequence = before.empty() ? 0 : before.back().sequence;
        for(Seen& s : got) {
            // Makes at relative to this script's start.
            s.at -= start;
            s.sequence -= base_sequence;
        }
        EXPECT_EQ(got, script.expected);
    }
}

TEST_F(InputTest, SwitchAndEncoderReportsAreOneCompletePress) {
    ASSERT_TRUE(coprocessor_switch(CoprocessorSwitchMivo));
    // As the expected list shows, a delta of 0 or below gives Down and a positive one gives Up,
    // each as Press, Short and Release with a number of its own.
    ASSERT_TRUE(coprocessor_encoder(0));
    ASSERT_TRUE(coprocessor_encoder(5));
    ASSERT_TRUE(coprocessor_encoder(-3));
    // 10 ms covers the four frames at about 0.91 ms each.
    kernel_clock_advance(10);
    // One frame per report: at the link's rate a frame takes 0.91 ms, so they land a tick apart.
    std::vector<Seen> expected = {
        {0, Mivo, Press, 1},          {0, Mivo, Short, 1},          {0, Mivo, Release, 1},
        {1, InputKeyDown, Press, 2},  {1, InputKeyDown, Short, 2},  {1, InputKeyDown, Release, 2},
        {2, InputKeyUp, Press, 3},    {2, InputKeyUp, Short, 3},    {2, InputKeyUp, Release, 3},
        {3, InputKeyDown, Press, 4},  {3, InputKeyDown, Short, 4},  {3, InputKeyDown, Release, 4},
    };
    EXPECT_EQ(seen(), expected);
}

TEST_F(InputTest, AbsoluteStateFollowsButtonsAndSwitch) {
    ASSERT_TRUE(coprocessor_button(CoprocessorButtonBack, true, 0));
    ASSERT_TRUE(coprocessor_button(CoprocessorButtonStart, true, 0));
    ASSERT_TRUE(coprocessor_switch(CoprocessorSwitchApps));
    kernel_clock_advance(10);
    InputAbsoluteState state = {};
    // input_get_absolute_state waits for the service to answer, so it is called through run while
    // the service runs.
    run([&] { state = input_get_absolute_state(input_); });
    // Back (2) and Start (4) held give buttons 6.
    EXPECT_EQ(state.buttons, InputButtonMaskBack | InputButtonMaskStart);
    EXPECT_EQ(state.switch_position, InputSwitchPositionApps);
    // Releasing Back now leaves only Start, so the mask becomes 4.
    ASSERT_TRUE(coprocessor_button(CoprocessorButtonBack, false, 0));
    kernel_clock_advance(10);
    run([&] { state = input_get_absolute_state(input_); });
    EXPECT_EQ(state.buttons, InputButtonMaskStart);
}

TEST_F(InputTest, InjectedKeysShareTheStateMachine) {
    run([this] {
        // Both toggles raise their press and release in the same tick, so every event lands at 0.
        input_key_toggle(input_, InputKeyRight);
        input_key_toggle(input_, InputKeyLeft);
    });
    kernel_clock_advance(10);
    // Ascending key order, a press and release raised together give Press, Short, Release.
    std::vector<Seen> expected = {
        {0, InputKeyRight, Press, 1}, {0, InputKeyRight, Short, 1}, {0, InputKeyRight, Release, 1},
        {0, InputKeyLeft, Press, 2},  {0, InputKeyLeft, Short, 2},  {0, InputKeyLeft, Release, 2},
    };
    EXPECT_EQ(seen(), expected);
}

// A peer that sends reports of the wrong size or for controls that do not exist does not take
// the device down: they are dropped, counted, and the next good report works.
TEST_F(InputTest, MalformedReportsAreDropped) {
    // Input reports are exactly 4 bytes, so the 3- and 5-byte frames fail on size. The last two
    // have the right size but name button 7 and device 9, which the enums lack.
    const uint8_t three[3] = {0, 0, 0};
    const uint8_t five[5] = {0, 0, 0, 0, 0};
    const uint8_t unknown_button[4] = {0, 0, 7, 0};
    const uint8_t unknown_device[4] = {9, 0, 0, 0};
    ASSERT_TRUE(coprocessor_send(CoprocessorChannelInput, three, sizeof(three)));
    ASSERT_TRUE(coprocessor_send(CoprocessorChannelInput, five, sizeof(five)));
    ASSERT_TRUE(coprocessor_send(CoprocessorChannelInput, unknown_button, sizeof(unknown_button)));
    ASSERT_TRUE(coprocessor_send(CoprocessorChannelInput, unknown_device, sizeof(unknown_device)));
    ASSERT_TRUE(coprocessor_button(CoprocessorButtonOk, true, 0));
    ASSERT_TRUE(coprocessor_button(CoprocessorButtonOk, false, 0));
    kernel_clock_advance(10);
    // Behind four frames on the wire.
    std::vector<Seen> expected = {{4, Ok, Press, 1}, {5, Ok, Short, 1}, {5, Ok, Release, 1}};
    EXPECT_EQ(seen(), expected);
    // The channel count and the log lines come from the input service rejecting reports while the
    // link keeps running.
    EXPECT_EQ(stats().channel_dropped[IntercomChannelInput], 2u);
    EXPECT_NE(log_text().find("Dropped an input report of 3 bytes"), std::string::npos);
    EXPECT_NE(log_text().find("Dropped a report of unknown button 7"), std::string::npos);
    // syncs stays at the one initial handshake: a rejected report does not trigger a
    // resynchronisation.
    EXPECT_EQ(stats().syncs, 1u);
}

TEST(InputNames, NamesAndMisuse) {
    EXPECT_STREQ(input_get_key_name(InputKeyUp), "InputKeyUp");
    EXPECT_STREQ(input_get_key_name(InputKeySettings), "InputKeySettings");
    EXPECT_STREQ(input_get_type_name(InputTypeRepeat), "InputTypeRepeat");
    // The MAX values lie past the name tables' ends and end the process through zova_check.
    EXPECT_DEATH(input_get_key_name(InputKeyMAX), "zova_check failed");
    EXPECT_DEATH(input_get_type_name(InputTypeMAX), "zova_check failed");
}

}  // namespace
