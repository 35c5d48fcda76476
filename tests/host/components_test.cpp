// The component registry behind qxComponentAttach: the three names, settings
// and refusals for tests, the mock optimiser, and attaches from many threads.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/components.h"
#include "host/mock_optimizer.h"
#include "host/qxhost.h"
#include "host/worker_pool.h"
#include "host_fixture.h"

namespace {

// Clearing the registry before checking the live count makes each test start fresh, and a test
// that attached a component and never released it fails here, before the host fixture's own
// teardown runs.
class Components : public HostTest {
protected:
    void TearDown() override {
        qxhost_components_reset();
        EXPECT_EQ(qxhost_components_live(), 0);
        HostTest::TearDown();
    }
    // The name goes in with its length taken from the string, so it is matched by length and
    // content; a prefix such as "qxdo" does not reach "qxdor".
    QxComponent* attach(const std::u16string& name) {
        return services->qxComponentAttach(services, name.data(), static_cast<int64_t>(name.size()), 0);
    }
};

TEST_F(Components, EachNameOffersItsFactory) {
    QxComponent* dor = attach(u"qxdor");
    QxComponent* palu = attach(u"qxpalu");
    QxComponent* miro = attach(u"qxmiro");
    ASSERT_TRUE(dor && palu && miro);
    EXPECT_NE(dor->qxStoreCreate, nullptr);
    EXPECT_NE(palu->qxOptimizerCreate, nullptr);
    EXPECT_NE(miro->qxWorkerPoolCreate, nullptr);
    // Matching is exact and case-sensitive: a prefix and an upper-case spelling both give null,
    // and neither adds to the live count, which stays at three.
    EXPECT_EQ(attach(u"qxdo"), nullptr);
    EXPECT_EQ(attach(u"QXDOR"), nullptr);
    EXPECT_EQ(qxhost_components_live(), 3);
    // Each release must answer 0, and together they bring the live count back to zero for the
    // teardown check.
    for (QxComponent* c : {dor, palu, miro}) EXPECT_EQ(c->qxComponentRelease(c), 0);
}

TEST_F(Components, SettingsAndRefusalsApplyToLaterAttaches) {
    // The config is set before qxdor is attached, so the store made from it uses the test config;
    // under it the window reports 10 rows, although the spec asks for a capacity of only 3.
    qxhost_components_set_store_config(qxhost_store_test_config());
    // A refusal covers only the named component: qxdor still attaches while qxmiro is refused, and
    // once the refusal is lifted the next qxmiro attach succeeds.
    qxhost_components_refuse("qxmiro", true);
    EXPECT_EQ(attach(u"qxmiro"), nullptr);
    QxComponent* dor = attach(u"qxdor");
    QxStore* store = dor->qxStoreCreate(dor, 0);
    QxStoreSpec spec{};
    spec.row_bytes = 16;
    spec.capacity_rows = 3;
    spec.one = 1;
    QxStoreHandle h = store->methods->qxStoreOpen(store, &spec);
    int64_t rows = 0;
    store->methods->qxStoreQuery(store, h, QX_STORE_WINDOW_ROWS, &rows, 0);
    EXPECT_EQ(rows, 10);
    store->methods->qxStoreDestroy(&store);
    dor->qxComponentRelease(dor);
    qxhost_components_refuse("qxmiro", false);
    QxComponent* miro = attach(u"qxmiro");
    ASSERT_NE(miro, nullptr);
    miro->qxComponentRelease(miro);
}

// The mock follows its script and records the conversation.
TEST_F(Components, MockOptimizerFollowsItsScript) {
    QxhostMockScript script;
    QxhostMockStep step;
    // Traced through the checks below, the calls list {3, 1, 3} makes Run call the
    // gradient-and-Hessian callback, then the objective, then the first again; hessian_calls ends
    // at 2, and the log shows the callback answers 0, 1, 0.
    step.calls = {3, 1, 3};
    step.status = 103;
    step.gradient_measure = 2e-16;
    step.flag = 1;
    step.covariance_status = 0;
    // covariance_status answers covariance mode 2 and fills the packed Hessian from covariance, so
    // packed[2] is 9.0; confirm_status answers mode 1, so that call returns 7.
    step.confirm_status = 7;
    step.covariance = {4.0, 0.5, 9.0};
    script.steps.push_back(step);
    qxhost_components_use_mock_optimizer(&script);
    QxComponent* palu = attach(u"qxpalu");
    QxOptimizer* opt = palu->qxOptimizerCreate(palu, 0);
    ASSERT_NE(opt, nullptr);
    // A lambda that captures nothing can become the callback's plain function pointer, so the
    // counter it bumps has to be static; it is zeroed here so that a repeated run also starts from
    // 0.
    static int hessian_calls;
    hessian_calls = 0;
    opt->methods->qxOptimizerReset(opt);
    opt->callbacks->objective = [](QxOptimizer*) { return 1; };
    opt->callbacks->objective_gradient_hessian = [](QxOptimizer*) { return ++hessian_calls, 0; };
    // Options must be initialised before param_count is set, and then applied; only after apply do
    // the point's gradient buffer and the iteration's objective output exist.
    opt->methods->qxOptimizerInitOptions(opt, opt->options);
    opt->options->param_count = 2;
    EXPECT_EQ(opt->methods->qxOptimizerApplyOptions(opt), 0);
    EXPECT_NE(opt->point->gradient, nullptr);
    EXPECT_NE(opt->iteration->objective_out, nullptr);
    EXPECT_EQ(opt->methods->qxOptimizerRun(opt), 103);
    EXPECT_EQ(hessian_calls, 2);
    EXPECT_EQ(opt->iteration->gradient_measure, 2e-16);
    EXPECT_EQ(opt->flags->flag, 1);
    opt->covariance_mode = 2;
    EXPECT_EQ(opt->methods->qxOptimizerCovariance(opt), 0);
    EXPECT_EQ(opt->hessian->packed[2], 9.0);
    opt->covariance_mode = 1;
    EXPECT_EQ(opt->methods->qxOptimizerCovariance(opt), 7);
    opt->methods->qxOptimizerRelease(&opt);
    EXPECT_EQ(opt, nullptr);
    palu->qxComponentRelease(palu);
    std::vector<std::string> ops;
    for (const auto& c : script.calls) ops.push_back(c.operation + ":" + std::to_string(c.answer));
    // The script logs every method call and each callback's answer in order, from Reset through
    // Release, with each entry's answer after the colon.
    const std::vector<std::string> expect = {"Reset:0", "InitOptions:0", "ApplyOptions:0", "callback:0", "callback:1",
                                             "callback:0", "Run:103", "Covariance:0", "Covariance:7", "Release:0"};
    EXPECT_EQ(ops, expect);
}

// Attach and create from many threads at once, as bootstrap workers do.
TEST_F(Components, AttachAndCreateFromManyThreads) {
    // Eight threads run 50 rounds each, 400 in all, and each round attaches both components and
    // creates and releases an optimiser and a store; a null at any step counts as one failure.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int k = 0; k < 50; ++k) {
                QxComponent* palu = attach(u"qxpalu");
                QxComponent* dor = attach(u"qxdor");
                if (!palu || !dor) {
                    ++failures;
                    continue;
                }
                QxOptimizer* opt = palu->qxOptimizerCreate(palu, 0);
                QxStore* store = dor->qxStoreCreate(dor, 0);
                if (!opt || !store) ++failures;
                // Each created object is released before the component it came from.
                if (opt) opt->methods->qxOptimizerRelease(&opt);
                if (store) store->methods->qxStoreDestroy(&store);
                palu->qxComponentRelease(palu);
                dor->qxComponentRelease(dor);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
}

// Pool threads joined the host: each has a task of its own.
struct TaskProbe {
    // The routine receives only the probe, so the probe carries services for the qxTaskCurrent
    // call, and task keeps the result for the check after the pool is gone.
    QxServices* services;
    QxTask* task = nullptr;
};

TEST_F(Components, WorkerPoolThreadsHaveATask) {
    QxComponent* miro = attach(u"qxmiro");
    QxWorkerPoolParams params{};
    params.workers = params.workers_again = 2;
    params.one = 1;
    params.flags = 0x80000000u;
    params.routine = [](void*, void* p) {
        auto* probe = static_cast<TaskProbe*>(p);
        probe->task = probe->services->qxTaskCurrent(probe->services);
        return 0;
    };
    QxWorkerPool* pool = miro->qxWorkerPoolCreate(miro, &params, 0, 0);
    ASSERT_NE(pool, nullptr);
    // There are four posts for two workers, so a pool thread may run more than one; every probe
    // must still end with a task that is not null and is not the main thread's.
    std::vector<TaskProbe> probes(4, TaskProbe{services});
    for (auto& p : probes) pool->qxWorkerPoolPost(pool, &p, 0, 0, nullptr);
    QxEvent* done = make_event();
    pool->qxWorkerPoolNotify(pool, done);
    QxTask* me = services->qxTaskCurrent(services);
    ASSERT_NE(me, nullptr);
    // The main thread waits on done through its own task with no time limit (-1); the probes are
    // read only after the batch has ended and the pool has been stopped and released.
    me->qxTaskWait(me, 1, &done, nullptr, 1, -1);
    done->qxEventDestroy(done);
    pool->qxWorkerPoolEndBatch(pool);
    pool->qxWorkerPoolStop(pool, 0, 0, 0);
    pool->qxWorkerPoolRelease(pool);
    miro->qxComponentRelease(miro);
    for (const auto& p : probes) {
        EXPECT_NE(p.task, nullptr);
        EXPECT_NE(p.task, me);
    }
    // Once the pool is released, none of its threads remain.
    EXPECT_EQ(qxhost_worker_pool_threads(), 0);
}

}  // namespace
