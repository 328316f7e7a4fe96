// Fatal checks. Misuse of an interface stops the system through the crash routine, which
// prints a report and never returns (on the host the process ends with
// ZOVA_HAL_CRASH_EXIT_STATUS).
#pragma once

// Message codes that stand in for a text.
#define ZOVA_CRASH_MESSAGE_NONE ((const char*)0)    // "Fatal Error"
#define ZOVA_CRASH_MESSAGE_ASSERT ((const char*)1)  // "zova_assert failed"
#define ZOVA_CRASH_MESSAGE_CHECK ((const char*)2)   // "zova_check failed"

// Enters the crash routine with a text or one of the codes above.
[[noreturn]] void zova_crash_implementation(const char* message);

// Replaceable hook run inside the crash routine after the report (weak default).
void zova_crash_handler(void);

#define zova_crash(message) zova_crash_implementation(message)

// Crashes with "zova_check failed" unless the condition holds. Always compiled in.
#define zova_check(condition)                                      \
    do {                                                           \
        if(!(condition)) zova_crash_implementation(ZOVA_CRASH_MESSAGE_CHECK); \
    } while(0)

// Crashes with "zova_assert failed" unless the condition holds.
#define zova_assert(condition)                                     \
    do {                                                           \
        if(!(condition)) zova_crash_implementation(ZOVA_CRASH_MESSAGE_ASSERT); \
    } while(0)
