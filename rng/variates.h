// The forty variate methods every random stream carries: one draw (a single
// value) and one fill (RandomStream.fill_count values into
// RandomStream.fill_array) for each of twenty distributions. Draws sit in
// slots 0 to 19, the fill of the distribution in draw slot s in slot s + 20.
//
// Shared rules: every uniform a method uses is RandomStream.uniform called on
// RandomStream.state; rejected parameters give MISSING_INVALID without
// drawing (every element of a fill, which still returns 0); a fill returns 1,
// drawing and writing nothing, when its array is null or its count below 1;
// a fill's array equals what fill_count successive draws would return, and it
// leaves the stream exactly as they would.
#pragma once

#include <cstddef>
#include <cstdint>

struct RandomStream;

template <class... P>
using RngDrawOf = double (*)(RandomStream*, P...);
template <class... P>
using RngFillOf = int32_t (*)(RandomStream*, P...);

// X(draw slot, distribution, parameter types after the stream), in slot order.
#define RNG_VARIATE_LIST(X)                        \
    X(0, bernoulli, double)                        \
    X(1, beta, double, double)                     \
    X(2, binomial, int32_t, double)                \
    X(3, cauchy)                                   \
    X(4, chi_square, double)                       \
    X(5, erlang, int32_t)                          \
    X(6, exponential)                              \
    X(7, fisher_f, double, double)                 \
    X(8, gamma, double)                            \
    X(9, geometric, double)                        \
    X(10, hypergeometric, int32_t, int32_t, int32_t) \
    X(11, lognormal)                               \
    X(12, negative_binomial, double, double)       \
    X(13, normal)                                  \
    X(14, poisson, double)                         \
    X(15, table, int32_t, const double*)           \
    X(16, student_t, double)                       \
    X(17, triangular, double)                      \
    X(18, uniform)                                 \
    X(19, weibull, double, double)

#define RNG_VARIATE_DRAW_FIELD(slot, name, ...) RngDrawOf<__VA_ARGS__> draw_##name;
#define RNG_VARIATE_FILL_FIELD(slot, name, ...) RngFillOf<__VA_ARGS__> fill_##name;

struct VariateMethods {
    RNG_VARIATE_LIST(RNG_VARIATE_DRAW_FIELD)
    RNG_VARIATE_LIST(RNG_VARIATE_FILL_FIELD)
};

#undef RNG_VARIATE_DRAW_FIELD
#undef RNG_VARIATE_FILL_FIELD

constexpr int32_t RNG_VARIATE_SLOTS = 40;
static_assert(sizeof(VariateMethods) == RNG_VARIATE_SLOTS * 8);
static_assert(offsetof(VariateMethods, draw_uniform) == 18 * 8);
static_assert(offsetof(VariateMethods, fill_bernoulli) == 20 * 8);
static_assert(offsetof(VariateMethods, fill_uniform) == 38 * 8);
static_assert(offsetof(VariateMethods, fill_weibull) == 39 * 8);

#define RNG_VARIATE_DECLARE(slot, name, ...)                          \
    double rng_draw_##name(RandomStream* stream __VA_OPT__(, ) __VA_ARGS__); \
    int32_t rng_fill_##name(RandomStream* stream __VA_OPT__(, ) __VA_ARGS__);
RNG_VARIATE_LIST(RNG_VARIATE_DECLARE)
#undef RNG_VARIATE_DECLARE

// Writes the forty methods into the table.
void rng_install_variates(VariateMethods* methods);
