// Worker pools: notify after every posted task has finished, the threads'
// floating-point mode, and many pools made and released from many threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "host/worker_pool.h"
#include "qxvela/fpmode.h"

namespace {

// A minimal event with the host's layout: records the value and the number
// of tasks finished when it was posted.
struct TestEvent {
    // abi must stay the first member, because post turns the QxEvent pointer it is handed back
    // into a TestEvent with a reinterpret_cast.
    QxEvent abi{};
    std::mutex m;
    std::condition_variable cv;
    int posts = 0;
    // Stays -1 until a post, and is also -1 when a post happens with no counter attached.
    int64_t finished_at_post = -1;
    std::atomic<int64_t>* counter = nullptr;

    // Takes the count of finished tasks under the same lock that wait uses, so the value a waiter
    // reads is the count at the moment of the post.
    static int32_t post(QxEvent* e, int32_t) {
        auto* t = reinterpret_cast<TestEvent*>(e);
        std::lock_guard<std::mutex> lock(t->m);
        ++t->posts;
        t->finished_at_post = t->counter ? t->counter->load() : -1;
        t->cv.notify_all();
        return 0;
    }
    TestEvent() { abi.qxEventPost = post; }
    void wait() {
        std::unique_lock<std::mutex> lock(m);
        // The predicate covers a post that came before wait was called, and it also covers
        // spurious wakeups.
        cv.wait(lock, [&] { return posts > 0; });
    }
};

struct Task {
    std::atomic<int64_t>* done;
    uint32_t mxcsr;
    int sleep_us;
};

// The first argument is ignored; done is incremented last, so a count of n means every task has
// already stored its mxcsr.
int32_t run_task(void*, void* p) {
    auto* t = static_cast<Task*>(p);
    t->mxcsr = qx_mxcsr_read();
    if (t->sleep_us) std::this_thread::sleep_for(std::chrono::microseconds(t->sleep_us));
    t->done->fetch_add(1);
    return 0;
}

QxWorkerPoolParams params_for(int64_t workers) {
    QxWorkerPoolParams p{};
    p.workers = p.workers_again = workers;
    p.one = 1;
    p.routine = run_task;
    p.flags = 0x80000000u;
    return p;
}

// For n = 1 and n = 1000, the event handed to Notify must see all n tasks finished when it is
// posted.
TEST(WorkerPool, NotifyAfterAllPostedTasksFinished) {
    for (int n : {1, 1000}) {
        SCOPED_TRACE(n);
        const QxWorkerPoolParams params = params_for(4);
        QxWorkerPool* pool = qxhost_worker_pool_create(&params);
        ASSERT_NE(pool, nullptr);
        std::atomic<int64_t> done{0};
        std::vector<Task> tasks(n, Task{&done, 0, 0});
        // The first task sleeps 20 ms, so a notify that fired before every task had finished would
        // record a count below n.
        tasks[0].sleep_us = 20000;  // the first task finishes late
        for (auto& t : tasks) ASSERT_EQ(pool->qxWorkerPoolPost(pool, &t, 0, 0, nullptr), 0);
        TestEvent ev;
        ev.counter = &done;
        ASSERT_EQ(pool->qxWorkerPoolNotify(pool, &ev.abi), 0);
        ev.wait();
        EXPECT_EQ(ev.finished_at_post, n);
        // Masking with 0xFFC0 drops the low six bits, so only the upper part of each worker's word
        // is compared with the trapping word.
        for (const auto& t : tasks) EXPECT_EQ(t.mxcsr & 0xFFC0u, QX_MXCSR_TRAPPING);
        EXPECT_EQ(pool->qxWorkerPoolEndBatch(pool), 0);
        // Nothing pending: the event is posted at once.
        TestEvent now;
        ASSERT_EQ(pool->qxWorkerPoolNotify(pool, &now.abi), 0);
        // posts is read without waiting, so with no work pending the post must happen inside the
        // Notify call.
        EXPECT_EQ(now.posts, 1);
        EXPECT_EQ(pool->qxWorkerPoolStop(pool, 0, 0, 0), 0);
        EXPECT_EQ(pool->qxWorkerPoolRelease(pool), 0);
        // Still 1 after Stop and Release, so the first event is never posted a second time.
        EXPECT_EQ(ev.posts, 1);
    }
}

// Eight threads each create and release 25 pools with 1, 2 or 3 workers, which makes 200 pools in
// all.
TEST(WorkerPool, ManyPoolsFromManyThreadsLeaveNoThreadBehind) {
    std::atomic<int> failures{0};
    std::vector<std::thread> creators;
    for (int c = 0; c < 8; ++c)
        creators.emplace_back([&] {
            for (int k = 0; k < 25; ++k) {
                const QxWorkerPoolParams params = params_for(1 + k % 3);
                QxWorkerPool* pool = qxhost_worker_pool_create(&params);
                if (!pool) {
                    ++failures;
                    continue;
                }
                std::atomic<int64_t> done{0};
                Task t{&done, 0, 0};
                pool->qxWorkerPoolPost(pool, &t, 0, 0, nullptr);
                pool->qxWorkerPoolStop(pool, 0, 0, 0);
                if (done.load() != 1) ++failures;  // a stop finishes what was posted
                pool->qxWorkerPoolRelease(pool);
            }
        });
    for (auto& t : creators) t.join();
    EXPECT_EQ(failures.load(), 0);
    // Once every pool is released, the host must report no live worker threads.
    EXPECT_EQ(qxhost_worker_pool_threads(), 0);
}

}  // namespace
