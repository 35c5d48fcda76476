// Sparse kernels against CXSparse and CHOLMOD on 2-D Laplacians (5-point,
// grids of 316^2 ~ 1e5 and 1000^2 = 1e6 unknowns), in the same process on the
// same matrices: spk_csc_matvec vs cs_gaxpy (y += A x), spk_csr_times_dense
// vs cholmod_sdmult (Y = A X, X with 16 columns), and, on a 64^2 grid where a
// dense operand fits, against DGEMM on the densified matrix; and the products
// into new compressed columns: spk_csc_times_csc vs cs_multiply and
// cholmod_ssmult (A A), spk_csc_times_transpose vs cholmod_aat (A A'), each
// side allocating its result and giving it back inside the timed loop (ours
// from a malloc-backed pool). Prints the time ratios at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "qxvela/blas.h"
#include "sparse/matvec.h"
#include "sparse/sparse_dense_products.h"
#include "sparse/sparse_products.h"

#include "cholmod.h"
#include "cs.h"

namespace {

// A grid edge k gives k^2 unknowns: 316 gives 99856 and 1000 gives 1000000.
constexpr int kGrids[] = {316, 1000};
// Here n = 4096, so the densified matrix for DGEMM is 4096^2 doubles, about 128 MiB.
constexpr int kDenseGrid = 64;
constexpr int kColumns = 16;

// Compressed columns: p holds n + 1 column starts, i the row indices and x the values. The matrix
// is symmetric, so the same arrays also serve as compressed rows.
struct Laplacian {
    int n = 0;
    std::vector<int> p, i;
    std::vector<double> x;
};

// Built once per edge and kept for the process; std::map never moves its elements, so a returned
// reference stays valid while other edges are added.
const Laplacian& laplacian(int k) {
    static std::map<int, Laplacian> cache;
    auto it = cache.find(k);
    if (it != cache.end()) return it->second;
    Laplacian a;
    a.n = k * k;
    a.p.push_back(0);
    // Column c is grid point (c % k, c / k) with neighbours c ± 1 and c ± k. Adding them in the
    // order c - k, c - 1, c, c + 1, c + k keeps row indices sorted within each column. For k = 3
    // the corner c = 0 has 3 entries and the centre c = 4 has 5; in all there are 5k^2 - 4k
    // nonzeros.
    for (int c = 0; c < a.n; ++c) {
        const int gx = c % k, gy = c / k;
        auto add = [&](int r, double v) {
            a.i.push_back(r);
            a.x.push_back(v);
        };
        if (gy > 0) add(c - k, -1.0);
        if (gx > 0) add(c - 1, -1.0);
        add(c, 4.0);
        if (gx + 1 < k) add(c + 1, -1.0);
        if (gy + 1 < k) add(c + k, -1.0);
        a.p.push_back(static_cast<int>(a.i.size()));
    }
    return cache.emplace(k, std::move(a)).first->second;
}

// Fixed seeds give each kernel and its peer the same operand: seed 1 for the matvec vector, seed 2
// for the 16-column block.
std::vector<double> random_vec(size_t n, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> v(n);
    for (double& e : v) e = u(rng);
    return v;
}

// A CSparse header over the cached arrays without copying them; the const_casts are only because
// cs_di holds non-const pointers. nz = -1 marks compressed-column form.
cs_di view(const Laplacian& a) {
    cs_di c{};
    c.m = c.n = a.n;
    c.nzmax = static_cast<int>(a.i.size());
    c.p = const_cast<int*>(a.p.data());
    c.i = const_cast<int*>(a.i.data());
    c.x = const_cast<double*>(a.x.data());
    c.nz = -1;
    return c;
}

void BM_spk_csc_matvec(benchmark::State& state) {
    const Laplacian& a = laplacian(static_cast<int>(state.range(0)));
    // spk_csc_matvec takes unsigned 32-bit column starts, so they are converted once, outside the
    // timed loop.
    const std::vector<uint32_t> p(a.p.begin(), a.p.end());
    const std::vector<double> x = random_vec(a.n, 1);
    std::vector<double> y(a.n, 0.0);
    for (auto _ : state) {
        // Alpha 1 adds A x into y on every iteration, as cs_gaxpy does, so both sides do the same
        // work.
        spk_csc_matvec(a.n, a.n, p.data(), a.i.data(), a.x.data(), 1.0, x.data(), y.data());
        benchmark::DoNotOptimize(y.data());
    }
}

void BM_cs_gaxpy(benchmark::State& state) {
    const Laplacian& a = laplacian(static_cast<int>(state.range(0)));
    cs_di c = view(a);
    const std::vector<double> x = random_vec(a.n, 1);
    std::vector<double> y(a.n, 0.0);
    for (auto _ : state) {
        cs_di_gaxpy(&c, x.data(), y.data());
        benchmark::DoNotOptimize(y.data());
    }
}

void BM_spk_csr_times_dense(benchmark::State& state) {
    const Laplacian& a = laplacian(static_cast<int>(state.range(0)));
    const std::vector<double> b = random_vec(static_cast<size_t>(a.n) * kColumns, 2);
    std::vector<double> y(b.size());
    for (auto _ : state) {
        // The CSC arrays are passed as CSR, which is the same A because A is symmetric. Beta 0
        // overwrites y, and every leading dimension is n.
        spk_csr_times_dense("N", a.n, kColumns, a.n, a.p.data(), a.i.data(), a.x.data(), b.data(), a.n, 0.0, y.data(), a.n,
                            nullptr);
        benchmark::DoNotOptimize(y.data());
    }
}

// CHOLMOD's own copy of the same matrix.
struct Cholmod {
    cholmod_common c{};
    cholmod_sparse* a = nullptr;
    explicit Cholmod(const Laplacian& l) {
        cholmod_start(&c);
        // Sorted, packed and stype 0, so every entry is stored, as in the cached matrix, not just
        // one triangle.
        a = cholmod_allocate_sparse(l.n, l.n, l.i.size(), 1, 1, 0, CHOLMOD_REAL, &c);
        std::copy(l.p.begin(), l.p.end(), static_cast<int*>(a->p));
        std::copy(l.i.begin(), l.i.end(), static_cast<int*>(a->i));
        std::copy(l.x.begin(), l.x.end(), static_cast<double*>(a->x));
    }
    // The matrix is freed while its common is still started.
    ~Cholmod() {
        cholmod_free_sparse(&a, &c);
        cholmod_finish(&c);
    }
};

// CHOLMOD's sparse-dense product operands: the matrix and X, Y with 16 columns.
struct CholmodOperands : Cholmod {
    cholmod_dense* x = nullptr;
    cholmod_dense* y = nullptr;
    // X and Y are n by 16 with leading dimension n, and X gets the same seed-2 block that
    // spk_csr_times_dense multiplies.
    explicit CholmodOperands(const Laplacian& l) : Cholmod(l) {
        x = cholmod_allocate_dense(l.n, kColumns, l.n, CHOLMOD_REAL, &c);
        y = cholmod_allocate_dense(l.n, kColumns, l.n, CHOLMOD_REAL, &c);
        const std::vector<double> b = random_vec(static_cast<size_t>(l.n) * kColumns, 2);
        std::copy(b.begin(), b.end(), static_cast<double*>(x->x));
    }
    // Frees the dense operands first; the base destructor then frees the matrix and finishes the
    // common.
    ~CholmodOperands() {
        cholmod_free_dense(&y, &c);
        cholmod_free_dense(&x, &c);
    }
};

void BM_cholmod_sdmult(benchmark::State& state) {
    CholmodOperands o(laplacian(static_cast<int>(state.range(0))));
    // CHOLMOD takes alpha and beta as real and imaginary pairs; with transpose 0 and beta 0 the
    // call computes Y = A X.
    double one[2] = {1.0, 0.0}, zero[2] = {0.0, 0.0};
    for (auto _ : state) {
        cholmod_sdmult(o.a, 0, one, zero, o.x, o.y, &o.c);
        benchmark::DoNotOptimize(o.y->x);
    }
}

void BM_dgemm_dense(benchmark::State& state) {
    const Laplacian& a = laplacian(static_cast<int>(state.range(0)));
    std::vector<double> d(static_cast<size_t>(a.n) * a.n, 0.0);
    // Column-major: entry (i, j) goes to i + j n, the layout DGEMM expects with "N".
    for (int j = 0; j < a.n; ++j)
        for (int k = a.p[j]; k < a.p[j + 1]; ++k) d[a.i[k] + static_cast<size_t>(j) * a.n] = a.x[k];
    const std::vector<double> b = random_vec(static_cast<size_t>(a.n) * kColumns, 2);
    std::vector<double> y(b.size());
    for (auto _ : state) {
        qx_blas::dgemm("N", "N", a.n, kColumns, a.n, 1.0, d.data(), a.n, b.data(), a.n, 0.0, y.data(), a.n);
        benchmark::DoNotOptimize(y.data());
    }
}

// The plainest pool: malloc, free and realloc behind the host interface.
struct MallocPool {
    QxPool abi{};
    MallocPool() {
        // A zero-byte request becomes one byte, so malloc and realloc return a usable block and
        // realloc never frees on size 0.
        abi.qxPoolAlloc = [](QxPool*, uint64_t bytes, uint32_t) -> void* { return std::malloc(bytes ? bytes : 1); };
        abi.qxPoolFree = [](QxPool*, void* b) -> int32_t {
            std::free(b);
            return 0;
        };
        abi.qxPoolRealloc = [](QxPool*, void* b, uint64_t bytes, uint32_t) -> void* { return std::realloc(b, bytes ? bytes : 1); };
    }
};


// The product A A goes into zp, zi and zx, allocated from the pool inside the timed loop like its
// peers' results; w and mark are n-long workspaces reused across iterations.
void BM_spk_csc_times_csc(benchmark::State& state) {
    const Laplacian& a = laplacian(static_cast<int>(state.range(0)));
    MallocPool pool;
    std::vector<double> w(a.n);
    std::vector<int> mark(a.n);
    for (auto _ : state) {
        int *zp = nullptr, *zi = nullptr;
        double* zx = nullptr;
        spk_csc_times_csc(a.n, a.n, a.p.data(), a.i.data(), a.x.data(), a.p.data(), a.i.data(), a.x.data(), &zp, &zi, &zx,
                          w.data(), mark.data(), &pool.abi);
        benchmark::DoNotOptimize(zx);
        pool.abi.qxPoolFree(&pool.abi, zx);
    }
}

void BM_cs_multiply(benchmark::State& state) {
    const Laplacian& a = laplacian(static_cast<int>(state.range(0)));
    cs_di c = view(a);
    for (auto _ : state) {
        // cs_di_multiply allocates its result, so allocation and freeing are timed as for ours.
        cs_di* z = cs_di_multiply(&c, &c);
        benchmark::DoNotOptimize(z);
        cs_di_spfree(z);
    }
}

void BM_cholmod_ssmult(benchmark::State& state) {
    Cholmod o(laplacian(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        // stype 0, values 1, sorted 0: an unsymmetric numerical product whose columns need not be
        // sorted.
        cholmod_sparse* z = cholmod_ssmult(o.a, o.a, 0, 1, 0, &o.c);
        benchmark::DoNotOptimize(z);
        cholmod_free_sparse(&z, &o.c);
    }
}

void BM_spk_csc_times_transpose(benchmark::State& state) {
    const Laplacian& a = laplacian(static_cast<int>(state.range(0)));
    MallocPool pool;
    std::vector<double> w(a.n);
    std::vector<int> mark(a.n);
    for (auto _ : state) {
        int nnz = 0, *zp = nullptr, *zi = nullptr;
        double* zx = nullptr;
        spk_csc_times_transpose(a.n, a.n, a.p.data(), a.i.data(), a.x.data(), &nnz, &zp, &zi, &zx, w.data(),
                                mark.data(), &pool.abi);
        benchmark::DoNotOptimize(zx);
        pool.abi.qxPoolFree(&pool.abi, zx);
    }
}

void BM_cholmod_aat(benchmark::State& state) {
    Cholmod o(laplacian(static_cast<int>(state.range(0))));
    // cholmod_aat takes only a matrix with stype 0; the allocation already set it.
    o.a->stype = 0;
    for (auto _ : state) {
        // A null fset means all columns; mode 1 computes numerical values.
        cholmod_sparse* z = cholmod_aat(o.a, nullptr, 0, 1, &o.c);
        benchmark::DoNotOptimize(z);
        cholmod_free_sparse(&z, &o.c);
    }
}

// Names carry no argument; the library appends /k, which is the key RatioReporter::time looks up.
void register_all() {
    for (int k : kGrids) {
        benchmark::RegisterBenchmark("spk_csc_matvec", BM_spk_csc_matvec)->Arg(k)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("cs_gaxpy", BM_cs_gaxpy)->Arg(k)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("spk_csr_times_dense", BM_spk_csr_times_dense)->Arg(k)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("cholmod_sdmult", BM_cholmod_sdmult)->Arg(k)->Unit(benchmark::kMicrosecond);
    }
    for (int k : kGrids) {
        benchmark::RegisterBenchmark("spk_csc_times_csc", BM_spk_csc_times_csc)->Arg(k)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("cs_multiply", BM_cs_multiply)->Arg(k)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("cholmod_ssmult", BM_cholmod_ssmult)->Arg(k)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("spk_csc_times_transpose", BM_spk_csc_times_transpose)->Arg(k)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("cholmod_aat", BM_cholmod_aat)->Arg(k)->Unit(benchmark::kMillisecond);
    }
    // spk_csr_times_dense runs again on the 64 grid so its time can be set against DGEMM's.
    benchmark::RegisterBenchmark("spk_csr_times_dense", BM_spk_csr_times_dense)->Arg(kDenseGrid)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("dgemm_dense", BM_dgemm_dense)->Arg(kDenseGrid)->Unit(benchmark::kMicrosecond);
}

}  // namespace

// Flags are parsed before registration, the reporter records each CPU time as it prints, and the
// ratios follow all runs. A benchmark left out by a filter has time 0, and print_ratio skips its
// pair.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    register_all();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nratio of CPU time ours / peer (below 1 is faster; the argument is the grid edge)\n");
    for (int k : kGrids) {
        reporter.print_ratio("spk_csc_matvec", "cs_gaxpy", k);
        reporter.print_ratio("spk_csr_times_dense", "cholmod_sdmult", k);
    }
    reporter.print_ratio("spk_csr_times_dense", "dgemm_dense", kDenseGrid);
    for (int k : kGrids) {
        reporter.print_ratio("spk_csc_times_csc", "cs_multiply", k);
        reporter.print_ratio("spk_csc_times_csc", "cholmod_ssmult", k);
        reporter.print_ratio("spk_csc_times_transpose", "cholmod_aat", k);
    }
    benchmark::Shutdown();
    return 0;
}
