// The shared accumulation of staged rows into a gradient and a packed
// Hessian, one floating-point bracket per block.
#include "engine/models/kernel_accumulate.h"

#include <cmath>

#include "platform/pool_memory.h"
#include "qxvela/missing.h"
#include "specfun/specfun.h"

namespace {

bool all_finite(const double* x, int32_t n) {
#pragma GCC unroll 8
    for (int32_t j = 0; j < n; ++j)
        if (!std::isfinite(x[j])) return false;
    return true;
}

// H += b*x*x' as eng_kernel_add_rank1. A row of finite values adds every
// Hessian row: those that the update skips (x[r] == 0, or b*x[r] rounding
// to 0) add exact zeros, which change no element but a -0, and a sum never
// becomes -0 unless it held one (x + (-x) is +0), so the sums a kernel
// starts from zero come out with the same bits. Without the test a binary
// column costs no mispredicted branch.
inline __attribute__((always_inline)) void add_rank1(double* h, const double* x, int32_t q, double b) {
    if (!(std::isfinite(b) && b != 0.0 && all_finite(x, q))) {
        eng_kernel_add_rank1(h, x, q, b);
        return;
    }
    double* row = h;
#pragma GCC unroll 8
    for (int32_t r = 0; r < q; ++r) {
        eng_kernel_add_products(row, x, r + 1, b * x[r]);
        row += r + 1;
    }
}

// One staged row; Q > 0 is the block's q, known when compiled so that the
// short loops unroll, Q == 0 any q.
template <int32_t Q>
void add_row(const KernelBlock* k, const double* x) {
    const int32_t q = Q > 0 ? Q : k->q;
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
        add_rank1(k->hessian, x, q, b);
    }
}

using RowAdder = void (*)(const KernelBlock*, const double*);
// Designs up to this width get an add_row of their own: with the width
// known the Hessian's rows unroll, and a pass over a design of a dozen or so
// columns spends most of its adds there.
constexpr int32_t kUnrolledWidths = 16;
constexpr RowAdder kRowAdders[kUnrolledWidths + 1] = {
    add_row<0>,  add_row<1>,  add_row<2>,  add_row<3>,  add_row<4>,  add_row<5>,  add_row<6>,  add_row<7>, add_row<8>,
    add_row<9>,  add_row<10>, add_row<11>, add_row<12>, add_row<13>, add_row<14>, add_row<15>, add_row<16>};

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
    const RowAdder add = block->q <= kUnrolledWidths ? kRowAdders[block->q] : add_row<0>;
    const double* x = block->rows;
    for (int32_t i = 0; i < block->staged; ++i, x += block->stride) add(block, x);
    block->staged = 0;
    sf_bracket_leave(caller);
}

void eng_kernel_block_close(KernelBlock* block) {
    eng_kernel_block_flush(block);
    if (block->pool_area) eng_pool_free(block->pool, block->pool_area);
    block->pool_area = nullptr;
    block->rows = nullptr;
}
