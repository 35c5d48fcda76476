// Eigenvectors, selected eigenpairs and the application of Q against
// reference LAPACK: dla_sym_eigen('V') against dsyevd('V', 'L'),
// dla_sym_eigen_subset against dsyevx, dla_schur_right_eigenvectors against
// dtrevc3, dla_qr_apply_q against dormqr, on the same inputs and the same
// OpenBLAS in one process. Each side runs in turns of
// several calls, alternating, and keeps its best turn; the time reported is
// ours, the counter the ratio ours / peer (below 1 means faster).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "dense/qr_apply_q.h"
#include "dense/schur_eigenvectors.h"
#include "dense/sym_eigen.h"
#include "dense/sym_eigen_subset.h"
#include "dense/sym_eigen_vectors.h"
#include "tests/dense/ref_lapack.h"
#include "tests/dense/ref_lapack_vectors.h"

namespace {

std::vector<double> random_matrix(int m, int n, unsigned seed, bool symmetric) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> a(static_cast<size_t>(m) * n);
    for (double& x : a) x = u(rng);
    if (symmetric)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < j; ++i) a[i + static_cast<size_t>(j) * m] = a[j + static_cast<size_t>(i) * m];
    return a;
}

// Calls per turn so that a turn lasts a few milliseconds at least.
int calls_per_turn(int n) { return n <= 10 ? 4000 : n <= 25 ? 1000 : n <= 200 ? 10 : 1; }

// Best time per call over the turns; setup(i) prepares call i's input outside the clock.
template <class Setup, class Call>
double turn(int calls, Setup&& setup, Call&& call) {
    for (int i = 0; i < calls; ++i) setup(i);
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) call(i);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / calls;
}

// Alternating turns of ours and the peer; reports ours and sets the counter
// to the ratio of the best turns.
template <class Setup, class Ours, class Peer>
void compare_turns(benchmark::State& state, int calls, Setup&& setup, Ours&& ours, Peer&& peer, const char* counter) {
    double best_ours = 1e300, best_peer = 1e300;
    for (auto _ : state) {
        const double t = turn(calls, setup, ours);
        best_ours = std::min(best_ours, t);
        state.SetIterationTime(t);
        state.PauseTiming();
        best_peer = std::min(best_peer, turn(calls, setup, peer));
        state.ResumeTiming();
    }
    state.counters[counter] = best_ours / best_peer;
}

void BM_SymEigenVectors(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    const int calls = calls_per_turn(n);
    const std::vector<double> a0 = random_matrix(n, n, 1000 + n, true);
    const size_t nn = a0.size();
    std::vector<double> copies(nn * calls), w(n), work(dla_sym_eigen_vectors_work(n));
    std::vector<int> iwork(5 * static_cast<size_t>(n) + 3);
    int lwork = -1, liwork = -1, info = 0, qi = 0;
    double q = 0;
    dsyevd_("V", "L", &n, copies.data(), &n, w.data(), &q, &lwork, &qi, &liwork, &info, 1, 1);
    lwork = static_cast<int>(q);
    liwork = std::max(qi, 1);
    std::vector<double> lwork_v(lwork);
    std::vector<int> liwork_v(liwork);
    auto setup = [&](int i) { std::copy(a0.begin(), a0.end(), copies.begin() + nn * i); };
    auto ours = [&](int i) { dla_sym_eigen('V', n, copies.data() + nn * i, n, w.data(), work.data(), iwork.data()); };
    auto peer = [&](int i) {
        dsyevd_("V", "L", &n, copies.data() + nn * i, &n, w.data(), lwork_v.data(), &lwork, liwork_v.data(), &liwork,
                &info, 1, 1);
    };
    compare_turns(state, calls, setup, ours, peer, "vs_dsyevd");
}

void BM_QrApplyQ(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    // Q of the QR of a square matrix (n reflectors), applied from the left to
    // an n x n matrix: the shape of the eigen driver's back-transformation.
    std::vector<double> a = random_matrix(n, n, 7 + n, false), tau(n);
    int lwork = -1, info = 0;
    double q = 0;
    dgeqrf_(&n, &n, a.data(), &n, tau.data(), &q, &lwork, &info);
    std::vector<double> fwork(static_cast<size_t>(q));
    lwork = static_cast<int>(q);
    dgeqrf_(&n, &n, a.data(), &n, tau.data(), fwork.data(), &lwork, &info);
    const std::vector<double> c0 = random_matrix(n, n, 99 + n, false);
    std::vector<double> c(c0.size());
    const int nb = dla_qr_apply_q_block(n);
    std::vector<double> work(static_cast<size_t>(nb) * (n + nb));
    lwork = -1;
    dormqr_("L", "N", &n, &n, &n, a.data(), &n, tau.data(), c.data(), &n, &q, &lwork, &info, 1, 1);
    lwork = static_cast<int>(q);
    std::vector<double> pwork(lwork);
    const int calls = calls_per_turn(n);
    auto setup = [&](int) {};
    auto ours = [&](int) {
        c = c0;
        dla_qr_apply_q('L', 'N', n, n, n, a.data(), n, tau.data(), c.data(), n, work.data());
    };
    auto peer = [&](int) {
        c = c0;
        dormqr_("L", "N", &n, &n, &n, a.data(), &n, tau.data(), c.data(), &n, pwork.data(), &lwork, &info, 1, 1);
    };
    compare_turns(state, calls, setup, ours, peer, "vs_dormqr");
}

// The ten largest eigenpairs by bisection and inverse iteration, against
// dsyevx on the same range and against the full decomposition by
// dla_sym_eigen('V').
void BM_SymEigenSubset(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    const int calls = 1;
    const std::vector<double> a0 = random_matrix(n, n, 500 + n, true);
    std::vector<double> a(a0.size()), w(n), z(static_cast<size_t>(n) * 10);
    std::vector<double> work(dla_sym_eigen_subset_work('V', n, 10));
    std::vector<int> iwork(4 * static_cast<size_t>(n) + 6);
    int il = n - 9, iu = n, m = 0, info = 0, lwork = -1;
    const double vl = 0, vu = 0, abstol = 0;
    double q = 0;
    std::vector<int> ifail(n), xiwork(5 * static_cast<size_t>(n));
    dsyevx_("V", "I", "L", &n, a.data(), &n, &vl, &vu, &il, &iu, &abstol, &m, w.data(), z.data(), &n, &q, &lwork,
            xiwork.data(), ifail.data(), &info, 1, 1, 1);
    lwork = static_cast<int>(q);
    std::vector<double> xwork(lwork), fwork(dla_sym_eigen_vectors_work(n));
    std::vector<int> fiwork(5 * static_cast<size_t>(n) + 3);
    auto setup = [&](int) { a = a0; };
    auto ours = [&](int) {
        dla_sym_eigen_subset('V', 'I', n, a.data(), n, 0.0, 0.0, il, iu, &m, w.data(), z.data(), n, work.data(),
                             iwork.data());
    };
    auto peer = [&](int) {
        dsyevx_("V", "I", "L", &n, a.data(), &n, &vl, &vu, &il, &iu, &abstol, &m, w.data(), z.data(), &n,
                xwork.data(), &lwork, xiwork.data(), ifail.data(), &info, 1, 1, 1);
    };
    auto full = [&](int) { dla_sym_eigen('V', n, a.data(), n, w.data(), fwork.data(), fiwork.data()); };
    double best_full = 1e300;
    compare_turns(state, calls, setup, ours, peer, "vs_dsyevx");
    for (int r = 0; r < 3; ++r) best_full = std::min(best_full, turn(calls, setup, full));
    double best_ours = 1e300;
    for (int r = 0; r < 3; ++r) best_ours = std::min(best_ours, turn(calls, setup, ours));
    state.counters["vs_full_dla_sym_eigen"] = best_ours / best_full;
}

// Right eigenvectors of the Schur form of a random matrix (from dgees),
// without (howmny 'A') and with (howmny 'B') the back-transformation by Q,
// against dtrevc3 with its own preferred workspace.
void BM_SchurEigenvectors(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    const bool back = state.range(1) != 0;
    std::vector<double> t = random_matrix(n, n, 300 + n, false), q(static_cast<size_t>(n) * n), wr(n), wi(n);
    int sdim = 0, info = 0, lwork = -1, one = 1, m = 0;
    std::vector<int> bwork(n);
    double query = 0;
    dgees_("V", "N", nullptr, &n, t.data(), &n, &sdim, wr.data(), wi.data(), q.data(), &n, &query, &lwork,
           bwork.data(), &info, 1, 1);
    lwork = static_cast<int>(query);
    std::vector<double> gwork(lwork);
    dgees_("V", "N", nullptr, &n, t.data(), &n, &sdim, wr.data(), wi.data(), q.data(), &n, gwork.data(), &lwork,
           bwork.data(), &info, 1, 1);
    std::vector<double> vr(q.size()), vl(1), work(192 * static_cast<size_t>(n) + 48);
    const char* howmny = back ? "B" : "A";
    int plwork = -1;
    dtrevc3_("R", howmny, nullptr, &n, t.data(), &n, vl.data(), &one, vr.data(), &n, &n, &m, &query, &plwork, &info, 1,
             1);
    plwork = static_cast<int>(query);
    std::vector<double> pwork(plwork);
    auto setup = [&](int) {
        if (back) vr = q;
    };
    auto ours = [&](int) {
        dla_schur_right_eigenvectors(n, n, t.data(), n, back ? 1 : 0, vr.data(), work.data());
    };
    auto peer = [&](int) {
        dtrevc3_("R", howmny, nullptr, &n, t.data(), &n, vl.data(), &one, vr.data(), &n, &n, &m, pwork.data(), &plwork,
                 &info, 1, 1);
    };
    compare_turns(state, 1, setup, ours, peer, "vs_dtrevc3");
}

}  // namespace

BENCHMARK(BM_SchurEigenvectors)
    ->Args({200, 0})
    ->Args({200, 1})
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SymEigenSubset)->Arg(500)->Arg(2000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SymEigenVectors)->Arg(10)->Arg(25)->Iterations(15)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SymEigenVectors)->Arg(200)->Arg(1000)->Arg(2000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QrApplyQ)->Arg(200)->Arg(1000)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
