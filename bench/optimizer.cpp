// Fitting a logistic regression through the optimiser, Newton against the
// trust region, with the number of callback evaluations per fit. There is no
// in-process peer; the counters are for tracking changes to the algorithm.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "host/optimizer.h"

namespace {

// One fit's data: n rows of p regressors stored row by row in x (row k starts at k * p), and a 0/1
// outcome per row in y.
struct Data {
    int n, p;
    std::vector<double> x, y;
    int evaluations = 0;
};

// The data are the same on every call: a fixed-seed 64-bit linear congruential generator whose top
// 53 bits, scaled by 2^-53, give uniforms in [0, 1).
Data make_data(int n, int p) {
    Data d{n, p, std::vector<double>(static_cast<size_t>(n) * p), std::vector<double>(n)};
    uint64_t state = 99;
    auto uniform = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state >> 11) * 0x1.0p-53;
    };
    for (int k = 0; k < n; ++k) {
        double eta = 0.2;
        // Column 0 is an intercept, and the true coefficient of column j is (j % 3 - 1) * 0.7: j =
        // 1 gets 0, j = 2 gets 0.7, j = 3 gets -0.7, on top of an intercept of 0.2.
        d.x[static_cast<size_t>(k) * p] = 1.0;
        for (int j = 1; j < p; ++j) {
            const double v = 2.0 * uniform() - 1.0;
            d.x[static_cast<size_t>(k) * p + j] = v;
            eta += (j % 3 - 1) * 0.7 * v;
        }
        // Bernoulli draw with the logistic probability of eta.
        d.y[k] = uniform() < 1.0 / (1.0 + std::exp(-eta)) ? 1.0 : 0.0;
    }
    return d;
}

// kind 1: objective; 3: with gradient and packed Hessian.
int32_t evaluate(QxOptimizer* opt, int kind) {
    // The data arrive through options->owner, set by BM_LogisticFit, and the current coefficients
    // are read from options->start.
    Data* d = static_cast<Data*>(opt->options->owner);
    const double* b = opt->options->start;
    const int p = d->p;
    // Counted on every call, failing ones included; BM_LogisticFit reads the total after the run.
    ++opt->iteration->evaluations;
    double f = 0.0;
    double* g = opt->point->gradient;
    double* h = opt->hessian->packed;
    // Only kind 3 clears and sums the gradient and the packed lower triangle of p(p+1)/2 entries,
    // which is 210 for p = 20.
    if (kind == 3) {
        for (int i = 0; i < p; ++i) g[i] = 0.0;
        for (int i = 0; i < p * (p + 1) / 2; ++i) h[i] = 0.0;
    }
    for (int k = 0; k < d->n; ++k) {
        const double* xk = &d->x[static_cast<size_t>(k) * p];
        double eta = 0.0;
        for (int j = 0; j < p; ++j) eta += xk[j] * b[j];
        // Past 700 the exponentials come near overflow, so the call fails with 1 and stores no
        // objective.
        if (std::fabs(eta) > 700.0) return 1;
        const double mu = 1.0 / (1.0 + std::exp(-eta));
        // The term log(1 + e^eta) - y eta with a non-positive exponent: eta = 30 gives 30 +
        // log1p(e^-30).
        f += (eta > 0 ? eta + std::log1p(std::exp(-eta)) : std::log1p(std::exp(eta))) - d->y[k] * eta;
        if (kind == 3) {
            // Gradient X'(mu - y) and Hessian X'WX with weights mu(1 - mu).
            const double w = mu * (1.0 - mu), r = mu - d->y[k];
            // idx walks the lower triangle row by row, so (i, j) with j <= i sits at i(i+1)/2 + j;
            // (2, 1) is at 4.
            for (int i = 0, idx = 0; i < p; ++i) {
                g[i] += r * xk[i];
                for (int j = 0; j <= i; ++j, ++idx) h[idx] += w * xk[i] * xk[j];
            }
        }
    }
    opt->point->objective = f;
    *opt->iteration->objective_out = f;
    return 0;
}

void BM_LogisticFit(benchmark::State& state) {
    Data d = make_data(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    // The third argument, 0 or 1, reaches the optimizer unchanged through options->limit_tenth.
    const int64_t technique = state.range(2);
    std::vector<double> estimates(d.p), lower(d.p, -1.7976931348623157e308), upper(d.p, 1.7976931348623157e308);
    int32_t evaluations = 0, status = 0;
    for (auto _ : state) {
        QxOptimizer* opt = qxhost_optimizer_create();
        opt->methods->qxOptimizerReset(opt);
        // Captureless lambdas convert to plain callbacks; the gradient and Hessian callbacks both
        // compute everything.
        opt->callbacks->objective = [](QxOptimizer* o) { return evaluate(o, 1); };
        opt->callbacks->objective_gradient = [](QxOptimizer* o) { return evaluate(o, 3); };
        opt->callbacks->objective_gradient_hessian = [](QxOptimizer* o) { return evaluate(o, 3); };
        opt->methods->qxOptimizerInitOptions(opt, opt->options);
        // evaluate reads the coefficients through start, which points here, so every fit begins at
        // b = 0.
        std::fill(estimates.begin(), estimates.end(), 0.0);
        opt->options->param_count = d.p;
        opt->options->start = estimates.data();
        opt->options->lower = lower.data();
        opt->options->upper = upper.data();
        opt->options->owner = &d;
        opt->options->limit_tenth = static_cast<uint64_t>(technique);
        opt->methods->qxOptimizerApplyOptions(opt);
        status = opt->methods->qxOptimizerRun(opt);
        // Read before release, which takes &opt.
        evaluations = opt->iteration->evaluations;
        opt->methods->qxOptimizerRelease(&opt);
    }
    state.counters["evaluations"] = evaluations;
    state.counters["status"] = status;
}

}  // namespace

// 100000 rows and 20 columns, once for each technique value.
BENCHMARK(BM_LogisticFit)
    ->Args({100000, 20, 0})
    ->Args({100000, 20, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
