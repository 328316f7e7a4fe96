// A device with its coprocessor, the intercom service and whatever a test adds, on the
// stepped clock; helpers to watch both ends of the link.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "coprocessor/coprocessor.h"
#include "services/intercom/intercom.h"
#include "testing/zova_fixture.h"
#include "zova/core/record/record.h"
#include "zova/core/thread/thread.h"

class IntercomTest : public ZovaTest {
protected:
    struct Message {
        std::vector<uint8_t> bytes;
    };

    // Starts the chip and the service; waits until the link is up unless told not to.
    void start_link(bool wait_for_sync = true) {
        coprocessor_start();
        run([this] {
            ZovaThread* thread = zova_thread_alloc_service("IntercomSrv", 2048, intercom_srv, nullptr);
            zova_thread_start(thread);
            intercom_ = static_cast<Intercom*>(zova_record_open(RECORD_INTERCOM));
            subscription_ = zova_pubsub_subscribe(intercom_get_pubsub(intercom_), on_event, this);
        }, ZovaThreadPriorityHighest);  // subscribed as soon as the record appears
        if(wait_for_sync) {
            ASSERT_TRUE(wait_until([this] { return link_up(); }, 5000));
        }
    }

    // Steps the clock until `done` holds; false after `max_ms`.
    template <typename Done>
    bool wait_until(Done done, uint32_t max_ms) {
        return kernel_clock_run_until(
            [](void* context) { return (*static_cast<Done*>(context))(); }, &done, max_ms);
    }

    // In sync, and the firmware's transmitter free again after the quiet time.
    bool link_up() {
        return intercom_ && intercom_is_in_sync(intercom_) &&
               coprocessor_get_stats().state == CoprocessorLinkStateRunning && quiet_over();
    }
    bool quiet_over() {
        uint32_t since;
        {
            std::lock_guard lock(mutex_);
            since = sync_tick_;
        }
        return stats().syncs > 0 && now() >= since + 100;
    }

    // Listens on `channel` of the firmware side.
    void listen(IntercomChannel channel) {
        run([this, channel] { intercom_set_rx_callback(intercom_, channel, on_firmware_rx, this); });
    }
    // Listens on `channel` of the chip.
    void listen_peer(CoprocessorChannel channel) {
        coprocessor_set_channel_handler(channel, on_peer_rx, this);
    }

    size_t send(IntercomChannel channel, const std::vector<uint8_t>& bytes, uint32_t timeout) {
        size_t sent = 0;
        run([&] { sent = intercom_tx(intercom_, channel, bytes.data(), bytes.size(), timeout); });
        return sent;
    }

    IntercomStats stats() {
        IntercomStats s = {};
        if(intercom_) intercom_get_stats(intercom_, &s);
        return s;
    }

    std::vector<Message> firmware_received() {
        std::lock_guard lock(mutex_);
        return firmware_rx_;
    }
    std::vector<Message> peer_received() {
        std::lock_guard lock(mutex_);
        return peer_rx_;
    }
    // Sync changes seen on the pubsub channel, in order ("1" / "0"), and error messages.
    std::string sync_changes() {
        std::lock_guard lock(mutex_);
        return sync_changes_;
    }
    std::vector<std::string> errors() {
        std::lock_guard lock(mutex_);
        return errors_;
    }

    static std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
        std::vector<uint8_t> bytes(size);
        for(size_t i = 0; i < size; i++) bytes[i] = static_cast<uint8_t>(seed + i * 7);
        return bytes;
    }

    Intercom* intercom_ = nullptr;
    ZovaPubSubSubscription* subscription_ = nullptr;
    uint32_t sync_tick_ = 0;

private:
    static void on_event(const void* message, void* context) {
        auto* self = static_cast<IntercomTest*>(context);
        const auto* event = static_cast<const IntercomEvent*>(message);
        std::lock_guard lock(self->mutex_);
        if(event->type == IntercomEventTypeSyncStateChanged) {
            self->sync_changes_ += event->is_in_sync ? "1" : "0";
            if(event->is_in_sync) self->sync_tick_ = kernel_tick_get();
        } else {
            self->errors_.push_back(event->message);
        }
    }
    static void on_firmware_rx(const void* data, size_t size, void* context) {
        auto* self = static_cast<IntercomTest*>(context);
        const auto* bytes = static_cast<const uint8_t*>(data);
        std::lock_guard lock(self->mutex_);
        self->firmware_rx_.push_back({{bytes, bytes + size}});
    }
    static void on_peer_rx(const uint8_t* data, size_t size, void* context) {
        auto* self = static_cast<IntercomTest*>(context);
        std::lock_guard lock(self->mutex_);
        self->peer_rx_.push_back({{data, data + size}});
    }

    std::mutex mutex_;
    std::vector<Message> firmware_rx_;
    std::vector<Message> peer_rx_;
    std::string sync_changes_;
    std::vector<std::string> errors_;
};
