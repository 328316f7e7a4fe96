// System start: the version banner and the services.
#pragma once

#include "version/version.h"

// Prints the banner, logs the boot mode, starts every service and logs completion.
void vantor_init(void);

// Logs one version block for `target` ("Firmware"); without a record, a line saying so.
void vantor_print_version(const char* target, const Version* version);

// Creates and starts one service thread per row of the service table, in table order.
void vantor_init_services(void);
