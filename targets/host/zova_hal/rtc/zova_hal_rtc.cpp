#include "zova_hal/rtc/zova_hal_rtc.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>

#include "kernel/kernel.h"
#include "zova/core/check.h"
#include "zova_hal/options/zova_hal_options.h"

#define RTC_FILE_NAME "rtc.bin"

namespace {

using namespace std::chrono;

// The clock runs from the host time at start on with the kernel tick: in real time that is the
// host's clock, with the stepped clock it moves only as the kernel time does.
struct Rtc {
    std::mutex mutex;
    int64_t host_at_start = 0;      // host seconds at zova_hal_rtc_init()
    KernelTick tick_at_start = 0;   // kernel tick then
    int64_t offset = 0;             // clock seconds minus running seconds
};

Rtc& rtc() {
    static Rtc instance;
    return instance;
}

int64_t rtc_host_now() {
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// Running seconds: the host time at start moved on by the kernel tick.
int64_t rtc_running_seconds() {
    return rtc().host_at_start + (kernel_tick_get() - rtc().tick_at_start) / 1000;
}

// A valid clock setting: the device clock counts the years 2000-2099.
bool rtc_valid(const DateTime& dt) {
    if(dt.year < 2000 || dt.year > 2099 || dt.hour > 23 || dt.minute > 59 || dt.second > 59) {
        return false;
    }
    year_month_day date{year{dt.year}, month{dt.month}, day{dt.day}};
    return date.ok();
}

}  // namespace

void zova_hal_rtc_init(void) {
    std::lock_guard lock(rtc().mutex);
    rtc().host_at_start = rtc_host_now();
    rtc().tick_at_start = kernel_tick_get();
    rtc().offset = 0;
    std::string data;
    if(zova_hal_state_read(RTC_FILE_NAME, &data) && data.size() == sizeof(int64_t)) {
        std::memcpy(&rtc().offset, data.data(), sizeof(int64_t));
    }
}

uint32_t zova_hal_rtc_get_timestamp(void) {
    std::lock_guard lock(rtc().mutex);
    return static_cast<uint32_t>(rtc_running_seconds() + rtc().offset);
}

void zova_hal_rtc_get_datetime(DateTime* datetime) {
    zova_check(datetime);
    sys_seconds now{seconds{zova_hal_rtc_get_timestamp()}};
    sys_days days = floor<std::chrono::days>(now);
    year_month_day date{days};
    hh_mm_ss time{now - days};
    datetime->year = static_cast<uint16_t>(static_cast<int>(date.year()));
    datetime->month = static_cast<uint8_t>(static_cast<unsigned>(date.month()));
    datetime->day = static_cast<uint8_t>(static_cast<unsigned>(date.day()));
    datetime->hour = static_cast<uint8_t>(time.hours().count());
    datetime->minute = static_cast<uint8_t>(time.minutes().count());
    datetime->second = static_cast<uint8_t>(time.seconds().count());
    datetime->weekday = static_cast<uint8_t>(weekday{days}.iso_encoding());
}

void zova_hal_rtc_set_datetime(const DateTime* datetime) {
    zova_check(datetime && rtc_valid(*datetime));
    sys_days days{year_month_day{year{datetime->year}, month{datetime->month}, day{datetime->day}}};
    sys_seconds when = days + hours{datetime->hour} + minutes{datetime->minute} +
                       seconds{datetime->second};
    std::lock_guard lock(rtc().mutex);
    rtc().offset = when.time_since_epoch().count() - rtc_running_seconds();
    // The file keeps the setting against the host's clock, which is what the next start runs
    // from. A lost write only loses the setting across a restart, like a clock without backup
    // power.
    int64_t host_offset = when.time_since_epoch().count() - rtc_host_now();
    zova_hal_state_write(RTC_FILE_NAME, &host_offset, sizeof(host_offset));
}
