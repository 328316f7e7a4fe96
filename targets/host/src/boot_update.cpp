#include "boot_update.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

// No update package support is built in yet: the stage finds nothing to install. There is no
// logger at this point, so the line goes straight to standard output.
void platform_boot_to_update(void) {
    static const char line[] = "Update stage ran: nothing to install\n";
    size_t written = 0;
    while(written < sizeof(line) - 1) {
        ssize_t n = ::write(STDOUT_FILENO, line + written, sizeof(line) - 1 - written);
        if(n < 0 && errno == EINTR) continue;
        if(n < 0) return;
        written += static_cast<size_t>(n);
    }
}
