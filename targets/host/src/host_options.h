// The simulator's command line: options of the simulated board, never of the firmware.
#pragma once

#include <string>

#include "zova_hal/options/zova_hal_options.h"

typedef enum {
    HostOptionsResultOk = 0,
    HostOptionsResultHelp = 1,   // --help: print host_options_usage() and stop
    HostOptionsResultError = 2,  // `error` says why
} HostOptionsResult;

// Parses "--name value" and "--name=value" options into `options` (which holds the defaults
// on entry) and keeps the whole command line in options->argv.
HostOptionsResult host_options_parse(
    int argc, const char* const* argv, ZovaHalOptions* options, std::string* error);

// The usage text, one line per option.
std::string host_options_usage(void);
