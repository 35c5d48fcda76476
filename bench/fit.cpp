// A whole run through the public interface: a logistic (Weibull, Cox,
// generalized gamma) outcome model and a normal mediator model with 10 covariates on 10^5 and
// 10^6 rows, on 1, 2, 4 and 8 workers, one evaluation setting. The Weibull's
// and the Cox model's times are right-censored for about a third of the
// rows; the Cox model's rows come by decreasing time and its fit runs on one
// worker whatever the count; the generalized gamma takes the Weibull's rows.
// The peer is R's glm (survreg for the Weibull, coxph with Breslow's ties
// for the Cox model; none for the generalized gamma) on the same rows
// (bench/peers/fit_glm.R, run once per row count and outcome when Rscript is
// installed).
//
// The time is the mean of the runs after the first. The first run of an
// instance also faults in the workers' stores, which it copies the rows into
// and which later runs reuse; on a virtual machine that can cost a quarter of
// a second per 100 MB, so it is reported apart as first_run_ms. R's fits are
// timed the same way, twice in one process: ratio_to_R is R's second time
// over our mean, first_ratio_to_R R's first time over our first run. Also
// reported: the passes over the rows per run (objective only, full passes
// with the gradient and Hessian, and the cross-products' passes, both models
// together), the fastest and the slowest worker's time in the likelihood
// passes per run, the process's peak resident memory during the runs, and
// R's peak.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/mediation_data.h"
#include "effects/bootstrap/bootstrap.h"
#include "engine/models/glm_kernel.h"
#include "engine/models/irls_step.h"
#include "engine/records/instance.h"
#include "engine/records/worker_slot.h"

namespace {

constexpr int32_t kCovariates = 10;
using bench_mediation::kLogistic;
using bench_mediation::kWeibull;
using bench_mediation::kCox;
using bench_mediation::kGeneralizedGamma;

const std::vector<double>& rows_of(int64_t n, int32_t outcome) {
    static std::map<std::pair<int64_t, int32_t>, std::vector<double>> cache;
    auto it = cache.find({n, outcome});
    if (it == cache.end())
        it = cache.emplace(std::make_pair(n, outcome), bench_mediation::make_rows(n, kCovariates, 2026, outcome)).first;
    return it->second;
}

// Passes over the rows, counted on worker 0 (every pass runs on every
// worker); the rows the cross-products took, over worker 0's rows, count
// their passes (a pass over a third of the rows counts a third).
int64_t g_objective_passes = 0, g_full_passes = 0, g_crossproducts_rows = 0;
// Each worker's seconds in the likelihood passes, written by that worker
// only. A pass ends with its slowest worker: the fastest and the slowest
// worker's times show how much of a run waits on uneven cores.
constexpr int32_t kMaxWorkers = 8;
double g_pass_seconds[kMaxWorkers] = {};

int32_t counting_rows(WorkerSlot* slot) {
    if (slot->index == 0) {
        if (slot->eval_kind == JOB_HESSIAN) ++g_full_passes;
        if (slot->eval_kind == JOB_OBJECTIVE || slot->eval_kind == JOB_GRADIENT) ++g_objective_passes;
    }
    const auto start = std::chrono::steady_clock::now();
    const int32_t result = eng_accumulate_rows(slot);
    if (slot->index >= 0 && slot->index < kMaxWorkers)
        g_pass_seconds[slot->index] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}
double counting_irls_step(WorkerSlot* slot, ModelState* model, const double* response, double* z, double* w) {
    if (slot->index == 0) ++g_crossproducts_rows;
    return eng_irls_step(slot, model, response, z, w);
}
const WorkerKernels kCounting{counting_rows, counting_irls_step, eff_run_replicates};

// Peak resident memory of the process in MB since the last reset.
double peak_mb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return -1.0;
}
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Peer {
    double first_seconds = -1.0;
    double seconds = -1.0;
    double peak_mb = -1.0;
};

// R's seconds for the two fits on the same rows, first and again, or
// negative values when Rscript is not installed or fails.
Peer peer_run(int64_t n, int32_t outcome) {
    static std::map<std::pair<int64_t, int32_t>, Peer> cache;
    auto it = cache.find({n, outcome});
    if (it != cache.end()) return it->second;
    if (outcome == kGeneralizedGamma) return Peer{};
    const std::vector<double> times =
        bench_mediation::peer_times(rows_of(n, outcome), "fit_glm.R",
                                    std::to_string(n) + " " + std::to_string(kCovariates) +
                                        (outcome == kWeibull ? " weibull" : outcome == kCox ? " cox" : " logistic"));
    Peer peer;
    if (times.size() == 2 && times[0] > 0.0 && times[1] > 0.0) {
        // The largest child so far: the runs go from the smaller row count up.
        rusage children{};
        getrusage(RUSAGE_CHILDREN, &children);
        peer = Peer{times[0], times[1], static_cast<double>(children.ru_maxrss) / 1024.0};
    }
    cache.emplace(std::make_pair(n, outcome), peer);
    return peer;
}

void BM_Run(benchmark::State& state) {
    const int64_t n = state.range(0);
    const int32_t workers = static_cast<int32_t>(state.range(1));
    const int32_t outcome = static_cast<int32_t>(state.range(2));
    const Peer peer = peer_run(n, outcome);
    reset_peak();
    bench_mediation::Analysis analysis(rows_of(n, outcome), kCovariates, workers, outcome);
    Instance* instance = analysis.handle()->instance;
    for (int32_t i = 0; i < instance->worker_count; ++i) instance->workers[i].kernels = &kCounting;
    const auto timed_run = [&](double* seconds) {
        const auto start = std::chrono::steady_clock::now();
        const int32_t result = analysis.handle()->methods->run(analysis.handle());
        *seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (result != 0) state.SkipWithError("the run failed");
    };
    double first = 0.0;
    timed_run(&first);
    g_objective_passes = g_full_passes = g_crossproducts_rows = 0;
    for (double& seconds : g_pass_seconds) seconds = 0.0;
    double total = 0.0;
    for (auto _ : state) timed_run(&total);
    const double runs = static_cast<double>(state.iterations());
    const double ours = total / runs;
    state.counters["first_run_ms"] = first * 1e3;
    state.counters["full_passes"] = static_cast<double>(g_full_passes) / runs;
    state.counters["objective_passes"] = static_cast<double>(g_objective_passes) / runs;
    state.counters["crossproducts_passes"] =
        static_cast<double>(g_crossproducts_rows) / runs / static_cast<double>(instance->workers[0].share);
    const int32_t counted = instance->worker_count < kMaxWorkers ? instance->worker_count : kMaxWorkers;
    const double* const pass_begin = g_pass_seconds;
    const double* const pass_end = pass_begin + counted;
    state.counters["fastest_worker_pass_ms"] = *std::min_element(pass_begin, pass_end) / runs * 1e3;
    state.counters["slowest_worker_pass_ms"] = *std::max_element(pass_begin, pass_end) / runs * 1e3;
    state.counters["peak_MB"] = peak_mb();
    if (peer.seconds > 0.0) {
        state.counters["R_first_seconds"] = peer.first_seconds;
        state.counters["R_seconds"] = peer.seconds;
        state.counters["first_ratio_to_R"] = peer.first_seconds / first;
        state.counters["ratio_to_R"] = peer.seconds / ours;
        state.counters["R_peak_MB"] = peer.peak_mb;
    }
}

BENCHMARK(BM_Run)
    ->ArgsProduct({{100000, 1000000}, {1, 2, 4, 8}, {kLogistic}})
    ->ArgNames({"rows", "workers", "weibull"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

BENCHMARK(BM_Run)
    ->ArgsProduct({{100000, 1000000}, {1, 4}, {kWeibull}})
    ->ArgNames({"rows", "workers", "weibull"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

BENCHMARK(BM_Run)
    ->ArgsProduct({{100000, 1000000}, {1}, {kGeneralizedGamma}})
    ->ArgNames({"rows", "workers", "outcome"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// The partial likelihood is one sequential pass: one worker.
BENCHMARK(BM_Run)
    ->ArgsProduct({{100000, 1000000}, {1}, {kCox}})
    ->ArgNames({"rows", "workers", "cox"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
