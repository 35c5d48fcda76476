// The bootstrap of a whole run: 1,000 replicates of a logistic outcome model
// with a normal mediator model and 3 covariates on 10^4 rows
// (bench/mediation_data.h), on 1, 2, 4 and 8 workers; and of a Weibull and a
// Cox outcome (the rows of the same generator, a third right-censored) on 1
// and 4 workers. The peer is an R loop of the same 1,000 refits by glm
// (survreg, coxph) on rows drawn with replacement
// (bench/peers/bootstrap_glm.R, run once per outcome when Rscript is
// installed); ratio_to_R is R's time over ours, and speedup the time on one
// worker over this one's. Also reported: the full passes over the rows
// (objective, gradient and Hessian) per replicate refit and per replicate,
// counted on worker 0, and the processor time of the whole process per
// replicate (cpu_ms_per_replicate): on a machine shared with other work the
// elapsed time on several workers shows the share the machine gives, while a
// processor time per replicate that stays flat from 1 to 8 workers shows
// that the replicates themselves scale.
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/mediation_data.h"
#include "effects/bootstrap/bootstrap.h"
#include "engine/models/glm_kernel.h"
#include "engine/records/instance.h"
#include "engine/records/worker_slot.h"

namespace {

constexpr int64_t kRows = 10000;
constexpr int32_t kReplicates = 1000;
constexpr int32_t kCovariates = 3;

using bench_mediation::kCox;
using bench_mediation::kLogistic;
using bench_mediation::kWeibull;

const std::vector<double>& rows(int32_t outcome) {
    static std::map<int32_t, std::vector<double>> cache;
    auto it = cache.find(outcome);
    if (it == cache.end()) it = cache.emplace(outcome, bench_mediation::make_rows(kRows, kCovariates, 2027, outcome)).first;
    return it->second;
}

// The instance of the benchmark data with the bootstrap's options handed
// over.
class Bootstrapped : public bench_mediation::Analysis {
public:
    Bootstrapped(int32_t workers, int32_t outcome) : Analysis(rows(outcome), kCovariates, workers, outcome) {
        BootstrapOptions boot{};
        boot.replicates = kReplicates;
        boot.min_replicates = boot.min_percentile_replicates = boot.min_normal_replicates = 2;
        boot.want_normal = boot.want_percentile = boot.want_bias_corrected = 1;
        boot.seed = 7;
        handle()->methods->set_input_item(handle(), INPUT_BOOTSTRAP_OPTIONS, &boot, sizeof boot);
    }
    // The run's seconds, or a negative value when it failed or lost
    // replicates; *cpu the process's processor seconds during the run.
    double run(double* cpu) {
        const double cpu_start = process_seconds();
        const auto start = std::chrono::steady_clock::now();
        const int32_t result = handle()->methods->run(handle());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        *cpu = process_seconds() - cpu_start;
        int32_t succeeded = 0;
        int64_t size = sizeof succeeded;
        handle()->methods->get_result_item(handle(), RESULT_BOOT_SUCCEEDED, &succeeded, &size);
        return result == 0 && succeeded == kReplicates ? seconds : -1.0;
    }

private:
    static double process_seconds() {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
    }
};

// Full passes of worker 0's replicate refits (a worker's refits evaluate its
// own rows with no dispatch, so the counting kernel sees them as the job
// JOB_REPLICATES).
int64_t g_refit_passes = 0;

int32_t counting_rows(WorkerSlot* slot) {
    if (slot->index == 0 && slot->job == JOB_REPLICATES && slot->eval_kind == JOB_HESSIAN) ++g_refit_passes;
    return eng_accumulate_rows(slot);
}
const WorkerKernels kCounting{counting_rows, nullptr, eff_run_replicates};

// R's seconds for the loop, or a negative value when Rscript is not
// installed or fails.
double peer_seconds(int32_t outcome) {
    static std::map<int32_t, double> cache;
    auto it = cache.find(outcome);
    if (it != cache.end()) return it->second;
    const double seconds = bench_mediation::peer_seconds(
        rows(outcome), "bootstrap_glm.R",
        std::to_string(kRows) + " " + std::to_string(kCovariates) + " " + std::to_string(kReplicates) +
            (outcome == kWeibull ? " weibull" : outcome == kCox ? " cox" : " logistic"));
    cache.emplace(outcome, seconds);
    return seconds;
}

std::map<std::pair<int32_t, int32_t>, double> seconds_by_workers;

void BM_Bootstrap(benchmark::State& state) {
    const int32_t workers = static_cast<int32_t>(state.range(0));
    const int32_t outcome = static_cast<int32_t>(state.range(1));
    Bootstrapped analysis(workers, outcome);
    Instance* instance = analysis.handle()->instance;
    for (int32_t i = 0; i < instance->worker_count; ++i) instance->workers[i].kernels = &kCounting;
    g_refit_passes = 0;
    double total = 0.0, cpu_total = 0.0;
    for (auto _ : state) {
        double cpu = 0.0;
        const double s = analysis.run(&cpu);
        if (s < 0.0) state.SkipWithError("the bootstrap failed");
        total += s;
        cpu_total += cpu;
    }
    const double runs = static_cast<double>(state.iterations());
    const double ours = total / runs;
    seconds_by_workers[{outcome, workers}] = ours;
    if (seconds_by_workers.count({outcome, 1})) state.counters["speedup"] = seconds_by_workers[{outcome, 1}] / ours;
    // Worker 0 refits two models for each replicate of its share.
    const int32_t share = (kReplicates + instance->worker_count - 1) / instance->worker_count;
    state.counters["cpu_ms_per_replicate"] = 1e3 * cpu_total / runs / kReplicates;
    state.counters["passes_per_refit"] = static_cast<double>(g_refit_passes) / runs / (2.0 * share);
    state.counters["full_passes_per_replicate"] = static_cast<double>(g_refit_passes) / runs / share;
    const double peer = peer_seconds(outcome);
    if (peer > 0.0) {
        state.counters["R_seconds"] = peer;
        state.counters["ratio_to_R"] = peer / ours;
    }
}

BENCHMARK(BM_Bootstrap)
    ->ArgsProduct({{1, 2, 4, 8}, {kLogistic}})
    ->ArgNames({"workers", "outcome"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

BENCHMARK(BM_Bootstrap)
    ->ArgsProduct({{1, 4}, {kWeibull, kCox}})
    ->ArgNames({"workers", "outcome"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
