// Special functions against their glibc and Boost peers on the same inputs,
// and the vector kernels against a plain loop and against memory bandwidth.
// Each peer runs right after ours in the same process; compare the pairs
// (ours/peer) in the report, and the kernels' bytes_per_second with the
// bandwidth rows.
#include <benchmark/benchmark.h>

#include <boost/math/distributions/normal.hpp>
#include <boost/math/special_functions/erf.hpp>
#include <boost/math/special_functions/gamma.hpp>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "qxvela/fpmode.h"
#include "specfun/specfun.h"

namespace {

// Length of every input vector; items counts are iterations times this.
constexpr int kInputs = 4096;

// A fixed seed makes each (lo, hi, seed) yield the same values, uniform in [lo, hi).
std::vector<double> uniform_inputs(double lo, double hi, uint64_t seed) {
    std::mt19937_64 g(seed);
    std::uniform_real_distribution<double> u(lo, hi);
    std::vector<double> v(kInputs);
    for (auto& e : v) e = u(g);
    return v;
}

// Uniform in log space, so each decade gets an equal share: from 1e-12 to 1.0, each of the twelve
// decades holds about 341 of the 4096 values. lo must be positive.
std::vector<double> log_uniform_inputs(double lo, double hi, uint64_t seed) {
    auto v = uniform_inputs(std::log(lo), std::log(hi), seed);
    for (auto& e : v) e = std::exp(e);
    return v;
}

// Library code runs in the trapping mode; so do the measurements.
struct TrappingMode {
    // Initialised before the constructor body runs, so it holds the caller's value before the
    // trapping mode replaces it; the destructor restores it.
    uint32_t saved = qx_mxcsr_read();
    TrappingMode() { qx_mxcsr_write(QX_MXCSR_TRAPPING); }
    ~TrappingMode() { qx_mxcsr_write(saved); }
};

// Times one pass of f over every input per iteration, with the trapping mode set for the whole
// function.
template <class F>
void run_unary(benchmark::State& state, const std::vector<double>& in, F f) {
    TrappingMode mode;
    for (auto _ : state) {
        // Handing the sum to DoNotOptimize keeps every call's result in use, so the calls cannot
        // be dropped.
        double sum = 0;
        for (double x : in) sum += f(x);
        benchmark::DoNotOptimize(sum);
    }
    // Items are calls: 4096 inputs over 1000 iterations report 4,096,000.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}

// Built once on first use and returned by reference, so ours and its peer read the same inputs.
const std::vector<double>& exp_inputs() { static auto v = uniform_inputs(-700, 700, 1); return v; }
const std::vector<double>& cdf_inputs() { static auto v = uniform_inputs(-10, 10, 2); return v; }
// Log-uniform probabilities give the far lower tail as many inputs as the centre.
const std::vector<double>& p_inputs() { static auto v = log_uniform_inputs(1e-12, 1.0, 3); return v; }
const std::vector<double>& gamma_inputs() { static auto v = log_uniform_inputs(0.01, 1e4, 4); return v; }
const std::vector<double>& small_inputs() { static auto v = uniform_inputs(-0.5, 0.5, 5); return v; }
const std::vector<double>& erf_inputs() { static auto v = uniform_inputs(-6, 6, 6); return v; }
const std::vector<double>& base_inputs() { static auto v = log_uniform_inputs(0.01, 100, 7); return v; }
// Paired with base_inputs: |log10 base| ≤ 2 and |exponent| ≤ 20.5 keep every pow result between
// 1e-41 and 1e41.
const std::vector<double>& exponent_inputs() { static auto v = uniform_inputs(-20.5, 20.5, 8); return v; }

using NoPromote = boost::math::policies::policy<boost::math::policies::promote_double<false>>;

void BM_exp_ours(benchmark::State& s) { run_unary(s, exp_inputs(), [](double x) { return sf_exp(x); }); }
void BM_exp_glibc(benchmark::State& s) { run_unary(s, exp_inputs(), [](double x) { return std::exp(x); }); }

void BM_pow_ours(benchmark::State& s) {
    TrappingMode mode;
    const auto& a = base_inputs();
    const auto& b = exponent_inputs();
    for (auto _ : s) {
        double sum = 0;
        for (int i = 0; i < kInputs; ++i) sum += sf_pow(a[i], b[i]);
        benchmark::DoNotOptimize(sum);
    }
    s.SetItemsProcessed(s.iterations() * kInputs);
}
void BM_pow_glibc(benchmark::State& s) {
    TrappingMode mode;
    const auto& a = base_inputs();
    const auto& b = exponent_inputs();
    for (auto _ : s) {
        double sum = 0;
        for (int i = 0; i < kInputs; ++i) sum += std::pow(a[i], b[i]);
        benchmark::DoNotOptimize(sum);
    }
    s.SetItemsProcessed(s.iterations() * kInputs);
}

void BM_erf_ours(benchmark::State& s) { run_unary(s, erf_inputs(), [](double x) { return sf_erf(x); }); }
void BM_erf_glibc(benchmark::State& s) { run_unary(s, erf_inputs(), [](double x) { return std::erf(x); }); }
void BM_erfc_ours(benchmark::State& s) { run_unary(s, erf_inputs(), [](double x) { return sf_erfc(x); }); }
void BM_erfc_glibc(benchmark::State& s) { run_unary(s, erf_inputs(), [](double x) { return std::erfc(x); }); }

void BM_normal_cdf_ours(benchmark::State& s) {
    run_unary(s, cdf_inputs(), [](double x) { return sf_normal_cdf(x); });
}
void BM_normal_cdf_glibc_erfc(benchmark::State& s) {
    // Uses Φ(x) = 0.5·erfc(-x/√2) with the constant as 1/√2, so at x = -10 erfc sees about 7.07.
    run_unary(s, cdf_inputs(), [](double x) { return 0.5 * std::erfc(-x * 0.7071067811865476); });
}
void BM_normal_cdf_boost(benchmark::State& s) {
    // Default-constructed, it is the standard normal: mean 0, standard deviation 1.
    boost::math::normal_distribution<double, NoPromote> n;
    run_unary(s, cdf_inputs(), [&](double x) { return boost::math::cdf(n, x); });
}

void BM_normal_quantile_ours(benchmark::State& s) {
    run_unary(s, p_inputs(), [](double p) { return sf_normal_quantile(p); });
}
void BM_normal_quantile_boost(benchmark::State& s) {
    boost::math::normal_distribution<double, NoPromote> n;
    run_unary(s, p_inputs(), [&](double p) { return boost::math::quantile(n, p); });
}

void BM_log_gamma_ours(benchmark::State& s) { run_unary(s, gamma_inputs(), [](double x) { return sf_log_gamma(x); }); }
void BM_log_gamma_glibc(benchmark::State& s) {
    run_unary(s, gamma_inputs(), [](double x) {
        // lgamma_r returns gamma's sign through sign rather than a global; the code never reads
        // it.
        int sign;
        return lgamma_r(x, &sign);
    });
}

// Inputs within ±0.5, where forming 1 + x or exp(x) - 1 directly would lose digits to
// cancellation.
void BM_log1p_ours(benchmark::State& s) { run_unary(s, small_inputs(), [](double x) { return sf_log1p(x); }); }
void BM_log1p_glibc(benchmark::State& s) { run_unary(s, small_inputs(), [](double x) { return std::log1p(x); }); }
void BM_expm1_ours(benchmark::State& s) { run_unary(s, small_inputs(), [](double x) { return sf_expm1(x); }); }
void BM_expm1_glibc(benchmark::State& s) { run_unary(s, small_inputs(), [](double x) { return std::expm1(x); }); }

BENCHMARK(BM_exp_ours);
BENCHMARK(BM_exp_glibc);
BENCHMARK(BM_pow_ours);
BENCHMARK(BM_pow_glibc);
BENCHMARK(BM_erf_ours);
BENCHMARK(BM_erf_glibc);
BENCHMARK(BM_erfc_ours);
BENCHMARK(BM_erfc_glibc);
BENCHMARK(BM_normal_cdf_ours);
BENCHMARK(BM_normal_cdf_glibc_erfc);
BENCHMARK(BM_normal_cdf_boost);
BENCHMARK(BM_normal_quantile_ours);
BENCHMARK(BM_normal_quantile_boost);
BENCHMARK(BM_log_gamma_ours);
BENCHMARK(BM_log_gamma_glibc);
BENCHMARK(BM_log1p_ours);
BENCHMARK(BM_log1p_glibc);
BENCHMARK(BM_expm1_ours);
BENCHMARK(BM_expm1_glibc);

// ---------------------------------------------------------------------------
// Vector kernels. bytes_per_second counts the bytes each must move: three
// vectors for a sum (two read, one written).

struct Vectors {
    std::vector<double> x, y, z;
    explicit Vectors(int64_t n) : x(n, 1.0), y(n, 0.5), z(n, 0.0) {}
};

// Bytes are iterations × n × vectors × 8: at n = 10,000,000 with three vectors, 240,000,000 per
// iteration.
void set_bytes(benchmark::State& s, int64_t n, int vectors) {
    s.SetBytesProcessed(s.iterations() * n * vectors * static_cast<int64_t>(sizeof(double)));
}

void BM_vec_add_in_place_blas(benchmark::State& s) {
    const int64_t n = s.range(0);
    Vectors v(n);
    TrappingMode mode;
    for (auto _ : s) {
        // x is both output and first input, so the result lands in place; both registered sizes
        // fit int32_t.
        sf_vec_add(v.x.data(), v.x.data(), v.y.data(), static_cast<int32_t>(n));
        // ClobberMemory makes the compiler treat the stored vectors as read, so the pass is not
        // removed.
        benchmark::ClobberMemory();
    }
    set_bytes(s, n, 3);
}
void BM_vec_axpy_in_place_blas(benchmark::State& s) {
    const int64_t n = s.range(0);
    Vectors v(n);
    TrappingMode mode;
    for (auto _ : s) {
        sf_vec_axpy(v.x.data(), v.x.data(), v.y.data(), static_cast<int32_t>(n), 1e-9);
        benchmark::ClobberMemory();
    }
    set_bytes(s, n, 3);
}
void BM_vec_axpy_out_of_place(benchmark::State& s) {
    const int64_t n = s.range(0);
    Vectors v(n);
    TrappingMode mode;
    for (auto _ : s) {
        // Writing z leaves x and y unchanged, so every iteration repeats identical work.
        sf_vec_axpy(v.z.data(), v.x.data(), v.y.data(), static_cast<int32_t>(n), 0.25);
        benchmark::ClobberMemory();
    }
    set_bytes(s, n, 3);
}
void BM_vec_scale(benchmark::State& s) {
    const int64_t n = s.range(0);
    Vectors v(n);
    TrappingMode mode;
    for (auto _ : s) {
        // Scale reads x and writes z: two vectors.
        sf_vec_scale(v.z.data(), v.x.data(), static_cast<int32_t>(n), 0.25);
        benchmark::ClobberMemory();
    }
    set_bytes(s, n, 2);
}
// Peer: the plain loop of the in-place axpy.
void BM_plain_loop_axpy(benchmark::State& s) {
    const int64_t n = s.range(0);
    Vectors v(n);
    for (auto _ : s) {
        double* x = v.x.data();
        const double* y = v.y.data();
        // Each pass adds 0.5 × 1e-9 = 5e-10 to every x[i]; after a million iterations x is about
        // 1.0005. It runs without TrappingMode.
        for (int64_t i = 0; i < n; ++i) x[i] = y[i] * 1e-9 + x[i];
        benchmark::ClobberMemory();
    }
    set_bytes(s, n, 3);
}
// Bandwidth: a block copy (two vectors moved) on the same sizes.
void BM_bandwidth_memcpy(benchmark::State& s) {
    const int64_t n = s.range(0);
    Vectors v(n);
    for (auto _ : s) {
        // One vector read and one written, hence the two in its byte count.
        std::memcpy(v.z.data(), v.x.data(), n * sizeof(double));
        benchmark::ClobberMemory();
    }
    set_bytes(s, n, 2);
}

// Each vector takes 8,000 bytes at 1000 elements and 80,000,000 at 10,000,000.
BENCHMARK(BM_vec_add_in_place_blas)->Arg(1000)->Arg(10000000);
BENCHMARK(BM_vec_axpy_in_place_blas)->Arg(1000)->Arg(10000000);
BENCHMARK(BM_vec_axpy_out_of_place)->Arg(1000)->Arg(10000000);
BENCHMARK(BM_vec_scale)->Arg(1000)->Arg(10000000);
BENCHMARK(BM_plain_loop_axpy)->Arg(1000)->Arg(10000000);
BENCHMARK(BM_bandwidth_memcpy)->Arg(1000)->Arg(10000000);

}  // namespace

// Supplies main, which runs every registration above.
BENCHMARK_MAIN();
