// sf_exp over an array, four values side by side where the processor has
// AVX2. Values whose exponential is a normal number computed without any
// special case (kTiny <= |x| <= kLanesLimit) take the vector form of the same
// operations; every other value, and every value on a processor without
// AVX2, is sf_exp's own call.
#include <cmath>
#include <cstdint>
#include <cstring>

#include <immintrin.h>

// The shared forms are compiled for AVX2, as the one function they are
// inlined into is: their vectors of four doubles are then passed as AVX2
// passes them, where for the default target GCC notes (with no way to
// silence it but -Wno-psabi) that such a parameter's ABI changed in GCC 4.6.
#pragma GCC push_options
#pragma GCC target("avx2")
#include "specfun/exp_core.h"
#pragma GCC pop_options
#include "specfun/specfun.h"

namespace {
using namespace sf_exp_core;

// |x| up to here gives n <= 1021 in either direction: a normal result whose
// scaling by 2^n is built from its bits.
constexpr double kLanesLimit = 707.0;

typedef double Lanes __attribute__((vector_size(32)));
typedef int32_t Lanes32 __attribute__((vector_size(16)));
typedef int64_t Lanes64 __attribute__((vector_size(32)));
typedef uint64_t LanesBits __attribute__((vector_size(32)));

// The vector form of four values. Lanes outside its range hold 1, whose
// exponential raises nothing but inexact (which a lane in range raises as
// well).
[[gnu::target("avx2")]] [[gnu::always_inline]] inline Lanes exp4(Lanes x) {
    const LanesBits sign = {1ull << 63, 1ull << 63, 1ull << 63, 1ull << 63};
    const Lanes ax = reinterpret_cast<Lanes>(reinterpret_cast<LanesBits>(x) & ~sign);
    const Lanes32 n = __builtin_convertvector(multiple_of_ln2(ax), Lanes32);
    const Lanes32 negative = __builtin_convertvector(x < 0.0, Lanes32);
    const Lanes32 signed_n = negative ? -n : n;
    const Lanes r = reduced(x, __builtin_convertvector(signed_n, Lanes));
    const Lanes half_er = half_exp_reduced(r);
    const Lanes64 biased = __builtin_convertvector(signed_n, Lanes64) + 1023;
    const Lanes scale = reinterpret_cast<Lanes>(biased << 52);
    return (2.0 * half_er) * scale;
}

// Four values from x; k < 4 fills the other lanes with 1.
[[gnu::target("avx2")]] void exp_group(const double* x, double* y, int32_t k) {
    Lanes v = {1.0, 1.0, 1.0, 1.0};
    std::memcpy(&v, x, sizeof(double) * static_cast<size_t>(k));
    // Quiet comparisons: a NaN is left to sf_exp, which treats it as the
    // mode asks.
    const __m256d ax = _mm256_andnot_pd(_mm256_set1_pd(-0.0), v);
    const __m256d plain = _mm256_and_pd(_mm256_cmp_pd(ax, _mm256_set1_pd(kTiny), _CMP_GE_OQ),
                                        _mm256_cmp_pd(ax, _mm256_set1_pd(kLanesLimit), _CMP_LE_OQ));
    const int32_t lanes = _mm256_movemask_pd(plain) & ((1 << k) - 1);
    if (lanes == 0xF) {
        const Lanes e = exp4(v);
        std::memcpy(y, &e, sizeof(double) * 4);
        return;
    }
    Lanes e = {};
    if (lanes != 0) e = exp4(_mm256_blendv_pd(_mm256_set1_pd(1.0), v, plain));
    for (int32_t j = 0; j < k; ++j) y[j] = (lanes >> j) & 1 ? e[j] : sf_exp(x[j]);
}

[[gnu::target("avx2")]] void exp_lanes_avx2(const double* x, double* y, int32_t n) {
    for (int32_t i = 0; i < n; i += 4) exp_group(x + i, y + i, n - i < 4 ? n - i : 4);
}

}  // namespace

void sf_exp_lanes(const double* x, double* y, int32_t n) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        exp_lanes_avx2(x, y, n);
        return;
    }
    for (int32_t i = 0; i < n; ++i) y[i] = sf_exp(x[i]);
}
