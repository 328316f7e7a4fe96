/*
 * Turns the control channel's key, encoder and switch commands into calls on the simulated
 * coprocessor. Each handler splits its arguments into words, checks their count and ranges, and
 * maps names to enum values through small tables. It then queues one or two coprocessor reports,
 * and a full queue turns into an ERR answer. coprocessor_commands_register adds the rows of
 * kCommands to the control channel.
 */
#include "coprocessor_commands.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "control.h"
#include "coprocessor/coprocessor.h"

namespace {

// Splits on spaces and tabs only; runs of separators and leading or trailing ones yield no empty
// words, so "a  b" gives two words and an empty string gives none.
std::vector<std::string> words_of(const char* text) {
    std::vector<std::string> words;
    std::string word;
    for(const char* c = text;; c++) {
        if(*c == '\0' || *c == ' ' || *c == '\t') {
            if(!word.empty()) words.push_back(word);
            word.clear();
            if(*c == '\0') break;
        } else {
            word += *c;
        }
    }
    return words;
}

// Accepts only a whole decimal number within [min, max]: "12x", "" and numbers outside long's
// range (errno set) are refused, and *value is left untouched on failure.
bool parse_long(const std::string& text, long min, long max, long* value) {
    if(text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    long number = strtol(text.c_str(), &end, 10);
    if(errno != 0 || *end != '\0' || number < min || number > max) return false;
    *value = number;
    return true;
}

struct Name {
    const char* word;
    int value;
};

const Name kButtons[] = {
    {"ok", CoprocessorButtonOk}, {"back", CoprocessorButtonBack}, {"start", CoprocessorButtonStart}};
const Name kPositions[] = {
    {"mivo", CoprocessorSwitchMivo}, {"status", CoprocessorSwitchStatus}, {"off", CoprocessorSwitchOff},
    {"apps", CoprocessorSwitchApps}, {"settings", CoprocessorSwitchSettings}};

// Exact, case-sensitive match on the word; the array reference lets the loop know the table's
// length without a separate count.
template <size_t N>
bool lookup(const Name (&names)[N], const std::string& word, int* value) {
    for(const Name& name : names) {
        if(word == name.word) {
            *value = name.value;
            return true;
        }
    }
    return false;
}

// Turns a coprocessor call's result into the handler's return value, setting the error text only
// when the call failed.
bool queued(bool ok, ControlReply* reply) {
    if(!ok) reply->text = "the coprocessor's queue is full";
    return ok;
}

// key press|release|click <button> | key hold <button> <ms>
bool command_key(const char* args, ControlReply* reply) {
    std::vector<std::string> w = words_of(args);
    int button = 0;
    long hold = 0;
    // The button is the second word in every form, so it is checked before the verb; hold needs
    // three words, and the other verbs need exactly two.
    bool valid = (w.size() == 2 || w.size() == 3) && lookup(kButtons, w[1], &button);
    if(valid && w[0] == "hold") {
        // The hold time is limited to 0..3600000 ms, which is one hour.
        valid = w.size() == 3 && parse_long(w[2], 0, 3600000, &hold);
    } else {
        valid = valid && w.size() == 2 && (w[0] == "press" || w[0] == "release" || w[0] == "click");
    }
    if(!valid) {
        reply->text = "usage: key press|release|click ok|back|start | key hold ok|back|start <ms>";
        return false;
    }
    auto b = static_cast<CoprocessorButton>(button);
    if(w[0] == "press") return queued(coprocessor_button(b, true, 0), reply);
    if(w[0] == "release") return queued(coprocessor_button(b, false, 0), reply);
    // Click and hold both queue a press now and then a release with a delay (0 for click, the
    // given ms for hold); && skips the release when the press could not be queued. For example,
    // "hold ok 500" queues press(ok, 0) and then release(ok, 500).
    return queued(coprocessor_button(b, true, 0) &&
                      coprocessor_button(b, false, static_cast<uint32_t>(hold)),
                  reply);
}

bool command_encoder(const char* args, ControlReply* reply) {
    std::vector<std::string> w = words_of(args);
    long delta = 0;
    // The delta must fit int16_t, -32768..32767, so the cast below cannot wrap; the whole delta
    // goes out as a single report.
    if(w.size() != 1 || !parse_long(w[0], INT16_MIN, INT16_MAX, &delta)) {
        reply->text = "usage: encoder <delta>";
        return false;
    }
    return queued(coprocessor_encoder(static_cast<int16_t>(delta)), reply);
}

bool command_switch(const char* args, ControlReply* reply) {
    std::vector<std::string> w = words_of(args);
    int position = 0;
    if(w.size() != 1 || !lookup(kPositions, w[0], &position)) {
        reply->text = "usage: switch mivo|status|off|apps|settings";
        return false;
    }
    return queued(coprocessor_switch(static_cast<CoprocessorSwitchPosition>(position)), reply);
}

// The rows are in static storage, as control_command_register requires.
const ControlCommand kCommands[] = {
    {"key", "press|release|click <ok|back|start> | hold <ok|back|start> <ms>",
     "work a button through the coprocessor (hold: press now, release after ms)", command_key},
    {"encoder", "<delta>", "turn the scroll encoder by delta steps (one report)", command_encoder},
    {"switch", "<mivo|status|off|apps|settings>", "move the mode switch", command_switch},
};

}  // namespace

void coprocessor_commands_register(void) {
    // Return values are ignored: a second call leaves the first rows in place and has the repeats
    // refused.
    for(const ControlCommand& command : kCommands) control_command_register(&command);
}
