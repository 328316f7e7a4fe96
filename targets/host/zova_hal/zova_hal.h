// The board layer: every operation on the board's hardware (device models on the host).
#pragma once

#include "zova_hal/cortex/zova_hal_cortex.h"
#include "zova_hal/debug/zova_hal_debug.h"
#include "zova_hal/info/zova_hal_info.h"
#include "zova_hal/init/zova_hal_init.h"
#include "zova_hal/interrupt/zova_hal_interrupt.h"
#include "zova_hal/memory/zova_hal_memory.h"
#include "zova_hal/nvm/zova_hal_nvm.h"
#include "zova_hal/options/zova_hal_options.h"
#include "zova_hal/otp/zova_hal_otp.h"
#include "zova_hal/power/zova_hal_power.h"
#include "zova_hal/random/zova_hal_random.h"
#include "zova_hal/rtc/zova_hal_rtc.h"
#include "zova_hal/sdmmc/zova_hal_sdmmc.h"
#include "zova_hal/serial/zova_hal_serial_control.h"
#include "zova_hal/version/zova_hal_version.h"
