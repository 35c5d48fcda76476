// Adding a block of staged rows element by element. Each gradient or Hessian
// element stays in a register while every row of the block adds its product
// to it, in row order: the element sees the operations of the row-by-row
// adds, in the same order (the product rounded, then added; no fused
// multiply-add), so it gets the same bits. Only the order across different
// elements changes, which no element can see, and the block's adds raise the
// same flags. W doubles per vector operation: 2 on every x86-64 processor,
// 4 where the processor has AVX (the caller picks the function compiled for
// it); the last one to three elements of a run of L take the narrower forms.
#pragma once

#include <cstdint>

#include "platform/scalar_helpers.h"

namespace kernel_columns {

// W doubles (or their bits) as one vector; M and UM read and write them at
// any double's address.
template <int32_t W>
struct Vec {
    static constexpr int32_t bytes = W * static_cast<int32_t>(sizeof(double));
    typedef double V __attribute__((vector_size(bytes)));
    typedef double M __attribute__((vector_size(bytes), aligned(8), may_alias));
    typedef uint64_t U __attribute__((vector_size(bytes)));
    typedef uint64_t UM __attribute__((vector_size(bytes), aligned(8), may_alias));
};

// Whether every one of the n rows takes the whole Hessian update: its first
// Q values finite, and its b (at x[Q + 1]) finite and not 0. A value's
// exponent bits alone, as a double, are a power of two, 0 or infinity and
// never a NaN, so comparing them with infinity raises nothing, whatever the
// value was. One answer for the block: the loop carries no branch.
template <int32_t Q, int32_t W>
inline __attribute__((always_inline)) bool whole_updates(const double* rows, int32_t stride, int32_t n) {
    using V = typename Vec<W>::V;
    using U = typename Vec<W>::U;
    using UM = typename Vec<W>::UM;
    constexpr uint64_t kExponent = 0x7FF0000000000000u;
    constexpr int32_t wide = Q / W;
    U exponent;
    V infinity;
    for (int32_t v = 0; v < W; ++v) {
        exponent[v] = kExponent;
        infinity[v] = __builtin_inf();
    }
    U bad{};
    uint64_t bad_single = 0;
    const double* x = rows;
    for (int32_t i = 0; i < n; ++i, x += stride) {
        for (int32_t v = 0; v < wide; ++v) {
            // A cast between vector types of one size keeps the bits.
            const V power = (V)(*reinterpret_cast<const UM*>(x + v * W) & exponent);
            bad |= (U)(power == infinity);
        }
        for (int32_t j = wide * W; j < Q; ++j) bad_single |= !eng_usable(x[j]);
        bad_single |= !eng_usable(x[Q + 1]) | eng_exactly_zero(x[Q + 1]);
    }
    for (int32_t v = 0; v < W; ++v) bad_single |= bad[v];
    return bad_single == 0;
}

// The sums of L elements z[0 .. L-1] held in registers: L / W vectors of W,
// then a pair and a single for what is left (W is 2 or 4).
template <int32_t L, int32_t W>
struct Accumulators {
    using Wide = Vec<W>;
    using Pair = Vec<2>;
    static constexpr int32_t wide = L / W;
    static constexpr int32_t pair = (L % W) / 2;
    static constexpr int32_t single = L % 2;
    static constexpr int32_t tail = wide * W;
    // Registers the sums take.
    static constexpr int32_t registers = wide + pair + single;
    typename Wide::V acc[wide > 0 ? wide : 1];
    typename Pair::V acc_pair;
    double acc_single;

    inline __attribute__((always_inline)) void load(const double* z) {
        for (int32_t v = 0; v < wide; ++v) acc[v] = *reinterpret_cast<const typename Wide::M*>(z + v * W);
        if constexpr (pair) acc_pair = *reinterpret_cast<const typename Pair::M*>(z + tail);
        if constexpr (single) acc_single = z[L - 1];
    }
    // z += x * f, each product rounded before its add.
    inline __attribute__((always_inline)) void add(const double* x, double f) {
        typename Wide::V fw;
        if constexpr (W == 4)
            fw = typename Wide::V{f, f, f, f};
        else
            fw = typename Wide::V{f, f};
        for (int32_t v = 0; v < wide; ++v)
            acc[v] = *reinterpret_cast<const typename Wide::M*>(x + v * W) * fw + acc[v];
        if constexpr (pair)
            acc_pair = *reinterpret_cast<const typename Pair::M*>(x + tail) * typename Pair::V{f, f} + acc_pair;
        if constexpr (single) acc_single = x[L - 1] * f + acc_single;
    }
    inline __attribute__((always_inline)) void store(double* z) const {
        for (int32_t v = 0; v < wide; ++v) *reinterpret_cast<typename Wide::M*>(z + v * W) = acc[v];
        if constexpr (pair) *reinterpret_cast<typename Pair::M*>(z + tail) = acc_pair;
        if constexpr (single) z[L - 1] = acc_single;
    }
};

// z[0 .. L-1] += x[0 .. L-1] * f over the n rows x of the block (`stride`
// doubles apart) for which multiplier(x, &f) says true, in row order.
template <int32_t L, int32_t W, class Multiplier>
inline __attribute__((always_inline)) void add_columns(double* z, const double* rows, int32_t stride, int32_t n,
                                                       Multiplier multiplier) {
    Accumulators<L, W> sums;
    sums.load(z);
    const double* x = rows;
    for (int32_t i = 0; i < n; ++i, x += stride) {
        double f;
        if (!multiplier(x, &f)) continue;
        sums.add(x, f);
    }
    sums.store(z);
}

// Packed Hessian rows R .. E-1 summed side by side, so that one pass over the
// block's rows carries the add chains of several rows at once: an add waits
// only for the add before it in its own element, and one short Hessian row
// alone has too few elements to keep the adders busy.
template <int32_t Q, int32_t W, int32_t R, int32_t E>
struct HessianRows {
    static constexpr int32_t offset = R * (R + 1) / 2;
    Accumulators<R + 1, W> row;
    HessianRows<Q, W, R + 1, E> rest;
    inline __attribute__((always_inline)) void load(const double* h) {
        row.load(h + offset);
        rest.load(h);
    }
    // b at x[Q + 1]: H(R, c) += (b*x[R])*x[c].
    inline __attribute__((always_inline)) void add(const double* x) {
        row.add(x, x[Q + 1] * x[R]);
        rest.add(x);
    }
    inline __attribute__((always_inline)) void store(double* h) const {
        row.store(h + offset);
        rest.store(h);
    }
};
template <int32_t Q, int32_t W, int32_t E>
struct HessianRows<Q, W, E, E> {
    inline __attribute__((always_inline)) void load(const double*) {}
    inline __attribute__((always_inline)) void add(const double*) {}
    inline __attribute__((always_inline)) void store(double*) const {}
};

// Registers the sums of one pass over the block may take; the rest of the
// sixteen hold the row's values and multipliers.
constexpr int32_t kSumRegisters = 10;

// The end of the run of Hessian rows from R whose sums fit in kSumRegisters
// (row R at least).
template <int32_t Q, int32_t W, int32_t R, int32_t E = R + 1, int32_t Used = Accumulators<R + 1, W>::registers>
constexpr int32_t rows_end() {
    if constexpr (E >= Q)
        return Q;
    else if constexpr (Used + Accumulators<E + 1, W>::registers > kSumRegisters)
        return E;
    else
        return rows_end<Q, W, R, E + 1, Used + Accumulators<E + 1, W>::registers>();
}

// The packed Hessian rows R .. Q-1 of a block whose rows all take the whole
// update: H(r, c) += (b*x[r])*x[c], c <= r, with b at x[Q + 1].
template <int32_t Q, int32_t W, int32_t R = 0>
inline __attribute__((always_inline)) void add_hessian_rows(double* h, const double* rows, int32_t stride, int32_t n) {
    if constexpr (R < Q) {
        constexpr int32_t E = rows_end<Q, W, R>();
        HessianRows<Q, W, R, E> sums;
        sums.load(h);
        const double* x = rows;
        for (int32_t i = 0; i < n; ++i, x += stride) sums.add(x);
        sums.store(h);
        add_hessian_rows<Q, W, E>(h, rows, stride, n);
    }
}

// z[0 .. L-1] += x[0 .. L-1] * s with s at x[at], rows with s == 0 left out
// (a quiet test: a missing multiplier is not 0). The gradient's first
// elements take a at x[Q] this way.
template <int32_t L, int32_t W>
inline __attribute__((always_inline)) void add_scaled_columns(double* z, const double* rows, int32_t stride, int32_t n,
                                                              int32_t at) {
    add_columns<L, W>(z, rows, stride, n, [at](const double* x, double* f) {
        *f = x[at];
        return *f != 0.0;
    });
}

// *z += t over the block's rows, t one double of each row (`terms` points at
// the first row's), in row order.
inline void add_terms(double* z, const double* terms, int32_t stride, int32_t n) {
    double acc = *z;
    for (int32_t i = 0; i < n; ++i, terms += stride) acc = acc + *terms;
    *z = acc;
}

}  // namespace kernel_columns
