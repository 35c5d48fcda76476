// The shared accumulation of staged rows into a gradient and a packed
// Hessian, one floating-point bracket per block.
#include "engine/models/kernel_accumulate.h"

#include <emmintrin.h>

#include "platform/pool_memory.h"
#include "qxvela/missing.h"
#include "specfun/specfun.h"

namespace {

// z += a*x over n elements, as sf_vec_axpy in place: nothing when a == 0
// (a quiet test: a NaN multiplier is not 0). Two elements per instruction
// (SSE2, present on every x86-64 processor), each multiplied and then added
// as the scalar loop does: the bits are the same.
inline void add_scaled(double* z, const double* x, int32_t n, double a) {
    if (a == 0.0) return;
    const __m128d va = _mm_set1_pd(a);
    int32_t j = 0;
    for (; j + 2 <= n; j += 2)
        _mm_storeu_pd(z + j, _mm_add_pd(_mm_mul_pd(_mm_loadu_pd(x + j), va), _mm_loadu_pd(z + j)));
    if (j < n) z[j] = x[j] * a + z[j];
}

bool any_missing(const double* x, int32_t n) {
    for (int32_t j = 0; j < n; ++j)
        if (qx_is_missing(x[j])) return true;
    return false;
}

// H += b*x*x' on the packed lower triangle, as sf_packed_rank1_update.
void add_rank1(double* h, const double* x, int32_t q, double b) {
    if (qx_is_missing(b) || b == 0.0 || any_missing(x, q)) return;
    double* row = h;
    for (int32_t r = 0; r < q; ++r) {
        if (x[r] != 0.0) add_scaled(row, x, r + 1, b * x[r]);
        row += r + 1;
    }
}

void add_row(const KernelBlock* k, const double* x) {
    const int32_t q = k->q;
    const double a = x[q], b = x[q + 1];
    const double* extra = x + q + 2;
    if (k->gradient) {
        add_scaled(k->gradient, x, q, a);
        for (int32_t e = 0; e < k->extras; ++e) {
            const double g = extra[eng_kernel_extra_offset(e)];
            k->gradient[q + e] = k->gradient[q + e] + g;
        }
    }
    if (k->hessian) {
        for (int32_t e = 0; e < k->extras; ++e) {
            const double* t = extra + eng_kernel_extra_offset(e);
            double* row = k->hessian + static_cast<int64_t>(q + e) * (q + e + 1) / 2;
            add_scaled(row, x, q, t[1]);
            for (int32_t j = 0; j <= e; ++j) row[q + j] = row[q + j] + t[2 + j];
        }
        add_rank1(k->hessian, x, q, b);
    }
}

}  // namespace

int32_t eng_kernel_block_open(KernelBlock* block, double* area, QxPool* pool, int32_t q, int32_t extras,
                              double* gradient, double* hessian) {
    *block = KernelBlock{};
    if (q < 0 || extras < 0 || extras > KERNEL_MAX_EXTRAS) return 1;
    block->gradient = gradient;
    block->hessian = hessian;
    block->q = q;
    block->extras = extras;
    block->stride = q + 2 + eng_kernel_extra_offset(extras);
    if (block->stride <= KERNEL_BLOCK_AREA) {
        const int32_t fit = KERNEL_BLOCK_AREA / block->stride;
        block->capacity = fit < KERNEL_BLOCK_ROWS ? fit : KERNEL_BLOCK_ROWS;
        block->rows = area;
        return 0;
    }
    block->pool_area = pool ? eng_pool_new<double>(pool, static_cast<uint64_t>(block->stride)) : nullptr;
    if (!block->pool_area) return 1;
    block->pool = pool;
    block->capacity = 1;
    block->rows = block->pool_area;
    return 0;
}

void eng_kernel_block_flush(KernelBlock* block) {
    if (block->staged == 0) return;
    const uint32_t caller = sf_bracket_enter();
    const double* x = block->rows;
    for (int32_t i = 0; i < block->staged; ++i, x += block->stride) add_row(block, x);
    block->staged = 0;
    sf_bracket_leave(caller);
}

void eng_kernel_block_close(KernelBlock* block) {
    eng_kernel_block_flush(block);
    if (block->pool_area) eng_pool_free(block->pool, block->pool_area);
    block->pool_area = nullptr;
    block->rows = nullptr;
}
