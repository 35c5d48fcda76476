// The simulated mediation data of the whole-run benchmarks, the instance that
// holds them, and the R peer that reads the same rows from a file.
//
// A row as generated: y, m, then the outcome design 1, c_1 .. c_k, a, m,
// then the censoring status (k + 6 doubles), with c_j ~ N(0, 1),
// a ~ Bernoulli(1/2), m = 0.5 + sum 0.1 (j mod 3 - 1) c_j + 0.8 a + N(0, 1)
// and eta = -0.5 + sum 0.15 (j mod 4 - 1.5) c_j + 0.7 a + 0.4 m. A logistic
// outcome is y ~ Bernoulli of logit^-1(eta) with status 0; a Weibull outcome
// has log time 0.3 eta + 0.7 W, W extreme value, censored at an independent
// time exp(0.5 + N(0, 1)) (about a third of the rows: status -1, else 0).
// A Cox outcome has the Weibull's times and status, its rows sorted by
// decreasing time (ties in generated order), as the partial likelihood reads
// them.
// The instance sees each row with an exclusion flag appended, always 0.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "host/components.h"
#include "host/qxhost.h"
#include "qxvela/codes.h"
#include "qxvela/exports.h"
#include "qxvela/records.h"

namespace bench_mediation {

// Doubles of a generated row; the instance sees one more.
constexpr int32_t row_width(int32_t covariates) { return covariates + 6; }
constexpr int32_t first_design = 2;

// A generalized gamma outcome takes the Weibull's rows.
enum Outcome : int32_t { kLogistic = 0, kWeibull = 1, kCox = 2, kGeneralizedGamma = 3 };

inline void sort_by_decreasing_time(std::vector<double>& rows, int32_t width) {
    const size_t n = rows.size() / static_cast<size_t>(width);
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return rows[a * width] > rows[b * width]; });
    std::vector<double> sorted(rows.size());
    for (size_t i = 0; i < n; ++i) std::copy_n(&rows[order[i] * width], width, &sorted[i * width]);
    rows.swap(sorted);
}

inline std::vector<double> make_rows(int64_t n, int32_t covariates, uint64_t seed, int32_t outcome = kLogistic) {
    const int32_t width = row_width(covariates);
    std::mt19937_64 g(seed);
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> uniform;
    std::vector<double> rows(static_cast<size_t>(n) * width, 0.0);
    for (int64_t i = 0; i < n; ++i) {
        double* r = &rows[static_cast<size_t>(i) * width];
        r[first_design] = 1.0;
        double eta_m = 0.5, eta_y = -0.5;
        for (int32_t j = 0; j < covariates; ++j) {
            const double c = normal(g);
            r[first_design + 1 + j] = c;
            eta_m += 0.1 * (j % 3 - 1) * c;
            eta_y += 0.15 * (j % 4 - 1.5) * c;
        }
        const double a = uniform(g) < 0.5 ? 1.0 : 0.0;
        const double m = eta_m + 0.8 * a + normal(g);
        eta_y += 0.7 * a + 0.4 * m;
        r[first_design + 1 + covariates] = a;
        r[first_design + 2 + covariates] = m;
        r[1] = m;
        if (outcome == kLogistic) {
            r[0] = uniform(g) < 1.0 / (1.0 + std::exp(-eta_y)) ? 1.0 : 0.0;
        } else {
            const double t = std::exp(0.3 * eta_y + 0.7 * std::log(-std::log(uniform(g))));
            const double c = std::exp(0.5 + normal(g));
            r[0] = std::min(t, c);
            r[width - 1] = t <= c ? 0.0 : -1.0;
        }
    }
    if (outcome == kCox) sort_by_decreasing_time(rows, width);
    return rows;
}

inline ModelNode model_node(int32_t family, int32_t link, void* store) {
    ModelNode m{};
    m.family = family;
    m.link = link;
    m.store_handle = store;
    m.fixed_scale = -1.0;
    m.epsilon = 1e-8;
    m.alpha = 0.05;
    const bool survival = family == FAMILY_WEIBULL || family == FAMILY_GENERALIZED_GAMMA;
    m.has_scale = family == FAMILY_NORMAL || survival ? 1 : 0;
    m.location_scale = m.log_response = survival ? 1 : 0;
    m.proportional_hazards = family == FAMILY_PROPORTIONAL_HAZARDS ? 1 : 0;
    return m;
}

// One instance with a logistic (Weibull, Cox) outcome, a normal mediator, every
// row handed over and one evaluation setting (a = 1, the covariates at 0).
class Analysis {
public:
    Analysis(const std::vector<double>& rows, int32_t covariates, int32_t workers, int32_t outcome = kLogistic) {
        const int32_t width = row_width(covariates);
        const int64_t n = static_cast<int64_t>(rows.size() / static_cast<size_t>(width));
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
        d.rows = static_cast<int32_t>(n);
        d.values_per_row = width + 1;
        d.outcome_columns = covariates + 3;
        d.mediator_columns = covariates + 2;
        d.covariate_columns = covariates;
        d.exposure_count = d.mediator_count = 1;
        d.outcome_response = d.required_column = 0;
        d.mediator_response = d.mediator_column = 1;
        d.first_covariate = first_design;
        d.exclusion = width;
        d.interaction = d.frequency = d.weight = d.censoring = d.upper_bound = -1;
        if (outcome != kLogistic) d.censoring = width - 1;
        m.begin_data(handle_, &d);
        void* store = nullptr;
        int64_t size = sizeof store;
        m.get_result_item(handle_, RESULT_STORE_HANDLE, &store, &size);
        ModelNode y = outcome == kWeibull            ? model_node(FAMILY_WEIBULL, LINK_DEFAULT, store)
                      : outcome == kGeneralizedGamma ? model_node(FAMILY_GENERALIZED_GAMMA, LINK_DEFAULT, store)
                      : outcome == kCox              ? model_node(FAMILY_PROPORTIONAL_HAZARDS, LINK_DEFAULT, store)
                                                     : model_node(FAMILY_BINOMIAL, LINK_LOGIT, store);
        ModelNode mediator = model_node(FAMILY_NORMAL, LINK_IDENTITY, store);
        m.set_input_item(handle_, INPUT_OUTCOME_NODE, &y, sizeof y);
        m.set_input_item(handle_, INPUT_MEDIATOR_NODE, &mediator, sizeof mediator);
        std::vector<double> row(static_cast<size_t>(width) + 1, 0.0);
        for (int64_t i = 0; i < n; ++i) {
            std::copy_n(&rows[static_cast<size_t>(i) * width], width, row.begin());
            m.add_row(handle_, row.data());
        }
        DataSummary summary{};
        summary.rows = summary.row_counter = n;
        summary.total_frequency = static_cast<double>(n);
        m.set_input_item(handle_, INPUT_DATA_SUMMARY, &summary, sizeof summary);
        m.end_data(handle_);
        const int32_t k = covariates, count = 1, zero = 0;
        std::vector<double> setting(static_cast<size_t>(covariates) + 3, 0.0);
        setting[1] = 1.0;
        m.set_input_item(handle_, INPUT_EVALUATION_COVARIATES, &k, sizeof k);
        m.set_input_item(handle_, INPUT_EVALUATION_COUNT, &count, sizeof count);
        m.set_input_item(handle_, INPUT_ALLOCATE_ROWS, nullptr, 0);
        m.set_input_item(handle_, INPUT_CURRENT_ROW, &zero, sizeof zero);
        m.set_input_item(handle_, INPUT_EVALUATION_ROW, setting.data(),
                         static_cast<int64_t>(setting.size() * sizeof(double)));
    }
    ~Analysis() {
        handle_->methods->destroy(&handle_);
        extension_->destroy(extension_);
        qxhost_destroy(services_);
    }
    Analysis(const Analysis&) = delete;
    Analysis& operator=(const Analysis&) = delete;

    InstanceHandle* handle() const { return handle_; }

private:
    QxServices* services_ = nullptr;
    ExtensionObject* extension_ = nullptr;
    InstanceHandle* handle_ = nullptr;
};

// Runs bench/peers/<script> with the rows in a temporary file, followed by
// the extra arguments: the numbers it prints (seconds), or none when Rscript
// is not installed or fails.
inline std::vector<double> peer_times(const std::vector<double>& rows, const std::string& script,
                                      const std::string& args) {
    std::vector<double> times;
    // Other programs may run the same benchmark at the same time.
    const std::string file = "/tmp/qxvela_bench_" + std::to_string(getpid()) + "_" + script + ".bin";
    if (FILE* f = std::fopen(file.c_str(), "wb")) {
        std::fwrite(rows.data(), sizeof(double), rows.size(), f);
        std::fclose(f);
        std::string folder = __FILE__;
        folder = folder.substr(0, folder.find_last_of('/')) + "/peers/";
        const std::string command = "Rscript " + folder + script + " " + file + " " + args + " 2>/dev/null";
        if (FILE* p = popen(command.c_str(), "r")) {
            double seconds = 0.0;
            while (std::fscanf(p, "%lf", &seconds) == 1) times.push_back(seconds);
            if (pclose(p) != 0) times.clear();
        }
        std::remove(file.c_str());
    }
    return times;
}

// The first number peer_times gives, or a negative value.
inline double peer_seconds(const std::vector<double>& rows, const std::string& script, const std::string& args) {
    const std::vector<double> times = peer_times(rows, script, args);
    return times.empty() ? -1.0 : times.front();
}

}  // namespace bench_mediation
