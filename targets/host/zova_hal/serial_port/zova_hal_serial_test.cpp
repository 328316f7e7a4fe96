// The wire model: pacing by the baud rate on the stepped clock, flow control, auto-baud.
#include "zova_hal/serial_port/zova_hal_serial.h"

#include <atomic>
#include <vector>

#include "testing/zova_fixture.h"

namespace {

// Near is the acquired UART1 handle and far is the device end of the same wire, so each test
// drives both sides; the handles are fetched inside run().
class SerialTest : public ZovaTest {
protected:
    void SetUp() override {
        ZovaTest::SetUp();
        run([this] {
            near_ = zova_hal_serial_control_acquire(ZovaHalSerialIdUsart1);
            far_ = zova_hal_serial_far_end(ZovaHalSerialIdUsart1);
        });
    }

    // Both ends get the same rate and mode because RTS/CTS only holds a sender when both ends have
    // it on. The tx callback sits on the sender and the rx callback on the receiver.
    void init_both(uint32_t baud, bool flow) {
        run([&] {
            for(ZovaHalSerialHandle* end : {near_, far_}) {
                zova_hal_serial_init(end, baud);
                zova_hal_serial_set_hw_flow_control(
                    end, flow ? ZovaHalSerialHwFlowControlRtsCts : ZovaHalSerialHwFlowControlNone);
            }
            zova_hal_serial_set_tx_callback(near_, on_tx, this);
            zova_hal_serial_set_rx_callback(far_, on_rx, this);
        });
    }

    // Records the tick of DMA completion and checks that it runs with interrupts masked, as
    // interrupt-context callbacks do.
    static void on_tx(ZovaHalSerialHandle*, uint32_t event, void* context) {
        EXPECT_TRUE(kernel_interrupts_masked());
        if(event == ZovaHalSerialTxEventComplete) static_cast<SerialTest*>(context)->tx_done_at = kernel_tick_get();
    }
    static void on_rx(ZovaHalSerialHandle*, uint32_t event, void* context) {
        EXPECT_TRUE(kernel_interrupts_masked());
        if(event == ZovaHalSerialRxEventData) static_cast<SerialTest*>(context)->rx_done_at = kernel_tick_get();
    }

    ZovaHalSerialHandle* near_ = nullptr;
    ZovaHalSerialHandle* far_ = nullptr;
    // Written from the callbacks and read by the test body; -1 means the event has not come yet.
    std::atomic<int64_t> tx_done_at{-1};
    std::atomic<int64_t> rx_done_at{-1};
};

// 10 bits a byte: 1024 bytes take 0.91 ms at 11.25 Mbit/s and 1.067 s at 9600 baud.
TEST_F(SerialTest, TransfersTakeTheTimeTheirRateGives) {
    struct Case {
        uint32_t baud;
        size_t size;
        int64_t done_after;  // ticks
    } cases[] = {{11250000, 1024, 0}, {11250000, 2048, 1}, {9600, 96, 100}, {9600, 1024, 1066}};
    for(const Case& c : cases) {
        init_both(c.baud, true);
        std::vector<uint8_t> out(c.size, 0x3C), in(c.size);
        tx_done_at = -1;
        rx_done_at = -1;
        const int64_t start = now();
        run([&] {
            // Reception is armed before sending, so no byte stalls on a full FIFO and the timing
            // is the rate's alone.
            zova_hal_serial_dma_rx_start(far_, in.data(), in.size());
            zova_hal_serial_dma_tx(near_, out.data(), out.size());
        });
        // 2000 ticks covers the longest case (1066).
        kernel_clock_advance(2000);
        EXPECT_EQ(tx_done_at - start, c.done_after) << c.baud << " " << c.size;
        EXPECT_EQ(rx_done_at - start, c.done_after) << c.baud << " " << c.size;
        EXPECT_EQ(in, out);
    }
}

TEST_F(SerialTest, FlowControlHoldsTheSenderAndNoneLosesBytes) {
    std::vector<uint8_t> out(64), in(64);
    for(size_t i = 0; i < out.size(); i++) out[i] = static_cast<uint8_t>(i);

    // Nowhere to put more than the FIFO's 8 bytes: the sender waits for the receiver.
    init_both(11250000, true);
    // Only the 8-byte FIFO takes data, so after 50 ticks the transmission has still not completed.
    run([&] { zova_hal_serial_dma_tx(near_, out.data(), out.size()); });
    kernel_clock_advance(50);
    EXPECT_EQ(tx_done_at, -1);
    // The 8 FIFO bytes go first into the newly armed buffer, so `in` matches `out` in order.
    run([&] { zova_hal_serial_dma_rx_start(far_, in.data(), in.size()); });
    kernel_clock_advance(1);
    EXPECT_GE(tx_done_at, 0);
    EXPECT_EQ(in, out);
    EXPECT_EQ(zova_hal_serial_get_stats(far_).overruns, 0u);

    // Without flow control the rest is lost.
    init_both(11250000, false);
    // With no flow control the sender never waits, so all 64 bytes count as sent within the 10 ms
    // timeout.
    run([&] { EXPECT_EQ(zova_hal_serial_tx(near_, out.data(), out.size(), 10), out.size()); });
    // 64 sent minus the 8 the FIFO holds gives 56 overruns, and the FIFO keeps the first 8.
    EXPECT_EQ(zova_hal_serial_get_stats(far_).overruns, 56u);
    std::vector<uint8_t> fifo;
    run([&] {
        while(zova_hal_serial_rx_available(far_)) fifo.push_back(zova_hal_serial_rx(far_));
    });
    EXPECT_EQ(fifo, std::vector<uint8_t>(out.begin(), out.begin() + 8));
}

// 0xAA and 0x12 are dropped before the lock (2 framing errors). The 0x55 sets the far rate to
// 11.25 Mbit/s. The final 0xAA at 9600 makes the third error.
TEST_F(SerialTest, AutoBaudLocksOnTheFirst0x55AndWrongRatesAreLost) {
    init_both(115200, false);
    run([&] {
        zova_hal_serial_set_baud_rate(near_, 11250000);
        zova_hal_serial_set_auto_baud_rate(far_);
        EXPECT_EQ(zova_hal_serial_get_baud_rate(far_), 0u);
        const uint8_t bytes[] = {0xAA, 0x12, 0x55, 0xAA};
        EXPECT_EQ(zova_hal_serial_tx(near_, bytes, sizeof(bytes), 10), sizeof(bytes));
        EXPECT_EQ(zova_hal_serial_get_baud_rate(far_), 11250000u);
        EXPECT_EQ(zova_hal_serial_rx(far_), 0x55);
        EXPECT_EQ(zova_hal_serial_rx(far_), 0xAA);
        EXPECT_FALSE(zova_hal_serial_rx_available(far_));
        zova_hal_serial_set_baud_rate(near_, 9600);
        EXPECT_EQ(zova_hal_serial_tx(near_, bytes, 1, 10), 1u);
        EXPECT_FALSE(zova_hal_serial_rx_available(far_));
    });
    EXPECT_EQ(zova_hal_serial_get_stats(far_).framing_errors, 3u);
}

TEST_F(SerialTest, BlockingTransmitStopsAtItsTimeout) {
    init_both(9600, true);  // a receiver that takes nothing beyond its FIFO
    std::vector<uint8_t> out(100, 0x42);
    size_t sent = 0;
    run([&] { sent = zova_hal_serial_tx(near_, out.data(), out.size(), 30); });
    // At 9600, 8 bytes fill the FIFO in about 8.3 ms. Then flow control stalls the sender until
    // the 30 ms timeout, so it returns 8.
    EXPECT_EQ(sent, 8u);
    // The unsent 92 bytes were abandoned when tx returned, so nothing is left and a zero timeout
    // succeeds.
    run([&] { EXPECT_TRUE(zova_hal_serial_tx_wait_complete(near_, 0)); });
    // The fixture still holds UART1, so a second acquire gets null.
    EXPECT_EQ(zova_hal_serial_control_acquire(ZovaHalSerialIdUsart1), nullptr);  // held
}

}  // namespace
