// Starting and stopping the instance's persistent worker threads, and the
// release of what the workers hold for a run.
#include "engine/workers/workers.h"

#include <cstring>

#include "engine/records/instance.h"
#include "engine/records/row_store.h"
#include "engine/records/worker_slot.h"
#include "engine/workers/job_dispatch.h"
#include "engine/workers/replicate_buffers.h"
#include "engine/workers/row_distribution.h"
#include "platform/host_calls.h"
#include "platform/pool_memory.h"
#include "platform/services.h"
#include "qxvela/codes.h"

namespace {

constexpr char16_t kCpuCountOption[] = u"host.cpucount";
constexpr int64_t kCpuCountOptionUnits = 13;
constexpr char kThreadName[] = "qxvelaThread";

// The machine's processor count as the host reports it, 1 when it does not
// (or reports fewer than one).
int32_t processor_count(QxServices* services) {
    int64_t value = 1;
    int64_t size = sizeof(value);
    if (!services->qxNameValueGet ||
        services->qxNameValueGet(services, kCpuCountOption, kCpuCountOptionUnits, QX_TYPE_INT64, &value, &size) != 0) {
        return 1;
    }
    const int32_t count = static_cast<int32_t>(value & 0xFFFFFFFF);
    return count < 1 ? 1 : count;
}

// The slot's four events, in the order they are made.
struct SlotEvents {
    QxEvent** event[4];
};
SlotEvents events_of(WorkerSlot* slot) {
    return {{&slot->done_event, &slot->go_event, &slot->exit_event, &slot->start_event}};
}

QxEvent* create_event(QxServices* services) {
    if (!services->qxEventCreate) return nullptr;
    QxEventAttrs attrs{};
    return services->qxEventCreate(services, &attrs, 0, 0);
}

int32_t start_worker(QxServices* services, Instance* instance, WorkerSlot* slot, int32_t index) {
    slot->instance = instance;
    slot->error_flag = 0;
    slot->index = index;
    slot->active = 1;
    for (QxEvent** event : events_of(slot).event) {
        *event = create_event(services);
        if (!*event) return 1;
    }
    if (eng_ensure_worker_journal(instance, slot) != 0) return 1;
    instance->wait_events[index] = slot->done_event;
    if (!services->qxThreadCreate) return 1;
    QxThreadStart start{};
    start.routine = eng_worker_main;
    start.arg = slot;
    start.start_event = slot->start_event;
    start.exit_event = slot->exit_event;
    start.flags = QX_THREAD_FLAGS;
    slot->thread = services->qxThreadCreate(services, &start, 0, kThreadName);
    if (!slot->thread) return 1;
    if (eng_release_start(slot) != 0) return 1;
    slot->finished = 0;
    return 0;
}

void reset_event(QxEvent* event) {
    if (event) event->qxEventReset(event);
}

void destroy_event(QxEvent*& event) {
    if (event) event->qxEventDestroy(event);
    event = nullptr;
}

constexpr uint8_t kToTell = 1;
constexpr uint8_t kTold = 2;

// One round of the stop posts: every worker still to be told gets its start
// (once per thread life) and its stop. Answers the workers whose posts the
// host refused.
int32_t tell_to_stop(void* context) {
    Instance* instance = static_cast<Instance*>(context);
    int32_t refused = 0;
    for (int32_t i = 0; i < instance->worker_count; ++i) {
        WorkerSlot* slot = &instance->workers[i];
        if (slot->stopping != kToTell) continue;
        if (eng_release_start(slot) != 0 || slot->go_event->qxEventPost(slot->go_event, WORKER_GO_STOP) != 0) {
            ++refused;
            continue;
        }
        slot->stopping = kTold;
    }
    return refused;
}

// Only a worker that was told to stop may be joined: joining one that still
// waits for its start or its go event would never return. The refused posts
// of all workers are tried again together under the one policy for refused
// posts, so that destroy waits out one patience however many workers the
// host refuses; a worker whose posts it refuses beyond that stays as it is,
// waiting for its go event, with its thread, events and journal, and with
// nothing to do should a go come after all. The number of such workers.
int32_t stop_threads(Instance* instance) {
    // Whether a worker finished is read before any is told to stop: a told
    // worker writes it while it ends.
    for (int32_t i = 0; i < instance->worker_count; ++i) {
        WorkerSlot* slot = &instance->workers[i];
        slot->stopping = slot->thread && !slot->finished ? kToTell : 0;
    }
    (void)eng_retry_refused(instance, tell_to_stop);
    int32_t kept = 0;
    for (int32_t i = 0; i < instance->worker_count; ++i) {
        WorkerSlot* slot = &instance->workers[i];
        if (slot->stopping == kToTell) {
            slot->stopping = 0;
            slot->job = 0;
            ++kept;
            continue;
        }
        if (slot->stopping == kTold) eng_wait_all(1, &slot->exit_event);
        slot->stopping = 0;
        for (QxEvent** event : events_of(slot).event) reset_event(*event);
        if (slot->thread) slot->thread->qxThreadRelease(slot->thread);
        slot->thread = nullptr;
        slot->finished = 1;
        slot->start_released = 0;
    }
    return kept;
}

// Everything a run gave the worker goes with its work pool.
void release_run_state(Instance* instance, WorkerSlot* slot) {
    // The bootstrap's record, sweep and model copies first: they hold host
    // objects that do not go with the pool.
    eng_release_worker_bootstrap(slot);
    eng_worker_store_destroy(slot);
    QxPool* pool = slot->work_pool;
    if (!pool) return;
    eng_pool_free(pool, slot->covariate_scratch);
    eng_pool_free(pool, slot->crossproducts);
    eng_pool_free(pool, slot->job_result);
    pool->qxPoolDestroy(pool);
    // The row-store fields, role pointers and buffers that went with the pool.
    const size_t first = offsetof(WorkerSlot, split);
    const size_t last = offsetof(WorkerSlot, bootstrap);
    std::memset(reinterpret_cast<uint8_t*>(slot) + first, 0, last - first);
    slot->bootstrap = nullptr;
    slot->work_pool = nullptr;
    slot->resume_block = nullptr;
    (void)instance;
}

}  // namespace

int32_t eng_create_workers(Instance* instance) {
    QxServices* services = eng_services_of(instance);
    if (!services) return 1;
    QxPool* pool = instance->pool;
    instance->processor_count = processor_count(services);
    const int32_t requested = instance->params ? instance->params->worker_threads : 0;
    const int32_t n = (requested >= 1 && requested <= instance->processor_count) ? requested : instance->processor_count;
    eng_pool_free(pool, instance->workers);
    eng_pool_free(pool, instance->wait_events);
    instance->worker_count = 0;
    instance->workers = eng_pool_new<WorkerSlot>(pool, static_cast<uint64_t>(n));
    instance->wait_events = eng_pool_new<QxEvent*>(pool, static_cast<uint64_t>(n));
    if (!instance->workers || !instance->wait_events) return 1;
    instance->worker_count = n;
    for (int32_t i = 0; i < n; ++i) {
        if (start_worker(services, instance, &instance->workers[i], i) != 0) return 1;
    }
    return 0;
}

void eng_report_unstarted_worker(Instance* instance) {
    QxJournal* journal = instance->journal;
    const int32_t n = instance->worker_count;
    if (!instance->workers || !instance->wait_events) {
        eng_journal_print_text(journal, QX_SEV_PLAIN, u"The records of the worker threads could not be had.");
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        const WorkerSlot* slot = &instance->workers[i];
        const char* what = nullptr;
        if (!slot->done_event || !slot->go_event || !slot->exit_event || !slot->start_event)
            what = "the host could not make its events";
        else if (!slot->journal)
            what = "the host could not make its journal";
        else if (!slot->thread)
            what = "the host could not create its thread";
        else if (!slot->start_released)
            what = "the host refused the post of its start";
        if (what) {
            eng_journal_print_text(journal, QX_SEV_PLAIN, u"Worker %d of %d could not be started: %hs.", i + 1, n, what);
            return;
        }
    }
}

int32_t eng_release_workers(Instance* instance, uint8_t stop) {
    if (!instance->workers) return 0;
    const int32_t result = stop && stop_threads(instance) != 0 ? qx_status(QX_FAILED) : 0;
    for (int32_t i = 0; i < instance->worker_count; ++i) release_run_state(instance, &instance->workers[i]);
    if (!stop) return result;
    for (int32_t i = 0; i < instance->worker_count; ++i) {
        WorkerSlot* slot = &instance->workers[i];
        // A worker that could not be stopped still waits on its events.
        if (slot->thread) continue;
        for (QxEvent** event : events_of(slot).event) destroy_event(*event);
        if (slot->journal) slot->journal->qxJournalDestroy(slot->journal);
        slot->journal = nullptr;
    }
    return result;
}
