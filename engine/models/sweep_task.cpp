// A row task of a pooled pivot on a host worker-pool thread. The thread
// runs no instance's code of its own, so the task binds the sweep's
// services for its length, and a trap in its rows resumes here rather than
// reaching the host with no handler: the task ends, flagged, and the pivot
// raises the condition again on the sweep's own thread.
#include <csetjmp>

#include "engine/models/sweep.h"
#include "platform/host_calls.h"
#include "platform/services.h"
#include "qxvela/codes.h"
#include "qxvela/fpmode.h"

namespace {

int32_t sweep_task_trap_handler(QxTask* task, void* context, uint32_t code, void* info) {
    auto* t = static_cast<SweepTask*>(context);
    t->trap_code = code;
    t->trapped = 1;
    task->qxTaskResume(task, t->resume, code, info);
    return QX_HANDLER_CONTINUE_SEARCH;
}

}  // namespace

// Nothing in this frame changes between arming and a possible trap; what is
// read after a resumption is volatile or lives in the task record.
extern "C" int32_t eng_sweep_task(void*, void* task) {
    SweepTask* volatile t = static_cast<SweepTask*>(task);
    QxServices* volatile previous = eng_bind_services(t->services);
    QxServices* services = eng_services();
    QxTask* volatile host_task = services && services->qxTaskCurrent ? services->qxTaskCurrent(services) : nullptr;
    // Without a task the host has nowhere to deliver a trap either; the rows
    // are updated unguarded, as on a run thread without one.
    void* volatile registration = nullptr;
    ResumeBlock block;
    t->resume = &block;
    if (host_task && host_task->qxTaskAddHandler)
        registration = host_task->qxTaskAddHandler(host_task, sweep_task_trap_handler, t, 0);
    if (setjmp(block.env) == 0) {
        eng_sweep_update_rows(t->matrix, t->first_row, t->end_row, t->pivot, t->u, t->v);
    } else {
        qx_mxcsr_write(QX_MXCSR_TRAPPING);
        (void)eng_after_trap_query();
    }
    if (registration && host_task->qxTaskRemoveHandler) host_task->qxTaskRemoveHandler(host_task, registration);
    t->resume = nullptr;
    eng_bind_services(previous);
    return 0;
}
