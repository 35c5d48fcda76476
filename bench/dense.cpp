// Eigenvalues of a dense symmetric matrix: dla_sym_eigen('N') against
// reference LAPACK's dsyevd('N', 'L') and dsyev('N', 'L') on the same BLAS, in
// the same process and on the same matrices. Prints the time ratios at the end.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "dense/sym_eigen.h"

extern "C" {
// The two trailing size_t arguments are the hidden Fortran lengths of the jobz and uplo strings;
// each call passes 1, 1.
void dsyevd_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w,
             double* work, const int* lwork, int* iwork, const int* liwork, int* info, size_t, size_t);
void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w, double* work,
            const int* lwork, int* info, size_t, size_t);
}

namespace {

const int kOrders[] = {50, 200, 1000, 2000};

// Random symmetric indefinite matrix, full storage, one per order.
const std::vector<double>& matrix(int n) {
    // Each order's matrix is built once and kept, so all three routines, and every repetition,
    // factor the same input.
    static std::map<int, std::vector<double>> cache;
    auto it = cache.find(n);
    if (it != cache.end()) return it->second;
    // Seeding with the order makes the matrix for a given n the same on every run.
    std::mt19937_64 rng(n);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> a(static_cast<size_t>(n) * n);
    for (int j = 0; j < n; ++j)
        for (int i = j; i < n; ++i) a[static_cast<size_t>(j) * n + i] = a[static_cast<size_t>(i) * n + j] = u(rng);
    return cache.emplace(n, std::move(a)).first->second;
}

void BM_dla_sym_eigen(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<double>& a0 = matrix(n);
    std::vector<double> a(a0.size()), w(n), work(288 * static_cast<size_t>(n));
    for (auto _ : state) {
        // The routines overwrite a, so the original is copied back before each call, outside the
        // timed region.
        state.PauseTiming();
        a = a0;
        state.ResumeTiming();
        benchmark::DoNotOptimize(dla_sym_eigen('N', n, a.data(), n, w.data(), work.data(), nullptr));
    }
}

void BM_dsyevd(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<double>& a0 = matrix(n);
    std::vector<double> a(a0.size()), w(n);
    // lwork = -1 and liwork = -1 make this a workspace query: the optimal sizes come back in query
    // and iquery, and a is not read, so its zeros do no harm.
    int lwork = -1, liwork = -1, info = 0, iquery = 0;
    double query = 0;
    dsyevd_("N", "L", &n, a.data(), &n, w.data(), &query, &lwork, &iquery, &liwork, &info, 1, 1);
    // The query returns the double work size, which is truncated to an int here; both work arrays
    // are allocated once, before the timed loop.
    lwork = static_cast<int>(query);
    liwork = iquery;
    std::vector<double> work(lwork);
    std::vector<int> iwork(liwork);
    for (auto _ : state) {
        state.PauseTiming();
        a = a0;
        state.ResumeTiming();
        dsyevd_("N", "L", &n, a.data(), &n, w.data(), work.data(), &lwork, iwork.data(), &liwork, &info, 1, 1);
    }
}

void BM_dsyev(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<double>& a0 = matrix(n);
    std::vector<double> a(a0.size()), w(n);
    int lwork = -1, info = 0;
    double query = 0;
    // This is the same workspace query as for dsyevd, except that dsyev needs no integer
    // workspace.
    dsyev_("N", "L", &n, a.data(), &n, w.data(), &query, &lwork, &info, 1, 1);
    lwork = static_cast<int>(query);
    std::vector<double> work(lwork);
    for (auto _ : state) {
        state.PauseTiming();
        a = a0;
        state.ResumeTiming();
        dsyev_("N", "L", &n, a.data(), &n, w.data(), work.data(), &lwork, &info, 1, 1);
    }
}

void register_all() {
    for (int n : kOrders) {
        benchmark::RegisterBenchmark("dla_sym_eigen", BM_dla_sym_eigen)->Arg(n)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("dsyevd", BM_dsyevd)->Arg(n)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("dsyev", BM_dsyev)->Arg(n)->Unit(benchmark::kMillisecond);
    }
}

void print_ratios(const RatioReporter& reporter) {
    // Each ratio is ours over the peer, so 12 ms against 15 ms prints 0.800.
    std::printf("\nratio of CPU time dla_sym_eigen / peer (below 1 is faster)\n%6s %10s %10s\n", "n", "dsyevd", "dsyev");
    for (int n : kOrders) {
        const double ours = reporter.time("dla_sym_eigen", n), evd = reporter.time("dsyevd", n),
                     ev = reporter.time("dsyev", n);
        // A row is printed only when all three times for that order are positive.
        if (ours > 0 && evd > 0 && ev > 0) std::printf("%6d %10.3f %10.3f\n", n, ours / evd, ours / ev);
    }
}

// The peer must be reference LAPACK, not OpenBLAS's copy of the same names.
void print_peer_library() {
    Dl_info info{};
    // Both peers reduce the matrix through dsytrd_, so the shared object that dladdr names for it
    // is the LAPACK being timed; nothing is printed if the symbol is absent.
    void* p = dlsym(RTLD_DEFAULT, "dsytrd_");
    if (p != nullptr && dladdr(p, &info) != 0 && info.dli_fname != nullptr)
        std::printf("LAPACK peer (dsytrd_) from %s\n", info.dli_fname);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    print_peer_library();
    register_all();
    RatioReporter reporter;
    // The reporter records every time as the benchmarks run, and print_ratios reads those times
    // only afterwards.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_ratios(reporter);
    benchmark::Shutdown();
    return 0;
}
