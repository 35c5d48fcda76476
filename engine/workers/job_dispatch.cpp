// The dispatcher's side of a job: preparation, start gate, go, the wait for
// every done event and the fold of the answers.
#include "engine/workers/job_dispatch.h"

#include <sched.h>
#include <time.h>

#include "engine/records/instance.h"
#include "engine/records/job_buffers.h"
#include "engine/records/model_state.h"
#include "engine/records/worker_slot.h"
#include "engine/workers/replicate_buffers.h"
#include "engine/workers/row_distribution.h"
#include "platform/host_calls.h"
#include "qxvela/codes.h"

namespace {

constexpr int32_t kNoTimeout = -1;

// The back-off of eng_retry_refused.
constexpr int32_t kYieldingAttempts = 64;
constexpr int64_t kFirstPauseNs = 50000;
constexpr int64_t kLongestPauseNs = 50000000;
constexpr int64_t kPatienceNs = 1000000000;

bool likelihood_job(int32_t job) { return job == JOB_OBJECTIVE || job == JOB_GRADIENT || job == JOB_HESSIAN; }

// Keeps the first shortage since the record was cleared: the one that set
// the rest going.
void note_shortage(Instance* instance, int32_t kind, int32_t worker, int32_t job, int64_t bytes) {
    JobShortage& s = instance->job_shortage;
    if (s.kind != ENG_SHORTAGE_NONE) return;
    s.kind = kind;
    s.worker = worker;
    s.job = job;
    s.bytes = bytes;
}

// Gives every taking-part worker its job, its work pool and, for a
// likelihood job, its buffers. 0, or 1 on the first failure.
int32_t prepare(Instance* instance, int32_t job) {
    const bool every_slot = job == JOB_CROSSPRODUCTS || likelihood_job(job);
    if (job == JOB_REPLICATES && !instance->bootstrap) return 1;
    for (int32_t i = 0; i < instance->worker_count; ++i) {
        WorkerSlot* slot = &instance->workers[i];
        if (every_slot) slot->active = 1;
        if (!slot->active) continue;
        slot->job = job;
        slot->wanted_bytes = 0;
        if (eng_ensure_worker_pool(slot) != 0) {
            note_shortage(instance, ENG_SHORTAGE_WORK_POOL, i, job, 0);
            return 1;
        }
        // A refusal that asked for nothing was no shortage: a replicate job
        // on a slot without its bootstrap record.
        int64_t asked = 0;
        if ((likelihood_job(job) && eng_alloc_job_buffers(slot, job, &asked) != 0) ||
            (job == JOB_REPLICATES && eng_alloc_replicate_buffers(slot, &asked) != 0)) {
            if (asked > 0) note_shortage(instance, ENG_SHORTAGE_JOB_BUFFERS, i, job, asked);
            return 1;
        }
    }
    return 0;
}

// Collects the answers of the first `posted` taking-part workers in slot
// order (those the dispatcher posted) and readies their done events for the
// next job. A likelihood or cross-products pass answers 1 only when its
// work space could not be had.
int32_t collect(Instance* instance, int32_t job, int32_t posted) {
    int32_t fold = 0, seen = 0;
    for (int32_t i = 0; i < instance->worker_count && seen < posted; ++i) {
        WorkerSlot* slot = &instance->workers[i];
        if (!slot->active) continue;
        ++seen;
        QxEvent* done = slot->done_event;
        int32_t answer = 0;
        if (done->qxEventTest(done, &answer) == 0) continue;
        done->qxEventReset(done);
        if (answer == 1 && (likelihood_job(job) || job == JOB_CROSSPRODUCTS))
            note_shortage(instance, ENG_SHORTAGE_WORK_SPACE, i, job, slot->wanted_bytes);
        fold = eng_fold_answer(fold, answer);
    }
    return fold;
}

}  // namespace

int32_t eng_fold_answer(int32_t fold, int32_t answer) {
    if (answer == 0) return fold;
    return answer == 1 ? 1 : qx_status(QX_FAILED);
}

int32_t eng_post_once(QxEvent* event, int32_t value) { return event->qxEventPost(event, value); }

int32_t eng_retry_refused(void* context, int32_t (*attempt)(void* context)) {
    int64_t pause = kFirstPauseNs;
    int64_t paused = 0;
    for (int32_t round = 0;; ++round) {
        const int32_t refused = attempt(context);
        if (refused == 0) return 0;
        if (round < kYieldingAttempts) {
            sched_yield();
            continue;
        }
        if (paused >= kPatienceNs) return refused;
        const timespec length = {static_cast<time_t>(pause / 1000000000), static_cast<long>(pause % 1000000000)};
        nanosleep(&length, nullptr);
        paused += pause;
        pause = pause * 2 < kLongestPauseNs ? pause * 2 : kLongestPauseNs;
    }
}

int32_t eng_post_with_backoff(QxEvent* event, int32_t value) {
    struct Post {
        QxEvent* event;
        int32_t value;
        int32_t status;
    } post{event, value, 0};
    const auto attempt = [](void* context) -> int32_t {
        Post* p = static_cast<Post*>(context);
        p->status = p->event->qxEventPost(p->event, p->value);
        return p->status != 0 ? 1 : 0;
    };
    return eng_retry_refused(&post, attempt) == 0 ? 0 : post.status;
}

int32_t eng_release_start(WorkerSlot* slot, int32_t (*post)(QxEvent* event, int32_t value)) {
    if (slot->start_released) return 0;
    QxEvent* start = slot->start_event;
    if (!start) return qx_status(QX_BAD_ARGUMENT);
    const int32_t status = post(start, 0);
    if (status != 0) return status;
    while (start->qxEventTest(start, nullptr) == 0) sched_yield();
    slot->start_released = 1;
    return 0;
}

void eng_wait_all(int32_t count, QxEvent** events) {
    if (count < 1) return;
    int32_t index = 0;
    if (eng_wait_events(nullptr, count, events, &index, 1, kNoTimeout) == 0) return;
    // Without a task to wait through, poll: folding before every worker has
    // answered would read results still being written.
    for (int32_t i = 0; i < count; ++i) {
        while (events[i]->qxEventTest(events[i], nullptr) == 0) sched_yield();
    }
}

bool eng_workers_running(const Instance* instance) {
    for (int32_t i = 0; i < instance->worker_count; ++i) {
        const WorkerSlot& s = instance->workers[i];
        if (!s.thread || s.finished || !s.go_event || !s.done_event) return false;
    }
    return true;
}

int32_t eng_dispatch_job(Instance* instance, int32_t job, int32_t* fold) {
    *fold = 0;
    if (!likelihood_job(job) && job != JOB_CROSSPRODUCTS && job != JOB_REPLICATES && job != JOB_COUNT_REFUSED &&
        job != JOB_COUNT_EXTREME_MEANS)
        return 0;
    if (prepare(instance, job) != 0) return 1;
    QxEvent** done = instance->wait_events;
    int32_t count = 0;
    for (int32_t i = 0; i < instance->worker_count; ++i) {
        WorkerSlot* slot = &instance->workers[i];
        if (!slot->active) continue;
        slot->eval_kind = likelihood_job(job) ? job : EVAL_KIND_NONE;
        done[count] = slot->done_event;
        if (eng_release_start(slot) != 0 || slot->go_event->qxEventPost(slot->go_event, WORKER_GO_RUN) != 0) {
            // The workers already running must end before their state may
            // be touched again.
            eng_wait_all(count, done);
            (void)collect(instance, job, count);
            note_shortage(instance, ENG_SHORTAGE_POST_REFUSED, i, job, 0);
            return qx_status(QX_OUT_OF_MEMORY);
        }
        ++count;
    }
    eng_wait_all(count, done);
    *fold = collect(instance, job, count);
    return 0;
}

int32_t eng_run_job(Instance* instance, int32_t job) {
    int32_t fold = 0;
    const int32_t status = eng_dispatch_job(instance, job, &fold);
    if (status != 0) return status;
    const int32_t result = eng_merge_job_results(instance, job, fold);
    ModelState* model = instance->current_model;
    if (likelihood_job(job) && model) eng_report_evaluation(instance, model->optimizer);
    return result;
}

void eng_report_evaluation(Instance* instance, QxOptimizer* optimizer) {
    const ModelState* model = instance->current_model;
    if (!model || !optimizer) return;
    // The optimiser minimises the objective of the response in its own unit.
    if (optimizer->point) optimizer->point->objective = model->fit_objective;
    QxOptimizerIteration* iteration = optimizer->iteration;
    if (!iteration) return;
    if (iteration->objective_out) *iteration->objective_out = model->fit_objective;
    ++iteration->evaluations;
}
