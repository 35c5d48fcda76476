// SUBKEY32 and SUBKEY64 (a counter stepped down by a key) and LEHMER (the
// multiplicative congruential generator 397204094 x mod 2^31 - 1).
#include "rng/gen_subkey_lehmer.h"

#include <cmath>

#include "rng/gen_slots.h"
#include "rng/generator.h"

namespace {

// Key slots of both subtract-key generators: the key replaces the old one;
// 0, and a double that is missing, 0, infinite or NaN, keep it.
template <class State, class Word>
struct SubkeyKeys {
    static constexpr int32_t kBits = sizeof(Word) * 8;
    static State* of(void* s) { return static_cast<State*>(s); }

    static int32_t key32(void* s, uint32_t k) {
        if (k == 0) return 0;
        of(s)->key = k;
        return kBits == 32 ? 2 : 1;
    }
    static int32_t key64(void* s, uint64_t k) {
        if (k == 0) return 0;
        of(s)->key = static_cast<Word>(k);
        return kBits == 64 ? 2 : 1;
    }
    static int32_t key_double(void* s, double d) {
        if (rng_double_key_absent(d)) return 0;
        if (!eng_usable(d)) return 1;  // no remainder: the key stays
        of(s)->key = static_cast<Word>(rng_double_key_word(d, kBits));
        return 1;
    }
    static void install(RandomGeneratorMethods* m) {
        m->set_key32 = key32;
        m->set_key64 = key64;
        m->set_key_double = key_double;
        rng_install_no_substreams(m);
    }
};

LehmerState* lehmer_of(void* s) { return static_cast<LehmerState*>(s); }

// Every seed congruent to 0 modulo 2^31 - 1 would leave LEHMER in its
// absorbing zero state; the seed is reduced and 0 replaced by 1.
void lehmer_reduce(void* s) {
    LehmerState* st = lehmer_of(s);
    st->x %= LEHMER_MODULUS;
    if (st->x == 0) st->x = 1;
}
template <class Arg, int32_t (*Seeder)(void*, Arg)>
int32_t lehmer_seed(void* s, Arg seed) {
    const int32_t r = Seeder(s, seed);
    lehmer_reduce(s);
    return r;
}

constexpr auto lehmer_next32 = RngOutputs32<RngStep<rng_lcg31_next>>::next32;

// The default uniform: x / (2^31 - 1), stepping again while x is 0, at most
// 99 steps in all.
double lehmer_uniform(void* s) {
    LehmerState* st = lehmer_of(s);
    double u = 0.0;
    for (int32_t i = 0; i < RNG_OPEN_DRAWS; ++i) {
        u = rng_lcg31_step(st);
        if (st->x != 0) break;
    }
    return u;
}
double lehmer_uniform_native(void* s) { return rng_lcg31_step(lehmer_of(s)); }

// The 32-bit conversion forms scaled to LEHMER's 31-bit words (2^-31 instead
// of 2^-32), so that each slot stays inside the interval it promises. Doubling
// is exact, so these are the shared forms times 2.
template <double (*Convert)(uint32_t)>
double lehmer_convert(void* s) {
    return 2.0 * Convert(lehmer_next32(s));
}

}  // namespace

void rng_make_subkey32(RandomGenerator* record) {
    rng_begin_record(record, RNG_GEN_SUBKEY32);
    RandomGeneratorMethods* m = &record->methods;
    rng_install_frame<RNG_GEN_SUBKEY32, sizeof(Subkey32State)>(m);
    m->seed_bytes = rng_seed_bytes4;
    m->seed32 = rng_seed32_word32;
    m->seed64 = rng_seed64_word32;
    m->seed_double = rng_seed_double_word32;
    SubkeyKeys<Subkey32State, uint32_t>::install(m);
    rng_install_outputs32<RngStep<rng_subkey32_step>>(m);
}

void rng_make_subkey64(RandomGenerator* record) {
    rng_begin_record(record, RNG_GEN_SUBKEY64);
    RandomGeneratorMethods* m = &record->methods;
    rng_install_frame<RNG_GEN_SUBKEY64, sizeof(Subkey64State)>(m);
    m->seed_bytes = rng_seed_bytes8;
    m->seed32 = rng_seed32_word64;
    m->seed64 = rng_seed64_word64;
    m->seed_double = rng_seed_double_word64;
    SubkeyKeys<Subkey64State, uint64_t>::install(m);
    rng_install_outputs64<RngStep<rng_subkey64_step>>(m);
}

void rng_make_lehmer(RandomGenerator* record) {
    rng_begin_record(record, RNG_GEN_LEHMER);
    RandomGeneratorMethods* m = &record->methods;
    rng_install_frame<RNG_GEN_LEHMER, sizeof(LehmerState)>(m);
    m->seed_bytes = rng_no_seed_bytes;
    m->seed32 = lehmer_seed<uint32_t, rng_seed32_word32>;
    m->seed64 = lehmer_seed<uint64_t, rng_seed64_word32>;
    m->seed_double = lehmer_seed<double, rng_seed_double_word32>;
    rng_install_no_keys(m);
    m->next32 = lehmer_next32;
    m->next64 = RngOutputs32<RngStep<rng_lcg31_next>>::next64;
    m->uniform = lehmer_uniform;
    m->uniform_native = lehmer_uniform_native;
    m->uniform_scaled = lehmer_convert<rng_word32_closed_open>;
    m->uniform32_open = lehmer_uniform;
    m->uniform32_mid = lehmer_convert<rng_word32_mid>;
    m->uniform32_open_closed = lehmer_convert<rng_word32_open_closed>;
    m->uniform32_closed_open = lehmer_convert<rng_word32_closed_open>;
    m->uniform32_closed = lehmer_convert<rng_word32_closed>;
}
