// A whole run through the public interface: a logistic (or Weibull) outcome
// model and a normal mediator model with 10 covariates on 10^5 and 10^6
// rows, on 1, 2, 4 and 8 workers, one evaluation setting. The Weibull's
// times are right-censored for about a third of the rows. The peer is R's
// glm (survreg for the Weibull) on the same rows (bench/peers/fit_glm.R, run
// once per row count and outcome when Rscript is installed); the counter
// ratio_to_R is R's time over ours. Also reported:
// the passes over the rows per run (objective only, and full passes with the
// gradient and Hessian, both models together), the process's peak resident
// memory during the runs, and R's peak.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/frame/instance.h"
#include "engine/models/glm_kernel.h"
#include "engine/workers/worker_slot.h"
#include "host/components.h"
#include "host/qxhost.h"
#include "qxvela/codes.h"
#include "qxvela/exports.h"
#include "qxvela/records.h"

namespace {

constexpr int32_t kCovariates = 10;
// y, m, then the outcome design 1, c_1 .. c_k, a, m, then the censoring
// status (0 event, -1 right-censored; read only for the Weibull).
constexpr int32_t kWidth = kCovariates + 6;
constexpr int32_t kFirstDesign = 2;
constexpr int32_t kStatus = kWidth - 1;

enum Outcome : int32_t { kLogistic = 0, kWeibull = 1 };

std::vector<double> make_rows(int64_t n, int32_t outcome) {
    std::mt19937_64 g(2026);
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> uniform;
    std::vector<double> rows(static_cast<size_t>(n) * kWidth);
    for (int64_t i = 0; i < n; ++i) {
        double* r = &rows[static_cast<size_t>(i) * kWidth];
        r[kFirstDesign] = 1.0;
        double eta_m = 0.5, eta_y = -0.5;
        for (int32_t j = 0; j < kCovariates; ++j) {
            const double c = normal(g);
            r[kFirstDesign + 1 + j] = c;
            eta_m += 0.1 * (j % 3 - 1) * c;
            eta_y += 0.15 * (j % 4 - 1.5) * c;
        }
        const double a = uniform(g) < 0.5 ? 1.0 : 0.0;
        const double m = eta_m + 0.8 * a + normal(g);
        eta_y += 0.7 * a + 0.4 * m;
        r[kFirstDesign + 1 + kCovariates] = a;
        r[kFirstDesign + 2 + kCovariates] = m;
        r[1] = m;
        if (outcome == kLogistic) {
            r[0] = uniform(g) < 1.0 / (1.0 + std::exp(-eta_y)) ? 1.0 : 0.0;
        } else {
            // Log time eta + 0.7 W, W extreme value; censored at an
            // independent time about a third of the time.
            const double t = std::exp(0.3 * eta_y + 0.7 * std::log(-std::log(uniform(g))));
            const double c = std::exp(0.5 + normal(g));
            r[0] = std::min(t, c);
            r[kStatus] = t <= c ? 0.0 : -1.0;
        }
    }
    return rows;
}

const std::vector<double>& rows_of(int64_t n, int32_t outcome) {
    static std::map<std::pair<int64_t, int32_t>, std::vector<double>> cache;
    auto it = cache.find({n, outcome});
    if (it == cache.end()) it = cache.emplace(std::make_pair(n, outcome), make_rows(n, outcome)).first;
    return it->second;
}

ModelNode node(int32_t family, int32_t link, void* store) {
    ModelNode m{};
    m.family = family;
    m.link = link;
    m.store_handle = store;
    m.fixed_scale = -1.0;
    m.epsilon = 1e-8;
    m.has_scale = family == FAMILY_NORMAL || family == FAMILY_WEIBULL ? 1 : 0;
    m.location_scale = m.log_response = family == FAMILY_WEIBULL ? 1 : 0;
    return m;
}

// One instance with every row handed over and one evaluation setting.
struct Analysis {
    QxServices* services = nullptr;
    ExtensionObject* extension = nullptr;
    InstanceHandle* handle = nullptr;
    ModelNode outcome{}, mediator{};

    Analysis(int64_t n, int32_t workers, int32_t kind) {
        QxHostConfig config;
        config.cpu_count = 8;
        services = qxhost_create(&config);
        qxextent(services);
        qxhost_components_reset();
        extension = qxvela(services, nullptr);
        InstanceParams params{};
        params.worker_threads = workers;
        handle = extension->create_instance(extension, &params, nullptr);
        DataDescriptor d{};
        d.rows = static_cast<int32_t>(n);
        // The rows as generated, then the exclusion flag, always 0.
        d.values_per_row = kWidth + 1;
        d.outcome_columns = kCovariates + 3;
        d.mediator_columns = kCovariates + 2;
        d.covariate_columns = kCovariates;
        d.exposure_count = d.mediator_count = 1;
        d.outcome_response = 0;
        d.mediator_response = d.mediator_column = 1;
        d.required_column = 0;
        d.first_covariate = kFirstDesign;
        d.exclusion = kWidth;
        d.interaction = d.frequency = d.weight = d.censoring = d.upper_bound = -1;
        if (kind == kWeibull) d.censoring = kStatus;
        handle->methods->begin_data(handle, &d);
        void* store = nullptr;
        int64_t size = sizeof store;
        handle->methods->get_result_item(handle, RESULT_STORE_HANDLE, &store, &size);
        outcome = kind == kWeibull ? node(FAMILY_WEIBULL, LINK_DEFAULT, store) : node(FAMILY_BINOMIAL, LINK_LOGIT, store);
        mediator = node(FAMILY_NORMAL, LINK_IDENTITY, store);
        handle->methods->set_input_item(handle, INPUT_OUTCOME_NODE, &outcome, sizeof outcome);
        handle->methods->set_input_item(handle, INPUT_MEDIATOR_NODE, &mediator, sizeof mediator);
        const std::vector<double>& rows = rows_of(n, kind);
        std::vector<double> row(kWidth + 1, 0.0);
        for (int64_t i = 0; i < n; ++i) {
            std::copy_n(&rows[static_cast<size_t>(i) * kWidth], kWidth, row.begin());
            handle->methods->add_row(handle, row.data());
        }
        handle->methods->end_data(handle);
        const int32_t k = kCovariates, count = 1, zero = 0;
        std::vector<double> setting(kCovariates + 3, 0.0);
        setting[1] = 1.0;
        handle->methods->set_input_item(handle, INPUT_EVALUATION_COVARIATES, &k, sizeof k);
        handle->methods->set_input_item(handle, INPUT_EVALUATION_COUNT, &count, sizeof count);
        handle->methods->set_input_item(handle, INPUT_ALLOCATE_ROWS, nullptr, 0);
        handle->methods->set_input_item(handle, INPUT_CURRENT_ROW, &zero, sizeof zero);
        handle->methods->set_input_item(handle, INPUT_EVALUATION_ROW, setting.data(),
                                        static_cast<int64_t>(setting.size() * sizeof(double)));
    }
    ~Analysis() {
        handle->methods->destroy(&handle);
        extension->destroy(extension);
        qxhost_destroy(services);
    }
};

// Passes over the rows, counted on worker 0 (every pass runs on every
// worker).
int64_t g_objective_passes = 0, g_full_passes = 0;

int32_t counting_rows(WorkerSlot* slot) {
    if (slot->index == 0) {
        if (slot->eval_kind == JOB_HESSIAN) ++g_full_passes;
        if (slot->eval_kind == JOB_OBJECTIVE || slot->eval_kind == JOB_GRADIENT) ++g_objective_passes;
    }
    return eng_accumulate_rows(slot);
}
const WorkerKernels kCounting{counting_rows, nullptr, nullptr};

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
    double seconds = -1.0;
    double peak_mb = -1.0;
};

// R's seconds for the two fits on the same rows, or a negative value when
// Rscript is not installed or fails.
Peer peer_run(int64_t n, int32_t outcome) {
    static std::map<std::pair<int64_t, int32_t>, Peer> cache;
    auto it = cache.find({n, outcome});
    if (it != cache.end()) return it->second;
    double seconds = -1.0;
    const std::string file = "/tmp/qxvela_bench_fit_" + std::to_string(n) + ".bin";
    const std::vector<double>& rows = rows_of(n, outcome);
    if (FILE* f = std::fopen(file.c_str(), "wb")) {
        std::fwrite(rows.data(), sizeof(double), rows.size(), f);
        std::fclose(f);
        std::string script = __FILE__;
        script = script.substr(0, script.find_last_of('/')) + "/peers/fit_glm.R";
        const std::string command = "Rscript " + script + " " + file + " " + std::to_string(n) + " " +
                                    std::to_string(kCovariates) + (outcome == kWeibull ? " weibull" : " logistic") +
                                    " 2>/dev/null";
        if (FILE* p = popen(command.c_str(), "r")) {
            if (std::fscanf(p, "%lf", &seconds) != 1) seconds = -1.0;
            if (pclose(p) != 0) seconds = -1.0;
        }
        std::remove(file.c_str());
    }
    // The largest child so far: the runs go from the smaller row count up.
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    const Peer peer{seconds, seconds > 0.0 ? static_cast<double>(children.ru_maxrss) / 1024.0 : -1.0};
    cache.emplace(std::make_pair(n, outcome), peer);
    return peer;
}

void BM_Run(benchmark::State& state) {
    const int64_t n = state.range(0);
    const int32_t workers = static_cast<int32_t>(state.range(1));
    const int32_t outcome = static_cast<int32_t>(state.range(2));
    const Peer peer = peer_run(n, outcome);
    reset_peak();
    Analysis analysis(n, workers, outcome);
    Instance* instance = analysis.handle->instance;
    for (int32_t i = 0; i < instance->worker_count; ++i) instance->workers[i].kernels = &kCounting;
    g_objective_passes = g_full_passes = 0;
    double total = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int32_t result = analysis.handle->methods->run(analysis.handle);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (result != 0) state.SkipWithError("the run failed");
    }
    const double runs = static_cast<double>(state.iterations());
    const double ours = total / runs;
    state.counters["full_passes"] = static_cast<double>(g_full_passes) / runs;
    state.counters["objective_passes"] = static_cast<double>(g_objective_passes) / runs;
    state.counters["peak_MB"] = peak_mb();
    if (peer.seconds > 0.0) {
        state.counters["R_seconds"] = peer.seconds;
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

}  // namespace

BENCHMARK_MAIN();
