/*
 * Supplies the worker-test fixture: scripted kernels that SetUp installs (a least-squares row
 * accumulator, an IRLS step and a replicate filler), with helpers that build an instance, load its
 * main store, set a model and read back a worker's rows. create must run before fill, model or
 * use_test_kernels, since they all reach through instance. The static script is shared by every
 * kernel call and steers which worker traps, which answers early and how many replicates fail.
 * squares_reference sums the same quantities as sum_of_squares_kernel with the opposite sign for
 * the objective, gradient and Hessian.
 */
#include "worker_fixture.h"

#include "engine/records/bootstrap_state.h"

#include <cmath>

#include "engine/frame/lifecycle.h"
#include "engine/records/row_pass.h"
#include "engine/run/entry.h"
#include "qxvela/codes.h"
#include "qxvela/missing.h"

KernelScript WorkerTest::script;

namespace {

// A row is kept only when its exclusion value is present and exactly zero.
bool excluded(const double* row) { return qx_is_missing(row[kExclusion]) || row[kExclusion] != 0.0; }

// Divides by zero in the trapping mode of the worker thread.
void trap_once() {
    // The volatile operands make the division happen each time the function runs, so the worker's
    // trapping mode sees it.
    volatile double zero = 0.0;
    volatile double q = 1.0 / zero;
    (void)q;
}

double test_irls_step(WorkerSlot* slot, ModelState*, const double* response, double* z, double* w) {
    if (slot->index == WorkerTest::script.trap_worker) trap_once();
    // A missing response returns MISSING_INVALID without writing z or w.
    if (qx_is_missing(*response)) return MISSING_INVALID;
    *z = *response;
    *w = 1.0 + slot->covariates[0] * slot->covariates[0];
    // The weight is 1 + x0 squared: x0 = 3 gives w = 10, with z equal to the response.
    return 0.0;
}

// Stores assigned - failed replicates whose values name the worker and the
// entry: 100 x worker + entry (covariate j adds 0.5 j), and counts the
// failures as failed fits.
int32_t test_replicates(WorkerSlot* slot) {
    ++WorkerTest::script.replicates_seen[slot->index];
    WorkerBootstrap* b = slot->bootstrap;
    // Without bootstrap state the call only counts the visit.
    if (!b) return 0;
    b->failed = WorkerTest::script.replicates_failed[slot->index];
    b->counters.fit_failures = b->failed;
    b->counters.exposure_aliased = slot->index;
    for (int32_t e = 0; e < b->assigned - b->failed; ++e) {
        for (int32_t i = 0; i < REPLICATE_ARRAYS; ++i) {
            double* array = *eng_replicate_array(&b->coefficients, i);
            if (!array) continue;
            const int32_t width = i == REPLICATE_COVARIATES ? b->kept_covariates : 1;
            // Each array also adds 10000 times its index, so arrays differ; covariate values sit
            // at e * width + j. Worker 2, entry 1, array 0, covariate 1 gives 200 + 1 + 0.5 =
            // 201.5.
            for (int32_t j = 0; j < width; ++j) array[e * width + j] = 100.0 * slot->index + e + 0.5 * j + 10000.0 * i;
        }
    }
    return 0;
}

}  // namespace

void StandInOptimizer::attach(Instance* instance, int32_t p, bool with_gradient, bool with_hessian) {
    gradient.assign(static_cast<size_t>(p), 7.0);
    // The packed triangle holds p(p+1)/2 entries, e.g. 6 for p = 3.
    hessian.assign(static_cast<size_t>(p) * (p + 1) / 2, 7.0);
    abi.options = &options;
    abi.point = &point;
    abi.iteration = &iteration;
    abi.hessian = &hessian_record;
    options.owner = instance;
    // A request without gradient or Hessian leaves that pointer null.
    point.gradient = with_gradient ? gradient.data() : nullptr;
    hessian_record.packed = with_hessian ? hessian.data() : nullptr;
    iteration.objective_out = &objective_out;
    instance->current_model->optimizer = &abi;
}

int32_t sum_of_squares_kernel(WorkerSlot* slot) {
    KernelScript& s = WorkerTest::script;
    // A negative answer_jobs answers every job; a positive one counts down to zero, after which
    // the kernel computes normally.
    if (slot->index == s.answer_worker && s.answer_jobs != 0) {
        if (s.answer_jobs > 0) --s.answer_jobs;
        return s.answer;
    }
    if (slot->index == s.trap_worker) trap_once();
    const ModelState* m = slot->current_model;
    const int32_t c = m->columns;
    JobResult* r = slot->job_result;
    RowPass pass;
    eng_rows_begin(slot, &pass);
    while (eng_rows_next(slot, &pass)) {
        if (excluded(slot->row_buffer)) continue;
        const double f = *slot->frequency;
        const double* x = slot->covariates;
        double fit = 0.0;
        for (int32_t j = 0; j < c; ++j) fit += x[j] * m->estimates[j];
        const double residual = *slot->outcome_response - fit;
        // The kernel adds to whatever job_result already holds; it never clears it.
        r->objective_sum += -0.5 * f * residual * residual;
        r->pearson_sum += f * residual * residual;
        // An objective job stops here; a gradient job adds the gradient; only a Hessian job fills
        // the packed lower triangle at i(i+1)/2 + j, e.g. i = 2, j = 1 gives 4.
        if (slot->eval_kind == JOB_OBJECTIVE) continue;
        for (int32_t j = 0; j < c; ++j) r->gradient[j] += f * residual * x[j];
        if (slot->eval_kind != JOB_HESSIAN) continue;
        for (int32_t i = 0; i < c; ++i)
            for (int32_t j = 0; j <= i; ++j) r->hessian[i * (i + 1) / 2 + j] -= f * x[i] * x[j];
    }
    // Applied after the pass, so the computed sum is discarded.
    if (s.missing_objective) r->objective_sum = MISSING_INVALID;
    return 0;
}

SquaresReference squares_reference(const std::vector<std::vector<double>>& rows, int32_t c,
                                   const std::vector<double>& beta, int32_t frequency) {
    SquaresReference ref{0.0, std::vector<double>(c, 0.0), std::vector<double>(c * (c + 1) / 2, 0.0)};
    for (const auto& row : rows) {
        if (excluded(row.data())) continue;
        // A negative frequency column means every row weighs 1.
        const double f = frequency < 0 ? 1.0 : row[frequency];
        double fit = 0.0;
        for (int32_t j = 0; j < c; ++j) fit += row[kFirstX + j] * beta[j];
        const double residual = row[kY] - fit;
        ref.objective += 0.5 * f * residual * residual;
        for (int32_t j = 0; j < c; ++j) ref.gradient[j] -= f * residual * row[kFirstX + j];
        for (int32_t i = 0; i < c; ++i)
            for (int32_t j = 0; j <= i; ++j) ref.hessian[i * (i + 1) / 2 + j] += f * row[kFirstX + i] * row[kFirstX + j];
    }
    return ref;
}

void expect_close(const std::vector<double>& expected, const double* actual, double tolerance) {
    for (size_t i = 0; i < expected.size(); ++i) {
        // The tolerance is absolute below magnitude 1 and relative above: expected 200 with 1e-9
        // allows 2e-7.
        const double scale = std::max(1.0, std::fabs(expected[i]));
        EXPECT_NEAR(actual[i], expected[i], tolerance * scale) << "element " << i;
    }
}

void WorkerTest::SetUp() {
    LifecycleTest::SetUp();
    qxhost_components_reset();
    services->qxComponentAttach = host_attach;
    script = KernelScript{};
    kernels.accumulate_rows = sum_of_squares_kernel;
    kernels.irls_step = test_irls_step;
    kernels.run_replicates = test_replicates;
}

void WorkerTest::TearDown() {
    if (handle) {
        EXPECT_EQ(eng_destroy_instance(&handle), 0);
    }
    EXPECT_EQ(qxhost_components_live(), 0);
    qxhost_components_reset();
    LifecycleTest::TearDown();
}

Instance* WorkerTest::create(int32_t workers, const QxhostStoreConfig& store) {
    qxhost_components_set_store_config(store);
    main_store = store;
    // Only the component store configuration keeps the append refusal, so worker stores can refuse
    // rows while the main store that fill builds takes them all.
    main_store.fail_append_at = 0;
    InstanceParams p = params();
    p.worker_threads = workers;
    handle = eng_create_instance(nullptr, &p, nullptr);
    instance = handle ? handle->instance : nullptr;
    return instance;
}

void WorkerTest::fill(const std::vector<std::vector<double>>& rows, int32_t covariates, int32_t frequency,
                      int32_t weight, int32_t status) {
    // An earlier main store is released before the descriptor and store are replaced.
    if (instance->data_store) eng_release_data_store(instance);
    data = rows;
    // With no rows, the width is the covariate columns after kFirstX.
    const int32_t values = rows.empty() ? kFirstX + covariates : static_cast<int32_t>(rows[0].size());
    DataDescriptor& d = instance->descriptor;
    d = DataDescriptor{};
    d.rows = static_cast<int32_t>(rows.size());
    d.values_per_row = values;
    d.outcome_columns = covariates;
    d.mediator_columns = covariates;
    d.outcome_response = kY;
    d.mediator_response = kM;
    d.exclusion = kExclusion;
    d.first_covariate = kFirstX;
    d.frequency = frequency;
    d.weight = weight;
    d.censoring = status;
    d.interaction = -1;
    d.upper_bound = -1;
    QxPool* pool = instance->pool;
    auto* store = static_cast<DataStore*>(pool->qxPoolAlloc(pool, sizeof(DataStore), QX_ALLOC_ZERO));
    store->store = qxhost_store_create(main_store);
    QxStoreSpec spec{};
    spec.row_bytes = 8 * values;
    spec.capacity_rows = static_cast<int64_t>(rows.size());
    spec.one = 1;
    store->handle = store->store->methods->qxStoreOpen(store->store, &spec);
    store->row_bytes = 8 * values;
    // A failed append ends fill early through the assertion, leaving instance->data_store unset.
    for (const auto& row : rows) ASSERT_EQ(store->store->methods->qxStoreAppend(store->store, store->handle, row.data()), 0);
    store->rows = static_cast<int64_t>(rows.size());
    instance->data_store = store;
    instance->row_count = store->rows;
    // Row count is set first because the window check reads the store just installed.
    eng_check_data_window(instance);
}

ModelState* WorkerTest::model(int32_t c, const std::vector<double>& beta, bool mediator) {
    models.push_back(std::make_unique<ModelState>());
    ModelState* m = models.back().get();
    *m = ModelState{};
    estimates.push_back(std::make_unique<std::vector<double>>(beta));
    m->estimates = estimates.back()->data();
    m->columns = c;
    m->columns_plus_one = c + 1;
    m->design_columns = c;
    m->param_count = c;
    m->columns_packed = static_cast<int64_t>(c) * (c + 1) / 2;
    // The crossproduct triangle includes the extra column: c = 3 gives 10 against 6 for
    // columns_packed.
    m->crossproducts_packed = static_cast<int64_t>(c + 1) * (c + 2) / 2;
    m->param_packed = m->columns_packed;
    m->is_mediator = mediator ? 1 : 0;
    instance->current_model = m;
    // Every worker gets the model too, since kernels read slot->current_model.
    for (int32_t i = 0; i < instance->worker_count; ++i) instance->workers[i].current_model = m;
    return m;
}

void WorkerTest::use_test_kernels() {
    for (int32_t i = 0; i < instance->worker_count; ++i) instance->workers[i].kernels = &kernels;
}

std::vector<std::vector<double>> WorkerTest::worker_rows(int32_t index) {
    WorkerSlot* slot = &instance->workers[index];
    std::vector<std::vector<double>> rows;
    RowPass pass;
    eng_rows_begin(slot, &pass);
    // row_bytes is taken as 8 bytes per value; each row is copied out of row_buffer as the pass
    // reaches it.
    const size_t values = static_cast<size_t>(slot->row_bytes / 8);
    while (eng_rows_next(slot, &pass)) rows.emplace_back(slot->row_buffer, slot->row_buffer + values);
    return rows;
}
