/*
 * Installs a recording host task as the library's services for as long as a RaiseRecorder lives,
 * putting back the previous services when it is destroyed. Separately, runs a callable in the
 * trapping mode under a SIGFPE handler that jumps back out and reports the signal's si_code.
 */
#include "specfun/condition_probe.h"

#include <csetjmp>
#include <csignal>

#include "platform/services.h"
#include "qxvela/fpmode.h"


RaiseRecorder::RaiseRecorder() {
    task_.qxTaskRaise = &RaiseRecorder::record;
    services_.qxTaskCurrent = &RaiseRecorder::current;
    services_.default_task = &task_;
    previous_ = eng_services();
    eng_set_services(&services_);
}

RaiseRecorder::~RaiseRecorder() { eng_set_services(previous_); }

int32_t RaiseRecorder::record(QxTask* task, uint32_t code, void*) {
    // The cast is valid only because task_ is the recorder's first member, so the task pointer is
    // the recorder's own address.
    reinterpret_cast<RaiseRecorder*>(task)->codes_.push_back(code);
    return 0;
}

QxTask* RaiseRecorder::current(QxServices* services) { return services->default_task; }

namespace {
sigjmp_buf* g_jump = nullptr;
volatile sig_atomic_t g_code = 0;

void on_fpe(int, siginfo_t* info, void*) {
    g_code = info->si_code;
    siglongjmp(*g_jump, 1);
}
}  // namespace

int hardware_trap_code(const std::function<void()>& f) {
    struct sigaction action{}, previous{};
    action.sa_sigaction = on_fpe;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaction(SIGFPE, &action, &previous);
    sigjmp_buf jump;
    g_jump = &jump;
    g_code = 0;
    const unsigned saved = qx_mxcsr_read();
    // The 1 saves the signal mask, so the siglongjmp from the handler restores it.
    if (sigsetjmp(jump, 1) == 0) {
        qx_mxcsr_write(QX_MXCSR_TRAPPING);
        f();
    }
    // Reached both after a normal return and after a trap. In both cases the saved mode is written
    // back before the old SIGFPE handler is reinstated.
    qx_mxcsr_write(saved);
    sigaction(SIGFPE, &previous, nullptr);
    g_jump = nullptr;
    return g_code;
}
