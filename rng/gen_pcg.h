// States and steps of PCG32I and PCG64I (linear congruential state, RXS M XS
// output taken from the advanced state).
#pragma once

#include <cstdint>

struct Pcg32State {
    uint32_t state;
    uint32_t increment;  // odd
};
struct Pcg64State {
    uint64_t state;
    uint64_t increment;  // odd
};
static_assert(sizeof(Pcg32State) == 8);
static_assert(sizeof(Pcg64State) == 16);

inline uint32_t rng_pcg32i_step(Pcg32State* st) {
    const uint32_t s = st->state * 747796405u + st->increment;
    st->state = s;
    const uint32_t w = ((s >> ((s >> 28) + 4u)) ^ s) * 277803737u;
    return (w >> 22) ^ w;
}

inline uint64_t rng_pcg64i_step(Pcg64State* st) {
    const uint64_t s = st->state * 6364136223846793005ull + st->increment;
    st->state = s;
    const uint64_t w = ((s >> ((s >> 59) + 5u)) ^ s) * 12605985483714917081ull;
    return (w >> 43) ^ w;
}
