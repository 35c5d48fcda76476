// Jobs on the worker threads. The run thread is the only dispatcher: it
// prepares every taking-part worker, posts each one's go event, waits for all
// their done events, folds their answers and merges their private results.
#pragma once

#include <cstdint>

#include "qxvela/components_abi.h"
#include "qxvela/host_abi.h"

struct Instance;
struct WorkerSlot;

// Answers of the jobs' fold: 0, 1 (a worker answered 1) or QX_FAILED
// (another non-zero answer; a later worker's failure overrides).
int32_t eng_fold_answer(int32_t fold, int32_t answer);

// Runs a job on the workers: 0; 1 when the preparation failed or a worker
// answered 1; QX_FAILED when a worker answered another non-zero value;
// QX_OUT_OF_MEMORY when the host refused to post an event (the workers
// already posted have then ended their job). After a likelihood job the
// current model's optimiser receives the objective and one more evaluation.
int32_t eng_run_job(Instance* instance, int32_t job);

// Every worker has its thread and its events: a job posted to them is run.
bool eng_workers_running(const Instance* instance);

// The job on the workers without the merge: prepares, posts, waits and
// folds. 0 with *fold set; 1 when the preparation failed; QX_OUT_OF_MEMORY
// when a post was refused. A work pool or job buffer that could not be had,
// a refused post, and a likelihood or cross-products pass that answered 1
// (its work space could not be had) are kept in Instance.job_shortage when
// it holds none yet.
int32_t eng_dispatch_job(Instance* instance, int32_t job, int32_t* fold);

// What a shortage kept in Instance.job_shortage stopped, said in the instance
// journal: the out-of-memory error, then a line naming the worker, what it
// could not have and its size, for `what` (a noun naming whose job it was,
// "the outcome model's"), followed by the job's name. Returns
// QX_OUT_OF_MEMORY.
int32_t eng_report_job_shortage(Instance* instance, const char* what);

// Merges the workers' private results of the job into the current model,
// its optimiser's records or the bootstrap state. Returns the fold, or 0
// after a successful cross-products merge.
int32_t eng_merge_job_results(Instance* instance, int32_t job, int32_t fold);

// Writes the current model's objective into its optimiser's current point
// and objective place and counts one evaluation.
void eng_report_evaluation(Instance* instance, QxOptimizer* optimizer);

// A post as the host takes it: 0, or its refusal.
int32_t eng_post_once(QxEvent* event, int32_t value);

// The one policy for host calls whose refusal cannot be handed to anybody:
// the stop of the workers at destroy, and a worker's answer, which the
// dispatcher waits for without a time-out. A refusal is taken to be passing
// (short of resources, a fault) and tried again, after yields at first, then
// after pauses from 50 microseconds doubling to 50 milliseconds, for about a
// second of pauses in all. `attempt` makes every call still refused and
// answers how many the host refused again; the rounds go on until it
// answers 0 or the patience is spent, so that many calls wait out one
// patience together. Returns attempt's last answer.
int32_t eng_retry_refused(void* context, int32_t (*attempt)(void* context));

// A post by that policy: 0 once it is taken, else the host's last refusal.
int32_t eng_post_with_backoff(QxEvent* event, int32_t value);

// Posts the start event once per thread life, by `post`, and waits until it
// reads posted. 0, or the host's refusal.
int32_t eng_release_start(WorkerSlot* slot, int32_t (*post)(QxEvent* event, int32_t value) = eng_post_once);

// Waits until every listed event is posted: through the host's wait, or by
// polling when the wait cannot be made.
void eng_wait_all(int32_t count, QxEvent** events);

// The worker thread's routine and its condition handler.
extern "C" int32_t eng_worker_main(void* slot);
extern "C" int32_t eng_worker_trap_handler(QxTask* task, void* slot, uint32_t code, void* info);

// The IRLS-weighted cross-products of the worker's rows (JOB_CROSSPRODUCTS):
// 0, or 1 when the buffer cannot be had.
int32_t eng_worker_crossproducts(WorkerSlot* slot);
