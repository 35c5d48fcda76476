// PCG32I and PCG64I: permuted congruential generators whose key chooses the
// additive constant. Seeded with v and keyed with k they give the published
// pcg32i/pcg64i sequences for initial state v and stream k.
#include "rng/gen_pcg.h"

#include "rng/gen_slots.h"
#include "rng/generator.h"

namespace {

// Seeding starts the state at v + 1 with increment 1 and drops any key.
template <class State, class Word>
void init_pcg(State* st, Word v) {
    st->state = static_cast<Word>(v + 1);
    st->increment = 1;
}

// A key k makes the increment 2k + 1 and adds the same 2k to the state, so a
// seeded and keyed state holds v + increment, as the published seeding does.
template <class State, class Word>
void apply_key(State* st, Word k) {
    st->increment = static_cast<Word>(2 * k + 1);
    st->state = static_cast<Word>(st->state + 2 * k);
}

// Key slots: Result is 2 when the argument has the generator's own width.
template <class State, class Word>
struct PcgKeys {
    static constexpr int32_t kBits = sizeof(Word) * 8;

    static int32_t key32(void* s, uint32_t k) {
        if (k == 0) return 0;
        apply_key<State, Word>(static_cast<State*>(s), static_cast<Word>(k));
        return kBits == 32 ? 2 : 1;
    }
    static int32_t key64(void* s, uint64_t k) {
        if (k == 0) return 0;
        const Word w = static_cast<Word>(k);  // PCG32I keeps the low half
        if (w != 0) apply_key<State, Word>(static_cast<State*>(s), w);
        return kBits == 64 ? 2 : 1;
    }
    static int32_t key_double(void* s, double d) {
        if (rng_double_key_absent(d)) return 0;
        const Word w = static_cast<Word>(rng_double_key_word(d, kBits));
        if (w != 0) apply_key<State, Word>(static_cast<State*>(s), w);
        return 1;
    }
    static void install(RandomGeneratorMethods* m) {
        m->set_key32 = key32;
        m->set_key64 = key64;
        m->set_key_double = key_double;
        rng_install_no_substreams(m);
    }
};

}  // namespace

void rng_make_pcg32i(RandomGenerator* record) {
    rng_begin_record(record, RNG_GEN_PCG32I);
    RandomGeneratorMethods* m = &record->methods;
    rng_install_frame<RNG_GEN_PCG32I, sizeof(Pcg32State)>(m);
    m->seed_bytes = rng_seed_bytes4;
    RngSeeders32<Pcg32State, init_pcg<Pcg32State, uint32_t>>::install(m);
    PcgKeys<Pcg32State, uint32_t>::install(m);
    rng_install_outputs32<RngStep<rng_pcg32i_step>>(m);
}

void rng_make_pcg64i(RandomGenerator* record) {
    rng_begin_record(record, RNG_GEN_PCG64I);
    RandomGeneratorMethods* m = &record->methods;
    rng_install_frame<RNG_GEN_PCG64I, sizeof(Pcg64State)>(m);
    m->seed_bytes = rng_seed_bytes8;
    RngSeeders64<Pcg64State, init_pcg<Pcg64State, uint64_t>>::install(m);
    PcgKeys<Pcg64State, uint64_t>::install(m);
    rng_install_outputs64<RngStep<rng_pcg64i_step>>(m);
}
