// QR and LQ factorisations and least squares against reference LAPACK on the
// same OpenBLAS, in the same process and on the same matrices: dla_qr_factor
// vs dgeqrf and dla_lq_factor vs dgelqf at orders 500 and 2000, and
// dla_qr_least_squares vs dgels on a 100000 x 50 system. Prints the time
// ratios at the end; the work sizes are reported as counters (neither side
// allocates inside the call).
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "dense/lq_factor.h"
#include "dense/qr_factor.h"

extern "C" {
// The Fortran LAPACK routines take every argument by pointer, so the sizes below live in local
// ints whose addresses are passed.
void dgeqrf_(const int* m, const int* n, double* a, const int* lda, double* tau, double* work, const int* lwork,
             int* info);
void dgelqf_(const int* m, const int* n, double* a, const int* lda, double* tau, double* work, const int* lwork,
             int* info);
// The trailing size_t carries the length of the trans string, which is always passed as 1 below.
void dgels_(const char* trans, const int* m, const int* n, const int* nrhs, double* a, const int* lda, double* b,
            const int* ldb, double* work, const int* lwork, int* info, size_t);
}

namespace {

// These orders are used both to register the factorisation runs and to look up their ratios in
// main.
constexpr int kOrders[] = {500, 2000};
constexpr int kLsRows = 100000, kLsCols = 50;

// Builds a column-major m x n matrix of values uniform in [-1, 1], seeded from m * 31 + n (500 x
// 500 gives seed 16000). Each shape is built once and kept, so our run and the LAPACK run of one
// shape see identical entries and never pay for generation again. References stay valid because
// inserting into a std::map does not move existing entries.
const std::vector<double>& matrix(int m, int n) {
    static std::map<std::pair<int, int>, std::vector<double>> cache;
    auto key = std::make_pair(m, n);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    std::mt19937_64 rng(static_cast<uint64_t>(m) * 31 + n);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> a(static_cast<size_t>(m) * n);
    for (double& x : a) x = u(rng);
    return cache.emplace(key, std::move(a)).first->second;
}

using LapackFactor = void (*)(const int*, const int*, double*, const int*, double*, double*, const int*, int*);

void run_ours(benchmark::State& state, bool lq) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<double>& a0 = matrix(n, n);
    // The work array is deliberately larger than any block size chosen below needs.
    std::vector<double> a(a0.size()), tau(n), work(96 * static_cast<size_t>(n) + 96 * 96);
    for (auto _ : state) {
        // The factorisation overwrites a in place, so the original is copied back each iteration
        // with the clock paused.
        state.PauseTiming();
        a = a0;
        state.ResumeTiming();
        if (lq) {
            dla_lq_factor(n, n, a.data(), n, tau.data(), work.data());
        } else {
            dla_qr_factor(n, n, a.data(), n, tau.data(), work.data());
        }
        benchmark::DoNotOptimize(a.data());
    }
    // The documented requirement, not the generous array above.
    const double nb = lq ? (n <= 512 ? 32 : (n <= 1024 ? 64 : 96)) : (n >= 1400 ? 96 : 32);
    state.counters["work_doubles"] = lq ? nb * std::max<double>(n, nb) : nb * n + nb * nb / 4;
}

void run_lapack(benchmark::State& state, LapackFactor f) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<double>& a0 = matrix(n, n);
    std::vector<double> a(a0.size()), tau(n);
    int lwork = -1, info = 0;
    double query = 0.0;
    // Calling with lwork = -1 only asks for the preferred workspace size, which LAPACK writes into
    // query. The buffer is then allocated once outside the timed loop, and info is not inspected.
    f(&n, &n, a.data(), &n, tau.data(), &query, &lwork, &info);
    lwork = static_cast<int>(query);
    std::vector<double> work(lwork);
    for (auto _ : state) {
        state.PauseTiming();
        a = a0;
        state.ResumeTiming();
        f(&n, &n, a.data(), &n, tau.data(), work.data(), &lwork, &info);
        benchmark::DoNotOptimize(a.data());
    }
    state.counters["work_doubles"] = static_cast<double>(lwork);
}

void BM_dla_qr_factor(benchmark::State& s) { run_ours(s, false); }
void BM_dla_lq_factor(benchmark::State& s) { run_ours(s, true); }
void BM_dgeqrf(benchmark::State& s) { run_lapack(s, dgeqrf_); }
void BM_dgelqf(benchmark::State& s) { run_lapack(s, dgelqf_); }

// The right-hand side comes from the same cache as a 100000 x 1 matrix, so its seed differs from
// that of A.
void BM_dla_qr_least_squares(benchmark::State& state) {
    const int m = kLsRows, n = kLsCols;
    const std::vector<double>& a0 = matrix(m, n);
    const std::vector<double>& b0 = matrix(m, 1);
    // Our solver gets 16 + 4 * 50 = 216 doubles of work, and that figure is reported as the
    // counter.
    std::vector<double> a(a0.size()), b(b0.size()), work(16 + 4 * n);
    for (auto _ : state) {
        state.PauseTiming();
        a = a0;
        b = b0;
        state.ResumeTiming();
        benchmark::DoNotOptimize(dla_qr_least_squares(0, m, n, a.data(), m, nullptr, 1, b.data(), m, work.data()));
    }
    state.counters["work_doubles"] = static_cast<double>(work.size());
}

void BM_dgels(benchmark::State& state) {
    const int m = kLsRows, n = kLsCols, nrhs = 1;
    const std::vector<double>& a0 = matrix(m, n);
    const std::vector<double>& b0 = matrix(m, 1);
    std::vector<double> a(a0.size()), b(b0.size());
    int lwork = -1, info = 0;
    double query = 0.0;
    // This is a size query as in run_lapack, with "N" solving the untransposed system with leading
    // dimension m for both A and b.
    dgels_("N", &m, &n, &nrhs, a.data(), &m, b.data(), &m, &query, &lwork, &info, 1);
    lwork = static_cast<int>(query);
    std::vector<double> work(lwork);
    for (auto _ : state) {
        // dgels overwrites A with its factor and b with the solution, so both are restored outside
        // the clock.
        state.PauseTiming();
        a = a0;
        b = b0;
        state.ResumeTiming();
        dgels_("N", &m, &n, &nrhs, a.data(), &m, b.data(), &m, work.data(), &lwork, &info, 1);
    }
    state.counters["work_doubles"] = static_cast<double>(lwork);
}

void register_all() {
    for (int n : kOrders) {
        benchmark::RegisterBenchmark("dla_qr_factor", BM_dla_qr_factor)->Arg(n)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("dgeqrf", BM_dgeqrf)->Arg(n)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("dla_lq_factor", BM_dla_lq_factor)->Arg(n)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("dgelqf", BM_dgelqf)->Arg(n)->Unit(benchmark::kMillisecond);
    }
    // The argument does not change what the least-squares runs do. It labels the results so that
    // print_ratio can pair them by kLsRows.
    benchmark::RegisterBenchmark("dla_qr_least_squares", BM_dla_qr_least_squares)->Arg(kLsRows)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("dgels", BM_dgels)->Arg(kLsRows)->Unit(benchmark::kMillisecond);
}

void print_peer_library() {
    Dl_info info{};
    // RTLD_DEFAULT finds the dgeqrf_ the process actually resolved, and dladdr names the shared
    // object it came from. If the symbol or its file is not found, nothing is printed.
    void* p = dlsym(RTLD_DEFAULT, "dgeqrf_");
    if (p != nullptr && dladdr(p, &info) != 0 && info.dli_fname != nullptr)
        std::printf("LAPACK peer (dgeqrf_) from %s\n", info.dli_fname);
}

}  // namespace

int main(int argc, char** argv) {
    // Flags are parsed before registration, and the reporter collects every result so the ratios
    // can be printed after all runs finish.
    benchmark::Initialize(&argc, argv);
    print_peer_library();
    register_all();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nratio of CPU time ours / reference LAPACK (below 1 is faster)\n");
    for (int n : kOrders) reporter.print_ratio("dla_qr_factor", "dgeqrf", n);
    for (int n : kOrders) reporter.print_ratio("dla_lq_factor", "dgelqf", n);
    reporter.print_ratio("dla_qr_least_squares", "dgels", kLsRows);
    benchmark::Shutdown();
    return 0;
}
