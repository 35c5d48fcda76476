// The xorshift family: XOR64 (xorshift64*), XOR128 (xorshift128+ with the
// original shifts), XOR1024 (xorshift1024*), XOR4096 (xorshift4096*) and
// XORGENS (xorgens with a Weyl sequence). Seeds only: no keys, substreams or
// seeks.
#include "rng/gen_xorshift.h"

#include "rng/gen_slots.h"
#include "rng/generator.h"

namespace {

// s[0] = v, s[k] = fmix64(v + k): neighbouring seeds give unrelated states.
template <class State, size_t N>
void expand_seed(State* st, uint64_t v) {
    st->s[0] = v;
    for (size_t k = 1; k < N; ++k) st->s[k] = fmix64(v + k);
}

void init_xor128(Xor128State* st, uint64_t v) { expand_seed<Xor128State, 2>(st, v); }
void init_xor1024(Xor1024State* st, uint64_t v) {
    expand_seed<Xor1024State, 16>(st, v);
    st->p = 0;
    st->p_high = 0;
}
void init_xor4096(Xor4096State* st, uint64_t v) {
    expand_seed<Xor4096State, 64>(st, v);
    st->p = 0;
    st->p_high = 0;
}

constexpr uint64_t xorgens_warm(uint64_t v) {
    v ^= v << 10;
    v ^= v >> 15;
    v ^= v << 4;
    v ^= v >> 13;
    return v;
}

// The xorgens initialisation: warm the seed up, fill the array with the seed
// sequence plus a Weyl sequence, then discard 4 r = 256 state steps.
void init_xorgens(XorgensState* st, uint64_t v) {
    for (int k = 0; k < 64; ++k) v = xorgens_warm(v);
    uint64_t w = v;
    for (int k = 0; k < 64; ++k) {
        v = xorgens_warm(v);
        w += XORGENS_WEYL;
        st->x[k] = v + w;
    }
    st->w = w;
    uint32_t i = 63;
    for (int k = 0; k < 256; ++k) {
        i = (i + 1) & 63;
        xorgens_mix(st, i);
    }
    st->i = 63;
    st->i_high = 0;
}

// Byte seeding that keeps the state out of the all-zero fixed point.
constexpr auto xor64_seed_bytes = rng_seed_bytes_nonzero<rng_seed_bytes8, 1>;
constexpr auto xor128_seed_bytes = rng_seed_bytes_nonzero<rng_seed_bytes16, 2>;
constexpr auto xor1024_seed_bytes = rng_seed_bytes_nonzero<rng_seed_bytes128, 16>;
constexpr auto xor4096_seed_bytes = rng_seed_bytes_nonzero<rng_seed_bytes512, 64>;

template <RngGeneratorId Id, class State, class Step>
void begin_xorshift(RandomGenerator* record) {
    rng_begin_record(record, Id);
    RandomGeneratorMethods* m = &record->methods;
    rng_install_frame<Id, sizeof(State)>(m);
    rng_install_no_keys(m);
    rng_install_outputs64<Step>(m);
}

template <RngGeneratorId Id, class State, class Step, void (*Init)(State*, uint64_t)>
void make_expanding(RandomGenerator* record, RngSeedBytesFn seed_bytes) {
    begin_xorshift<Id, State, Step>(record);
    record->methods.seed_bytes = seed_bytes;
    RngSeeders64<State, Init>::install(&record->methods);
}

}  // namespace

void rng_make_xor64(RandomGenerator* record) {
    begin_xorshift<RNG_GEN_XOR64, Xor64State, RngStep<rng_xor64_step>>(record);
    RandomGeneratorMethods* m = &record->methods;
    m->seed_bytes = xor64_seed_bytes;
    m->seed32 = rng_seed32_word64;
    m->seed64 = rng_seed64_word64;
    m->seed_double = rng_seed_double_word64;
}

void rng_make_xor128(RandomGenerator* record) {
    make_expanding<RNG_GEN_XOR128, Xor128State, RngStep<rng_xor128_step>, init_xor128>(record, xor128_seed_bytes);
}

void rng_make_xor1024(RandomGenerator* record) {
    make_expanding<RNG_GEN_XOR1024, Xor1024State, RngStep<rng_xor1024_step>, init_xor1024>(record, xor1024_seed_bytes);
}

void rng_make_xor4096(RandomGenerator* record) {
    make_expanding<RNG_GEN_XOR4096, Xor4096State, RngStep<rng_xor4096_step>, init_xor4096>(record, xor4096_seed_bytes);
}

void rng_make_xorgens(RandomGenerator* record) {
    make_expanding<RNG_GEN_XORGENS, XorgensState, RngStep<rng_xorgens_step>, init_xorgens>(record, rng_no_seed_bytes);
}
