/*
 * Sends the system log to standard output by adding a log handler that writes each chunk there;
 * the port and baud rate are only checked.
 */
#include "zova_hal/serial/zova_hal_serial_control.h"

#include <unistd.h>

#include <cerrno>

#include "zova/core/check.h"
#include "zova/core/log/log.h"

namespace {

void serial_log_write(const uint8_t* data, size_t size, void* context) {
    (void)context;
    // Loops over short writes and retries calls cut short by a signal.
    while(size > 0) {
        ssize_t written = ::write(STDOUT_FILENO, data, size);
        if(written < 0) {
            if(errno == EINTR) continue;
            return;  // nobody listening: the line is lost, as on an unconnected port
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
}

}  // namespace

void zova_hal_serial_control_set_logging_config(ZovaHalSerialId serial_id, uint32_t baud_rate) {
    zova_check(serial_id < ZovaHalSerialIdMax);
    zova_check(baud_rate > 0);
    zova_log_add_handler(ZovaLogHandler{serial_log_write, nullptr});
}
