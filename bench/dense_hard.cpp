// Hard eigenproblems under the BLAS kernel of this run, against reference
// LAPACK on the same OpenBLAS and the same inputs: divide and conquer
// (dla_tridiag_dc_driver against dstedc('I')) and the eigen driver with
// vectors (dla_sym_eigen('V') against dsyevd('V', 'L')) on glued Wilkinson
// matrices of many glues and block orders, Clement, Wilkinson, clustered,
// graded and low-rank spectra, up to order 2000. Ours runs in the trapping
// mode (a trap is caught and counted), the reference in the quiet mode. For
// each group the counters give the cases, the failures of each side, ours
// failing where the reference succeeds (the number that must be 0), traps,
// and the worst residual and orthogonality ratios of each side
// (||A V - V diag(w)|| / (n ||A|| eps) and ||V'V - I|| / (n eps); LAPACK's
// tests accept up to 50); time is ours, ratio ours / reference.
//
// The verdicts must not depend on the kernel OpenBLAS picks: run this under
// each OPENBLAS_CORETYPE the processor accepts (by hand; never set it in a
// script) and compare the counters.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "dense/sym_eigen.h"
#include "dense/sym_eigen_subset.h"
#include "dense/sym_eigen_vectors.h"
#include "dense/tridiag_dc_driver.h"
#include "qxvela/blas.h"
#include "qxvela/codes.h"
#include "qxvela/fpmode.h"
#include "tests/dense/eigen_check.h"
#include "tests/dense/matrix_families.h"
#include "tests/dense/ref_lapack.h"
#include "tests/dense/ref_lapack_vectors.h"

namespace {

constexpr int kTrapped = -1;

sigjmp_buf g_resume;

void on_trap(int) { siglongjmp(g_resume, 1); }

// f() in the trapping mode; kTrapped when it raised a floating-point trap.
// Nothing with a destructor lives between the jump buffer and f's return.
template <class F>
int guarded(F& f) {
    struct sigaction sa {}, old {};
    sa.sa_handler = on_trap;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_NODEFER;
    sigaction(SIGFPE, &sa, &old);
    const unsigned saved = qx_mxcsr_read();
    volatile int result = kTrapped;
    if (sigsetjmp(g_resume, 1) == 0) {
        qx_mxcsr_write(QX_MXCSR_TRAPPING);
        result = f();
    }
    qx_mxcsr_write(saved);
    sigaction(SIGFPE, &old, nullptr);
    return result;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct Case {
    std::string name;
    std::vector<double> a;  // the matrix, full, leading dimension n
    TridiagonalMatrix t;    // the tridiagonal form (tridiagonal groups)
    int n;
};

struct Tally {
    int cases = 0, ours_failed = 0, ref_failed = 0, failed_where_ref_ok = 0, trapped = 0;
    double worst_res = 0.0, worst_orth = 0.0, ref_worst_res = 0.0, ref_worst_orth = 0.0;
    double ours_seconds = 0.0, ref_seconds = 0.0;
};

struct Solution {
    int status;  // 0, a failure code, or kTrapped
    std::vector<double> w, v;
    double seconds;
};

Solution ours_tridiagonal(const Case& c) {
    const int n = c.n;
    Solution s{0, c.t.d, std::vector<double>(static_cast<size_t>(n) * n), 0.0};
    std::vector<double> e = c.t.e, work(4 * static_cast<size_t>(n) + static_cast<size_t>(n) * n);
    std::vector<int> iwork(5 * static_cast<size_t>(n) + 3);
    auto call = [&] { return dla_tridiag_dc_driver(n, s.w.data(), e.data(), s.v.data(), work.data(), iwork.data()); };
    const auto t0 = std::chrono::steady_clock::now();
    s.status = guarded(call);
    s.seconds = seconds_since(t0);
    return s;
}

Solution reference_tridiagonal(const Case& c) {
    int n = c.n, info = 0, lwork = 1 + 4 * n + n * n, liwork = 3 + 5 * n;
    Solution s{0, c.t.d, std::vector<double>(static_cast<size_t>(n) * n), 0.0};
    std::vector<double> e = c.t.e, work(lwork);
    e.push_back(0.0);
    std::vector<int> iwork(liwork);
    const auto t0 = std::chrono::steady_clock::now();
    dstedc_("I", &n, s.w.data(), e.data(), s.v.data(), &n, work.data(), &lwork, iwork.data(), &liwork, &info, 1);
    s.seconds = seconds_since(t0);
    s.status = info;
    return s;
}

Solution ours_dense(const Case& c) {
    const int n = c.n;
    Solution s{0, std::vector<double>(n), c.a, 0.0};
    std::vector<double> work(dla_sym_eigen_vectors_work(n));
    std::vector<int> iwork(5 * static_cast<size_t>(n) + 3);
    auto call = [&] { return dla_sym_eigen('V', n, s.v.data(), n, s.w.data(), work.data(), iwork.data()); };
    const auto t0 = std::chrono::steady_clock::now();
    s.status = guarded(call);
    s.seconds = seconds_since(t0);
    return s;
}

Solution reference_dense(const Case& c) {
    int n = c.n, info = 0, lwork = -1, liwork = -1, iquery = 0;
    double query = 0.0;
    Solution s{0, std::vector<double>(n), c.a, 0.0};
    dsyevd_("V", "L", &n, s.v.data(), &n, s.w.data(), &query, &lwork, &iquery, &liwork, &info, 1, 1);
    lwork = static_cast<int>(query);
    liwork = iquery;
    std::vector<double> work(lwork);
    std::vector<int> iwork(liwork);
    const auto t0 = std::chrono::steady_clock::now();
    dsyevd_("V", "L", &n, s.v.data(), &n, s.w.data(), work.data(), &lwork, iwork.data(), &liwork, &info, 1, 1);
    s.seconds = seconds_since(t0);
    s.status = info;
    return s;
}

void measure(const Case& c, const Solution& s, double* res, double* orth) {
    *res = std::fmax(*res, EigenResidualRatio(c.a, c.n, s.w.data(), s.v.data(), c.n, c.n));
    *orth = std::fmax(*orth, OrthogonalityRatio(s.v.data(), c.n, c.n, c.n));
}

void report(benchmark::State& state, const Tally& t) {
    state.counters["cases"] = t.cases;
    state.counters["fail"] = t.ours_failed;
    state.counters["ref_fail"] = t.ref_failed;
    state.counters["fail_ref_ok"] = t.failed_where_ref_ok;
    state.counters["trapped"] = t.trapped;
    state.counters["res"] = t.worst_res;
    state.counters["orth"] = t.worst_orth;
    state.counters["ref_res"] = t.ref_worst_res;
    state.counters["ref_orth"] = t.ref_worst_orth;
    state.counters["ratio"] = t.ref_seconds > 0.0 ? t.ours_seconds / t.ref_seconds : 0.0;
}

void run_cases(benchmark::State& state, const std::vector<Case>& cases, bool tridiagonal) {
    Tally t;
    for (auto _ : state) {
        t = Tally{};
        for (const Case& c : cases) {
            const Solution ours = tridiagonal ? ours_tridiagonal(c) : ours_dense(c);
            const Solution ref = tridiagonal ? reference_tridiagonal(c) : reference_dense(c);
            ++t.cases;
            t.ours_seconds += ours.seconds;
            t.ref_seconds += ref.seconds;
            if (ours.status == kTrapped) ++t.trapped;
            if (ours.status != 0) ++t.ours_failed;
            if (ref.status != 0) ++t.ref_failed;
            if (ours.status != 0 && ref.status == 0) {
                ++t.failed_where_ref_ok;
                std::printf("  ours %s (%d) where the reference converges: %s\n",
                            ours.status == kTrapped ? "trapped" : "failed", ours.status, c.name.c_str());
            }
            if (ours.status == 0) measure(c, ours, &t.worst_res, &t.worst_orth);
            if (ref.status == 0) measure(c, ref, &t.ref_worst_res, &t.ref_worst_orth);
        }
        state.SetIterationTime(t.ours_seconds);
    }
    report(state, t);
}

Case tridiagonal_case(std::string name, TridiagonalMatrix t) {
    const int n = static_cast<int>(t.d.size());
    return Case{std::move(name), tridiag_dense(t), std::move(t), n};
}

// Glued Wilkinson matrices: every glue and block order at every order.
std::vector<Case> glued_cases() {
    std::vector<Case> cases;
    for (int n : {100, 500, 1000, 2000})
        for (double glue : {1e-14, 1e-12, 1e-10, 1e-8, 1e-6, 1e-4})
            for (int block : {11, 21, 41}) {
                char name[64];
                std::snprintf(name, sizeof name, "glued W+%d glue %g n %d", block, glue, n);
                cases.push_back(tridiagonal_case(name, glued_wilkinson(n, block, glue)));
            }
    return cases;
}

// The classic tridiagonal families, and a random one.
std::vector<Case> family_cases() {
    std::vector<Case> cases;
    for (int n : {100, 500, 1000, 2000})
        for (MatrixFamily f : {MatrixFamily::wilkinson, MatrixFamily::clement, MatrixFamily::toeplitz_121,
                               MatrixFamily::random_indefinite, MatrixFamily::clustered_arithmetic})
            cases.push_back(tridiagonal_case(std::string(family_name(f)) + " n " + std::to_string(n),
                                             tridiag_family(f, n, 1.0, 3)));
    return cases;
}

// Tridiagonal forms of dense matrices with clustered, graded and low-rank
// spectra, reduced by reference dsytrd.
std::vector<Case> reduced_cases() {
    std::vector<Case> cases;
    for (int n : {300, 1000})
        for (MatrixFamily f : {MatrixFamily::clustered_arithmetic, MatrixFamily::clustered_geometric,
                               MatrixFamily::graded, MatrixFamily::covariance_like, MatrixFamily::rank_deficient_psd,
                               MatrixFamily::rank_one_plus_diagonal}) {
            std::vector<double> a = dense_family(f, n, 1.0, 41), tau(n), work(64 * static_cast<size_t>(n));
            TridiagonalMatrix t{std::vector<double>(n), std::vector<double>(n - 1)};
            int nn = n, lwork = static_cast<int>(work.size()), info = 0;
            dsytrd_("L", &nn, a.data(), &nn, t.d.data(), t.e.data(), tau.data(), work.data(), &lwork, &info, 1);
            cases.push_back(tridiagonal_case(std::string("reduced ") + family_name(f) + " n " + std::to_string(n),
                                             std::move(t)));
        }
    return cases;
}

// Dense matrices for the eigen driver with vectors.
std::vector<Case> dense_cases() {
    std::vector<Case> cases;
    for (int n : {500, 1000, 2000})
        for (MatrixFamily f : {MatrixFamily::glued_wilkinson_1e14, MatrixFamily::glued_wilkinson_1e8,
                               MatrixFamily::clustered_arithmetic, MatrixFamily::clustered_geometric,
                               MatrixFamily::random_indefinite, MatrixFamily::graded, MatrixFamily::clement,
                               MatrixFamily::covariance_like, MatrixFamily::wilkinson,
                               MatrixFamily::rank_deficient_psd})
            cases.push_back(Case{std::string(family_name(f)) + " n " + std::to_string(n), dense_family(f, n, 1.0, 29),
                                 {}, n});
    return cases;
}

// The selected-eigenpair driver against dsyevx (abstol 0) on A = Q diag(l)
// Q' with a random orthogonal Q (Householder QR of a Gaussian matrix) and
// clusters of numerically equal eigenvalues: all n within 1e-15 of 1, n - 1
// ones and a 2, n ones, and two clusters, at scales 1, 1e290, 1e-290 and
// 1e-14, for every eigenpair, the two smallest, the two largest and the lower
// half by index, and an interval, with and without vectors. Whether inverse
// iteration meets such a cluster, and how its block splits, depends on the
// last bits of the reduction, so each shape runs on several Q. A reference
// index range that comes back short counts as its failure (dsyevx ignores
// its bisection's); "val" is the largest eigenvalue difference between the
// two in units of n eps max|a(i,j)| where both succeed.
struct SubsetCase {
    std::string name;
    std::vector<double> a;  // full, leading dimension n
    int n;
    char jobz, range;
    double vl, vu;
    int il, iu;
};

std::vector<double> random_orthogonal(int n, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> normal;
    std::vector<double> g(static_cast<size_t>(n) * n), tau(n), q(static_cast<size_t>(n) * n, 0.0);
    for (double& x : g) x = normal(rng);
    for (int i = 0; i < n; ++i) q[static_cast<size_t>(i) * n + i] = 1.0;
    int nn = n, info = 0, lwork = 64 * n;
    std::vector<double> work(lwork);
    dgeqrf_(&nn, &nn, g.data(), &nn, tau.data(), work.data(), &lwork, &info);
    dormqr_("L", "N", &nn, &nn, &nn, g.data(), &nn, tau.data(), q.data(), &nn, work.data(), &lwork, &info, 1, 1);
    return q;
}

std::vector<double> with_spectrum(const std::vector<double>& lambda, uint64_t seed, double scale) {
    const int n = static_cast<int>(lambda.size());
    const std::vector<double> q = random_orthogonal(n, seed);
    std::vector<double> qd(q), a(static_cast<size_t>(n) * n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) qd[static_cast<size_t>(j) * n + i] *= lambda[j];
    qx_blas::dgemm("N", "T", n, n, n, 1.0, qd.data(), n, q.data(), n, 0.0, a.data(), n);
    for (int j = 0; j < n; ++j)
        for (int i = j; i < n; ++i) {
            double& lower = a[static_cast<size_t>(j) * n + i];
            lower *= scale;
            a[static_cast<size_t>(i) * n + j] = lower;
        }
    return a;
}

// Calls f on every case, one matrix at a time (all of them at once would
// hold gigabytes).
template <class F>
void for_each_subset_case(F&& f) {
    for (int n : {25, 65, 200, 700, 1000})
        for (int shape = 0; shape < 4; ++shape)
            for (uint64_t seed = 1; seed <= (n <= 200 ? 6u : 2u); ++seed) {
                std::vector<double> lambda(n, 1.0);
                std::mt19937_64 rng(seed + 1000);
                const char* shape_name = "";
                switch (shape) {
                    case 0:
                        shape_name = "within 1e-15 of 1";
                        for (double& x : lambda) x = 1.0 + 1e-15 * std::uniform_real_distribution<double>()(rng);
                        break;
                    case 1:
                        shape_name = "ones and a 2";
                        lambda[n - 1] = 2.0;
                        break;
                    case 2: shape_name = "ones"; break;
                    default:
                        shape_name = "ones and twos";
                        for (int i = n / 2; i < n; ++i) lambda[i] = 2.0;
                        break;
                }
                for (double scale : {1.0, 1e290, 1e-290, 1e-14}) {
                    const std::vector<double> a = with_spectrum(lambda, seed * 131 + n, scale);
                    struct R {
                        const char* name;
                        char range;
                        double vl, vu;
                        int il, iu;
                    };
                    const R ranges[] = {{"all", 'A', 0, 0, 1, n},
                                        {"two smallest", 'I', 0, 0, 1, 2},
                                        {"two largest", 'I', 0, 0, n - 1, n},
                                        {"lower half", 'I', 0, 0, 1, n / 2},
                                        {"(0.5, 1.5]", 'V', 0.5 * scale, 1.5 * scale, 1, 1}};
                    for (const R& r : ranges)
                        for (char jobz : {'V', 'N'}) {
                            char name[160];
                            std::snprintf(name, sizeof name, "%s n %d scale %g seed %llu %s %c", shape_name, n,
                                          scale, static_cast<unsigned long long>(seed), r.name, jobz);
                            f(SubsetCase{name, a, n, jobz, r.range, r.vl, r.vu, r.il, r.iu});
                        }
                }
            }
}

struct SubsetSolution {
    int status, m;
    std::vector<double> w, z;
    double seconds;
};

SubsetSolution ours_subset(const SubsetCase& c) {
    const int n = c.n;
    SubsetSolution s{0, 0, std::vector<double>(n), std::vector<double>(static_cast<size_t>(n) * n), 0.0};
    std::vector<double> a = c.a, work(dla_sym_eigen_subset_work(c.jobz, n, n));
    std::vector<int> iwork(4 * static_cast<size_t>(n) + 6);
    auto call = [&] {
        return dla_sym_eigen_subset(c.jobz, c.range, n, a.data(), n, c.vl, c.vu, c.il, c.iu, &s.m, s.w.data(),
                                    s.z.data(), n, work.data(), iwork.data());
    };
    const auto t0 = std::chrono::steady_clock::now();
    s.status = guarded(call);
    s.seconds = seconds_since(t0);
    return s;
}

SubsetSolution reference_subset(const SubsetCase& c) {
    int n = c.n, info = 0, lwork = 8 * n, il = c.il, iu = c.iu;
    const double abstol = 0.0;
    const char jobz[2] = {c.jobz, 0}, range[2] = {c.range, 0};
    SubsetSolution s{0, 0, std::vector<double>(n), std::vector<double>(static_cast<size_t>(n) * n), 0.0};
    std::vector<double> a = c.a, work(lwork);
    std::vector<int> iwork(5 * static_cast<size_t>(n)), ifail(n);
    const auto t0 = std::chrono::steady_clock::now();
    dsyevx_(jobz, range, "L", &n, a.data(), &n, &c.vl, &c.vu, &il, &iu, &abstol, &s.m, s.w.data(), s.z.data(), &n,
            work.data(), &lwork, iwork.data(), ifail.data(), &info, 1, 1, 1);
    s.seconds = seconds_since(t0);
    s.status = info;
    return s;
}

void measure_subset(const SubsetCase& c, const SubsetSolution& s, double* res, double* orth) {
    if (c.jobz != 'V') return;
    *res = std::fmax(*res, EigenResidualRatio(c.a, c.n, s.w.data(), s.z.data(), c.n, s.m));
    *orth = std::fmax(*orth, OrthogonalityRatio(s.z.data(), c.n, c.n, s.m));
}

void BM_SubsetClusters(benchmark::State& state) {
    Tally t;
    double worst_value = 0.0;
    for (auto _ : state) {
        t = Tally{};
        worst_value = 0.0;
        for_each_subset_case([&](const SubsetCase& c) {
            const SubsetSolution ours = ours_subset(c);
            const SubsetSolution ref = reference_subset(c);
            ++t.cases;
            t.ours_seconds += ours.seconds;
            t.ref_seconds += ref.seconds;
            if (ours.status == kTrapped) ++t.trapped;
            if (ours.status != 0) ++t.ours_failed;
            // dsyevx ignores its bisection's failure: an index range that
            // comes back short is the reference failing.
            const bool ref_ok = ref.status == 0 && (c.range != 'I' || ref.m == c.iu - c.il + 1) &&
                                (c.range != 'A' || ref.m == c.n);
            if (!ref_ok) ++t.ref_failed;
            if (ours.status != 0 && ref_ok) {
                ++t.failed_where_ref_ok;
                std::printf("  ours %s (%d) where the reference succeeds: %s\n",
                            ours.status == kTrapped ? "trapped" : "failed", ours.status, c.name.c_str());
            } else if (ours.status == 0 && ref_ok && ours.m != ref.m) {
                ++t.failed_where_ref_ok;
                std::printf("  ours found %d eigenvalues, the reference %d: %s\n", ours.m, ref.m, c.name.c_str());
            }
            if (ours.status == 0 && ref_ok && ours.m == ref.m) {
                double amax = 0.0;
                for (double x : c.a) amax = std::fmax(amax, std::fabs(x));
                for (int i = 0; i < ours.m; ++i)
                    worst_value = std::fmax(worst_value, std::fabs(ours.w[i] - ref.w[i]) / (c.n * 0x1p-53 * amax));
            }
            if (ours.status == 0) measure_subset(c, ours, &t.worst_res, &t.worst_orth);
            if (ref_ok) measure_subset(c, ref, &t.ref_worst_res, &t.ref_worst_orth);
        });
        state.SetIterationTime(t.ours_seconds);
    }
    report(state, t);
    state.counters["val"] = worst_value;
}

void BM_DcGlued(benchmark::State& state) { run_cases(state, glued_cases(), true); }
void BM_DcFamilies(benchmark::State& state) { run_cases(state, family_cases(), true); }
void BM_DcReduced(benchmark::State& state) { run_cases(state, reduced_cases(), true); }
void BM_EigenVectorsHard(benchmark::State& state) { run_cases(state, dense_cases(), false); }

}  // namespace

BENCHMARK(BM_DcGlued)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DcFamilies)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DcReduced)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EigenVectorsHard)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SubsetClusters)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
