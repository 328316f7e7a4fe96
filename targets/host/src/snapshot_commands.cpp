/*
 * Implements the snapshot control command. It copies one display's frame buffer out of the running
 * GUI on the simulated CPU, encodes the copy as PNG with libspng, and writes it to a file whose
 * path becomes the OK answer. The copy runs through control_run_on_cpu, so the GUI record and lock
 * are used as firmware code uses them. Encoding and writing then work on the copied bytes.
 * snapshot_png_encode is also public and reorders a front frame's blue-green-red bytes into RGB.
 */
#include "snapshot_commands.h"

#include <spng.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

#include "control.h"
#include "zova/core/record/record.h"
#include "zova_hal/options/zova_hal_options.h"

namespace {

// The GUI's lock is normally free within a frame; a GUI stuck longer is reported, not waited for.
constexpr uint32_t kLockTimeoutMs = 1000;

// Carries the request and result across control_run_on_cpu: the display goes in, and frame bytes
// or an error text come out; error stays null on success.
struct Grab {
    GuiDisplayId display;
    std::vector<uint8_t> frame;
    const char* error = nullptr;
};

void grab_run(void* context) {
    auto* grab = static_cast<Grab*>(context);
    // Opening waits until the record exists; before the GUI has started there is nothing to show.
    if(!zova_record_exists(RECORD_GUI)) {
        grab->error = "the GUI has not started";
        return;
    }
    auto* gui = static_cast<Gui*>(zova_record_open(RECORD_GUI));
    // A bounded wait: if the lock is not taken within kLockTimeoutMs, the command fails instead of
    // blocking.
    if(gui_try_lock(gui, kLockTimeoutMs)) {
        const uint8_t* frame = gui_display_get_frame_buffer(gui, grab->display);
        // The bytes are copied before unlocking, so encoding later works on this copy and not on
        // the live buffer.
        grab->frame.assign(frame, frame + gui_display_get_frame_size(grab->display));
        gui_unlock(gui);
    } else {
        grab->error = "the GUI is busy";
    }
    // Reached on both the copied and the busy path, balancing the open above.
    zova_record_close(RECORD_GUI);
}

// Binary mode writes the PNG bytes unchanged; fclose's result counts too, because buffered data
// can fail to be written only at close.
bool write_file(const std::string& path, const std::string& data, std::string* error) {
    FILE* file = fopen(path.c_str(), "wb");
    if(file == nullptr) {
        *error = "cannot write " + path + ": " + strerror(errno);
        return false;
    }
    bool ok = fwrite(data.data(), 1, data.size(), file) == data.size();
    ok = (fclose(file) == 0) && ok;
    if(!ok) *error = "cannot write " + path;
    return ok;
}

bool command_snapshot(const char* args, ControlReply* reply) {
    // Words are split on any whitespace; a missing path stays empty, and any third word makes the
    // line invalid.
    std::istringstream words(args);
    std::string which, path, extra;
    words >> which >> path >> extra;
    GuiDisplayId display;
    if(which == "front") {
        display = GuiDisplayIdFront;
    } else if(which == "back") {
        display = GuiDisplayIdBack;
    } else {
        reply->text = "usage: snapshot front|back [path]";
        return false;
    }
    if(!extra.empty()) {
        reply->text = "usage: snapshot front|back [path]";
        return false;
    }
    if(path.empty()) path = zova_hal_state_path(("snapshot-" + which + ".png").c_str());

    // The reply is built from grab's error or frame once control_run_on_cpu has returned.
    Grab grab{display, {}, nullptr};
    control_run_on_cpu(grab_run, &grab);
    if(grab.error != nullptr) {
        reply->text = grab.error;
        return false;
    }
    std::string png;
    if(!snapshot_png_encode(display, grab.frame.data(), &png)) {
        reply->text = "cannot encode the frame";
        return false;
    }
    // On failure write_file has already put its reason into the reply text.
    if(!write_file(path, png, &reply->text)) return false;
    reply->text = path;
    return true;
}

const ControlCommand kCommands[] = {
    {"snapshot", "front|back [path]",
     "save what a display shows as PNG (default path: snapshot-<display>.png in the state folder)",
     command_snapshot},
};

}  // namespace

bool snapshot_png_encode(GuiDisplayId display, const uint8_t* frame, std::string* png) {
    // A front frame is three bytes per pixel and a back frame one grey byte per pixel; the byte
    // count comes from gui_display_get_frame_size.
    const bool front = display == GuiDisplayIdFront;
    const uint32_t width = front ? GUI_FRONT_WIDTH : GUI_BACK_WIDTH;
    const uint32_t height = front ? GUI_FRONT_HEIGHT : GUI_BACK_HEIGHT;
    std::vector<uint8_t> pixels(frame, frame + gui_display_get_frame_size(display));
    if(front) {
        // Blue, green, red in the frame; red, green, blue in the file.
        for(size_t i = 0; i + 2 < pixels.size(); i += 3) std::swap(pixels[i], pixels[i + 2]);
    }

    // The unique_ptr frees the context on every return below.
    std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
    if(!ctx) return false;
    // Encodes into a memory buffer, which spng_get_png_buffer hands over afterwards.
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr = {};
    ihdr.width = width;
    ihdr.height = height;
    ihdr.bit_depth = 8;
    ihdr.color_type = front ? SPNG_COLOR_TYPE_TRUECOLOR : SPNG_COLOR_TYPE_GRAYSCALE;
    if(spng_set_ihdr(ctx.get(), &ihdr) != 0) return false;
    if(spng_encode_image(ctx.get(), pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) != 0) {
        return false;
    }
    size_t size = 0;
    int error = 0;
    // libspng allocates the buffer and gives it to the caller, hence the free once it has been
    // copied into png.
    void* buffer = spng_get_png_buffer(ctx.get(), &size, &error);
    if(buffer == nullptr || error != 0) return false;
    png->assign(static_cast<const char*>(buffer), size);
    free(buffer);
    return true;
}

void snapshot_commands_register(void) {
    for(const ControlCommand& command : kCommands) control_command_register(&command);
}
