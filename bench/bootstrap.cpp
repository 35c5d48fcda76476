// The bootstrap of a whole run: 1,000 replicates of a logistic outcome model
// with a normal mediator model and 3 covariates on 10^4 rows, on 1, 2, 4 and
// 8 workers. The peer is an R loop of the same 1,000 refits by glm on rows
// drawn with replacement (bench/peers/bootstrap_glm.R, run once when Rscript
// is installed); ratio_to_R is R's time over ours, and speedup the time on
// one worker over this one's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "host/components.h"
#include "host/qxhost.h"
#include "qxvela/codes.h"
#include "qxvela/exports.h"
#include "qxvela/records.h"

namespace {

constexpr int64_t kRows = 10000;
constexpr int32_t kReplicates = 1000;
constexpr int32_t kCovariates = 3;
// y, m, exclusion, then the outcome design 1, c_1 .. c_k, a, m.
constexpr int32_t kFirstDesign = 3;
constexpr int32_t kWidth = kFirstDesign + kCovariates + 3;

const std::vector<double>& rows() {
    static const std::vector<double> data = [] {
        std::mt19937_64 g(2027);
        std::normal_distribution<double> normal;
        std::uniform_real_distribution<double> uniform;
        std::vector<double> out(static_cast<size_t>(kRows) * kWidth, 0.0);
        for (int64_t i = 0; i < kRows; ++i) {
            double* r = &out[static_cast<size_t>(i) * kWidth];
            r[kFirstDesign] = 1.0;
            double eta_m = 0.5, eta_y = -0.5;
            for (int32_t j = 0; j < kCovariates; ++j) {
                const double c = normal(g);
                r[kFirstDesign + 1 + j] = c;
                eta_m += 0.2 * (j % 3 - 1) * c;
                eta_y += 0.3 * (j % 2 - 0.5) * c;
            }
            const double a = uniform(g) < 0.5 ? 1.0 : 0.0;
            const double m = eta_m + 0.8 * a + normal(g);
            r[kFirstDesign + 1 + kCovariates] = a;
            r[kFirstDesign + 2 + kCovariates] = m;
            r[1] = m;
            r[0] = uniform(g) < 1.0 / (1.0 + std::exp(-(eta_y + 0.7 * a + 0.4 * m))) ? 1.0 : 0.0;
        }
        return out;
    }();
    return data;
}

ModelNode model_node(int32_t family, int32_t link, void* store) {
    ModelNode m{};
    m.family = family;
    m.link = link;
    m.store_handle = store;
    m.fixed_scale = -1.0;
    m.epsilon = 1e-8;
    m.alpha = 0.05;
    m.has_scale = family == FAMILY_NORMAL ? 1 : 0;
    return m;
}

// One instance with the rows, one evaluation setting and the bootstrap's
// options handed over.
class Bootstrapped {
public:
    explicit Bootstrapped(int32_t workers) {
        QxHostConfig config;
        config.cpu_count = 8;
        services_ = qxhost_create(&config);
        qxextent(services_);
        qxhost_components_reset();
        extension_ = qxvela(services_, nullptr);
        InstanceParams params{};
        params.worker_threads = workers;
        handle_ = extension_->create_instance(extension_, &params, nullptr);
        *handle_->callbacks = qxhost_run_callbacks();
        const InstanceMethods& m = *handle_->methods;
        DataDescriptor d{};
        d.rows = static_cast<int32_t>(kRows);
        d.values_per_row = kWidth;
        d.outcome_columns = kCovariates + 3;
        d.mediator_columns = kCovariates + 2;
        d.covariate_columns = kCovariates;
        d.exposure_count = d.mediator_count = 1;
        d.outcome_response = d.required_column = 0;
        d.mediator_response = d.mediator_column = 1;
        d.exclusion = 2;
        d.first_covariate = kFirstDesign;
        d.interaction = d.frequency = d.weight = d.censoring = d.upper_bound = -1;
        m.begin_data(handle_, &d);
        void* store = nullptr;
        int64_t size = sizeof store;
        m.get_result_item(handle_, RESULT_STORE_HANDLE, &store, &size);
        ModelNode outcome = model_node(FAMILY_BINOMIAL, LINK_LOGIT, store);
        ModelNode mediator = model_node(FAMILY_NORMAL, LINK_IDENTITY, store);
        m.set_input_item(handle_, INPUT_OUTCOME_NODE, &outcome, sizeof outcome);
        m.set_input_item(handle_, INPUT_MEDIATOR_NODE, &mediator, sizeof mediator);
        for (int64_t i = 0; i < kRows; ++i) m.add_row(handle_, &rows()[static_cast<size_t>(i) * kWidth]);
        DataSummary summary{};
        summary.rows = summary.row_counter = kRows;
        summary.total_frequency = static_cast<double>(kRows);
        m.set_input_item(handle_, INPUT_DATA_SUMMARY, &summary, sizeof summary);
        m.end_data(handle_);
        const int32_t k = kCovariates, count = 1, zero = 0;
        std::vector<double> setting(kCovariates + 3, 0.0);
        setting[1] = 1.0;
        m.set_input_item(handle_, INPUT_EVALUATION_COVARIATES, &k, sizeof k);
        m.set_input_item(handle_, INPUT_EVALUATION_COUNT, &count, sizeof count);
        m.set_input_item(handle_, INPUT_ALLOCATE_ROWS, nullptr, 0);
        m.set_input_item(handle_, INPUT_CURRENT_ROW, &zero, sizeof zero);
        m.set_input_item(handle_, INPUT_EVALUATION_ROW, setting.data(),
                         static_cast<int64_t>(setting.size() * sizeof(double)));
        BootstrapOptions boot{};
        boot.replicates = kReplicates;
        boot.min_replicates = boot.min_percentile_replicates = boot.min_normal_replicates = 2;
        boot.want_normal = boot.want_percentile = boot.want_bias_corrected = 1;
        boot.seed = 7;
        m.set_input_item(handle_, INPUT_BOOTSTRAP_OPTIONS, &boot, sizeof boot);
    }
    ~Bootstrapped() {
        handle_->methods->destroy(&handle_);
        extension_->destroy(extension_);
        qxhost_destroy(services_);
    }
    // The run's seconds, or a negative value when it failed or lost replicates.
    double run() {
        const auto start = std::chrono::steady_clock::now();
        const int32_t result = handle_->methods->run(handle_);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        int32_t succeeded = 0;
        int64_t size = sizeof succeeded;
        handle_->methods->get_result_item(handle_, RESULT_BOOT_SUCCEEDED, &succeeded, &size);
        return result == 0 && succeeded == kReplicates ? seconds : -1.0;
    }

private:
    QxServices* services_ = nullptr;
    ExtensionObject* extension_ = nullptr;
    InstanceHandle* handle_ = nullptr;
};

// R's seconds for the loop, or a negative value when Rscript is not
// installed or fails.
double peer_seconds() {
    static double seconds = [] {
        double s = -1.0;
        const std::string file = "/tmp/qxvela_bench_bootstrap.bin";
        if (FILE* f = std::fopen(file.c_str(), "wb")) {
            std::fwrite(rows().data(), sizeof(double), rows().size(), f);
            std::fclose(f);
            std::string script = __FILE__;
            script = script.substr(0, script.find_last_of('/')) + "/peers/bootstrap_glm.R";
            const std::string command = "Rscript " + script + " " + file + " " + std::to_string(kRows) + " " +
                                        std::to_string(kCovariates) + " " + std::to_string(kReplicates) +
                                        " 2>/dev/null";
            if (FILE* p = popen(command.c_str(), "r")) {
                if (std::fscanf(p, "%lf", &s) != 1) s = -1.0;
                if (pclose(p) != 0) s = -1.0;
            }
            std::remove(file.c_str());
        }
        return s;
    }();
    return seconds;
}

std::map<int32_t, double> seconds_by_workers;

void BM_Bootstrap(benchmark::State& state) {
    const int32_t workers = static_cast<int32_t>(state.range(0));
    Bootstrapped analysis(workers);
    double total = 0.0;
    for (auto _ : state) {
        const double s = analysis.run();
        if (s < 0.0) state.SkipWithError("the bootstrap failed");
        total += s;
    }
    const double ours = total / static_cast<double>(state.iterations());
    seconds_by_workers[workers] = ours;
    if (seconds_by_workers.count(1)) state.counters["speedup"] = seconds_by_workers[1] / ours;
    const double peer = peer_seconds();
    if (peer > 0.0) {
        state.counters["R_seconds"] = peer;
        state.counters["ratio_to_R"] = peer / ours;
    }
}

BENCHMARK(BM_Bootstrap)->ArgName("workers")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
