/*
 * Drives the named-record API through the ZovaTest fixture, using run() for bodies, spawn() for
 * extra threads, and the kernel clock to keep openers inside their wait until a create happens.
 * The tests check that lookup goes by text rather than by pointer, that every open, including one
 * still sleeping, counts as a holder until it is closed, that a null record acts as a readiness
 * marker, and that each misuse ends in a zova_check crash.
 */
#include "zova/core/record/record.h"

#include <functional>
#include <string>

#include "testing/zova_fixture.h"

namespace {

// Text that EXPECT_DEATH matches against the crash output of every misuse case below.
#define ZOVA_CHECK_FAILED "zova_check failed"

using RecordTest = ZovaTest;

TEST_F(RecordTest, CreateThenOpenByNameContent) {
    int service = 0;
    run([&] {
        EXPECT_FALSE(zova_record_exists("gui"));
        zova_record_create("gui", &service);
        EXPECT_TRUE(zova_record_exists("gui"));
        const std::string name = "gui";  // another pointer, the same text
        // A different pointer with the same text must find the entry, so lookup compares content,
        // not addresses; each open adds a holder, which is why two closes come before destroy can
        // succeed.
        EXPECT_EQ(zova_record_open(name.c_str()), &service);
        EXPECT_EQ(zova_record_open("gui"), &service);
        zova_record_close("gui");
        zova_record_close(name.c_str());
        EXPECT_TRUE(zova_record_destroy("gui"));
        EXPECT_FALSE(zova_record_exists("gui"));
    });
}

// Openers that come first count as holders while they sleep, and all get the same pointer.
TEST_F(RecordTest, OpenBeforeCreateWaitsAndHoldsTheRecord) {
    int storage = 0;
    void* opened[2] = {};
    // Both openers block on a name that has not been created yet; their opens make the entry, as
    // the exists check inside run() then shows.
    Spawned* openers[2] = {
        spawn("opener0", 16, [&] { opened[0] = zova_record_open("storage"); }),
        spawn("opener1", 17, [&] { opened[1] = zova_record_open("storage"); }),
    };
    // Advancing the clock lets the openers run; neither may have returned, because nothing has
    // been created yet.
    kernel_clock_advance(100);
    EXPECT_FALSE(finished(openers[0]) || finished(openers[1]));
    run([&] {
        EXPECT_TRUE(zova_record_exists("storage"));
        // The sleeping openers already count as holders, so destroy refuses even before the record
        // is created.
        EXPECT_FALSE(zova_record_destroy("storage"));
        zova_record_create("storage", &storage);
    });
    // Waiting for idle lets both woken openers store their results before those results are read.
    kernel_wait_idle();
    EXPECT_TRUE(finished(openers[0]) && finished(openers[1]));
    EXPECT_EQ(opened[0], &storage);
    EXPECT_EQ(opened[1], &storage);
    run([&] {
        EXPECT_FALSE(zova_record_destroy("storage"));  // two holders
        zova_record_close("storage");
        EXPECT_FALSE(zova_record_destroy("storage"));  // still one, and the record stays usable
        // Reopening while the record is held returns the same pointer and adds a hold, so two more
        // closes bring the count back to zero.
        EXPECT_EQ(zova_record_open("storage"), &storage);
        zova_record_close("storage");
        zova_record_close("storage");
        EXPECT_TRUE(zova_record_destroy("storage"));
        // The name can be published again.
        int second = 0;
        zova_record_create("storage", &second);
        EXPECT_EQ(zova_record_open("storage"), &second);
        zova_record_close("storage");
    });
}

// A readiness marker: "network" carries no object, and opening it waits for its creation.
TEST_F(RecordTest, NullRecordIsAReadinessMarker) {
    // opened starts non-null (its own address), so the final null check proves that the open
    // really returned null.
    void* opened = &opened;
    Spawned* client = spawn("client", 16, [&] {
        opened = zova_record_open("network");
        zova_record_close("network");
    });
    kernel_clock_advance(10);
    EXPECT_FALSE(finished(client));
    run([] { zova_record_create("network", nullptr); });
    kernel_wait_idle();
    EXPECT_TRUE(finished(client));
    EXPECT_EQ(opened, nullptr);
    run([] {
        // Once the marker exists, a later open returns its null data at once instead of waiting.
        EXPECT_EQ(zova_record_open("network"), nullptr);
        zova_record_close("network");
    });
}

// Each case runs in its own death-test child, so one crash does not stop the others; the streamed
// name shows which case failed.
TEST_F(RecordTest, MisuseCrashes) {
    int object = 0;
    run([&] { zova_record_create("power", &object); });
    struct Case {
        const char* name;
        std::function<void()> call;
    };
    // "power" exists and has no open, so creating it again or closing it both count as misuse.
    const Case cases[] = {
        {"second create", [&] { zova_record_create("power", &object); }},
        {"close without entry", [] { zova_record_close("nothing"); }},
        {"close without open", [] { zova_record_close("power"); }},
        {"destroy without entry", [] { zova_record_destroy("nothing"); }},
        {"null create", [&] { zova_record_create(nullptr, &object); }},
        {"null open", [] { zova_record_open(nullptr); }},
        {"null close", [] { zova_record_close(nullptr); }},
        {"null destroy", [] { zova_record_destroy(nullptr); }},
        {"null exists", [] { zova_record_exists(nullptr); }},
    };
    for(const Case& c : cases) {
        EXPECT_DEATH(run(c.call), ZOVA_CHECK_FAILED) << c.name;
    }
    // The interrupt context is entered outside run(); an open made from it must crash as well.
    EXPECT_DEATH(
        {
            kernel_isr_enter(3);
            zova_record_open("power");
        },
        ZOVA_CHECK_FAILED);
}

}  // namespace
