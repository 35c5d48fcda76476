// The sweep of every pivot of a positive definite packed matrix (which
// inverts it in place), inline and with the row updates as tasks on the
// host's worker pool, at orders 50, 200 and 1000.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "engine/models/sweep.h"
#include "host/qxhost.h"
#include "platform/services.h"
#include "qxvela/fpmode.h"
#include "qxvela/packed.h"

namespace {

// Creates the host services once, on first call, and installs them with eng_set_services; BM_sweep
// calls it before creating any sweep.
QxServices* host() {
    static QxServices* services = [] {
        QxHostConfig config;
        QxServices* s = qxhost_create(&config);
        eng_set_services(s);
        return s;
    }();
    return services;
}

// Seeded by order, so each order always gets the same matrix. The diagonal n + u is at least n - 1
// while each row's n - 1 off-diagonal entries have magnitude at most 1, keeping the matrix
// diagonally dominant; at n = 50 the diagonal is at least 49.
std::vector<double> matrix(int32_t n) {
    std::mt19937_64 gen(n);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> a(qx_packed_size(n));
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j <= i; ++j) a[qx_packed_index(i, j)] = i == j ? n + u(gen) : u(gen);
    return a;
}

// range(0): order; range(1): tasks (0 inline).
void BM_sweep(benchmark::State& state) {
    host();
    const int32_t n = static_cast<int32_t>(state.range(0));
    const int32_t tasks = static_cast<int32_t>(state.range(1));
    const std::vector<double> a0 = matrix(n);
    std::vector<double> a = a0;
    SweepParams p{};
    p.order = n;
    p.requested_workers = tasks;
    p.matrix = a.data();
    p.force_workers = 1;
    SweepHandle* h = eng_sweep_create(&p, nullptr);
    if (!h) {
        state.SkipWithError("no sweep");
        return;
    }
    const unsigned saved = qx_mxcsr_read();
    qx_mxcsr_write(QX_MXCSR_TRAPPING);
    for (auto _ : state) {
        // Restoring a from a0 and rebinding it with eng_sweep_reuse stay untimed, since the sweep
        // overwrites a in place; only the n pivots are timed.
        state.PauseTiming();
        a = a0;
        eng_sweep_reuse(h, n, a.data(), nullptr, 0);
        state.ResumeTiming();
        for (int32_t k = 0; k < n; ++k) eng_sweep_pivot(h, k);
        benchmark::DoNotOptimize(a.data());
    }
    qx_mxcsr_write(saved);
    eng_sweep_free(h);
    state.counters["tasks"] = tasks;
}

BENCHMARK(BM_sweep)
    ->Args({50, 0})->Args({50, 2})
    ->Args({200, 0})->Args({200, 2})->Args({200, 4})
    ->Args({1000, 0})->Args({1000, 2})->Args({1000, 4})
    ->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
