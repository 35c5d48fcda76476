// The shared accumulation of staged rows into a gradient and a packed
// Hessian, one floating-point bracket per block.
#include "engine/models/kernel_accumulate.h"

#include <cmath>

#include "engine/models/kernel_columns.h"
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

// The extra parameters' terms of one staged row.
inline __attribute__((always_inline)) void add_extras(const KernelBlock* k, const double* x, int32_t q) {
    const double* extra = x + q + 2;
    if (k->gradient) {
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
    }
}

// One staged row; Q > 0 is the block's q, known when compiled so that the
// short loops unroll, Q == 0 any q.
template <int32_t Q>
void add_row(const KernelBlock* k, const double* x) {
    const int32_t q = Q > 0 ? Q : k->q;
    if (k->gradient) eng_kernel_add_scaled(k->gradient, x, q, x[q]);
    add_extras(k, x, q);
    if (k->hessian) add_rank1(k->hessian, x, q, x[q + 1]);
}

// The whole block element by element (kernel_columns.h) when every row
// takes the whole Hessian update; otherwise row by row. W doubles per
// vector operation.
template <int32_t Q, int32_t W>
inline __attribute__((always_inline)) void add_block(const KernelBlock* k) {
    if (k->hessian && !kernel_columns::whole_updates<Q, W>(k->rows, k->stride, k->staged)) {
        const double* x = k->rows;
        for (int32_t i = 0; i < k->staged; ++i, x += k->stride) add_row<Q>(k, x);
        return;
    }
    const double* rows = k->rows;
    const int32_t stride = k->stride, n = k->staged;
    if (k->gradient) {
        kernel_columns::add_scaled_columns<Q, W>(k->gradient, rows, stride, n, Q);
        for (int32_t e = 0; e < k->extras; ++e)
            kernel_columns::add_terms(k->gradient + Q + e, rows + Q + 2 + eng_kernel_extra_offset(e), stride, n);
    }
    if (!k->hessian) return;
    for (int32_t e = 0; e < k->extras; ++e) {
        const double* t = rows + Q + 2 + eng_kernel_extra_offset(e);
        double* row = k->hessian + (Q + e) * (Q + e + 1) / 2;
        kernel_columns::add_scaled_columns<Q, W>(row, rows, stride, n, static_cast<int32_t>(t + 1 - rows));
        for (int32_t j = 0; j <= e; ++j) kernel_columns::add_terms(row + Q + j, t + 2 + j, stride, n);
    }
    kernel_columns::add_hessian_rows<Q, W>(k->hessian, rows, stride, n);
}

template <int32_t Q>
void add_block_sse2(const KernelBlock* k) {
    add_block<Q, 2>(k);
}
template <int32_t Q>
__attribute__((target("avx"))) void add_block_avx(const KernelBlock* k) {
    add_block<Q, 4>(k);
}

// Any q, row by row.
void add_block_any(const KernelBlock* k) {
    const double* x = k->rows;
    for (int32_t i = 0; i < k->staged; ++i, x += k->stride) add_row<0>(k, x);
}

using BlockAdder = void (*)(const KernelBlock*);
// Designs up to this width get block adds of their own: with the width known
// every loop unrolls and the Hessian's rows stay in registers, and a pass
// over a design of a dozen or so columns spends most of its adds there.
constexpr int32_t kUnrolledWidths = 16;
#define QX_BLOCK_ADDERS(name)                                                                                      \
    {add_block_any,  name<1>,  name<2>,  name<3>,  name<4>,  name<5>,  name<6>,  name<7>, name<8>,                 \
     name<9>,        name<10>, name<11>, name<12>, name<13>, name<14>, name<15>, name<16>}
constexpr BlockAdder kSse2Adders[kUnrolledWidths + 1] = QX_BLOCK_ADDERS(add_block_sse2);
constexpr BlockAdder kAvxAdders[kUnrolledWidths + 1] = QX_BLOCK_ADDERS(add_block_avx);
#undef QX_BLOCK_ADDERS

}  // namespace

bool eng_kernel_wide_adds() {
    static const bool avx = __builtin_cpu_supports("avx");
    return avx;
}

int32_t eng_kernel_block_open(KernelBlock* block, double* area, QxPool* pool, int32_t q, int32_t extras,
                              double* gradient, double* hessian) {
    *block = KernelBlock{};
    if (q < 0 || extras < 0 || extras > KERNEL_MAX_EXTRAS) return 1;
    block->gradient = gradient;
    block->hessian = hessian;
    block->q = q;
    block->extras = extras;
    block->stride = q + 2 + eng_kernel_extra_offset(extras);
    block->wide = eng_kernel_wide_adds() ? 1 : 0;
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
    const BlockAdder* adders = block->wide ? kAvxAdders : kSse2Adders;
    (block->q <= kUnrolledWidths ? adders[block->q] : add_block_any)(block);
    block->staged = 0;
    sf_bracket_leave(caller);
}

void eng_kernel_block_close(KernelBlock* block) {
    eng_kernel_block_flush(block);
    if (block->pool_area) eng_pool_free(block->pool, block->pool_area);
    block->pool_area = nullptr;
    block->rows = nullptr;
}
