// qxmed's reading of a CSV file of 10^6 rows and 12 columns (about 77 MB of
// numbers written as data files write them: an id, three 0/1 columns, ages
// with one decimal, and values with four to six significant digits), every
// column wanted: the rows are split and their numbers read and handed on one
// row at a time. The peer is the reader it replaced (the C parser calling
// back per field, numbers by from_chars into one vector per column), timed on
// the same file in the same run. Rates in MB/s of the file, elapsed and per
// processor second, with the load average beside them: the machine may be
// shared.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "bench/peers/csv_columns_libcsv.h"
#include "tools/qxmed/csv_reader.h"

namespace {

constexpr int64_t kRows = 1000000;
const std::vector<std::string> kColumns = {"id", "event", "treat", "sex", "age", "marker",
                                           "x1", "x2", "x3", "x4", "x5", "x6"};

// The file, written once per run into the temporary folder.
struct BenchFile {
    std::string path;
    double bytes = 0.0;
    BenchFile() {
        char name[] = "/tmp/qx_bench_csv_XXXXXX";
        const int fd = mkstemp(name);
        path = name;
        FILE* f = fdopen(fd, "w");
        std::mt19937_64 random(54);
        std::uniform_real_distribution<double> age(20.0, 80.0);
        std::normal_distribution<double> normal(0.0, 1.0);
        std::fputs("id,event,treat,sex,age,marker,x1,x2,x3,x4,x5,x6\n", f);
        for (int64_t i = 0; i < kRows; ++i) {
            std::fprintf(f, "%lld,%d,%d,%d,%.1f,%.4f", static_cast<long long>(i + 1), static_cast<int>(random() % 2),
                         static_cast<int>(random() % 2), static_cast<int>(random() % 2), age(random), normal(random));
            for (int k = 0; k < 6; ++k) std::fprintf(f, ",%.6g", 3.0 * normal(random));
            std::fputc('\n', f);
        }
        bytes = static_cast<double>(std::ftell(f));
        std::fclose(f);
    }
    ~BenchFile() { std::remove(path.c_str()); }
};

const BenchFile& bench_file() {
    static const BenchFile file;
    return file;
}

struct SumSink : CsvRowSink {
    double sum = 0.0;
    void start(int64_t) override {}
    void row(int64_t, const double* values) override {
        for (size_t k = 0; k < 12; ++k) sum += values[k];
    }
};

double processor_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Elapsed and processor MB/s over the benchmark's iterations, and the load.
template <class Read>
void measure(benchmark::State& state, Read&& read) {
    const BenchFile& file = bench_file();
    read();  // the file into the page cache
    double elapsed = 0.0, processor = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const double p0 = processor_seconds();
        read();
        processor += processor_seconds() - p0;
        elapsed += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    const double mb = file.bytes * 1e-6 * static_cast<double>(state.iterations());
    state.counters["MB_per_s"] = mb / elapsed;
    state.counters["MB_per_cpu_s"] = mb / processor;
    double load[1] = {0.0};
    if (getloadavg(load, 1) == 1) state.counters["load_avg"] = load[0];
}

void BM_ReadCsvRows(benchmark::State& state) {
    measure(state, [] {
        SumSink sink;
        benchmark::DoNotOptimize(read_csv(bench_file().path, kColumns, sink));
        benchmark::DoNotOptimize(sink.sum);
    });
}
BENCHMARK(BM_ReadCsvRows)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_ReadCsvLibcsvColumnsPeer(benchmark::State& state) {
    measure(state, [] { benchmark::DoNotOptimize(read_csv_columns(bench_file().path, kColumns).rows); });
}
BENCHMARK(BM_ReadCsvLibcsvColumnsPeer)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
