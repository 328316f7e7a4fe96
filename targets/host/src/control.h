// Simulator control channel: a TCP listener (loopback by default) that takes one command per
// line and answers each with one line, "OK ..." or "ERR ...". Tests and tools drive the
// simulated board through it: the clock, resets, the board's persistent state, and whatever
// later device models register.
//
// It runs on a host thread outside the simulated CPU; commands that run firmware code take
// the CPU for their duration (control_run_on_cpu).
#pragma once

#include <cstdint>
#include <string>

// The answer of one command.
typedef struct {
    std::string text;    // the answer after "OK " / "ERR "
    void (*after)(void); // run once the answer has been sent (reset, quit), or null
} ControlReply;

// One command: the first word of the line, its arguments' synopsis and a help text. The
// handler gets the rest of the line (trimmed) and returns true for OK, false for ERR.
typedef struct {
    const char* name;
    const char* usage;
    const char* help;
    bool (*handler)(const char* args, ControlReply* reply);
} ControlCommand;

// Adds a command (the row must outlive the program). A second row with the same name is
// refused (false).
bool control_command_register(const ControlCommand* command);

// Runs one command line and returns its answer line without the newline.
std::string control_execute(const std::string& line, void (**after)(void));

// Runs `body` as firmware code: holding the simulated CPU once the kernel runs.
void control_run_on_cpu(void (*body)(void* context), void* context);

// Binds the listener and starts serving on a host thread; prints
// "Control channel on <address>:<port>" on standard output. Commands are served once the
// kernel runs. False (with `error` set) when the address cannot be bound.
bool control_start(const char* address, uint16_t port, std::string* error);
