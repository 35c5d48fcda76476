// Eigenvalues only, large orders: the two-stage reduction against the
// one-stage one and against reference LAPACK's dsyevd('N') and
// dsyevd_2stage('N'), all on the same matrix and the same OpenBLAS in one
// process. The time reported is the two-stage path's; the counters are its
// ratios to each peer (below 1 means faster).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "dense/sym_eigen.h"
#include "dense/sym_tridiagonalize_2stage.h"
#include "dense/tridiag_eigenvalues.h"

extern "C" {
void dsyevd_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w, double* work,
             const int* lwork, int* iwork, const int* liwork, int* info, size_t, size_t);
void dsyevd_2stage_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w,
                    double* work, const int* lwork, int* iwork, const int* liwork, int* info, size_t, size_t);
}

namespace {

using Lapack = decltype(&dsyevd_);

std::vector<double> random_symmetric(int n) {
    std::mt19937_64 rng(20011);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> a(static_cast<size_t>(n) * n);
    for (int j = 0; j < n; ++j)
        for (int i = j; i < n; ++i) a[i + static_cast<size_t>(j) * n] = a[j + static_cast<size_t>(i) * n] = u(rng);
    return a;
}

template <class F>
double seconds(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void two_stage(int n, std::vector<double>& a, std::vector<double>& w, std::vector<double>& work) {
    const int nb = dla_sym_eigen_band_width(n);
    dla_sym_tridiagonalize_2stage(n, a.data(), n, nb, w.data(), work.data(), work.data() + n);
    dla_tridiag_eigenvalues(n, w.data(), work.data());
}

void one_stage(int n, std::vector<double>& a, std::vector<double>& w, std::vector<double>& work) {
    // jobz 'n' (lower case) always takes the one-stage reduction.
    dla_sym_eigen('n', n, a.data(), n, w.data(), work.data(), nullptr);
}

void lapack(Lapack routine, int n, std::vector<double>& a, std::vector<double>& w) {
    int info = 0, lwork = -1, liwork = -1, qi = 0;
    double q = 0;
    routine("N", "L", &n, a.data(), &n, w.data(), &q, &lwork, &qi, &liwork, &info, 1, 1);
    lwork = static_cast<int>(q);
    liwork = std::max(qi, 1);
    std::vector<double> work(lwork);
    std::vector<int> iwork(liwork);
    routine("N", "L", &n, a.data(), &n, w.data(), work.data(), &lwork, iwork.data(), &liwork, &info, 1, 1);
}

void BM_EigenvaluesTwoStage(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<double> a0 = random_symmetric(n);
    std::vector<double> a, w(n), work(static_cast<size_t>(n) * 288);
    double ours = 0, one = 0, evd = 0, evd2 = 0;
    {
        // Warm-up at a small order, so that BLAS's first-call set-up and the
        // first touch of the work pages count for no one.
        const int m = 256;
        std::vector<double> s(static_cast<size_t>(m) * m, 0.5), sw(m);
        for (int i = 0; i < m; ++i) s[i + static_cast<size_t>(i) * m] = i;
        std::vector<double> s0 = s;
        two_stage(m, s, sw, work);
        s = s0;
        one_stage(m, s, sw, work);
        s = s0;
        lapack(dsyevd_, m, s, sw);
        s = s0;
        lapack(dsyevd_2stage_, m, s, sw);
    }
    for (auto _ : state) {
        a = a0;
        ours = seconds([&] { two_stage(n, a, w, work); });
        state.SetIterationTime(ours);
        state.PauseTiming();
        a = a0;
        one = seconds([&] { one_stage(n, a, w, work); });
        a = a0;
        evd = seconds([&] { lapack(dsyevd_, n, a, w); });
        a = a0;
        evd2 = seconds([&] { lapack(dsyevd_2stage_, n, a, w); });
        state.ResumeTiming();
    }
    state.counters["vs_one_stage"] = ours / one;
    state.counters["vs_dsyevd"] = ours / evd;
    state.counters["vs_dsyevd_2stage"] = ours / evd2;
}

}  // namespace

BENCHMARK(BM_EigenvaluesTwoStage)->Arg(2001)->Arg(3000)->Arg(4000)->Iterations(1)->UseManualTime()->Unit(
    benchmark::kMillisecond);

BENCHMARK_MAIN();
