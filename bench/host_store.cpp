// Appending rows to a record store against the peer that bounds it: copying
// the same rows into one fresh buffer of the final size with memcpy. Both pay
// for first-touch page faults; the ratio shows what the store adds per row.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "host/store.h"

namespace {

constexpr int kValues = 10;
double g_peer_seconds = 0.0;  // per pass of the memcpy peer, measured first

std::vector<double> source_row() {
    std::vector<double> rows(static_cast<size_t>(kValues));
    for (int k = 0; k < kValues; ++k) rows[k] = 0.5 * k;
    return rows;
}

// A store of n rows, filled: the handle is returned through h. By default the
// window holds every row; window_rows > 0 pages through a window that size.
QxStore* filled_store(int64_t n, const std::vector<double>& row, QxStoreHandle* h, int64_t window_rows = 0) {
    QxhostStoreConfig config;
    config.window_rows = window_rows;
    QxStore* store = qxhost_store_create(config);
    QxStoreSpec spec{};
    spec.row_bytes = kValues * 8;
    spec.capacity_rows = n;
    spec.one = 1;
    *h = store->methods->qxStoreOpen(store, &spec);
    auto append = store->methods->qxStoreAppend;
    for (int64_t i = 0; i < n; ++i) append(store, *h, row.data());
    return store;
}

void BM_StoreAppend(benchmark::State& state) {
    const int64_t n = state.range(0);
    const std::vector<double> row = source_row();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        QxStoreHandle h = nullptr;
        QxStore* store = filled_store(n, row, &h);
        benchmark::DoNotOptimize(h);
        store->methods->qxStoreDestroy(&store);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetBytesProcessed(state.iterations() * n * kValues * 8);
    if (g_peer_seconds > 0.0) state.counters["time_vs_memcpy"] = seconds / state.iterations() / g_peer_seconds;
}

void BM_MemcpyPeer(benchmark::State& state) {
    const int64_t n = state.range(0);
    const std::vector<double> row = source_row();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::unique_ptr<uint8_t[]> buffer(new uint8_t[static_cast<size_t>(n) * kValues * 8]);
        for (int64_t i = 0; i < n; ++i) std::memcpy(buffer.get() + i * kValues * 8, row.data(), kValues * 8);
        benchmark::DoNotOptimize(buffer.get());
        benchmark::ClobberMemory();
    }
    g_peer_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / state.iterations();
    state.SetBytesProcessed(state.iterations() * n * kValues * 8);
}

// Reading the rows back block by block through a small window.
void BM_StorePagedRead(benchmark::State& state) {
    const int64_t n = state.range(0);
    const std::vector<double> row = source_row();
    QxStoreHandle h = nullptr;
    QxStore* store = filled_store(n, row, &h, 4096);
    store->methods->qxStoreFlush(store, h);
    for (auto _ : state) {
        int64_t total = 0;
        for (int64_t pos = 0;;) {
            const int64_t got = store->methods->qxStoreNextBlock(store, h, pos);
            if (got <= 0) break;
            pos += got;
            total += got;
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * n * kValues * 8);
    store->methods->qxStoreDestroy(&store);
}

}  // namespace

BENCHMARK(BM_MemcpyPeer)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StoreAppend)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StorePagedRead)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
