// Worker pools: a queue of task records under one mutex, a fixed set of
// threads, and notifications kept as (task count to reach, event) pairs that
// are posted outside the lock once that many tasks have finished.
#include "host/worker_pool.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "host/thread_context.h"
#include "qxvela/codes.h"

namespace {

constexpr int64_t kMaxWorkers = 256;
// Counts pool threads across all pools. It is raised before each thread starts and lowered when
// one ends or fails to start.
std::atomic<int64_t> g_pool_threads{0};

// abi comes first because the handle given out is &pool->abi and pool_of casts it back to the
// whole object. mutex guards the queue, both counters, waiting and stopping.
struct PoolObject {
    QxWorkerPool abi;
    QxWorkerPoolRoutine routine = nullptr;
    std::mutex mutex;
    std::condition_variable work;
    std::deque<void*> queue;
    int64_t posted = 0, finished = 0;
    // first is the posted count at the time of the notify; the event is posted once finished
    // reaches it.
    std::vector<std::pair<int64_t, QxEvent*>> waiting;  // post when finished >= first
    bool stopping = false;
    std::vector<std::thread> threads;
};

PoolObject* pool_of(QxWorkerPool* p) { return reinterpret_cast<PoolObject*>(p); }

void post_event(QxEvent* e) {
    if (e && e->qxEventPost) e->qxEventPost(e, 0);
}

// Runs tasks until the pool stops and its queue is empty, so that nothing
// posted is lost by a stop.
void worker_main(PoolObject* pool) {
    // The thread joins the host before any task runs and leaves it after its last task.
    qxhost_thread_enter("qxmiroWorker");
    std::vector<QxEvent*> due;
    for (;;) {
        void* task = nullptr;
        {
            std::unique_lock<std::mutex> lock(pool->mutex);
            pool->work.wait(lock, [&] { return pool->stopping || !pool->queue.empty(); });
            // The wait ends with an empty queue only when stopping, so a stop still runs every
            // task already queued.
            if (pool->queue.empty()) break;
            task = pool->queue.front();
            pool->queue.pop_front();
        }
        // The routine runs without the lock, so posters and other workers go on meanwhile.
        pool->routine(nullptr, task);
        {
            std::lock_guard<std::mutex> lock(pool->mutex);
            ++pool->finished;
            auto& w = pool->waiting;
            // Removal swaps the last entry into place and does not advance i, so the swapped-in
            // entry is checked too; entries do not keep their order.
            for (size_t i = 0; i < w.size();) {
                if (w[i].first <= pool->finished) {
                    due.push_back(w[i].second);
                    w[i] = w.back();
                    w.pop_back();
                } else {
                    ++i;
                }
            }
        }
        // Events are posted after the lock is released, so a handler that posts or notifies on
        // this pool does not wait on its mutex.
        for (QxEvent* e : due) post_event(e);
        due.clear();
    }
    qxhost_thread_leave();
    g_pool_threads.fetch_sub(1);
}

int32_t pool_post(QxWorkerPool* p, void* task, uint64_t, uint64_t, void*) {
    if (!p) return static_cast<int32_t>(QX_BAD_ARGUMENT);
    PoolObject* pool = pool_of(p);
    {
        std::lock_guard<std::mutex> lock(pool->mutex);
        // Once stopping is set, nothing is queued, so no task is left behind by the workers that
        // stop is joining.
        if (pool->stopping) return static_cast<int32_t>(QX_FAILED);
        try {
            pool->queue.push_back(task);
        } catch (const std::bad_alloc&) {
            return static_cast<int32_t>(QX_OUT_OF_MEMORY);
        }
        ++pool->posted;
    }
    pool->work.notify_one();
    return 0;
}

// With 10 posted and 7 finished, the entry (10, event) fires on the tenth completion, and tasks
// posted after this call do not delay it. When nothing is pending, the event is posted at once on
// the caller's thread.
int32_t pool_notify(QxWorkerPool* p, QxEvent* event) {
    if (!p || !event) return static_cast<int32_t>(QX_BAD_ARGUMENT);
    PoolObject* pool = pool_of(p);
    {
        std::lock_guard<std::mutex> lock(pool->mutex);
        if (pool->finished < pool->posted) {
            try {
                pool->waiting.emplace_back(pool->posted, event);
            } catch (const std::bad_alloc&) {
                return static_cast<int32_t>(QX_OUT_OF_MEMORY);
            }
            return 0;
        }
    }
    post_event(event);
    return 0;
}

int32_t pool_end_batch(QxWorkerPool* p) { return p ? 0 : static_cast<int32_t>(QX_BAD_ARGUMENT); }

int32_t pool_stop(QxWorkerPool* p, uint64_t, uint64_t, uint64_t) {
    if (!p) return static_cast<int32_t>(QX_BAD_ARGUMENT);
    PoolObject* pool = pool_of(p);
    {
        std::lock_guard<std::mutex> lock(pool->mutex);
        pool->stopping = true;
    }
    pool->work.notify_all();
    // A second stop finds no joinable threads and returns at once.
    for (std::thread& t : pool->threads)
        if (t.joinable()) t.join();
    return 0;
}

int32_t pool_release(QxWorkerPool* p) {
    if (!p) return 0;
    pool_stop(p, 0, 0, 0);
    delete pool_of(p);
    return 0;
}

}  // namespace

QxWorkerPool* qxhost_worker_pool_create(const QxWorkerPoolParams* params) {
    if (!params || !params->routine) return nullptr;
    auto* pool = new (std::nothrow) PoolObject;
    if (!pool) return nullptr;
    pool->abi.qxWorkerPoolRelease = pool_release;
    pool->abi.qxWorkerPoolPost = pool_post;
    pool->abi.qxWorkerPoolStop = pool_stop;
    pool->abi.qxWorkerPoolEndBatch = pool_end_batch;
    pool->abi.qxWorkerPoolNotify = pool_notify;
    pool->routine = params->routine;
    // A workers value of 0 gives 1 thread, and 1000 gives 256.
    const int64_t n = params->workers < 1 ? 1 : (params->workers > kMaxWorkers ? kMaxWorkers : params->workers);
    try {
        pool->threads.reserve(static_cast<size_t>(n));
        for (int64_t i = 0; i < n; ++i) {
            g_pool_threads.fetch_add(1);
            try {
                pool->threads.emplace_back(worker_main, pool);
            } catch (...) {
                g_pool_threads.fetch_sub(1);
                throw;
            }
        }
    } catch (...) {
        // Stops and joins the threads already started, which find the queue empty and exit, then
        // frees the pool.
        pool_release(&pool->abi);
        return nullptr;
    }
    return &pool->abi;
}

int64_t qxhost_worker_pool_threads() { return g_pool_threads.load(); }
