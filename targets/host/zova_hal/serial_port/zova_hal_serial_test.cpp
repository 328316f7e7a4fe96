#include "zova_hal/serial_port/zova_hal_serial.h"
