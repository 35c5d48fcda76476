// A random stream: one bound generator with its record and state inside the
// stream, the seed, key and substream asked for, the binding's status, the
// variate caches and the forty variate methods.
//
// Its owner zero-fills a stream before its first binding, setting only the
// request fields (method_name, flags, seed or seed_option, key, substream,
// key_option) and later fill_count and fill_array. The stream points into
// itself (generator, state, method_name), so it must never be copied byte for
// byte: rng_clone_stream makes an independent copy.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "rng/generator.h"
#include "rng/variates.h"

// RandomStream.flags.
enum RngStreamFlag : uint64_t {
    RNG_STREAM_WIDE_NAME = 0x1,     // method_name is UTF-16, else ASCII
    RNG_STREAM_NOTE_ISSUED = 0x2,   // the stream note was written for this name
    RNG_STREAM_NOTE_WANTED = 0x4,   // a caller named the method: write the note
};

// Packing key and substream into one key, for keyed generators without a
// substream selector: the key's largest value by width.
constexpr uint64_t RNG_KEY_PACK_LIMIT64 = 0xFFFFF;
constexpr uint64_t RNG_KEY_PACK_LIMIT32 = 1023;
constexpr int32_t RNG_KEY_PACK_SHIFT64 = 43;
constexpr int32_t RNG_KEY_PACK_SHIFT32 = 21;

// Markers of an empty cache: no valid shape, probability or mean is -pi, no
// valid count is -2^31 + 1.
inline constexpr double RNG_NO_PARAMETER = -3.141592653589793;
static_assert(std::bit_cast<uint64_t>(RNG_NO_PARAMETER) == 0xC00921FB54442D18ull);
constexpr int32_t RNG_NO_COUNT = -2147483647;
static_assert(static_cast<uint32_t>(RNG_NO_COUNT) == 0x80000001u);

// Room for the largest generator state (MT64's 2504 bytes).
constexpr int32_t RNG_STREAM_STORAGE_BYTES = 2512;

// Values kept from the last parameters a variate method saw. Keys first; the
// other values are those the branch of the keys needs.
struct BetaCache {
    double a;
    double b;
    double w[8];  // w1 ... w8, by branch
};

struct GammaCache {
    double shape;             // key
    double inv_spread;        // 1/sqrt(2s - 1), s > 1
    double offset;            // s - ln 4, s > 1
    double slope;             // s + sqrt(2s - 1), s > 1
    double frac;              // s - int_part
    double frac_minus_one;    // s <= 1
    double inv_frac;          // s <= 1, frac != 0
    double head_probability;  // s <= 1
    int32_t int_part;         // floor(s), at most 2^31 - 1
    uint8_t pad[4];
};

struct BinomialCache {
    double p;             // key
    double mean;          // normal branch
    double sd;            // normal branch
    double f0;            // inversion branch
    double ratio;         // inversion branch
    double scaled_ratio;  // inversion branch
    int32_t n;            // key
    uint8_t underflow;    // set once f0 underflowed; not read
    uint8_t pad[3];
};

struct PoissonCache {
    double mean;  // key
    double cum_limit;
    double exp_neg_mean;
    double exp_frac;
    double mode_cdf;
    double mode_pmf;
    double mode;
    int32_t method;  // 0 search from zero, 1 from the mode, 2 normal approximation
    uint8_t pad[4];
};

struct NormalSpare {
    uint8_t has_spare;
    uint8_t pad[7];
    double spare;
};

struct RandomStream {
    char16_t name[RNG_NAME_CAPACITY];  // the bound record's wide name
    uint64_t seed;                     // 0 = none yet; after binding the seed in use
    uint64_t key;
    uint64_t substream;
    uint64_t flags;                    // RngStreamFlag
    int64_t fill_count;                // values a fill writes
    double* fill_array;                // where a fill writes
    int32_t status;                    // 0 or the first status of the last binding
    uint8_t ready;                     // 1 once the settings were applied
    uint8_t pad[3];
    int64_t state_size;                // what the generator's state_size slot said
    void* state;                       // the generator state: storage
    RngUniformFn uniform;              // the record's default uniform
    RandomGenerator* generator;        // the bound record: record
    BetaCache beta_cache;
    GammaCache gamma_cache;
    BinomialCache binomial_cache;
    PoissonCache poisson_cache;
    NormalSpare normal_spare;
    const void* method_name;           // ASCII, or UTF-16 with RNG_STREAM_WIDE_NAME; null = the option
    double seed_option;                // missing or 0 = none
    double key_option;                 // missing or 0 = none; only checked
    RandomGenerator record;
    uint8_t storage[RNG_STREAM_STORAGE_BYTES];
    VariateMethods variates;

    RandomStream() = default;
    RandomStream(const RandomStream&) = delete;
    RandomStream& operator=(const RandomStream&) = delete;
};
static_assert(sizeof(BetaCache) == 80);
static_assert(sizeof(GammaCache) == 72);
static_assert(sizeof(BinomialCache) == 56);
static_assert(sizeof(PoissonCache) == 64);
static_assert(sizeof(NormalSpare) == 16);
static_assert(offsetof(RandomStream, storage) % 8 == 0);
static_assert(std::is_trivially_default_constructible_v<RandomStream>);

// Binds the stream in place: its own record and storage, rng_init_stream,
// the forty variate methods. 1 for a null stream or one not ready after the
// binding, else 0 (whatever the status).
int32_t rng_open_stream(RandomStream* stream);
// Builds the generator when the method name changed, settles seed and key,
// writes the stream note once, applies the settings. Returns the status;
// QX_OUT_OF_MEMORY for a null stream.
int32_t rng_init_stream(RandomStream* stream);
// Hands seed, substream and key to the generator, empties the variate caches
// and marks the stream ready. Returns the status; QX_OUT_OF_MEMORY for a null
// stream, QX_BAD_ARGUMENT for one without a generator or state.
int32_t rng_apply_stream_settings(RandomStream* stream);

// Copies source into target so that the copy draws on its own: the pointers
// that led into source lead into target. Streams must not overlap.
void rng_clone_stream(const RandomStream* source, RandomStream* target);
