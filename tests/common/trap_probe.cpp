/*
 * Puts a recording handler on the current task and runs a body in the trapping mode under an armed
 * setjmp block, then reports whether control came back through that block.
 */
#include "common/trap_probe.h"

#include <csetjmp>

#include "qxvela/codes.h"
#include "qxvela/fpmode.h"

namespace {

extern "C" int32_t trap_probe_handler(QxTask* task, void* context, uint32_t code, void* info) {
    auto* probe = static_cast<TrapProbe*>(context);
    probe->code = code;
    probe->calls++;
    // A resume targets the block that trap_probe_guarded armed with setjmp.
    if (probe->resume) task->qxTaskResume(task, &probe->block, code, info);
    return QX_HANDLER_CONTINUE_SEARCH;
}

}  // namespace

int trap_probe_guarded(QxServices* services, TrapProbe* probe, void (*body)(void*), void* arg) {
    QxTask* task = services->qxTaskCurrent(services);
    void* registration = task->qxTaskAddHandler(task, trap_probe_handler, probe, 0);
    // This is volatile so that its value holds in this frame after the jump back.
    volatile int resumed = 0;
    qx_mxcsr_write(QX_MXCSR_TRAPPING);
    if (setjmp(probe->block.env) == 0) {
        body(arg);
    } else {
        resumed = 1;
    }
    qx_mxcsr_write(QX_MXCSR_QUIET);
    task->qxTaskRemoveHandler(task, registration);
    return resumed;
}
