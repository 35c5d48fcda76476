// States and steps of the subtract-key generators and LEHMER.
#pragma once

#include <cstdint>

struct Subkey32State {
    uint32_t x;
    uint32_t key;
};
struct Subkey64State {
    uint64_t x;
    uint64_t key;
};
struct LehmerState {
    uint32_t x;
};
static_assert(sizeof(Subkey32State) == 8);
static_assert(sizeof(Subkey64State) == 16);
static_assert(sizeof(LehmerState) == 4);

constexpr uint32_t LEHMER_MODULUS = 0x7FFFFFFFu;  // 2^31 - 1
constexpr uint64_t LEHMER_MULTIPLIER = 397204094u;

inline uint32_t rng_subkey32_step(Subkey32State* st) { return st->x -= st->key; }
inline uint64_t rng_subkey64_step(Subkey64State* st) { return st->x -= st->key; }

// x := 397204094 x mod (2^31 - 1), reduced without division: the product
// splits into its low 31 bits and the rest, and 2^31 = 1 modulo 2^31 - 1. Exact
// for every 32-bit x.
inline uint32_t rng_lcg31_next(LehmerState* st) {
    const uint64_t p = LEHMER_MULTIPLIER * st->x;
    uint64_t r = (p & 0x7FFFFFFFu) + (p >> 31);
    if (r >= LEHMER_MODULUS) r -= LEHMER_MODULUS;
    st->x = static_cast<uint32_t>(r);
    return st->x;
}

// One step, returned as x / (2^31 - 1).
inline double rng_lcg31_step(LehmerState* st) {
    return static_cast<double>(rng_lcg31_next(st)) / 2147483647.0;
}
