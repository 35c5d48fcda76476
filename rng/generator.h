// The generator record every random stream binds: names, sizes, capability
// flags and a table of 36 methods that work on a state buffer the caller owns
// (always the first argument). Also the catalogue of the nineteen generators
// and the slot functions they share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rng/conversions.h"
#include "rng/double_to_integer.h"
#include "rng/message_gate.h"
#include "rng/rng_codes.h"
#include "rng/seeds.h"

// ---------------------------------------------------------------------------
// Slot signatures. Seed, key and substream setters return 2 for an integer of
// the generator's own output width, 1 for the other width or a double, 0 when
// they do nothing; no caller reads these results.

typedef int32_t (*RngStateSizeFn)(void* state);
typedef void (*RngDumpFn)(void* state, int32_t n);
typedef int32_t (*RngSeedBytesFn)(void* state, const uint8_t* bytes, int32_t length, uint64_t mode);
typedef int32_t (*RngSet32Fn)(void* state, uint32_t value);
typedef int32_t (*RngSet64Fn)(void* state, uint64_t value);
typedef int32_t (*RngSetDoubleFn)(void* state, double value);
typedef void (*RngSeek32Fn)(void* state, uint32_t position);
typedef void (*RngSeek64Fn)(void* state, uint64_t position);
typedef uint32_t (*RngNext32Fn)(void* state);
typedef uint64_t (*RngNext64Fn)(void* state);
typedef double (*RngUniformFn)(void* state);

struct RandomGeneratorMethods {
    RngStateSizeFn state_size;             // 0: state bytes; sends RNG_MSG_STATE_SIZE
    RngDumpFn dump_state32;                // 1
    RngDumpFn dump_state64;                // 2
    RngSeedBytesFn seed_bytes;             // 3
    RngSet32Fn seed32;                     // 4: 0 takes an automatic seed
    RngSet64Fn seed64;                     // 5: 0 takes an automatic seed
    RngSetDoubleFn seed_double;            // 6
    RngSet32Fn set_key32;                  // 7
    RngSet64Fn set_key64;                  // 8
    RngSetDoubleFn set_key_double;         // 9
    RngSet32Fn set_substream32;            // 10
    RngSet64Fn set_substream64;            // 11
    RngSeek32Fn seek32;                    // 12: only with RNG_CAP_SEEK32
    RngSeek64Fn seek64;                    // 13: only with RNG_CAP_SEEK64
    RngNext32Fn next32;                    // 14
    RngNext64Fn next64;                    // 15
    RngUniformFn uniform;                  // 16: default uniform in (0,1)
    RngUniformFn uniform_native;           // 17: LEHMER and the 32-bit twisters only
    RngUniformFn uniform_scaled;           // 18: one word times 2^-width
    RngUniformFn reserved_slot;            // 19: never filled
    RngUniformFn uniform32_open;           // 20
    RngUniformFn uniform32_mid;            // 21
    RngUniformFn uniform32_open_closed;    // 22
    RngUniformFn uniform32_closed_open;    // 23
    RngUniformFn uniform32_closed;         // 24
    RngUniformFn uniform53_open;           // 25
    RngUniformFn uniform53_mid;            // 26
    RngUniformFn uniform53_open_closed;    // 27
    RngUniformFn uniform53_closed_open;    // 28
    RngUniformFn uniform53_closed;         // 29
    RngUniformFn uniform64_open;           // 30
    RngUniformFn uniform64_mid;            // 31
    RngUniformFn uniform64_open_closed;    // 32
    RngUniformFn uniform64_closed_open;    // 33
    RngUniformFn uniform64_closed;         // 34
    RngUniformFn uniform_full;             // 35
};
static_assert(sizeof(RandomGeneratorMethods) == 36 * 8);
static_assert(offsetof(RandomGeneratorMethods, uniform) == 16 * 8);
static_assert(offsetof(RandomGeneratorMethods, uniform32_open) == 20 * 8);
static_assert(offsetof(RandomGeneratorMethods, uniform53_open) == 25 * 8);
static_assert(offsetof(RandomGeneratorMethods, uniform64_open) == 30 * 8);
static_assert(offsetof(RandomGeneratorMethods, uniform_full) == 35 * 8);

// Capability flags (RandomGenerator.capabilities).
enum RngCapability : uint64_t {
    RNG_CAP_DESCRIBED = 0x1,      // has a description; the stream note names it
    RNG_CAP_REPRODUCIBLE = 0x2,   // the sequence is a function of the seed
    RNG_CAP_SEED_BYTES = 0x4,
    RNG_CAP_SEED32 = 0x8,
    RNG_CAP_SEED64 = 0x10,
    RNG_CAP_KEY32 = 0x20,
    RNG_CAP_KEY64 = 0x40,
    RNG_CAP_SUBSTREAM32 = 0x80,
    RNG_CAP_SUBSTREAM64 = 0x100,
    RNG_CAP_SEEK32 = 0x200,
    RNG_CAP_SEEK64 = 0x400,
    RNG_CAP_UNIFORM32 = 0x800,    // slots 20 to 24 are filled
    RNG_CAP_UNIFORM64 = 0x1000,   // slots 25 to 35 are filled
    RNG_CAP_PROCESSOR = 0x2000,   // has processor-dependent code
};

constexpr int32_t RNG_NAME_CAPACITY = 16;
constexpr int32_t RNG_DESCRIPTION_CAPACITY = 64;

struct RandomGenerator {
    int32_t name_capacity;                       // 16
    int32_t description_capacity;                // 64
    char name[RNG_NAME_CAPACITY];                // ASCII, terminated
    char description[RNG_DESCRIPTION_CAPACITY];  // ASCII, terminated; empty for LEHMER
    char16_t wide_name[RNG_NAME_CAPACITY];       // the name again, terminated
    uint64_t seed_material_bytes;                // B: bytes seed_bytes consumes
    uint32_t seed_material_bits;                 // 8 B
    uint32_t output_bits;                        // 64, 32, 31 (LEHMER) or 0 (RDRAND)
    uint64_t capabilities;
    uint64_t max_seed;
    uint64_t max_key;                            // 0 without keys
    RandomGeneratorMethods methods;
};
static_assert(offsetof(RandomGenerator, name) == 8);
static_assert(offsetof(RandomGenerator, description) == 24);
static_assert(offsetof(RandomGenerator, wide_name) == 88);
static_assert(offsetof(RandomGenerator, seed_material_bytes) == 120);
static_assert(offsetof(RandomGenerator, seed_material_bits) == 128);
static_assert(offsetof(RandomGenerator, output_bits) == 132);
static_assert(offsetof(RandomGenerator, capabilities) == 136);
static_assert(offsetof(RandomGenerator, max_seed) == 144);
static_assert(offsetof(RandomGenerator, max_key) == 152);
static_assert(offsetof(RandomGenerator, methods) == 160);
static_assert(sizeof(RandomGenerator) == 448);

// ---------------------------------------------------------------------------
// The catalogue: the values each constructor writes, one row per generator.

enum RngGeneratorId : int32_t {
    RNG_GEN_XOR64 = 0,
    RNG_GEN_XOR128,
    RNG_GEN_XOR1024,
    RNG_GEN_XOR4096,
    RNG_GEN_XORGENS,
    RNG_GEN_FRY2X64,
    RNG_GEN_FRY2X32,
    RNG_GEN_FRY4X64,
    RNG_GEN_RDRAND,
    RNG_GEN_SUBKEY32,
    RNG_GEN_SUBKEY64,
    RNG_GEN_LEHMER,
    RNG_GEN_PCG32I,
    RNG_GEN_PCG64I,
    RNG_GEN_MH3,
    RNG_GEN_MT64,
    RNG_GEN_MT1998,
    RNG_GEN_MT32,
    RNG_GEN_MTSWITCH,
    RNG_GENERATOR_COUNT
};
static_assert(RNG_GENERATOR_COUNT == 19);

struct RngCatalogueRow {
    const char* name;           // at most 15 characters
    const char* description;    // at most 63 characters; "" for LEHMER
    int32_t state_bytes;        // what the state_size slot reports
    uint64_t seed_material_bytes;
    uint32_t output_bits;
    uint64_t capabilities;
    uint64_t max_seed;
    uint64_t max_key;
};

extern const RngCatalogueRow rng_catalogue[RNG_GENERATOR_COUNT];

// Every constructor's common part, in order: clear the record, capacities,
// capability flags, name, wide name, description, RNG_MSG_CREATED (with the
// description, or the name when there is none), B, 8 B, width, largest seed
// and key. The constructor then fills its slots.
void rng_begin_record(RandomGenerator* record, RngGeneratorId id);

// The nineteen constructors (one per generator source unit).
void rng_make_xor64(RandomGenerator* record);
void rng_make_xor128(RandomGenerator* record);
void rng_make_xor1024(RandomGenerator* record);
void rng_make_xor4096(RandomGenerator* record);
void rng_make_xorgens(RandomGenerator* record);
void rng_make_fry2x64(RandomGenerator* record);
void rng_make_fry2x32(RandomGenerator* record);
void rng_make_fry4x64(RandomGenerator* record);
void rng_make_rdrand(RandomGenerator* record);
void rng_make_subkey32(RandomGenerator* record);
void rng_make_subkey64(RandomGenerator* record);
void rng_make_lehmer(RandomGenerator* record);
void rng_make_pcg32i(RandomGenerator* record);
void rng_make_pcg64i(RandomGenerator* record);
void rng_make_mh3(RandomGenerator* record);
void rng_make_mt64(RandomGenerator* record);
void rng_make_mt1998(RandomGenerator* record);
void rng_make_mt32(RandomGenerator* record);
void rng_make_mtswitch(RandomGenerator* record);

// ---------------------------------------------------------------------------
// Shared slot functions.

// Slot 0's common part: sends RNG_MSG_STATE_SIZE (information) with the name
// and size, returns the size.
int32_t rng_report_state_size(const char* name, int32_t state_bytes);
template <RngGeneratorId Id>
int32_t rng_state_size(void*) {
    return rng_report_state_size(rng_catalogue[Id].name, rng_catalogue[Id].state_bytes);
}

// Slots 1 and 2: the first min(n, W) whole words of the state, four to a
// line, then "        Further elements omitted." when n < W.
void rng_dump_words32(const void* state, int32_t state_bytes, int32_t n);
void rng_dump_words64(const void* state, int32_t state_bytes, int32_t n);
template <int32_t StateBytes>
void rng_dump_state32(void* state, int32_t n) { rng_dump_words32(state, StateBytes, n); }
template <int32_t StateBytes>
void rng_dump_state64(void* state, int32_t n) { rng_dump_words64(state, StateBytes, n); }
// For a generator without state: prints nothing.
void rng_no_dump(void* state, int32_t n);

// Slot 3: byte-string seeding of the first B bytes of the state. Results:
// 0 nothing done, 1 copied only, 2 B bytes copied, 3 repeated, 4 expanded.
int32_t rng_seed_bytes_into(void* state, int32_t seed_bytes, const uint8_t* bytes, int32_t length,
                            uint64_t mode);
int32_t rng_seed_bytes4(void* state, const uint8_t* bytes, int32_t length, uint64_t mode);
int32_t rng_seed_bytes8(void* state, const uint8_t* bytes, int32_t length, uint64_t mode);
int32_t rng_seed_bytes16(void* state, const uint8_t* bytes, int32_t length, uint64_t mode);
int32_t rng_seed_bytes32(void* state, const uint8_t* bytes, int32_t length, uint64_t mode);
int32_t rng_seed_bytes128(void* state, const uint8_t* bytes, int32_t length, uint64_t mode);
int32_t rng_seed_bytes512(void* state, const uint8_t* bytes, int32_t length, uint64_t mode);
int32_t rng_seed_bytes2496(void* state, const uint8_t* bytes, int32_t length, uint64_t mode);
// Refuses byte strings: -1 for length > 0, else 0.
int32_t rng_no_seed_bytes(void* state, const uint8_t* bytes, int32_t length, uint64_t mode);

// Seed front ends shared by every seedable generator. An integer seed of 0,
// and a double seed that is missing or not positive, take an automatic seed.
uint64_t rng_seed_value64(uint64_t seed);                   // 64-bit generator
uint32_t rng_seed_value32(uint32_t seed);                   // 32-bit generator
uint32_t rng_seed_fold64to32(uint64_t seed);                // low XOR high, or automatic for 0
uint64_t rng_seed_double_value64(double seed);              // rng_check_seed against 2^64 - 1
uint32_t rng_seed_double_value32(double seed);              // rng_check_seed against 2^32 - 1

// Slots 4 to 6 of one-word generators: the value goes into the first word.
int32_t rng_seed32_word64(void* state, uint32_t seed);      // 1
int32_t rng_seed64_word64(void* state, uint64_t seed);      // 2
int32_t rng_seed_double_word64(void* state, double seed);   // 1
int32_t rng_seed32_word32(void* state, uint32_t seed);      // 2
int32_t rng_seed64_word32(void* state, uint64_t seed);      // 1
int32_t rng_seed_double_word32(void* state, double seed);   // 1

// Fillers of unsupported slots: do nothing, return 0. One overload per slot
// signature, so every slot is called through its own type.
int32_t rng_unsupported(void* state, const uint8_t* bytes, int32_t length, uint64_t mode);
int32_t rng_unsupported(void* state, uint32_t value);
int32_t rng_unsupported(void* state, uint64_t value);
int32_t rng_unsupported_double(void* state, double value);

// ---------------------------------------------------------------------------
// Installing the output slots of a step (see rng/conversions.h).

template <class Step>
void rng_install_conversions64(RandomGeneratorMethods* m) {
    using O = RngOutputs64<Step>;
    m->uniform53_open = O::uniform53_open;
    m->uniform53_mid = O::uniform53_mid;
    m->uniform53_open_closed = O::uniform53_open_closed;
    m->uniform53_closed_open = O::uniform53_closed_open;
    m->uniform53_closed = O::uniform53_closed;
    m->uniform64_open = O::uniform64_open;
    m->uniform64_mid = O::uniform64_mid;
    m->uniform64_open_closed = O::uniform64_open_closed;
    m->uniform64_closed_open = O::uniform64_closed_open;
    m->uniform64_closed = O::uniform64_closed;
    m->uniform_full = O::uniform_full;
}

template <class Step>
void rng_install_conversions32(RandomGeneratorMethods* m) {
    using O = RngOutputs32<Step>;
    m->uniform32_open = O::uniform32_open;
    m->uniform32_mid = O::uniform32_mid;
    m->uniform32_open_closed = O::uniform32_open_closed;
    m->uniform32_closed_open = O::uniform32_closed_open;
    m->uniform32_closed = O::uniform32_closed;
}

template <class Step>
void rng_install_outputs64(RandomGeneratorMethods* m) {
    using O = RngOutputs64<Step>;
    m->next32 = O::next32;
    m->next64 = O::next64;
    rng_install_conversions64<Step>(m);
    m->uniform = O::uniform64_open;
    m->uniform_scaled = O::uniform64_closed;
}

template <class Step>
void rng_install_outputs32(RandomGeneratorMethods* m) {
    using O = RngOutputs32<Step>;
    m->next32 = O::next32;
    m->next64 = O::next64;
    rng_install_conversions32<Step>(m);
    m->uniform = O::uniform32_open;
    m->uniform_scaled = O::uniform32_closed_open;
}
