// Adding many rows' gradient and packed-Hessian contributions: the shared
// accumulation of the likelihood kernels and the cross-products.
//
// A kernel stages each used row in a block (its design values and
// multipliers), computing them in the thread's own mode, where the family,
// link and distribution functions trap as they always do. A full block is
// added to the gradient and the Hessian in plain loops inside one
// floating-point bracket (specfun.h): what the adds flag (overflow,
// divide-by-zero, invalid) is raised after the block, as the vector kernels
// raise it after BLAS, so an evaluation that overflows its sums still fails.
// The rows are added in row order, each element with the operations of
// sf_vec_axpy and sf_packed_rank1_update (no fused multiply-add), so the sums
// have the bits of the row-by-row vector-kernel path on any processor.
//
// A staged row (the layout is the accumulator's; kernels write through the
// KernelRow pointers):
//   x[0 .. q-1]    the design values of the q coefficients
//   a              gradient[j] += a*x[j], j < q; skipped when a == 0
//   b              H(r, c) += (b*x[r])*x[c], c <= r < q; the whole update is
//                  skipped when b is missing or 0 or any x is missing, and
//                  row r when x[r] == 0 or b*x[r] == 0 (sf_packed_rank1_update)
//   per parameter e = 0 .. extras-1 after the coefficients (index q+e), in
//   extra(e):
//     [0] g        gradient[q+e] += g (g = -v adds exactly like -= v)
//     [1] s        H(q+e, j) += s*x[j], j < q; skipped when s == 0
//     [2 .. e+2]   H(q+e, q+k) += h_k, k = 0 .. e
//
// Use in a kernel (the row loop allocates nothing; the area is on the stack
// and a pool block is taken only for very wide rows):
//
//   double area[KERNEL_BLOCK_AREA];
//   KernelBlock block;
//   if (eng_kernel_block_open(&block, area, pool, q, extras, gradient, hessian) != 0) return ENG_KERNEL_NO_MEMORY;
//   for each row:
//       ... screen the row, call the family functions ...
//       KernelRow r = eng_kernel_block_row(&block);   // adds the full block first
//       copy the q design values to r.x; *r.a = f*a; *r.b = f*b;
//       eng_kernel_extra(r, 0)[0] = -(f*d_scale); ...
//   eng_kernel_block_close(&block);                   // adds what is staged
//
// A null gradient leaves the gradient terms out, a null Hessian the Hessian
// terms. A Hessian element that holds -0 may come out as +0 where a row
// adds nothing to it (a zero-filled Hessian never holds -0). Close also on
// a failed evaluation (what was staged is then added, as the row-by-row
// path had added it). A trap inside the row loop resumes
// elsewhere and never reaches close; a pool block then stays with the pool
// until the pool is released.
#pragma once

#include <cstdint>

#include <emmintrin.h>

#include "platform/scalar_helpers.h"
#include "qxvela/host_abi.h"
#include "qxvela/missing.h"

// Doubles of the stack area a kernel hands to eng_kernel_block_open.
constexpr int32_t KERNEL_BLOCK_AREA = 4096;
// Rows staged before a block is added, at most.
constexpr int32_t KERNEL_BLOCK_ROWS = 64;
// Parameters after the coefficients a staged row can carry.
constexpr int32_t KERNEL_MAX_EXTRAS = 4;

struct KernelBlock {
    double* gradient;   // q + extras doubles, or null
    double* hessian;    // packed lower triangle of order q + extras, or null
    double* rows;       // staged rows, `stride` doubles each
    double* pool_area;  // rows, when they came from the pool
    QxPool* pool;
    int32_t q;
    int32_t extras;
    int32_t stride;     // doubles per staged row
    int32_t capacity;   // rows per block
    int32_t staged;     // rows staged so far
    int32_t wide;       // 1: the adds take four doubles per operation (AVX)
    int32_t reserved;
};

struct KernelRow {
    double* x;       // q design values
    double* a;       // gradient multiplier of x
    double* b;       // Hessian multiplier of x x'
    double* extras;  // the extra parameters' terms, see eng_kernel_extra
};

// Whether this processor has the four-double operations (AVX) the block
// adds use when it has them; the sums have the same bits either way.
bool eng_kernel_wide_adds();

// Sets the block up for q coefficients and `extras` (0 .. KERNEL_MAX_EXTRAS)
// further parameters. `area` holds KERNEL_BLOCK_AREA doubles; a row wider
// than that takes a block of the pool. 0, or 1 when the pool has no block or
// the sizes are out of range.
int32_t eng_kernel_block_open(KernelBlock* block, double* area, QxPool* pool, int32_t q, int32_t extras,
                              double* gradient, double* hessian);
// Adds the staged rows inside one bracket and empties the block.
void eng_kernel_block_flush(KernelBlock* block);
// Flushes and gives a pool block back.
void eng_kernel_block_close(KernelBlock* block);

// The next row to fill; a full block is added first.
inline KernelRow eng_kernel_block_row(KernelBlock* block) {
    if (block->staged == block->capacity) eng_kernel_block_flush(block);
    double* x = block->rows + static_cast<int64_t>(block->staged++) * block->stride;
    return KernelRow{x, x + block->q, x + block->q + 1, x + block->q + 2};
}

// Where extra parameter e's terms start among a staged row's extras: g, s,
// then h_0 .. h_e (e + 3 doubles each).
constexpr int32_t eng_kernel_extra_offset(int32_t e) { return e * (e + 5) / 2; }
inline double* eng_kernel_extra(const KernelRow& row, int32_t e) { return row.extras + eng_kernel_extra_offset(e); }

// The adds of a flushed block, also for sums a kernel keeps itself (the
// partial likelihood's risk sets). They run in the caller's mode: outside a
// bracket an overflow traps at once.
//
// z += a*x over n elements, as sf_vec_axpy in place (add_scaled: nothing
// when a == 0, a quiet test: a NaN multiplier is not 0; add_products: no
// test). Two elements per instruction (SSE2, present on every x86-64
// processor), each multiplied and then added as the scalar loop does: the
// bits are the same.
inline void eng_kernel_add_products(double* z, const double* x, int64_t n, double a) {
    const __m128d va = _mm_set1_pd(a);
    int64_t j = 0;
#pragma GCC unroll 8
    for (; j + 2 <= n; j += 2)
        _mm_storeu_pd(z + j, _mm_add_pd(_mm_mul_pd(_mm_loadu_pd(x + j), va), _mm_loadu_pd(z + j)));
    if (j < n) z[j] = x[j] * a + z[j];
}
inline void eng_kernel_add_scaled(double* z, const double* x, int64_t n, double a) {
    if (a != 0.0) eng_kernel_add_products(z, x, n, a);
}

// H += b*x*x' on the packed lower triangle of order q, as
// sf_packed_rank1_update: nothing when b is missing or 0 or any x is
// missing; row r is skipped when x[r] == 0.
inline void eng_kernel_add_rank1(double* h, const double* x, int32_t q, double b) {
    if (qx_is_missing(b) || eng_exactly_zero(b)) return;
    for (int32_t j = 0; j < q; ++j)
        if (qx_is_missing(x[j])) return;
    double* row = h;
    for (int32_t r = 0; r < q; ++r) {
        if (!eng_exactly_zero(x[r])) eng_kernel_add_scaled(row, x, r + 1, b * x[r]);
        row += r + 1;
    }
}
