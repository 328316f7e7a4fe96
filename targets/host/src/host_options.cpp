/*
 * Parses the simulator's command line into a ZovaHalOptions record. A table pairs each option name
 * with a value label, a help text and an apply function that validates the text and writes one
 * field. host_options_parse looks each argument up in that table, and host_options_usage prints
 * the same table, so an option added there is both accepted and documented. Parsing stops at the
 * first bad argument with a message in `error`, and the fields set by earlier options stay set.
 */
#include "host_options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zova/core/log/log.h"
#include "zova_hal/memory/zova_hal_memory.h"

namespace {

typedef bool (*HostOptionApply)(const char* value, ZovaHalOptions* options);

struct HostOption {
    const char* name;
    const char* value_name;
    const char* help;
    HostOptionApply apply;
};

// Decimal 0..65535 only. strtoul would accept "-1" by wrapping it to a huge value, hence the
// explicit '-' check; "80x" fails on the trailing text, and "" fails on end == value.
bool parse_port(const char* value, uint16_t* port) {
    char* end = nullptr;
    errno = 0;
    unsigned long number = strtoul(value, &end, 10);
    if(errno != 0 || end == value || *end != '\0' || value[0] == '-' || number > 65535) return false;
    *port = static_cast<uint16_t>(number);
    return true;
}

bool parse_ipv4(const char* value) {
    unsigned a, b, c, d;
    char tail;
    return sscanf(value, "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) == 4 && a < 256 && b < 256 &&
           c < 256 && d < 256;
}

// Bytes with an optional K, M or G suffix (powers of 1024): "600M", "8G", "1048576".
bool parse_size(const char* value, uint64_t* size) {
    char* end = nullptr;
    errno = 0;
    unsigned long long number = strtoull(value, &end, 10);
    if(errno != 0 || end == value || value[0] == '-') return false;
    unsigned shift = 0;
    if(*end == 'K' || *end == 'k') shift = 10;
    if(*end == 'M' || *end == 'm') shift = 20;
    if(*end == 'G' || *end == 'g') shift = 30;
    if(shift != 0) end++;
    // The limit keeps the shift from overflowing: with G (shift 30) the number may be at most
    // UINT64_MAX >> 30. Zero and text after the suffix are refused, and "600M" gives 600 << 20 =
    // 629145600.
    if(*end != '\0' || number == 0 || number > (UINT64_MAX >> shift)) return false;
    *size = static_cast<uint64_t>(number) << shift;
    return true;
}

// The order here is the order of the usage text. An apply function returns false for a value it
// refuses, and the parser turns that into an error naming the option.
const HostOption host_options[] = {
    {"state", "DIR", "folder of the device's persistent state (default " ZOVA_HAL_OPTIONS_STATE_DIR_DEFAULT ")",
     [](const char* value, ZovaHalOptions* options) {
         // An empty value, as in "--state=", is refused.
         if(value[0] == '\0') return false;
         options->state_dir = value;
         return true;
     }},
    {"clock", "real|stepped", "kernel clock: host time, or moved only by the control channel",
     [](const char* value, ZovaHalOptions* options) {
         if(strcmp(value, "real") == 0) {
             options->clock_mode = KernelClockRealTime;
         } else if(strcmp(value, "stepped") == 0) {
             options->clock_mode = KernelClockStepped;
         } else {
             return false;
         }
         return true;
     }},
    {"control-port", "PORT", "simulator control channel port, 0 for any free port (default 2390)",
     [](const char* value, ZovaHalOptions* options) {
         return parse_port(value, &options->control_port);
     }},
    {"control-address", "ADDRESS", "address of the control channel (default " ZOVA_HAL_OPTIONS_CONTROL_ADDRESS_DEFAULT ")",
     [](const char* value, ZovaHalOptions* options) {
         if(value[0] == '\0') return false;
         options->control_address = value;
         return true;
     }},
    {"http-port", "PORT", "HTTP server port, 0 for any free port (default 8080)",
     [](const char* value, ZovaHalOptions* options) {
         return parse_port(value, &options->http_port);
     }},
    {"http-address", "ADDRESS", "the Wi-Fi interface's address, where the HTTP server listens (default " ZOVA_HAL_OPTIONS_HTTP_ADDRESS_DEFAULT ")",
     [](const char* value, ZovaHalOptions* options) {
         // The comma expression assigns only after parse_ipv4 succeeds and then yields true.
         return parse_ipv4(value) && (options->http_address = value, true);
     }},
    {"usb-address", "ADDRESS", "the USB network interface's loopback address (default 127.b.c.d of its settings' a.b.c.d)",
     [](const char* value, ZovaHalOptions* options) {
         if(!parse_ipv4(value) || strncmp(value, "127.", 4) != 0) return false;
         options->usb_address = value;
         return true;
     }},
    {"card-size", "BYTES", "size of the simulated SD card, with an optional K, M or G suffix (default 8G)",
     [](const char* value, ZovaHalOptions* options) {
         return parse_size(value, &options->card_size);
     }},
    {"log-level", "LEVEL", "log level forced after start-up: none, error, warn, info, debug, trace",
     [](const char* value, ZovaHalOptions* options) {
         ZovaLogLevel level;
         if(!zova_log_level_from_string(value, &level)) return false;
         options->log_level = level;
         return true;
     }},
    {"heap-track", "none|main|tree|all", "which threads' heap use is accounted (default none)",
     [](const char* value, ZovaHalOptions* options) {
         // The stored mode is the index in this list: none 0, main 1, tree 2, all 3.
         static const char* const modes[] = {"none", "main", "tree", "all"};
         for(uint8_t mode = 0; mode < 4; mode++) {
             if(strcmp(value, modes[mode]) == 0) {
                 options->heap_track_mode = mode;
                 return true;
             }
         }
         return false;
     }},
};

// Exact match on the name without its leading dashes; null when no row matches.
const HostOption* host_option_find(const std::string& name) {
    for(const HostOption& option : host_options) {
        if(name == option.name) return &option;
    }
    return nullptr;
}

}  // namespace

HostOptionsResult host_options_parse(
    int argc, const char* const* argv, ZovaHalOptions* options, std::string* error) {
    // The whole command line, program name included, is kept even when parsing fails later.
    options->argv.assign(argv, argv + argc);
    for(int i = 1; i < argc; i++) {
        std::string argument = argv[i];
        // Help wins when it is reached; options after it are not checked, but those before it have
        // already been applied or refused.
        if(argument == "--help" || argument == "-h") return HostOptionsResultHelp;
        if(argument.rfind("--", 0) != 0) {
            *error = "unexpected argument '" + argument + "'";
            return HostOptionsResultError;
        }
        std::string name = argument.substr(2);
        std::string value;
        bool has_value = false;
        // Only the first '=' splits, so "--state=a=b" sets the state folder to "a=b".
        if(size_t equals = name.find('='); equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
            has_value = true;
        }
        const HostOption* option = host_option_find(name);
        if(!option) {
            *error = "unknown option '--" + name + "'";
            return HostOptionsResultError;
        }
        // Without '=', the next argument is the value whatever it looks like, so "--state --clock"
        // takes "--clock" as the folder name.
        if(!has_value) {
            if(i + 1 >= argc) {
                *error = "option '--" + name + "' needs " + option->value_name;
                return HostOptionsResultError;
            }
            value = argv[++i];
        }
        if(!option->apply(value.c_str(), options)) {
            *error = "option '--" + name + "': invalid value '" + value + "' (" + option->value_name + ")";
            return HostOptionsResultError;
        }
    }
    return HostOptionsResultOk;
}

std::string host_options_usage(void) {
    std::string usage = "Usage: zez [options]\n\nSimulated MIVO Zez board. Options:\n";
    for(const HostOption& option : host_options) {
        std::string left = std::string("  --") + option.name + " " + option.value_name;
        // Option and value label are padded to a 32-character column; longer ones get a single
        // space before the help.
        if(left.size() < 32) left.resize(32, ' ');
        usage += left + " " + option.help + "\n";
    }
    usage += "  --help                           this text\n";
    return usage;
}
