// The shared accumulation of staged rows into a gradient and a packed
// Hessian, one floating-point bracket per block.
#include "engine/models/kernel_accumulate.h"

#include "platform/pool_memory.h"
#include "qxvela/missing.h"
#include "specfun/specfun.h"

namespace {

void add_row(const KernelBlock* k, const double* x) {
    const int32_t q = k->q;
    const double a = x[q], b = x[q + 1];
    const double* extra = x + q + 2;
    if (k->gradient) {
        eng_kernel_add_scaled(k->gradient, x, q, a);
        for (int32_t e = 0; e < k->extras; ++e) {
            const double g = extra[eng_kernel_extra_offset(e)];
            k->gradient[q + e] = k->gradient[q + e] + g;
        }
    }
    if (k->hessian) {
        for (int32_t e = 0; e < k->extras; ++e) {
            const double* t = extra + eng_kernel_extra_offset(e);
            double* row = k->hessian + static_cast<int64_t>(q + e) * (q + e + 1) / 2;
            eng_kernel_add_scaled(row, x, q, t[1]);
            for (int32_t j = 0; j <= e; ++j) row[q + j] = row[q + j] + t[2 + j];
        }
        eng_kernel_add_rank1(k->hessian, x, q, b);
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
