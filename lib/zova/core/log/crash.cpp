// The crash routine: the single exit for every failed check. It prints a report with the
// context, the registers, stack and heap figures through the log handlers and halts.
//
// On the host the "registers" are twelve general registers of the failing thread, captured
// with getcontext() at the entry of the routine, in this order as r0..r11:
//   x86-64:  rax rbx rcx rdx rsi rdi rbp rsp r8 r9 r10 r11
//   aarch64: x0..x11
// and lr is the return address of the routine's entry (the failing call site).
//
// The report is written without the log lock: the routine masks interrupts and never
// returns, so a lock held by any thread (the crashing one included) must not swallow it.
#include <signal.h>
#include <time.h>
#include <ucontext.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "kernel/kernel.h"
#include "zova/core/check.h"
#include "zova/core/log/crash.h"
#include "zova/core/log/log.h"
#include "zova/core/log/log_i.h"
#include "zova/core/memmgr/memmgr.h"
#include "zova_hal/debug/zova_hal_debug.h"
#include "zova_hal/interrupt/zova_hal_interrupt.h"

namespace {

constexpr size_t kCrashRegisters = 12;

struct CrashState {
    const char* message;
    uint64_t registers[kCrashRegisters];
    uint64_t link_register;
};

CrashState crash_state;
std::atomic<bool> crash_started{false};
thread_local bool crash_on_this_thread = false;

void crash_out(const char* text) {
    zova_log_crash_tx(reinterpret_cast<const uint8_t*>(text), strlen(text));
}

void crash_out_hex(uint64_t value) {
    char text[17];
    snprintf(text, sizeof(text), "%" PRIx64, value);
    crash_out(text);
}

void crash_out_decimal(uint64_t value) {
    char text[21];
    snprintf(text, sizeof(text), "%" PRIu64, value);
    crash_out(text);
}

void crash_save_registers(const ucontext_t* context) {
#if defined(__x86_64__)
    static constexpr int kOrder[kCrashRegisters] = {
        REG_RAX, REG_RBX, REG_RCX, REG_RDX, REG_RSI, REG_RDI,
        REG_RBP, REG_RSP, REG_R8, REG_R9, REG_R10, REG_R11};
    for(size_t i = 0; i < kCrashRegisters; i++) {
        crash_state.registers[i] = static_cast<uint64_t>(context->uc_mcontext.gregs[kOrder[i]]);
    }
#elif defined(__aarch64__)
    for(size_t i = 0; i < kCrashRegisters; i++) {
        crash_state.registers[i] = context->uc_mcontext.regs[i];
    }
#else
    (void)context;
#endif
}

const char* crash_message_text(const char* message) {
    if(message == ZOVA_CRASH_MESSAGE_NONE) return "Fatal Error";
    if(message == ZOVA_CRASH_MESSAGE_ASSERT) return "zova_assert failed";
    if(message == ZOVA_CRASH_MESSAGE_CHECK) return "zova_check failed";
    return message;
}

// A second crash on the crashing thread (a check failing inside the report) halts at once; a
// crash on another thread waits for the first report, which ends the process.
void crash_claim(void) {
    if(crash_on_this_thread) zova_hal_halt();
    crash_on_this_thread = true;
    if(crash_started.exchange(true)) {
        const struct timespec wait = {2, 0};
        nanosleep(&wait, nullptr);
        zova_hal_halt();
    }
}

[[noreturn]] void crash_report(void) {
    // The kernel exists from kernel_init() on; before that there is nothing to mask.
    const bool have_kernel = kernel_task_get_idle() != nullptr;
    if(have_kernel) kernel_critical_enter();

    crash_state.message = crash_message_text(crash_state.message);

    crash_out("\r\n\x1b[0;31m[CRASH]");
    const bool in_isr = have_kernel && kernel_in_isr();
    KernelTask* task = have_kernel ? kernel_task_get_current() : nullptr;
    if(in_isr) {
        const uint32_t number = kernel_isr_current_number();
        const char* name = zova_hal_interrupt_get_name(number);
        crash_out("[ISR ");
        if(name) {
            crash_out(name);
        } else {
            crash_out_decimal(number);
        }
        crash_out("] ");
    } else if(task) {
        const char* name = kernel_task_get_name(task);
        crash_out("[");
        crash_out(name ? name : "");
        crash_out("] ");
    } else {
        crash_out("[main] ");
    }
    crash_out(crash_state.message);

    for(size_t i = 0; i < kCrashRegisters; i++) {
        crash_out("\r\n\tr");
        crash_out_decimal(i);
        crash_out(" : ");
        crash_out_hex(crash_state.registers[i]);
    }
    crash_out("\r\n\tlr : ");
    crash_out_hex(crash_state.link_register);

    if(!in_isr && task) {
        crash_out("\r\n\tstack watermark: ");
        crash_out_decimal(kernel_task_get_stack_min_free(task));
    }

    crash_out("\r\n\t     heap total: ");
    crash_out_decimal(memmgr_get_total_heap());
    crash_out("\r\n\t      heap free: ");
    crash_out_decimal(memmgr_get_free_heap());
    crash_out("\r\n\t heap watermark: ");
    crash_out_decimal(memmgr_get_minimum_free_heap());
    crash_out("\r\n\n");

    zova_crash_handler();

    const bool debugger = zova_hal_debug_is_attached();
    crash_out("\r\nSystem halted. Connect debugger for more info\r\n");
    crash_out("\x1b[0m\r\n");
    zova_hal_debug_enable();

    // With a debugger attached, stop where it can see the failing thread first.
    if(debugger) raise(SIGTRAP);
    zova_hal_halt();
}

void crash_abort_signal(int signal_number) {
    (void)signal_number;
    zova_crash_implementation("AbortHandler");
}

}  // namespace

__attribute__((weak)) void zova_crash_handler(void) {
    crash_out("No additional crash handler defined.\r\n");
}

[[noreturn]] __attribute__((noinline)) void zova_crash_implementation(const char* message) {
    ucontext_t context;
    getcontext(&context);
    crash_claim();
    crash_save_registers(&context);
    crash_state.link_register = reinterpret_cast<uint64_t>(__builtin_return_address(0));
    crash_state.message = message;
    crash_report();
}

[[noreturn]] __attribute__((noinline)) void zova_crash_kernel_assert(const char* message) {
    ucontext_t context;
    getcontext(&context);
    crash_claim();
    crash_save_registers(&context);
    crash_state.link_register = reinterpret_cast<uint64_t>(__builtin_return_address(0));
    crash_state.message = "FreeRTOS Assert";

    // The kernel's own words, as an error line ahead of the report.
    char line[256];
    snprintf(
        line, sizeof(line), "%lu \x1b[0;31m[E][Kernel] \x1b[0m%s\r\n",
        static_cast<unsigned long>(kernel_tick_get()), message ? message : "");
    crash_out(line);
    crash_report();
}

void zova_crash_install_abort_handler(void) {
    struct sigaction action = {};
    action.sa_handler = crash_abort_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_NODEFER;
    sigaction(SIGABRT, &action, nullptr);
}
