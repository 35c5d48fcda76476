// A worker pool that refuses a task post or the completion notice: the
// pivot waits for what was posted, fails, and the shared sweep reports it.
#include <gtest/gtest.h>

#include <random>

#include "common/fp_trap_scope.h"
#include "common/table.h"
#include "engine/models/sweep.h"
#include "qxvela/codes.h"
#include "sweep_host.h"

namespace {

// Runs each posted task at once on the posting thread; refuses the k-th
// post, or every notice.
struct ScriptedPool {
    // Function table the sweep calls through, plus counters the cases read back. The functions
    // below reach it through g_pool.
    QxWorkerPool abi{};
    QxComponent component{};
    QxWorkerPoolRoutine routine = nullptr;
    int posts = 0, refuse_post = 0, stops = 0, releases = 0, ran = 0;
    bool refuse_notify = false;
};
// These callbacks get no pointer to the test, so they find it here. SetUp sets the pointer and
// TearDown clears it.
ScriptedPool* g_pool = nullptr;

// Posts count from 1, so refuse_post = 0 never matches. An accepted task runs at once with the
// routine that create recorded.
int32_t post(QxWorkerPool*, void* task, uint64_t, uint64_t, void*) {
    if (++g_pool->posts == g_pool->refuse_post) return qx_status(QX_OUT_OF_MEMORY);
    g_pool->routine(nullptr, task);
    ++g_pool->ran;
    return 0;
}
// Signals the event straight away, since every task has already run by the time the notice is
// asked for.
int32_t notify(QxWorkerPool*, QxEvent* e) {
    if (g_pool->refuse_notify) return qx_status(QX_FAILED);
    return e->qxEventPost(e, 0);
}
int32_t stop(QxWorkerPool*, uint64_t, uint64_t, uint64_t) { return ++g_pool->stops, 0; }
int32_t release(QxWorkerPool*) { return ++g_pool->releases, 0; }
int32_t end_batch(QxWorkerPool*) { return 0; }
int32_t component_release(QxComponent*) { return 0; }
// Records the pool's routine for post to call; the other parameters are ignored.
QxWorkerPool* create(QxComponent*, QxWorkerPoolParams* p, uint64_t, uint64_t) {
    g_pool->routine = p->routine;
    return &g_pool->abi;
}
QxComponent* attach(QxServices*, const char16_t*, int64_t, uint64_t) { return &g_pool->component; }

class SweepRefusalTest : public SweepHostTest {
protected:
    // Replaces the services' attach so the sweep's pool comes from the scripted one. TearDown
    // restores the host's attach before the base teardown.
    void SetUp() override {
        SweepHostTest::SetUp();
        scripted.abi.qxWorkerPoolPost = post;
        scripted.abi.qxWorkerPoolNotify = notify;
        scripted.abi.qxWorkerPoolStop = stop;
        scripted.abi.qxWorkerPoolRelease = release;
        scripted.abi.qxWorkerPoolEndBatch = end_batch;
        scripted.component.qxComponentRelease = component_release;
        scripted.component.qxWorkerPoolCreate = create;
        g_pool = &scripted;
        host_attach = services->qxComponentAttach;
        services->qxComponentAttach = attach;
    }
    void TearDown() override {
        services->qxComponentAttach = host_attach;
        g_pool = nullptr;
        SweepHostTest::TearDown();
    }
    ScriptedPool scripted;
    QxComponentAttachFn host_attach = nullptr;
};

TEST_F(SweepRefusalTest, RefusedPostOrNoticeFailsThePivotAndTheSharedSweep) {
    struct Case { int refuse_post; bool refuse_notify; int32_t pivot_result; int ran; int stops; };
    // Order 20 with 3 forced workers posts three tasks. A refused post stops further posting and
    // the pivot returns that post's status. A refused notice, with all tasks run, ends in one stop
    // of the pool and a pivot result of 1.
    const Case cases[] = {
        {2, false, qx_status(QX_OUT_OF_MEMORY), 1, 0},  // task 0 ran, task 1 refused, nothing after
        {1, false, qx_status(QX_OUT_OF_MEMORY), 0, 0},
        {0, true, 1, 3, 1},                             // every task ran; no notice: the pool is stopped
    };
    for_each_case(cases, [&](const Case& c) {
        scripted.posts = scripted.ran = scripted.stops = 0;
        scripted.refuse_post = c.refuse_post;
        scripted.refuse_notify = c.refuse_notify;
        std::vector<double> a(qx_packed_size(20), 0.5);
        for (int i = 0; i < 20; ++i) a[qx_packed_index(i, i)] = 20.0;
        SweepParams p{};
        p.order = 20;
        p.requested_workers = 3;
        p.force_workers = 1;
        p.matrix = a.data();
        p.pool = pool;
        SweepHandle* h = eng_sweep_create(&p, nullptr);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(with_traps([&] { return eng_sweep_pivot(h, 0); }), c.pivot_result);
        EXPECT_EQ(scripted.ran, c.ran);
        EXPECT_EQ(scripted.stops, c.stops);
        eng_sweep_free(h);
    });
}

TEST_F(SweepRefusalTest, SharedSweepReturnsOne) {
    // Every post is refused, so the shared sweep reports failure as 1.
    scripted.refuse_post = 1;
    std::vector<double> a(qx_packed_size(4), 0.0);
    for (int i = 0; i < 4; ++i) a[qx_packed_index(i, i)] = 1.0 + i;
    TestModel outcome(3), mediator(1);
    EXPECT_EQ(with_traps([&] {
                  return eng_sweep_shared_crossproducts(nullptr, a.data(), &outcome.state, &mediator.state, pool, 1, 1);
              }),
              1);
}

}  // namespace
