// The optimiser's parallel callbacks: what the optimiser's records receive.
#include <random>

#include "engine/workers/optimizer_callbacks.h"
#include "engine/workers/row_distribution.h"
#include "qxvela/missing.h"
#include "worker_fixture.h"

namespace {

class Callbacks : public WorkerTest {
public:
    // The steps run in a fixed order: cpu count, then create, then fill, then eng_distribute_rows,
    // then model, then the test kernels, then attach. The reference is computed from the very rows
    // and coefficients given to fill and model.
    ModelState* setup(int32_t workers) {
        qxhost_set_int64(services, u"host.cpucount", workers);
        EXPECT_NE(create(workers), nullptr);
        std::vector<std::vector<double>> rows;
        // Nine rows; the last value cycles -1, 0, 1 through i % 3 - 1.0.
        for (int i = 0; i < 9; ++i) rows.push_back({0.5 * i, 0.0, 0.0, 1.0, i % 3 - 1.0});
        fill(rows, 2);
        EXPECT_EQ(eng_distribute_rows(instance), 0);
        ModelState* m = model(2, {0.2, 0.7});
        use_test_kernels();
        opt.attach(instance, 2);
        reference = squares_reference(rows, 2, {0.2, 0.7});
        return m;
    }
    StandInOptimizer opt;
    SquaresReference reference;
};

// Objective, gradient and Hessian callbacks each add one evaluation, giving 3 in all. The merged
// objective reaches both the optimiser's point and its output slot.
TEST_F(Callbacks, EachCallCountsOneEvaluation) {
    ModelState* m = setup(3);
    EXPECT_EQ(eng_objective_parallel(&opt.abi), 0);
    EXPECT_EQ(eng_gradient_parallel(&opt.abi), 0);
    expect_close(reference.gradient, opt.gradient.data());
    EXPECT_EQ(eng_hessian_parallel(&opt.abi), 0);
    expect_close(reference.hessian, opt.hessian.data());
    EXPECT_EQ(opt.iteration.evaluations, 3);
    EXPECT_NEAR(opt.point.objective, reference.objective, 1e-13);
    EXPECT_EQ(opt.objective_out, m->objective);
}

// Worker 2 answers -1, so the callback returns 1. The objective becomes missing in the model and
// at the optimiser's point, the gradient is zeroed, and the evaluation is still counted.
TEST_F(Callbacks, WorkerAnsweringMinusOneGivesAMissingObjectiveAndZeroGradient) {
    ModelState* m = setup(3);
    script.answer_worker = 2;
    script.answer = -1;
    EXPECT_EQ(eng_gradient_parallel(&opt.abi), 1);
    EXPECT_TRUE(qx_is_missing(m->objective));
    EXPECT_TRUE(qx_is_missing(opt.point.objective));
    EXPECT_EQ(opt.gradient, (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(opt.iteration.evaluations, 1);
}

// The 42.0 sentinel shows that a failure before any worker runs writes nothing into the
// optimiser's records and counts no evaluation.
TEST_F(Callbacks, FailedPreparationLeavesTheOptimiserUntouched) {
    setup(2);
    opt.point.objective = 42.0;
    // The job results cannot be had from the work pools.
    for (int32_t i = 0; i < 2; ++i) instance->workers[i].job_result = nullptr;
    qxhost_fail_pool(services, "WORKPOOL");
    EXPECT_EQ(eng_objective_parallel(&opt.abi), 1);
    qxhost_fail_pool(services, nullptr);
    EXPECT_EQ(opt.iteration.evaluations, 0);
    EXPECT_EQ(opt.point.objective, 42.0);
}

// The objective job leaves a Pearson sum of twice the reference objective, as the test kernels
// produce it. Only likelihood jobs add to the evaluation count.
TEST_F(Callbacks, ObjectiveJobForTheOptimiserLeavesThePearsonSum) {
    ModelState* m = setup(2);
    EXPECT_EQ(eng_run_job_for_optimizer(&opt.abi, JOB_OBJECTIVE), 0);
    EXPECT_NEAR(m->pearson_sum, 2.0 * reference.objective, 1e-13);
    EXPECT_EQ(opt.iteration.evaluations, 1);
    // A job other than a likelihood evaluation counts nothing.
    EXPECT_EQ(eng_run_job_for_optimizer(&opt.abi, JOB_CROSSPRODUCTS), 0);
    EXPECT_EQ(opt.iteration.evaluations, 1);
}

}  // namespace
