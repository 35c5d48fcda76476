// The process-wide SIGFPE dispatcher: turns a floating-point trap into a
// condition code and walks the trapping thread's handler chain.
//
// SA_NODEFER keeps SIGFPE deliverable after a handler jumps out with longjmp;
// without it the second trap on a thread would kill the process. SIGSEGV and
// SIGBUS are left alone: a memory fault must crash, not be resumed.
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "host/task.h"
#include "qxvela/fpmode.h"

namespace {

std::atomic<int32_t> g_policy{static_cast<int32_t>(QxTrapPolicy::abort_process)};

constexpr uint32_t kIntegerDivide = 0xC0000094u;
constexpr uint32_t kIntegerOverflow = 0xC0000095u;

// Only a signal sent by a thread (sigqueue and friends: a code not above 0)
// is a raise that may be continued; one from the kernel is a fault at an
// instruction that runs again if the handler returns, so a code the
// dispatcher does not know is an invalid operation rather than a raise.
uint32_t condition_of(const siginfo_t* si, bool* hardware) {
    *hardware = true;
    switch (si->si_code) {
        case FPE_FLTINV: return EXCEPTION_FLT_INVALID_OPERATION;
        case FPE_FLTDIV: return EXCEPTION_FLT_DIVIDE_BY_ZERO;
        case FPE_FLTOVF: return EXCEPTION_FLT_OVERFLOW;
        case FPE_FLTUND: return 0xC0000093u;
        case FPE_FLTRES: return 0xC000008Fu;
        case FPE_FLTSUB: return 0xC000008Du;
        case FPE_INTDIV: return kIntegerDivide;
        case FPE_INTOVF: return kIntegerOverflow;
        default:
            if (si->si_code > 0) return EXCEPTION_FLT_INVALID_OPERATION;
            // Sent by a thread: the code rides along.
            *hardware = false;
            return static_cast<uint32_t>(si->si_value.sival_int);
    }
}

// Async-signal-safe output of a message, a hex code and a name.
void write_text(const char* s) {
    size_t n = 0;
    while (s[n]) ++n;
    ssize_t ignored = write(STDERR_FILENO, s, n);
    (void)ignored;
}

void write_hex(uint32_t v) {
    char buf[11] = "0x";
    for (int k = 0; k < 8; ++k) buf[2 + k] = "0123456789ABCDEF"[(v >> (28 - 4 * k)) & 0xF];
    buf[10] = 0;
    write_text(buf);
}

[[noreturn]] void die(uint32_t code, const HostTask* task, const char* why) {
    write_text("qxhost: ");
    write_text(why);
    write_text(" ");
    write_hex(code);
    write_text(" on thread ");
    write_text(task && task->name[0] ? task->name : "(no task)");
    write_text("\n");
    signal(SIGFPE, SIG_DFL);
    std::abort();
}

void on_sigfpe(int, siginfo_t* si, void* context) {
    bool hardware;
    uint32_t code = condition_of(si, &hardware);
    HostTask* task = host_thread_task_raw();
    if (code == kIntegerDivide || code == kIntegerOverflow) die(code, task, "integer trap");
    QxHostTrapInfo info{si, context};
    if (task) host_task_dispatch(task, code, &info);
    if (!hardware) return;  // a raise by signal is continuable
    if (g_policy.load(std::memory_order_relaxed) == static_cast<int32_t>(QxTrapPolicy::mask_and_continue)) {
        auto* uc = static_cast<ucontext_t*>(context);
        if (uc && uc->uc_mcontext.fpregs) {
            uc->uc_mcontext.fpregs->mxcsr = (uc->uc_mcontext.fpregs->mxcsr | QX_MXCSR_MASKS) & ~QX_MXCSR_FLAGS;
            return;
        }
    }
    die(code, task, "unhandled floating-point trap");
}

}  // namespace

void qxhost_install_trap_dispatcher() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction sa {};
        sa.sa_sigaction = on_sigfpe;
        sa.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGFPE, &sa, nullptr);
    });
}

void qxhost_set_trap_policy(QxTrapPolicy policy) {
    g_policy.store(static_cast<int32_t>(policy), std::memory_order_relaxed);
}
