// The fold of the workers' answers and the merge of synthetic job results.
#include <cmath>

#include "engine/records/job_buffers.h"
#include "engine/workers/job_dispatch.h"
#include "engine/workers/row_distribution.h"
#include "qxvela/missing.h"
#include "worker_fixture.h"

namespace {

// The cases show that a later non-zero answer replaces an earlier one, while a later 0 does not
// clear it. 1 then -1 folds to QX_FAILED, and -1 then 1 folds to 1. The answers -2 and 7 also fold
// to QX_FAILED.
TEST(DispatchFold, LaterFailureOverridesEarlierOne) {
    struct Case {
        std::vector<int32_t> answers;
        int32_t fold;
    };
    const int32_t failed = qx_status(QX_FAILED);
    const Case cases[] = {
        {{0, 0, 0}, 0}, {{0, 1, 0}, 1}, {{1, -1}, failed}, {{-1, 1}, 1}, {{0, -2, 0}, failed}, {{7}, failed},
    };
    for (const Case& c : cases) {
        int32_t fold = 0;
        for (int32_t a : c.answers) fold = eng_fold_answer(fold, a);
        EXPECT_EQ(fold, c.fold);
    }
}

// Fixture with three workers whose job buffers are filled by hand, so a merge can be checked
// without running any worker. Gradient and Hessian values are set only when the job allocated
// those buffers. The Hessian is the 3-entry packed 2 x 2 matrix.
class Merge : public WorkerTest {
public:
    // Three workers with job results of a 2-parameter model: worker i has
    // objective_sum -(i+1), gradient (i+1, 10(i+1)) and Hessian all (i+1).
    ModelState* prepare(int32_t job) {
        qxhost_set_int64(services, u"host.cpucount", 3);
        EXPECT_NE(create(3), nullptr);
        ModelState* m = model(2, {0.0, 0.0});
        for (int32_t i = 0; i < 3; ++i) {
            WorkerSlot* s = &instance->workers[i];
            EXPECT_EQ(eng_ensure_worker_pool(s), 0);
            EXPECT_EQ(eng_alloc_job_buffers(s, job), 0);
            JobResult* r = s->job_result;
            r->objective_sum = -(i + 1.0);
            r->pearson_sum = i + 1.0;
            r->deviance_sum = 2.0 * (i + 1.0);
            if (r->gradient) {
                r->gradient[0] = i + 1.0;
                r->gradient[1] = 10.0 * (i + 1.0);
            }
            if (r->hessian)
                for (int k = 0; k < 3; ++k) r->hessian[k] = i + 1.0;
        }
        return m;
    }
};

// The objective factor is -1. The objective is -1 x (-1 - 2 - 3) = 6, and the gradient becomes
// (-6, -60) with every Hessian entry -6. The Pearson (1 + 2 + 3 = 6) and deviance (2 + 4 + 6 = 12)
// sums are not negated.
TEST_F(Merge, SumsAreScaledByTheObjectiveFactor) {
    ModelState* m = prepare(JOB_HESSIAN);
    StandInOptimizer opt;
    opt.attach(instance, 2);
    EXPECT_EQ(eng_merge_job_results(instance, JOB_HESSIAN, 0), 0);
    EXPECT_EQ(m->objective_factor, -1.0);
    EXPECT_EQ(m->objective, 6.0);
    EXPECT_EQ(m->pearson_sum, 6.0);
    EXPECT_EQ(m->deviance_sum, 12.0);
    EXPECT_EQ(opt.gradient, (std::vector<double>{-6.0, -60.0}));
    EXPECT_EQ(opt.hessian, (std::vector<double>{-6.0, -6.0, -6.0}));
}

// An error flag on worker 1 makes the objective missing. The gradient holds only worker 0's part,
// without the factor applied.
TEST_F(Merge, ErrorFlagStopsTheSumAtThatWorker) {
    ModelState* m = prepare(JOB_GRADIENT);
    StandInOptimizer opt;
    opt.attach(instance, 2);
    instance->workers[1].error_flag = 1;
    EXPECT_EQ(eng_merge_job_results(instance, JOB_GRADIENT, 0), 0);
    EXPECT_TRUE(qx_is_missing(m->objective));
    // Worker 0's part, unscaled.
    EXPECT_EQ(opt.gradient, (std::vector<double>{1.0, 10.0}));
}

// A non-zero fold is returned as given. The objective becomes missing and the gradient is zeroed
// instead of summed.
TEST_F(Merge, NonZeroFoldLeavesTheGradientCleared) {
    ModelState* m = prepare(JOB_GRADIENT);
    StandInOptimizer opt;
    opt.attach(instance, 2);
    EXPECT_EQ(eng_merge_job_results(instance, JOB_GRADIENT, qx_status(QX_FAILED)), qx_status(QX_FAILED));
    EXPECT_TRUE(qx_is_missing(m->objective));
    EXPECT_EQ(opt.gradient, (std::vector<double>{0.0, 0.0}));
}

// A missing Pearson part makes only the Pearson sum missing. The objective and deviance still add
// up over all three workers.
TEST_F(Merge, MissingPearsonPartLeavesTheObjective) {
    ModelState* m = prepare(JOB_OBJECTIVE);
    instance->workers[2].job_result->pearson_sum = MISSING_INVALID;
    EXPECT_EQ(eng_merge_job_results(instance, JOB_OBJECTIVE, 0), 0);
    EXPECT_EQ(m->objective, 6.0);
    EXPECT_TRUE(qx_is_missing(m->pearson_sum));
    EXPECT_EQ(m->deviance_sum, 12.0);
}

// With the Hessian buffer left out of attach, the scaled sum of -6 per entry is written into
// worker 0's own Hessian.
TEST_F(Merge, HessianWithoutTheOptimisersBufferGoesToWorkerZero) {
    ModelState* m = prepare(JOB_HESSIAN);
    StandInOptimizer opt;
    opt.attach(instance, 2, true, false);
    EXPECT_EQ(eng_merge_job_results(instance, JOB_HESSIAN, 0), 0);
    EXPECT_EQ(m->objective, 6.0);
    const double* h = instance->workers[0].job_result->hessian;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(h[k], -6.0) << k;
}

// Even with neither buffer attached, the sentinel 123 is overwritten by the merged objective of 6.
TEST_F(Merge, GradientWithoutABufferStillGivesTheObjective) {
    ModelState* m = prepare(JOB_GRADIENT);
    StandInOptimizer opt;
    opt.attach(instance, 2, false, false);
    m->objective = 123.0;
    EXPECT_EQ(eng_merge_job_results(instance, JOB_GRADIENT, 0), 0);
    EXPECT_EQ(m->objective, 6.0);
}

TEST_F(Merge, LoopsStopAtTheWorkerCount) {
    // Slots past the count keep their stale results and active flags.
    ModelState* m = prepare(JOB_OBJECTIVE);
    // With a worker count of 1 only worker 0's -1 is merged, giving an objective of 1. The count
    // is restored before the check so teardown sees all three workers.
    instance->worker_count = 1;
    EXPECT_EQ(eng_merge_job_results(instance, JOB_OBJECTIVE, 0), 0);
    instance->worker_count = 3;
    EXPECT_EQ(m->objective, 1.0);
}

// One parameter gives (1+1)(1+2)/2 = 3 packed entries. A non-zero fold returns 1 and releases no
// buffer. Fold 0 sums 1 + 2 + 3 = 6 into worker 0 and releases the others.
TEST_F(Merge, FailedCrossProductsKeepEveryBuffer) {
    qxhost_set_int64(services, u"host.cpucount", 3);
    ASSERT_NE(create(3), nullptr);
    ModelState* m = model(1, {0.0});
    for (int32_t i = 0; i < 3; ++i) {
        WorkerSlot* s = &instance->workers[i];
        ASSERT_EQ(eng_ensure_worker_pool(s), 0);
        ASSERT_EQ(eng_zeroed_buffer(s->work_pool, s->crossproducts, s->crossproducts_capacity, m->crossproducts_packed), 0);
        for (int k = 0; k < 3; ++k) s->crossproducts[k] = i + 1.0;
    }
    EXPECT_EQ(eng_merge_job_results(instance, JOB_CROSSPRODUCTS, 1), 1);
    for (int32_t i = 0; i < 3; ++i) EXPECT_NE(instance->workers[i].crossproducts, nullptr);
    EXPECT_EQ(eng_merge_job_results(instance, JOB_CROSSPRODUCTS, 0), 0);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(instance->workers[0].crossproducts[k], 6.0);
    EXPECT_EQ(instance->workers[1].crossproducts, nullptr);
    EXPECT_EQ(instance->workers[2].crossproducts, nullptr);
}

// With param_count 1 the existing Hessian buffer of capacity 3 is reused and zeroed, and the
// objective sum and error flag are cleared. At param_count 4 the buffers grow to 4 x 5 / 2 = 10
// Hessian entries and 4 gradient entries.
TEST_F(Merge, BuffersAreReusedAndGrowOnlyWhenNeeded) {
    ModelState* m = prepare(JOB_HESSIAN);
    WorkerSlot* s = &instance->workers[0];
    double* hessian = s->job_result->hessian;
    s->error_flag = 1;
    m->param_count = 1;
    ASSERT_EQ(eng_alloc_job_buffers(s, JOB_HESSIAN), 0);
    EXPECT_EQ(s->job_result->hessian, hessian);
    EXPECT_EQ(s->job_result->hessian_capacity, 3);
    EXPECT_EQ(hessian[0], 0.0);
    EXPECT_EQ(s->job_result->objective_sum, 0.0);
    EXPECT_EQ(s->error_flag, 0);
    m->param_count = 4;
    ASSERT_EQ(eng_alloc_job_buffers(s, JOB_HESSIAN), 0);
    EXPECT_EQ(s->job_result->hessian_capacity, 10);
    EXPECT_EQ(s->job_result->gradient_capacity, 4);
}

}  // namespace
