// MH3, which iterates the MurmurHash3 64-bit finalizer on one word, and
// RDRAND, which has no state and reads every word from the processor.
#include "rng/gen_slots.h"
#include "rng/generator.h"

namespace {

uint64_t mh3_step(uint64_t* x) { return *x = fmix64(*x); }

// fmix64 keeps 0 fixed, so byte seeding never leaves the word 0.
constexpr auto mh3_seed_bytes = rng_seed_bytes_nonzero<rng_seed_bytes8, 1>;

// The presence check is made before every word (it is a host query); without
// the instruction every word is 0.
uint32_t rdrand32_word(void*) { return rng_has_rdrand() ? rng_rdrand32() : 0u; }
uint64_t rdrand64_word(void*) { return rng_has_rdrand() ? rng_rdrand64() : 0ull; }

}  // namespace

void rng_make_mh3(RandomGenerator* record) {
    rng_begin_record(record, RNG_GEN_MH3);
    RandomGeneratorMethods* m = &record->methods;
    rng_install_frame<RNG_GEN_MH3, 8>(m);
    m->seed_bytes = mh3_seed_bytes;
    m->seed32 = rng_seed32_word64;
    m->seed64 = rng_seed64_word64;
    m->seed_double = rng_seed_double_word64;
    rng_install_no_keys(m);
    rng_install_outputs64<RngStep<mh3_step>>(m);
}

// Both conversion blocks, each on words of its own width (a 32-bit word is a
// 32-bit read, not half of a 64-bit one).
void rng_make_rdrand(RandomGenerator* record) {
    rng_begin_record(record, RNG_GEN_RDRAND);
    RandomGeneratorMethods* m = &record->methods;
    m->state_size = rng_state_size<RNG_GEN_RDRAND>;
    m->dump_state32 = rng_no_dump;
    m->dump_state64 = rng_no_dump;
    m->seed_bytes = rng_unsupported;
    m->seed32 = rng_unsupported;
    m->seed64 = rng_unsupported;
    m->seed_double = rng_unsupported_double;  // no automatic seed either
    rng_install_no_keys(m);
    rng_install_conversions32<RngStep<rdrand32_word>>(m);
    rng_install_conversions64<RngStep<rdrand64_word>>(m);
    m->next32 = RngOutputs32<RngStep<rdrand32_word>>::next32;
    m->next64 = RngOutputs64<RngStep<rdrand64_word>>::next64;
    m->uniform = m->uniform64_open;
    m->uniform_scaled = m->uniform64_closed;
}
