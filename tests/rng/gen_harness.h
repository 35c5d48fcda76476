// A generator record with its own state storage, for the generator tests.
#pragma once

#include <cstdint>
#include <cstring>

#include "common/fp_trap_scope.h"
#include "qxvela/missing.h"
#include "rng/generator.h"

using RngMakeFn = void (*)(RandomGenerator*);

// A generator record paired with its own state buffer of 2512 bytes, aligned to 32 bytes. Each
// wrapper below passes that buffer as the state argument to the matching slot in record.methods.
struct TestGenerator {
    RandomGenerator record;
    alignas(32) uint8_t state[2512];

    explicit TestGenerator(RngMakeFn make) {
        // The whole object is zeroed before make fills the record. The state is therefore all zero
        // until a seed call, and any slot that make does not write stays null, which the record
        // tests rely on.
        std::memset(this, 0, sizeof *this);
        make(&record);
    }
    const RandomGeneratorMethods& m() const { return record.methods; }
    // Gives a view of the raw state bytes as the generator's own layout (such as Mt19937State), so
    // tests can read or overwrite internals. S must fit in 2512 bytes and need no more than
    // 32-byte alignment.
    template <class S>
    S* as() {
        return reinterpret_cast<S*>(state);
    }

    // Each call runs the slot in the library's trapping mode.
    int32_t seed32(uint32_t v) { return with_traps([&] { return m().seed32(state, v); }); }
    int32_t seed64(uint64_t v) { return with_traps([&] { return m().seed64(state, v); }); }
    int32_t seed_double(double v) { return with_traps([&] { return m().seed_double(state, v); }); }
    // The byte pointer is cast to the slot's uint8_t type; mode defaults to 0.
    int32_t seed_bytes(const void* b, int32_t n, uint64_t mode = 0) {
        return with_traps([&] { return m().seed_bytes(state, static_cast<const uint8_t*>(b), n, mode); });
    }
    int32_t key32(uint32_t v) { return with_traps([&] { return m().set_key32(state, v); }); }
    int32_t key64(uint64_t v) { return with_traps([&] { return m().set_key64(state, v); }); }
    int32_t key_double(double v) { return with_traps([&] { return m().set_key_double(state, v); }); }
    int32_t substream32(uint32_t v) { return with_traps([&] { return m().set_substream32(state, v); }); }
    int32_t substream64(uint64_t v) { return with_traps([&] { return m().set_substream64(state, v); }); }
    // The seek slots return nothing, so each lambda returns 0 to give with_traps a value to pass
    // back.
    void seek32(uint32_t p) { with_traps([&] { m().seek32(state, p); return 0; }); }
    void seek64(uint64_t p) { with_traps([&] { m().seek64(state, p); return 0; }); }
    uint32_t next32() { return with_traps([&] { return m().next32(state); }); }
    uint64_t next64() { return with_traps([&] { return m().next64(state); }); }
    // Runs any uniform slot taken from m() on this generator's state; uniform() is this with the
    // record's default slot.
    double call(RngUniformFn f) { return with_traps([&] { return f(state); }); }
    double uniform() { return call(m().uniform); }
};

// The nineteen constructors, in catalogue order.
inline constexpr RngMakeFn kAllMakers[RNG_GENERATOR_COUNT] = {
    rng_make_xor64,    rng_make_xor128,  rng_make_xor1024, rng_make_xor4096, rng_make_xorgens,
    rng_make_fry2x64,  rng_make_fry2x32, rng_make_fry4x64, rng_make_rdrand,  rng_make_subkey32,
    rng_make_subkey64, rng_make_lehmer,  rng_make_pcg32i,  rng_make_pcg64i,  rng_make_mh3,
    rng_make_mt64,     rng_make_mt1998,  rng_make_mt32,    rng_make_mtswitch,
};
