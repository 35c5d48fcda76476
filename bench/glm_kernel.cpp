// The GLM kernel on one core: one full pass (objective, gradient and
// Hessian) over 10^6 in-memory rows of a logistic model with 13 and 50
// parameters and of a normal model with 13 (12 coefficients and the scale),
// beside a plain read of the same rows (the memory-bandwidth ceiling of a
// pass) and a straightforward loop computing the logistic sums. Counters:
// rows/s, bytes/s of row data read and floating-point operations per second
// of the Hessian-dominated work (about c(c+1) + 4c per row).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/models/bind_family_link.h"
#include "engine/models/glm_kernel.h"
#include "engine/records/model_state.h"
#include "engine/records/worker_slot.h"
#include "qxvela/codes.h"
#include "qxvela/fpmode.h"

namespace {

constexpr int64_t kRows = 1000000;
constexpr int32_t kLead = 5;  // y, mediator response, exclusion, frequency, weight

struct BenchRows {
    int32_t c;
    std::vector<double> rows;
    std::vector<double> beta;
    explicit BenchRows(int32_t columns) : c(columns) {
        std::mt19937_64 g(42);
        std::normal_distribution<double> n(0.0, 1.0);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        beta.resize(c);
        for (auto& b : beta) b = 0.3 * n(g) / std::sqrt(double(c));
        rows.resize(size_t(kRows) * (kLead + c));
        for (int64_t i = 0; i < kRows; ++i) {
            double* r = &rows[size_t(i) * (kLead + c)];
            double eta = 0.0;
            for (int32_t k = 0; k < c; ++k) {
                r[kLead + k] = k == 0 ? 1.0 : n(g);
                eta += beta[k] * r[kLead + k];
            }
            r[0] = u(g) < 1.0 / (1.0 + std::exp(-eta)) ? 1.0 : 0.0;
            r[1] = eta + n(g);  // the normal model's response
            r[2] = 0.0;
            r[3] = 1.0;
            r[4] = 1.0;
        }
    }
};

BenchRows& data(int32_t c) {
    static BenchRows d13(13), d50(50);
    return c == 13 ? d13 : d50;
}

struct StoreOverRows {
    QxStore base;
    const BenchRows* d;
};

int32_t store_query(QxStore* store, QxStoreHandle, int32_t what, int64_t* value, uint64_t) {
    const BenchRows* d = reinterpret_cast<StoreOverRows*>(store)->d;
    if (what == QX_STORE_WINDOW) *value = reinterpret_cast<int64_t>(d->rows.data());
    if (what == QX_STORE_STRIDE) *value = int64_t{8} * (kLead + d->c);
    return 0;
}

void set_counters(benchmark::State& state, int32_t c) {
    const double rows = double(kRows) * double(state.iterations());
    state.counters["rows/s"] = benchmark::Counter(rows, benchmark::Counter::kIsRate);
    state.SetBytesProcessed(int64_t(rows) * 8 * (kLead + c));
    state.counters["flops"] = benchmark::Counter(rows * (double(c) * (c + 1) + 4.0 * c), benchmark::Counter::kIsRate);
}

// One full pass of the family's model over c columns: the binomial with the
// logit link, or the normal with the identity link, its last column aliased
// and its scale estimated (so that both have c parameters).
void full_pass(benchmark::State& state, int32_t family) {
    const int32_t c = int32_t(state.range(0));
    BenchRows& d = data(c);
    const bool normal = family == FAMILY_NORMAL;
    ModelState m{};
    m.family = family;
    m.link = normal ? LINK_IDENTITY : LINK_LOGIT;
    m.fixed_scale = -1.0;
    m.epsilon = 1e-8;
    m.has_scale = normal ? 1 : 0;
    m.is_mediator = normal ? 1 : 0;
    eng_bind_family_link(&m);
    std::vector<char> alias(c, '1');
    std::vector<double> est = d.beta;
    if (normal) {
        alias[c - 1] = '0';
        est[c - 1] = 1.3;  // the scale
    }
    std::vector<double> grad(c), hess(size_t(c) * (c + 1) / 2), buffer(kLead + c), scratch(c + 1);
    m.columns = c;
    m.param_count = c;
    m.aliasing = alias.data();
    m.estimates = est.data();
    QxStoreMethods methods{};
    methods.qxStoreQuery = store_query;
    StoreOverRows store{{}, &d};
    store.base.methods = &methods;
    JobResult result{};
    WorkerSlot slot{};
    slot.job = slot.eval_kind = JOB_HESSIAN;
    slot.store = &store.base;
    slot.in_memory = 1;
    slot.share = kRows;
    slot.row_bytes = 8 * (kLead + c);
    slot.row_buffer = buffer.data();
    slot.current_model = &m;
    slot.outcome_response = &buffer[0];
    slot.mediator_response = &buffer[1];
    slot.exclusion = &buffer[2];
    slot.frequency = &buffer[3];
    slot.weight = &buffer[4];
    slot.offset = &slot.default_offset;
    slot.covariates = &buffer[kLead];
    slot.covariate_scratch = scratch.data();
    slot.job_result = &result;
    const uint32_t saved = qx_mxcsr_read();
    qx_mxcsr_write(QX_MXCSR_TRAPPING);
    for (auto _ : state) {
        result = JobResult{};
        std::fill(grad.begin(), grad.end(), 0.0);
        std::fill(hess.begin(), hess.end(), 0.0);
        result.gradient = grad.data();
        result.hessian = hess.data();
        if (eng_accumulate_glm(&slot) != 0) state.SkipWithError("kernel failed");
        benchmark::DoNotOptimize(result.objective_sum);
    }
    qx_mxcsr_write(saved);
    set_counters(state, c);
}

void BM_logistic_full_pass(benchmark::State& state) { full_pass(state, FAMILY_BINOMIAL); }
void BM_normal_full_pass(benchmark::State& state) { full_pass(state, FAMILY_NORMAL); }

// The same sums by a plain loop: no screening, no compaction, no slots.
void BM_reference_loop(benchmark::State& state) {
    const int32_t c = int32_t(state.range(0));
    BenchRows& d = data(c);
    std::vector<double> grad(c), hess(size_t(c) * (c + 1) / 2);
    for (auto _ : state) {
        double ll = 0.0;
        std::fill(grad.begin(), grad.end(), 0.0);
        std::fill(hess.begin(), hess.end(), 0.0);
        for (int64_t i = 0; i < kRows; ++i) {
            const double* r = &d.rows[size_t(i) * (kLead + c)];
            const double* x = r + kLead;
            double eta = 0.0;
            for (int32_t k = 0; k < c; ++k) eta += d.beta[k] * x[k];
            double mu = 1.0 / (1.0 + std::exp(-eta));
            ll += r[0] != 0.0 ? std::log(mu) : std::log1p(-mu);
            double a = r[0] - mu, b = -mu * (1.0 - mu);
            double* h = hess.data();
            for (int32_t j = 0; j < c; ++j) {
                grad[j] += a * x[j];
                double bx = b * x[j];
                for (int32_t k = 0; k <= j; ++k) h[k] += bx * x[k];
                h += j + 1;
            }
        }
        benchmark::DoNotOptimize(ll);
        benchmark::DoNotOptimize(hess.data());
    }
    set_counters(state, c);
}

// Reading the rows once: the bandwidth ceiling for a pass over the data.
void BM_read_rows(benchmark::State& state) {
    const int32_t c = int32_t(state.range(0));
    BenchRows& d = data(c);
    for (auto _ : state) {
        double s = 0.0;
        for (double v : d.rows) s += v;
        benchmark::DoNotOptimize(s);
    }
    set_counters(state, c);
}

}  // namespace

BENCHMARK(BM_logistic_full_pass)->Arg(13)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_normal_full_pass)->Arg(13)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_read_rows)->Arg(13)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_reference_loop)->Arg(13)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
