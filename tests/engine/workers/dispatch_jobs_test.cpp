// Jobs on real worker threads: the merged sums against straight sums over
// all rows, the cross-products, a trap on a worker, the replicate job's
// taking-part workers and refused posts.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include "common/fp_trap_scope.h"
#include "engine/records/bootstrap_state.h"
#include "engine/workers/job_dispatch.h"
#include "engine/workers/row_distribution.h"
#include "platform/pool_memory.h"
#include "qxvela/missing.h"
#include "worker_fixture.h"

namespace {

using Dispatch = WorkerTest;

// Builds n rows of uniform values in [-1, 1). Each row has kFirstX + c + extra values. Exclusion
// is set to 0 and the first design column to 1, acting as an intercept. Any extra columns past the
// design hold frequency, weight or status. For example, c = 3 and extra = 1 give kFirstX + 4
// values per row.
std::vector<std::vector<double>> random_rows(int32_t n, int32_t c, uint32_t seed, int32_t extra = 0) {
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<std::vector<double>> rows;
    for (int32_t i = 0; i < n; ++i) {
        std::vector<double> row(static_cast<size_t>(kFirstX + c + extra));
        for (double& v : row) v = u(gen);
        row[kExclusion] = 0.0;
        row[kFirstX] = 1.0;
        rows.push_back(row);
    }
    return rows;
}

// Rows 4 and 9 are left out, one with exclusion 1 and one with a missing exclusion. The extra
// column becomes a frequency. Each worker count must give the reference sums within a relative
// 1e-12.
TEST_F(Dispatch, SumOfSquaresMatchesTheStraightSumsOnAnyWorkerCount) {
    const int32_t c = 3;
    const std::vector<double> beta = {0.3, -0.2, 0.5};
    auto rows = random_rows(57, c, 11, 1);
    rows[4][kExclusion] = 1.0;            // excluded
    rows[9][kExclusion] = MISSING_INVALID;  // excluded
    // A frequency of 1 + |u| lies in [1, 2], so every row keeps a positive frequency.
    for (auto& r : rows) r[kFirstX + c] = 1.0 + std::fabs(r[kFirstX + c]);  // frequency
    const SquaresReference ref = squares_reference(rows, c, beta, kFirstX + c);
    // Each pass creates a fresh instance and destroys it at the end, so every worker count starts
    // from the same state.
    for (int32_t n : {1, 3, 4}) {
        SCOPED_TRACE(testing::Message() << n << " workers");
        qxhost_set_int64(services, u"host.cpucount", n);
        ASSERT_NE(create(n), nullptr);
        fill(rows, c, kFirstX + c);
        ASSERT_EQ(eng_distribute_rows(instance), 0);
        ModelState* m = model(c, beta);
        use_test_kernels();
        StandInOptimizer opt;
        opt.attach(instance, c);
        // One Hessian job gives the objective, gradient and Hessian together and counts as a
        // single evaluation. The objective job after it raises the count to 2.
        ASSERT_EQ(eng_run_job(instance, JOB_HESSIAN), 0);
        EXPECT_NEAR(m->objective, ref.objective, 1e-12 * ref.objective);
        expect_close(ref.gradient, opt.gradient.data());
        expect_close(ref.hessian, opt.hessian.data());
        EXPECT_EQ(opt.point.objective, m->objective);
        EXPECT_EQ(opt.objective_out, m->objective);
        EXPECT_EQ(opt.iteration.evaluations, 1);
        ASSERT_EQ(eng_run_job(instance, JOB_OBJECTIVE), 0);
        EXPECT_NEAR(m->objective, ref.objective, 1e-12 * ref.objective);
        EXPECT_EQ(opt.iteration.evaluations, 2);
        EXPECT_EQ(eng_destroy_instance(&handle), 0);
    }
}

// X'W'X, X'W'z and z'W'z with W' = weight x frequency x the IRLS weight,
// over the rows with exclusion 0, status 0, an IRLS step and every design
// value, weight and frequency a finite number.
std::vector<double> crossproducts_reference(const std::vector<std::vector<double>>& rows, int32_t c, int32_t freq,
                                            int32_t weight, int32_t status) {
    // Packed lower triangle of the (c+1) x (c+1) matrix over the design columns plus the response
    // as the last column. Entry (i, j) with j <= i sits at i(i+1)/2 + j, so c = 3 gives 10
    // entries.
    std::vector<double> h(static_cast<size_t>((c + 1) * (c + 2) / 2), 0.0);
    for (const auto& r : rows) {
        // A missing or non-zero exclusion leaves the row out, and so does a missing or non-zero
        // status.
        if (qx_is_missing(r[kExclusion]) || r[kExclusion] != 0.0) continue;
        if (qx_is_missing(r[status]) || r[status] != 0.0) continue;
        // A non-finite response means there is no IRLS step for the row.
        if (!std::isfinite(r[kY])) continue;
        if (!std::isfinite(r[weight]) || !std::isfinite(r[freq])) continue;
        const double* x = &r[kFirstX];
        if (!std::all_of(x, x + c, [](double v) { return std::isfinite(v); })) continue;
        // The IRLS weight is modelled as 1 + x0². With random_rows' intercept of 1 this factor is
        // 2, so a row with weight 0.7 and frequency 1.5 adds 2.1 x v_i x v_j.
        const double w = r[weight] * r[freq] * (1.0 + x[0] * x[0]);
        std::vector<double> v(x, x + c);
        v.push_back(r[kY]);
        for (int32_t i = 0; i <= c; ++i)
            for (int32_t j = 0; j <= i; ++j) h[i * (i + 1) / 2 + j] += w * v[i] * v[j];
    }
    return h;
}

// Frequencies lie in [1, 2] and weights in [0.5, 1.5], and every status is 0. Rows 1 to 10 are
// each dropped for exactly one reason, so the reference and the workers must agree on every
// exclusion rule.
TEST_F(Dispatch, CrossProductsMatchOnAnyWorkerCount) {
    const int32_t c = 3;
    auto rows = random_rows(40, c, 5, 3);
    const int32_t freq = kFirstX + c, weight = freq + 1, status = freq + 2;
    for (auto& r : rows) {
        r[freq] = 1.0 + std::fabs(r[freq]);
        r[weight] = 0.5 + std::fabs(r[weight]);
        r[status] = 0.0;
    }
    // Row 1 has a missing exclusion, row 2 a non-zero exclusion and row 3 a non-zero status.
    rows[1][kExclusion] = MISSING_INVALID;
    rows[2][kExclusion] = 2.0;
    rows[3][status] = -1.0;
    rows[5][kY] = MISSING_INVALID;  // no IRLS step
    // NaNs other than the missing-value pattern and infinities are no more
    // usable than a missing value.
    rows[6][kFirstX + 1] = std::bit_cast<double>(0xFFF8000000000000ull);
    // Rows 6 to 10 carry non-finite values: a negative quiet NaN in a design value, an infinite
    // weight, a quiet NaN frequency, a negative infinite design value and a signalling NaN
    // response.
    rows[7][weight] = std::numeric_limits<double>::infinity();
    rows[8][freq] = std::bit_cast<double>(0x7FF8000000000000ull);
    rows[9][kFirstX + 2] = -std::numeric_limits<double>::infinity();
    rows[10][kY] = std::bit_cast<double>(0x7FF4000000000000ull);  // signalling
    const std::vector<double> ref = crossproducts_reference(rows, c, freq, weight, status);
    for (int32_t n : {1, 3, 4}) {
        SCOPED_TRACE(testing::Message() << n << " workers");
        qxhost_set_int64(services, u"host.cpucount", n);
        ASSERT_NE(create(n), nullptr);
        fill(rows, c, freq, weight, status);
        ASSERT_EQ(eng_distribute_rows(instance), 0);
        model(c, std::vector<double>(c, 0.0));
        use_test_kernels();
        // The merged cross-products land in worker 0's buffer alone. The other workers' buffers
        // are released, and no evaluation kind is left on worker 0.
        ASSERT_EQ(eng_run_job(instance, JOB_CROSSPRODUCTS), 0);
        expect_close(ref, instance->workers[0].crossproducts);
        for (int32_t i = 1; i < n; ++i) EXPECT_EQ(instance->workers[i].crossproducts, nullptr);
        EXPECT_EQ(instance->workers[0].eval_kind, EVAL_KIND_NONE);
        EXPECT_EQ(eng_destroy_instance(&handle), 0);
    }
}

// A divide-by-zero trap on worker 1 does not fail the gradient job. It records the trap code and
// makes the objective missing. Clearing trap_worker then shows the next job matching the reference
// again.
TEST_F(Dispatch, TrapOnAWorkerMakesTheObjectiveMissingAndTheNextJobWorks) {
    QX_SKIP_WITHOUT_HARDWARE_TRAPS();
    const int32_t c = 2;
    const std::vector<double> beta = {0.1, 0.2};
    const auto rows = random_rows(30, c, 3);
    const SquaresReference ref = squares_reference(rows, c, beta);
    qxhost_set_int64(services, u"host.cpucount", 3);
    ASSERT_NE(create(3), nullptr);
    fill(rows, c);
    ASSERT_EQ(eng_distribute_rows(instance), 0);
    ModelState* m = model(c, beta);
    use_test_kernels();
    StandInOptimizer opt;
    opt.attach(instance, c);
    script.trap_worker = 1;
    EXPECT_EQ(eng_run_job(instance, JOB_GRADIENT), 0);
    EXPECT_TRUE(qx_is_missing(m->objective));
    EXPECT_TRUE(qx_is_missing(opt.point.objective));
    EXPECT_EQ(instance->workers[1].trap_code, static_cast<int32_t>(EXCEPTION_FLT_DIVIDE_BY_ZERO));
    script.trap_worker = -1;
    EXPECT_EQ(eng_run_job(instance, JOB_GRADIENT), 0);
    EXPECT_NEAR(m->objective, ref.objective, 1e-12 * ref.objective);
    expect_close(ref.gradient, opt.gradient.data());
    // A trap during the cross-products fails the job rather than merging a part.
    script.trap_worker = 2;
    // A cross-products job with a trap on worker 2 returns QX_FAILED instead of returning 0.
    EXPECT_EQ(eng_run_job(instance, JOB_CROSSPRODUCTS), qx_status(QX_FAILED));
}

// A bootstrap state over B replicates with k' = 2 and an interaction, and a
// record on each of the given workers with its batch.
struct ReplicateSetup {
    // Bootstrap state allocated from the instance pool and hung on the instance. It must be made
    // after create. Every replicate array except the variance is allocated, with the covariates
    // two wide to match kept_covariates.
    BootstrapState* state;
    void make(Instance* instance, int32_t requested, int32_t capacity, const std::vector<int32_t>& assigned) {
        state = eng_pool_new<BootstrapState>(instance->pool);
        instance->bootstrap = state;
        state->requested = requested;
        state->capacity = capacity;
        state->kept_covariates = 2;
        for (int32_t i = 0; i < REPLICATE_ARRAYS; ++i) {
            if (i == REPLICATE_VARIANCE) continue;  // the mediator model has no scale
            const int32_t width = i == REPLICATE_COVARIATES ? 2 : 1;
            *eng_replicate_array(&state->coefficients, i) = eng_pool_new<double>(instance->pool, capacity * width);
        }
        // A negative assignment leaves the slot inactive. An active slot gets its work pool before
        // its WorkerBootstrap is allocated from that pool.
        for (int32_t i = 0; i < instance->worker_count; ++i) {
            WorkerSlot* slot = &instance->workers[i];
            slot->active = assigned[i] >= 0 ? 1 : 0;
            if (!slot->active) continue;
            ASSERT_EQ(eng_ensure_worker_pool(slot), 0);
            slot->bootstrap = eng_pool_new<WorkerBootstrap>(slot->work_pool);
            slot->bootstrap->assigned = assigned[i];
            slot->bootstrap->kept_covariates = 2;
            slot->bootstrap->has_interaction = 1;
        }
    }
};

// Only the active workers run; their stored replicates are appended in slot
// order behind those of earlier batches, their counters added, and after the
// last batch their arrays and capacity are gone.
TEST_F(Dispatch, ReplicatesMergeInSlotOrderOnTheActiveWorkers) {
    // With no bootstrap state the job returns 1. The assignments {-1, 3, 4, 2} leave worker 0 out
    // and draw 9, and one of worker 2's replicates fails, leaving 8. The exposure_aliased counters
    // of the three active workers add to 6.
    qxhost_set_int64(services, u"host.cpucount", 4);
    ASSERT_NE(create(4), nullptr);
    use_test_kernels();
    // Without a bootstrap state nothing runs.
    EXPECT_EQ(eng_run_job(instance, JOB_REPLICATES), 1);
    ReplicateSetup setup;
    setup.make(instance, 12, 12, {-1, 3, 4, 2});
    script.replicates_failed[2] = 1;
    ASSERT_EQ(eng_run_job(instance, JOB_REPLICATES), 0);
    BootstrapState* state = setup.state;
    EXPECT_EQ(state->drawn, 9);
    EXPECT_EQ(state->succeeded, 8);
    EXPECT_EQ(state->counters.fit_failures, 1);
    EXPECT_EQ(state->counters.exposure_aliased, 1 + 2 + 3);
    // A second batch of 3 on worker 1 alone completes the 12.
    instance->workers[2].active = instance->workers[3].active = 0;
    instance->workers[1].bootstrap->assigned = 3;
    ASSERT_EQ(eng_run_job(instance, JOB_REPLICATES), 0);
    EXPECT_EQ(state->drawn, 12);
    EXPECT_EQ(state->succeeded, 11);
    // Slot order gives worker 1's 100 to 102, worker 2's three successes 200 to 202, worker 3's
    // 300 and 301, then worker 1's second batch. Each array must follow that order.
    const std::vector<double> intercepts = {100, 101, 102, 200, 201, 202, 300, 301, 100, 101, 102};
    for (int32_t r = 0; r < 11; ++r) {
        EXPECT_EQ(state->coefficients.mediator_intercept[r], intercepts[r]) << r;
        EXPECT_EQ(state->coefficients.outcome_interaction[r], intercepts[r] + 60000.0) << r;
        // The mediator covariates are two wide, so replicate r's second covariate sits at 2r + 1.
        EXPECT_EQ(state->coefficients.mediator_covariates[2 * r + 1], intercepts[r] + 20000.5) << r;
    }
    // The skipped variance array stays null. replicates_seen counts the batches per worker: none
    // for inactive worker 0, two for worker 1 and one for worker 3.
    EXPECT_EQ(state->coefficients.mediator_variance, nullptr);
    EXPECT_EQ(script.replicates_seen[0], 0);
    EXPECT_EQ(script.replicates_seen[1], 2);
    EXPECT_EQ(script.replicates_seen[3], 1);
    // Worker 1 took part in the last batch: its arrays are gone.
    EXPECT_EQ(instance->workers[1].bootstrap->capacity, 0);
    EXPECT_EQ(instance->workers[1].bootstrap->coefficients.mediator_intercept, nullptr);
    for (int32_t i = 0; i < 4; ++i) {
        QxEvent* done = instance->workers[i].done_event;
        EXPECT_EQ(done->qxEventTest(done, nullptr), 0) << "done events are reset after the fold";
    }
}

// A batch that would run past the state's arrays is refused, not written.
TEST_F(Dispatch, ReplicateMergeRefusesToOverrunTheState) {
    // The capacity is 5 while the two workers bring 3 each. The first batch fits in slots 0 to 2,
    // and the second would run to slot 5, so the job returns QX_FAILED. Slot 3 still holding 0.0
    // shows none of the second batch was written.
    qxhost_set_int64(services, u"host.cpucount", 2);
    ASSERT_NE(create(2), nullptr);
    use_test_kernels();
    ReplicateSetup setup;
    setup.make(instance, 6, 5, {3, 3});
    EXPECT_EQ(eng_run_job(instance, JOB_REPLICATES), qx_status(QX_FAILED));
    EXPECT_EQ(setup.state->succeeded, 3);
    EXPECT_EQ(setup.state->coefficients.mediator_intercept[3], 0.0);
}

// Worker 2's go post is made to fail. The job reports QX_OUT_OF_MEMORY only after workers 0 and 1,
// already posted, have finished. Every done and go event then tests clear, and the instance runs
// its next job.
TEST_F(Dispatch, RefusedPostWaitsForTheWorkersAlreadyRunning) {
    const auto rows = random_rows(20, 1, 9);
    qxhost_set_int64(services, u"host.cpucount", 4);
    ASSERT_NE(create(4), nullptr);
    fill(rows, 1);
    ASSERT_EQ(eng_distribute_rows(instance), 0);
    model(1, {0.5});
    use_test_kernels();
    // Worker 2's go post is refused: workers 0 and 1 run and must have ended.
    QxEvent* go2 = instance->workers[2].go_event;
    // The original post function is kept and restored before the checks, because the next job
    // posts to worker 2 again.
    int32_t (*post)(QxEvent*, int32_t) = go2->qxEventPost;
    go2->qxEventPost = [](QxEvent*, int32_t) { return qx_status(QX_FAILED); };
    EXPECT_EQ(eng_run_job(instance, JOB_OBJECTIVE), qx_status(QX_OUT_OF_MEMORY));
    go2->qxEventPost = post;
    for (int32_t i = 0; i < 4; ++i) {
        QxEvent* done = instance->workers[i].done_event;
        EXPECT_EQ(done->qxEventTest(done, nullptr), 0) << "worker " << i;
        QxEvent* go = instance->workers[i].go_event;
        EXPECT_EQ(go->qxEventTest(go, nullptr), 0) << "worker " << i;
    }
    // The instance works on.
    EXPECT_EQ(eng_run_job(instance, JOB_OBJECTIVE), 0);
}

// With the default task removed and the thread marked as having none, the dispatcher must poll the
// done events. The status is kept and checked only after the host is restored, so the later checks
// run on a normal host.
TEST_F(Dispatch, WithoutATaskTheDispatcherPollsForEveryDoneEvent) {
    const auto rows = random_rows(200, 2, 4);
    const std::vector<double> beta = {1.0, -1.0};
    const SquaresReference ref = squares_reference(rows, 2, beta);
    qxhost_set_int64(services, u"host.cpucount", 3);
    ASSERT_NE(create(3), nullptr);
    fill(rows, 2);
    ASSERT_EQ(eng_distribute_rows(instance), 0);
    ModelState* m = model(2, beta);
    use_test_kernels();
    QxTask* default_task = services->default_task;
    services->default_task = nullptr;
    qxhost_set_thread_without_task(true);
    const int32_t status = eng_run_job(instance, JOB_OBJECTIVE);
    qxhost_set_thread_without_task(false);
    services->default_task = default_task;
    EXPECT_EQ(status, 0);
    EXPECT_NEAR(m->objective, ref.objective, 1e-12 * ref.objective);
}

// A failing WORKPOOL makes the gradient job return 1. No go event is left set, so no worker was
// started. The pool failure is switched off straight away.
TEST_F(Dispatch, ExhaustedWorkPoolFailsThePreparationBeforeAnyPost) {
    qxhost_set_int64(services, u"host.cpucount", 2);
    ASSERT_NE(create(2), nullptr);
    fill(random_rows(4, 1, 1), 1);
    ASSERT_EQ(eng_distribute_rows(instance), 0);
    model(1, {0.0});
    use_test_kernels();
    qxhost_fail_pool(services, "WORKPOOL");
    EXPECT_EQ(eng_run_job(instance, JOB_GRADIENT), 1);
    qxhost_fail_pool(services, nullptr);
    for (int32_t i = 0; i < 2; ++i) {
        QxEvent* go = instance->workers[i].go_event;
        EXPECT_EQ(go->qxEventTest(go, nullptr), 0);
    }
}

}  // namespace
