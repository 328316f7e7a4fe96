/*
 * Holds the process-wide simulator options and the state-folder file helpers. The options start as
 * the defaults on first access, and zova_hal_options_set replaces them wholesale. Each state
 * helper reads state_dir at call time, so files follow whatever folder is currently set. Reads
 * take in the whole file in 4 KiB chunks, while writes go to a temporary sibling, are synced, and
 * are then renamed over the target.
 */
#include "zova_hal/options/zova_hal_options.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

ZovaHalOptions& options_storage() {
    // Initialised once, on first use, from zova_hal_options_defaults, so callers before any set
    // see the defaults.
    static ZovaHalOptions options = [] {
        ZovaHalOptions defaults;
        zova_hal_options_defaults(&defaults);
        return defaults;
    }();
    return options;
}

bool write_all(int fd, const char* data, size_t size) {
    // write may accept fewer bytes than asked, so the loop continues until all are written,
    // retrying on EINTR and failing on any other error.
    while(size > 0) {
        ssize_t written = ::write(fd, data, size);
        if(written < 0) {
            if(errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

}  // namespace

void zova_hal_options_defaults(ZovaHalOptions* options) {
    options->state_dir = ZOVA_HAL_OPTIONS_STATE_DIR_DEFAULT;
    options->clock_mode = KernelClockRealTime;
    options->control_port = ZOVA_HAL_OPTIONS_CONTROL_PORT_DEFAULT;
    options->control_address = ZOVA_HAL_OPTIONS_CONTROL_ADDRESS_DEFAULT;
    options->log_level = 0;
    options->heap_track_mode = 0;
    options->card_size = ZOVA_HAL_OPTIONS_CARD_SIZE_DEFAULT;
    options->http_port = ZOVA_HAL_OPTIONS_HTTP_PORT_DEFAULT;
    options->http_address = ZOVA_HAL_OPTIONS_HTTP_ADDRESS_DEFAULT;
    options->usb_address.clear();
    options->argv.clear();
}

void zova_hal_options_set(const ZovaHalOptions* options) {
    options_storage() = *options;
}

const ZovaHalOptions* zova_hal_options_get(void) {
    return &options_storage();
}

bool zova_hal_state_prepare(void) {
    std::error_code error;
    std::filesystem::create_directories(options_storage().state_dir, error);
    // A folder that already exists is accepted; is_directory then confirms that the path is a
    // folder.
    return !error && std::filesystem::is_directory(options_storage().state_dir, error);
}

std::string zova_hal_state_path(const char* name) {
    return options_storage().state_dir + "/" + name;
}

bool zova_hal_state_read(const char* name, std::string* data) {
    std::string path = zova_hal_state_path(name);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if(fd < 0) return false;
    // data is cleared only after the open succeeds, so a missing file leaves it as it was.
    data->clear();
    char buffer[4096];
    bool ok = true;
    for(;;) {
        ssize_t got = ::read(fd, buffer, sizeof(buffer));
        if(got < 0) {
            if(errno == EINTR) continue;
            ok = false;
            break;
        }
        // A zero-byte read marks the end of the file, so an empty file yields true with empty
        // data.
        if(got == 0) break;
        data->append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return ok;
}

bool zova_hal_state_write(const char* name, const void* data, size_t size) {
    std::string path = zova_hal_state_path(name);
    // The temporary file sits in the same folder as the target, so rename replaces the target in
    // one step.
    std::string temporary = path + ".tmp";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if(fd < 0) return false;
    bool ok = write_all(fd, static_cast<const char*>(data), size) && ::fsync(fd) == 0;
    // close runs even after a failed write, and a failing close also fails the whole write.
    ok = (::close(fd) == 0) && ok;
    if(ok) ok = ::rename(temporary.c_str(), path.c_str()) == 0;
    // On any failure the temporary file is removed and the old file keeps its contents.
    if(!ok) ::unlink(temporary.c_str());
    return ok;
}
