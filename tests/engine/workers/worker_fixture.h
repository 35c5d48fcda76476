// Instances with real worker threads on our host, the host's record stores as
// main and worker stores, a model record of the test's own, a stand-in
// optimiser and a sum-of-squares kernel whose gradient and Hessian are known.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/frame/lifecycle_fixture.h"
#include "engine/records/data_store.h"
#include "engine/records/instance.h"
#include "engine/records/model_state.h"
#include "engine/records/worker_slot.h"
#include "host/components.h"

// Row layout of the fixture's data: y, m, exclusion, x1 .. xc, then the
// optional frequency, weight and status columns.
constexpr int32_t kY = 0, kM = 1, kExclusion = 2, kFirstX = 3;

struct StandInOptimizer {
    QxOptimizer abi{};
    QxOptimizerOptions options{};
    QxOptimizerPoint point{};
    QxOptimizerIteration iteration{};
    QxOptimizerHessian hessian_record{};
    std::vector<double> gradient, hessian;
    double objective_out = 0.0;
    // with_gradient / with_hessian: whether the records carry those buffers.
    void attach(Instance* instance, int32_t p, bool with_gradient = true, bool with_hessian = true);
};

// What the sum-of-squares kernel does on one worker, by worker index.
struct KernelScript {
    int32_t trap_worker = -1;     // this worker divides by zero once per armed job
    int32_t answer_worker = -1;   // this worker answers `answer` instead of evaluating
    int32_t answer = 0;
    int32_t answer_jobs = -1;     // for this many jobs, then it evaluates (-1: every job)
    bool missing_objective = false;  // every worker's objective comes out missing, its Pearson sum does not
    int32_t replicates_seen[8] = {};  // JOB_REPLICATES runs per worker
    int32_t replicates_failed[8] = {};  // replicates each worker's batch does not store
};

class WorkerTest : public LifecycleTest {
public:
    void SetUp() override;
    void TearDown() override;

    // A new instance asking for that many workers, stores as configured.
    Instance* create(int32_t workers, const QxhostStoreConfig& store = QxhostStoreConfig{});
    // Opens the main store and appends the rows (values_per_row doubles each).
    void fill(const std::vector<std::vector<double>>& rows, int32_t covariates, int32_t frequency = -1,
              int32_t weight = -1, int32_t status = -1);
    // A zero-filled model over c design columns, current on the instance and
    // every worker; p = c parameters at beta.
    ModelState* model(int32_t c, const std::vector<double>& beta, bool mediator = false);
    // Every worker runs the fixture's kernels.
    void use_test_kernels();
    // The rows a worker's store holds, read through one pass.
    std::vector<std::vector<double>> worker_rows(int32_t index);

    QxhostStoreConfig main_store;  // the main store's settings: create()'s, without faults
    InstanceHandle* handle = nullptr;
    Instance* instance = nullptr;
    std::vector<std::vector<double>> data;
    std::vector<std::unique_ptr<ModelState>> models;
    std::vector<std::unique_ptr<std::vector<double>>> estimates;
    WorkerKernels kernels{};
    static KernelScript script;
};

// The log-likelihood -1/2 sum f (y - x'b)^2 with gradient sum f r x and
// Hessian -sum f x x', over the rows whose exclusion value is 0.
int32_t sum_of_squares_kernel(WorkerSlot* slot);

// Straight sums over the fixture's rows, for comparison.
struct SquaresReference {
    double objective;
    std::vector<double> gradient, hessian;  // already negated: what the optimiser sees
};
SquaresReference squares_reference(const std::vector<std::vector<double>>& rows, int32_t c,
                                   const std::vector<double>& beta, int32_t frequency = -1);

// Relative closeness for the merged sums.
void expect_close(const std::vector<double>& expected, const double* actual, double tolerance = 1e-12);
