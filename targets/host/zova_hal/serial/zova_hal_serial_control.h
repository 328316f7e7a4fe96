// Serial port control. On the host the logging port is the program's standard output.
#pragma once

#include <cstdint>

// Serial ports of the board.
typedef enum {
    ZovaHalSerialIdUsart1 = 0,
    ZovaHalSerialIdUsart2 = 1,
    ZovaHalSerialIdUsart3 = 2,
    ZovaHalSerialIdUart4 = 3,
    ZovaHalSerialIdUart5 = 4,
    ZovaHalSerialIdUsart6 = 5,
    ZovaHalSerialIdLpuart1 = 6,
    ZovaHalSerialIdMax,
} ZovaHalSerialId;

// Routes the system log to the serial port `serial_id` at `baud_rate` (a second call with the
// same port changes nothing). On the host every port writes to standard output.
void zova_hal_serial_control_set_logging_config(ZovaHalSerialId serial_id, uint32_t baud_rate);
