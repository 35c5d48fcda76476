// Pieces the generator families share when they fill their method tables:
// the state-size and dump slots, the "no key, no substream" fillers, the
// integer and double seeders of generators that expand one value into their
// state, the guard against an all-zero state after byte seeding, and the
// reduction of a double key to an integer.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "platform/scalar_helpers.h"
#include "qxvela/missing.h"
#include "rng/generator.h"

// Slots 0, 1 and 2 of a generator whose state is Bytes long.
template <RngGeneratorId Id, int32_t Bytes>
void rng_install_frame(RandomGeneratorMethods* m) {
    m->state_size = rng_state_size<Id>;
    m->dump_state32 = rng_dump_state32<Bytes>;
    m->dump_state64 = rng_dump_state64<Bytes>;
}

// Slots 10 and 11 of a generator without substreams.
inline void rng_install_no_substreams(RandomGeneratorMethods* m) {
    m->set_substream32 = rng_unsupported;
    m->set_substream64 = rng_unsupported;
}

// Slots 7 to 11 of a generator without keys and substreams.
inline void rng_install_no_keys(RandomGeneratorMethods* m) {
    m->set_key32 = rng_unsupported;
    m->set_key64 = rng_unsupported;
    m->set_key_double = rng_unsupported_double;
    rng_install_no_substreams(m);
}

// Slots 4 to 6 of a 64-bit generator that expands one 64-bit value v into its
// state with Init(state, v). Results: 1 for a 32-bit seed, 2 for a 64-bit
// seed, 1 for a double.
template <class State, void (*Init)(State*, uint64_t)>
struct RngSeeders64 {
    static int32_t seed32(void* s, uint32_t seed) {
        Init(static_cast<State*>(s), rng_seed_value64(seed));
        return 1;
    }
    static int32_t seed64(void* s, uint64_t seed) {
        Init(static_cast<State*>(s), rng_seed_value64(seed));
        return 2;
    }
    static int32_t seed_double(void* s, double seed) {
        Init(static_cast<State*>(s), rng_seed_double_value64(seed));
        return 1;
    }
    static void install(RandomGeneratorMethods* m) {
        m->seed32 = seed32;
        m->seed64 = seed64;
        m->seed_double = seed_double;
    }
};

// The same for a 32-bit generator: a 64-bit seed is folded to low XOR high.
// Results: 2 for a 32-bit seed, 1 for a 64-bit seed, 1 for a double.
template <class State, void (*Init)(State*, uint32_t)>
struct RngSeeders32 {
    static int32_t seed32(void* s, uint32_t seed) {
        Init(static_cast<State*>(s), rng_seed_value32(seed));
        return 2;
    }
    static int32_t seed64(void* s, uint64_t seed) {
        Init(static_cast<State*>(s), rng_seed_fold64to32(seed));
        return 1;
    }
    static int32_t seed_double(void* s, double seed) {
        Init(static_cast<State*>(s), rng_seed_double_value32(seed));
        return 1;
    }
    static void install(RandomGeneratorMethods* m) {
        m->seed32 = seed32;
        m->seed64 = seed64;
        m->seed_double = seed_double;
    }
};

// Byte seeding for a recurrence that never leaves the all-zero state: when
// the bytes leave every seed-material word 0, word 0 becomes 1, so the
// generator still moves and its open conversions still end.
template <int32_t (*SeedBytes)(void*, const uint8_t*, int32_t, uint64_t), int32_t Words>
int32_t rng_seed_bytes_nonzero(void* s, const uint8_t* bytes, int32_t length, uint64_t mode) {
    const int32_t r = SeedBytes(s, bytes, length, mode);
    if (r != 0) {
        uint64_t* w = static_cast<uint64_t*>(s);
        uint64_t any = 0;
        for (int32_t i = 0; i < Words; ++i) any |= w[i];
        if (any == 0) w[0] = 1;
    }
    return r;
}

// Double keys. A missing value or 0 is no key at all (result 0).
inline bool rng_double_key_absent(double d) { return qx_is_missing(d) || eng_exactly_zero(d); }

// The integer key of a present double key: trunc(fmod(d, 2^bits)) modulo
// 2^bits, a negative remainder r giving 2^bits + r. NaN and infinities have no
// remainder and give 0, which changes nothing.
inline uint64_t rng_double_key_word(double d, int bits) {
    if (!eng_usable(d)) return 0;
    const double modulus = bits == 64 ? 18446744073709551616.0 : 4294967296.0;
    const uint64_t k = rng_double_to_word(std::fmod(d, modulus));
    return bits == 64 ? k : (k & 0xFFFFFFFFull);
}
