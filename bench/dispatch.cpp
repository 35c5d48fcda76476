// Job dispatch on the worker threads: the round trip of an empty job, and a
// sum-of-squares objective over 10^7 rows, each with 1, 2, 4 and 8 workers.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/frame/lifecycle.h"
#include "engine/records/data_store.h"
#include "engine/records/instance.h"
#include "engine/records/model_state.h"
#include "engine/records/row_pass.h"
#include "engine/records/worker_slot.h"
#include "engine/run/entry.h"
#include "engine/workers/job_dispatch.h"
#include "engine/workers/row_distribution.h"
#include "host/components.h"
#include "host/qxhost.h"
#include "qxvela/exports.h"

namespace {

// The column positions here must match the descriptor indices set in Bench: response 0, mediator
// 1, exclusion 2, first covariate 3.
constexpr int32_t kColumns = 4;  // y, m, exclusion, x
constexpr int64_t kRows = 10000000;

// The log-likelihood -1/2 sum (y - b x)^2 of the worker's rows.
int32_t squares(WorkerSlot* slot) {
    // All workers read the same shared estimate, which is Bench::beta.
    const double b = slot->current_model->estimates[0];
    double sum = 0.0;
    RowPass pass;
    eng_rows_begin(slot, &pass);
    while (eng_rows_next(slot, &pass)) {
        // The row pass moves outcome_response and covariates to the current row of this worker's
        // share.
        const double r = *slot->outcome_response - b * slot->covariates[0];
        sum += r * r;
    }
    slot->job_result->objective_sum = -0.5 * sum;
    return 0;
}

// With no rows and an empty kernel, a job measures only the cost of dispatching to the workers and
// collecting their results.
int32_t nothing(WorkerSlot*) { return 0; }

// Sets up host services, an instance with its worker threads, a filled row store and a
// one-parameter model. Each worker is then pointed at that model and kernel, and the destructor
// tears all of this down in reverse order.
struct Bench {
    QxServices* services = nullptr;
    InstanceHandle* handle = nullptr;
    Instance* instance = nullptr;
    ModelState model{};
    double beta = 0.5;
    WorkerKernels kernels{};

    Bench(int32_t workers, int64_t rows, int32_t (*kernel)(WorkerSlot*)) {
        QxHostConfig config;
        config.cpu_count = 8;
        services = qxhost_create(&config);
        qxextent(services);
        // Every worker's share fits its window, and so do the main store's rows.
        QxhostStoreConfig store;
        // Example: 10^7 rows over 4 workers gives windows of 2500001 rows, and 0 rows gives
        // windows of 1 row.
        store.window_rows = rows / workers + 1;
        qxhost_components_set_store_config(store);
        QxhostStoreConfig main_store;
        // The empty-job bench passes zero rows, so the window is kept at one row or more.
        main_store.window_rows = rows > 0 ? rows : 1;
        InstanceParams p{};
        p.worker_threads = workers;
        handle = eng_create_instance(nullptr, &p, nullptr);
        instance = handle->instance;
        DataDescriptor& d = instance->descriptor;
        d.values_per_row = kColumns;
        d.outcome_columns = d.mediator_columns = 1;
        d.outcome_response = 0;
        d.mediator_response = 1;
        d.exclusion = 2;
        d.first_covariate = 3;
        // A value of -1 marks a column as absent from the rows.
        d.frequency = d.weight = d.censoring = d.interaction = d.upper_bound = -1;
        QxPool* pool = instance->pool;
        auto* data = static_cast<DataStore*>(pool->qxPoolAlloc(pool, sizeof(DataStore), QX_ALLOC_ZERO));
        data->store = qxhost_store_create(main_store);
        QxStoreSpec spec{};
        spec.row_bytes = 8 * kColumns;
        spec.capacity_rows = rows;
        spec.one = 1;
        data->handle = data->store->methods->qxStoreOpen(data->store, &spec);
        data->row_bytes = 8 * kColumns;
        for (int64_t i = 0; i < rows; ++i) {
            // x cycles from 0 to 0.999 and y = 0.5 x + 0.01 (i mod 7). With b = 0.5, each residual
            // is 0.01 (i mod 7); for example, row 8 gives 0.014 - 0.004 = 0.01.
            const double x = static_cast<double>(i % 1000) / 1000.0;
            const double row[kColumns] = {0.5 * x + 0.01 * static_cast<double>(i % 7), 0.0, 0.0, x};
            data->store->methods->qxStoreAppend(data->store, data->handle, row);
        }
        data->rows = rows;
        data->in_window = 1;
        instance->data_store = data;
        // Rows are shared out among the workers only after the store is attached and marked as in
        // its window.
        eng_distribute_rows(instance);
        model.estimates = &beta;
        model.param_count = 1;
        model.columns = 1;
        instance->current_model = &model;
        kernels.accumulate_rows = kernel;
        // The model and kernels are members of Bench, so they outlive every job run through the
        // workers.
        for (int32_t i = 0; i < instance->worker_count; ++i) {
            instance->workers[i].current_model = &model;
            instance->workers[i].kernels = &kernels;
        }
    }
    ~Bench() {
        eng_destroy_instance(&handle);
        qxhost_components_reset();
        qxhost_destroy(services);
    }
};

void BM_EmptyJobRoundTrip(benchmark::State& state) {
    Bench b(static_cast<int32_t>(state.range(0)), 0, nothing);
    for (auto _ : state) benchmark::DoNotOptimize(eng_run_job(b.instance, JOB_OBJECTIVE));
    state.counters["workers"] = b.instance->worker_count;
}
// The work happens on worker threads, so wall time is measured rather than the calling thread's
// CPU time.
BENCHMARK(BM_EmptyJobRoundTrip)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime();

void BM_SumOfSquaresObjective(benchmark::State& state) {
    Bench b(static_cast<int32_t>(state.range(0)), kRows, squares);
    for (auto _ : state) {
        eng_run_job(b.instance, JOB_OBJECTIVE);
        benchmark::DoNotOptimize(b.model.objective);
    }
    state.counters["workers"] = b.instance->worker_count;
    // kIsRate divides the total row count by the elapsed time, giving rows per second.
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(kRows) * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SumOfSquaresObjective)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
