// States and steps of the xorshift family: XOR64, XOR128, XOR1024, XOR4096
// and XORGENS.
#pragma once

#include <cstddef>
#include <cstdint>

struct Xor64State {
    uint64_t s;
};
struct Xor128State {
    uint64_t s[2];
};
struct Xor1024State {
    uint64_t s[16];
    uint32_t p;  // position, in a 64-bit word of its own
    uint32_t p_high;
};
struct Xor4096State {
    uint64_t s[64];
    uint32_t p;
    uint32_t p_high;
};
struct XorgensState {
    uint64_t x[64];
    uint64_t w;  // Weyl value
    uint32_t i;  // position
    uint32_t i_high;
};
static_assert(sizeof(Xor64State) == 8);
static_assert(sizeof(Xor128State) == 16);
static_assert(sizeof(Xor1024State) == 136);
static_assert(sizeof(Xor4096State) == 520);
static_assert(sizeof(XorgensState) == 528);

constexpr uint64_t XORGENS_WEYL = 0x61C8864680B583EBull;

inline uint64_t rng_xor64_step(Xor64State* st) {
    uint64_t s = st->s;
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    st->s = s;
    return s * 0x2545F4914F6CDD1Dull;
}

// The original xorshift128+ shifts (23, 17, 26).
inline uint64_t rng_xor128_step(Xor128State* st) {
    uint64_t a = st->s[0];
    const uint64_t b = st->s[1];
    st->s[0] = b;
    a ^= a << 23;
    st->s[1] = a ^ b ^ (a >> 17) ^ (b >> 26);
    return st->s[1] + b;
}

// xorshift1024* and xorshift4096* differ only in size, shifts and multiplier.
// The stored position is masked on reading, so no stored value indexes
// outside the array.
template <size_t N, unsigned A, unsigned B, unsigned C, uint64_t M, class S>
inline uint64_t xorshift_star_step(S* st) {
    const uint64_t a = st->s[st->p & (N - 1)];
    const uint32_t p = (st->p + 1) & (N - 1);
    uint64_t b = st->s[p];
    b ^= b << A;
    const uint64_t v = a ^ (a >> C) ^ b ^ (b >> B);
    st->s[p] = v;
    st->p = p;
    return v * M;
}

inline uint64_t rng_xor1024_step(Xor1024State* st) {
    return xorshift_star_step<16, 31, 11, 30, 0x106689D45497FDB5ull>(st);
}
inline uint64_t rng_xor4096_step(Xor4096State* st) {
    return xorshift_star_step<64, 25, 3, 49, 0x74321163EEC4A005ull>(st);
}

// The state part of an xorgens step (r = 64, s = 53, shifts 33, 26, 27, 29).
inline uint64_t xorgens_mix(XorgensState* st, uint32_t i) {
    uint64_t t = st->x[i];
    uint64_t v = st->x[(i + 11) & 63];
    t ^= t << 33;
    t ^= t >> 26;
    v ^= v << 27;
    v ^= v >> 29;
    return st->x[i] = v ^ t;
}

inline uint64_t rng_xorgens_step(XorgensState* st) {
    const uint32_t i = (st->i + 1) & 63;
    st->i = i;
    const uint64_t x = xorgens_mix(st, i);
    st->w += XORGENS_WEYL;
    return x + (st->w ^ (st->w >> 27));
}
