// The chip's own limits; its link behaviour is tested against the firmware's intercom.
#include "coprocessor/coprocessor.h"

#include "testing/zova_fixture.h"

namespace {

class CoprocessorTest : public ZovaTest {};

TEST_F(CoprocessorTest, AFloodedSendQueueDropsAndCounts) {
    coprocessor_set_silent(true);  // nothing drains the queue
    coprocessor_start();
    kernel_clock_advance(10);
    uint8_t byte = 1;
    size_t accepted = 0;
    while(coprocessor_send(CoprocessorChannelWifi, &byte, 1)) accepted++;
    EXPECT_EQ(accepted, 64u);
    EXPECT_EQ(coprocessor_get_stats().frames_dropped, 1u);
    EXPECT_EQ(coprocessor_get_stats().state, CoprocessorLinkStateSilent);
    uint8_t big[1020] = {};
    EXPECT_FALSE(coprocessor_send(CoprocessorChannelWifi, big, 0));
    EXPECT_FALSE(coprocessor_send(CoprocessorChannelWifi, big, sizeof(big)));
    uint8_t lights[12];
    EXPECT_FALSE(coprocessor_status_lights_get(lights));
}

}  // namespace
