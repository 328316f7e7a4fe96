// File operations of the network layer over the storage service (paths are the device's,
// "/assets" and "/data" resolve for the calling thread).
#pragma once

#include "network/mg/mg.h"

extern struct mg_fs mg_fs_vantor;
