// Automatic seeds, the seed check, the host clock and processor queries, the
// RDRAND reads and the MurmurHash3 functions the generators hash with.
#pragma once

#include <cstdint>

// MurmurHash3 finalizers.
constexpr uint64_t fmix64(uint64_t v) {
    v ^= v >> 33;
    v *= 0xff51afd7ed558ccdull;
    v ^= v >> 33;
    v *= 0xc4ceb9fe1a85ec53ull;
    v ^= v >> 33;
    return v;
}

constexpr uint32_t fmix32(uint32_t h) {
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    return h;
}

// Automatic seeds: the debug seed "qxdbg.RNGSEED" when set, else a hardware
// word, else the clock. Never 0. Non-debug seeds are below 2^53 (64-bit) or
// in [1, 2^31 - 2] (32-bit).
uint64_t rng_auto_seed64();
int32_t rng_auto_seed32();
// The clock sources alone, without the final reduction.
uint64_t rng_clock_seed64();
int32_t rng_clock_seed32();

// A double seed made usable against the largest seed: 0 for a missing or
// non-positive seed, the seed when integral and in range, else a mapped seed
// in [1, D].
double rng_check_seed(double seed, uint64_t largest);

// The host clock in seconds (first reading minus second).
double rng_clock_seconds();
// The host's processor query into 44 pointers.
int32_t rng_processor_info(void** info);
// 1 when the processor record says RDRAND is present; asks the host each time.
int32_t rng_has_rdrand();
// RDRAND words; 0 after 100 failed attempts. Call only after rng_has_rdrand.
uint32_t rng_rdrand32();
uint64_t rng_rdrand64();
double rng_rdrand_uniform();

// MurmurHash3_x86_32 of length bytes.
uint32_t rng_murmur3_32(const void* bytes, int32_t length, uint32_t seed);
// The x64_128 blocks over count 64-bit words (an odd count padded with
// fmix64(seed)), and the XOR of its two halves.
void rng_murmur3_128(const uint64_t* words, int32_t count, uint64_t seed, uint64_t out[2]);
uint64_t rng_murmur3_64(const uint64_t* words, int32_t count, uint64_t seed);

// Hooks for tests: a scripted hardware source replaces RDRAND (and the host's
// flag) while set; null restores the processor.
typedef int32_t (*RngHardwareWordFn)(uint64_t* word);  // 1 on success
void rng_set_hardware_source(RngHardwareWordFn source);
