// The worker thread: waits for go, runs the job in its slot, answers through
// its done event. A trap during a job resumes at the block the worker arms
// for that job, and the job answers as a failed one.
#include <csetjmp>

#include "engine/models/extreme_means.h"
#include "engine/models/kernel_table.h"
#include "engine/models/refused_rows.h"
#include "engine/records/instance.h"
#include "engine/records/model_state.h"
#include "engine/records/worker_slot.h"
#include "engine/workers/job_dispatch.h"
#include "platform/host_calls.h"
#include "platform/services.h"
#include "qxvela/codes.h"
#include "qxvela/fpmode.h"

namespace {

bool likelihood_job(int32_t job) { return job == JOB_OBJECTIVE || job == JOB_GRADIENT || job == JOB_HESSIAN; }

int32_t run_job(WorkerSlot* slot) {
    const int32_t job = slot->job;
    if (likelihood_job(job)) return eng_worker_accumulate_rows(slot);
    if (job == JOB_CROSSPRODUCTS) return eng_worker_crossproducts(slot);
    if (job == JOB_REPLICATES) return eng_worker_run_replicates(slot);
    if (job == JOB_COUNT_REFUSED) {
        slot->refused_rows = eng_count_refused_rows(slot, slot->current_model);
        return 0;
    }
    if (job == JOB_COUNT_EXTREME_MEANS) {
        eng_count_extreme_means(slot, slot->current_model, &slot->extreme_means, &slot->extreme_means_rows);
        return 0;
    }
    return 0;
}

// What a job answers after a trap: a likelihood evaluation answers 0 with
// the trap flag set, which makes the merged objective missing; partial
// cross-products must not be merged, so that job fails.
int32_t trapped_answer(int32_t job) {
    if (likelihood_job(job)) return 0;
    return -1;
}

// The guarded frame: holds nothing with a destructor; the only local read
// after a resumption is the job code, taken again from the slot.
int32_t run_guarded(WorkerSlot* slot) {
    if (!slot->resume_block) return run_job(slot);
    if (setjmp(slot->resume_block->env) == 0) return run_job(slot);
    qx_mxcsr_write(QX_MXCSR_TRAPPING);
    (void)eng_after_trap_query();
    slot->error_flag = 1;
    return trapped_answer(slot->job);
}

}  // namespace

extern "C" int32_t eng_worker_trap_handler(QxTask* task, void* context, uint32_t code, void* info) {
    WorkerSlot* slot = static_cast<WorkerSlot*>(context);
    slot->error_flag = 1;
    slot->trap_code = static_cast<int32_t>(code);
    if (slot->resume_block) task->qxTaskResume(task, slot->resume_block, code, info);
    return QX_HANDLER_CONTINUE_SEARCH;
}

extern "C" int32_t eng_worker_main(void* argument) {
    WorkerSlot* slot = static_cast<WorkerSlot*>(argument);
    // The worker runs its instance's code for its whole life: everything it
    // calls reaches the host through the instance's services.
    eng_bind_services(slot->instance ? slot->instance->services : nullptr);
    QxServices* services = eng_services();
    QxTask* task = (services && services->qxTaskCurrent) ? services->qxTaskCurrent(services) : nullptr;
    if (task && !slot->handler_registration && task->qxTaskAddHandler) {
        slot->handler_registration = task->qxTaskAddHandler(task, eng_worker_trap_handler, slot, 0);
    }
    for (;;) {
        eng_wait_all(1, &slot->go_event);
        int32_t go = WORKER_GO_STOP;
        if (slot->go_event->qxEventTest(slot->go_event, &go) == 0) continue;
        slot->go_event->qxEventReset(slot->go_event);
        if (go != WORKER_GO_RUN) break;
        const int32_t answer = run_guarded(slot);
        // The dispatcher waits for this post without a time-out and learns
        // of the job from nothing else: a refused post is made again by the
        // one policy, and again after that, since giving up would leave the
        // dispatcher waiting for good.
        while (eng_post_with_backoff(slot->done_event, answer) != 0) {
        }
    }
    if (task && slot->handler_registration && task->qxTaskRemoveHandler) {
        task->qxTaskRemoveHandler(task, slot->handler_registration);
    }
    slot->handler_registration = nullptr;
    slot->finished = 1;
    return 0;
}
