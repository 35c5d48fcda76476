// Mersenne Twister states, initialisations, block regeneration and the draws
// shared by the 32-bit twisters (MT1998, MT32, MTSWITCH) and MT64.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t MT19937_N = 624;
constexpr int32_t MT64_N = 312;
constexpr uint32_t RNG_TAG_KEY = 15;
constexpr uint32_t RNG_TAG_SUBSTREAM = 255;

struct Mt19937State {
    uint32_t words[MT19937_N];
    int32_t position;  // words of the block used; 624 = regenerate at the next draw
};
struct Mt64State {
    uint64_t words[MT64_N];
    int32_t position;  // 312 = regenerate at the next draw
    uint32_t unused;
};
static_assert(sizeof(Mt19937State) == 2500);
static_assert(offsetof(Mt19937State, position) == 2496);
static_assert(sizeof(Mt64State) == 2504);
static_assert(offsetof(Mt64State, position) == 2496);

void rng_mt19937_init_1998(Mt19937State* st, uint32_t s);
void rng_mt19937_init_2002(Mt19937State* st, uint32_t s);
void rng_mt64_init(Mt64State* st, uint64_t s);
void rng_mt19937_regenerate(Mt19937State* st);
// The two variants of the 32-bit block regeneration (words only, any 4-byte
// alignment); the vector one needs AVX2.
void rng_mt19937_regenerate_generic(uint32_t* words);
void rng_mt19937_regenerate_vector(uint32_t* words);
void rng_mt64_regenerate(Mt64State* st);

constexpr uint32_t mt19937_temper(uint32_t y) {
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

constexpr uint64_t mt64_temper(uint64_t y) {
    y ^= (y >> 29) & 0x5555555555555555ull;
    y ^= (y << 17) & 0x71D67FFFEDA60000ull;
    y ^= (y << 37) & 0xFFF7EEE000000000ull;
    y ^= y >> 43;
    return y;
}

// One output of a 32-bit twister. A word that tempers to 0 is consumed and
// skipped, so no output is ever 0; seeding keeps the block away from the
// all-zero fixed point, so the skip always ends.
inline uint32_t rng_mt19937_draw(Mt19937State* st) {
    for (;;) {
        if (st->position >= MT19937_N) rng_mt19937_regenerate(st);
        uint32_t y = mt19937_temper(st->words[st->position++]);
        if (y != 0) return y;
    }
}

inline uint64_t rng_mt64_draw(Mt64State* st) {
    if (st->position >= MT64_N) rng_mt64_regenerate(st);
    return mt64_temper(st->words[st->position++]);
}
