// Seeding from one integer or one double: the front ends every seedable
// generator shares, and the seeders of one-word generators.
#include <cmath>
#include <cstring>

#include "platform/scalar_helpers.h"
#include "rng/generator.h"

namespace {
constexpr uint64_t kLargest64 = ~0ull;
constexpr uint64_t kLargest32 = 0xFFFFFFFFull;

void store64(void* state, uint64_t v) { std::memcpy(state, &v, sizeof v); }
void store32(void* state, uint32_t v) { std::memcpy(state, &v, sizeof v); }

// A double seed that names no seed (missing, any NaN, not above 0) gives 0.
double usable_double_seed(double seed, uint64_t largest) {
    if (eng_is_nan(seed)) return 0.0;
    return rng_check_seed(seed, largest);
}
}  // namespace

uint64_t rng_seed_value64(uint64_t seed) { return seed != 0 ? seed : rng_auto_seed64(); }

uint32_t rng_seed_value32(uint32_t seed) {
    return seed != 0 ? seed : static_cast<uint32_t>(rng_auto_seed32());
}

uint32_t rng_seed_fold64to32(uint64_t seed) {
    if (seed == 0) return static_cast<uint32_t>(rng_auto_seed32());
    return static_cast<uint32_t>(seed) ^ static_cast<uint32_t>(seed >> 32);
}

// The automatic seed is handed on as an integer: every automatic seed would
// survive the trip through a double, but a debug seed of 2^53 or more would not.
uint64_t rng_seed_double_value64(double seed) {
    const double d = usable_double_seed(seed, kLargest64);
    if (d == 0.0) return rng_auto_seed64();
    return rng_double_to_word(d);
}

uint32_t rng_seed_double_value32(double seed) {
    const double d = usable_double_seed(seed, kLargest32);
    if (d == 0.0) return static_cast<uint32_t>(rng_auto_seed32());
    return static_cast<uint32_t>(rng_double_to_word(d));
}

int32_t rng_seed32_word64(void* state, uint32_t seed) {
    store64(state, seed != 0 ? seed : rng_auto_seed64());
    return 1;
}

int32_t rng_seed64_word64(void* state, uint64_t seed) {
    store64(state, rng_seed_value64(seed));
    return 2;
}

int32_t rng_seed_double_word64(void* state, double seed) {
    store64(state, rng_seed_double_value64(seed));
    return 1;
}

int32_t rng_seed32_word32(void* state, uint32_t seed) {
    store32(state, rng_seed_value32(seed));
    return 2;
}

int32_t rng_seed64_word32(void* state, uint64_t seed) {
    store32(state, rng_seed_fold64to32(seed));
    return 1;
}

int32_t rng_seed_double_word32(void* state, double seed) {
    store32(state, rng_seed_double_value32(seed));
    return 1;
}
