// The nineteen generators' record values, and the common first part of every
// constructor.
#include <cstring>

#include "platform/wide_text.h"
#include "rng/generator.h"

namespace {
// Largest seed and key of the 64-bit generators; kMax32 below is the same for 32-bit ones.
constexpr uint64_t kMax64 = ~0ull;
constexpr uint64_t kMax32 = 0xFFFFFFFFull;
}  // namespace

// Indexed by RngGeneratorId, so the rows must stay in enum order. Capabilities are sums of
// RngCapability flags. For example, 0x1017 is DESCRIBED, REPRODUCIBLE, SEED_BYTES, SEED64 and
// UNIFORM64. XORGENS's 0x1013 lacks SEED_BYTES, matching its zero seed material. LEHMER's 0x80A
// has no DESCRIBED, matching its empty description.
const RngCatalogueRow rng_catalogue[RNG_GENERATOR_COUNT] = {
    {"XOR64", "64-bit XORSHIFT64*", 8, 8, 64, 0x1017, kMax64, 0},
    {"XOR128", "64-bit XORSHIFT128+", 16, 16, 64, 0x1017, kMax64, 0},
    {"XOR1024", "64-bit XORSHIFT1024*", 136, 128, 64, 0x1017, kMax64, 0},
    {"XOR4096", "64-bit XORSHIFT4096*", 520, 512, 64, 0x1017, kMax64, 0},
    {"XORGENS", "64-bit XORGENS*", 528, 0, 64, 0x1013, kMax64, 0},
    {"FRY2X64", "64-bit Random123 2x64-bit Threefry", 56, 16, 64, 0x1557, kMax64, kMax64},
    {"FRY2X32", "32-bit Random123 2x32-bit Threefry", 28, 8, 32, 0xAAF, kMax32, kMax32},
    {"FRY4X64", "64-bit Random123 4x64-bit Threefry", 104, 32, 64, 0x1557, kMax64, kMax64},
    {"RDRAND", "Intel RDRAND", 0, 0, 0, 0x3801, 0, 0},
    {"SUBKEY32", "32-bit Subtract Key", 8, 4, 32, 0x82F, kMax32, kMax32},
    {"SUBKEY64", "64-bit Subtract Key", 16, 8, 64, 0x1057, kMax64, kMax64},
    {"LEHMER", "", 4, 0, 31, 0x80A, kMax32, 0},
    {"PCG32I", "32-bit PCG32i", 8, 4, 32, 0x82F, kMax32, 0x7FFFFFFFull},
    {"PCG64I", "64-bit PCG64i", 16, 8, 64, 0x1057, kMax64, 0x7FFFFFFFFFFFFFFFull},
    {"MH3", "64-bit Murmur Hash 3", 8, 8, 64, 0x1017, kMax64, 0},
    {"MT64", "64-bit Mersenne Twister", 2504, 2496, 64, 0x1157, kMax64, kMax64},
    {"MT1998", "1998 32-bit Mersenne Twister", 2500, 2496, 32, 0x28AF, kMax32, kMax32},
    {"MT32", "2002 32-bit Mersenne Twister", 2500, 2496, 32, 0x28AF, kMax32, kMax32},
    {"MTSWITCH", "Switched 1998/2002 32-bit Mersenne Twister", 2500, 2496, 32, 0x28AF, kMax32, kMax32},
};

void rng_begin_record(RandomGenerator* record, RngGeneratorId id) {
    const RngCatalogueRow& row = rng_catalogue[id];
    // Clearing first leaves every slot the constructor does not fill as null (slot 19 included)
    // and zero-fills the text buffers.
    std::memset(record, 0, sizeof *record);
    record->name_capacity = RNG_NAME_CAPACITY;
    record->description_capacity = RNG_DESCRIPTION_CAPACITY;
    record->capabilities = row.capabilities;

    int64_t n = eng_narrow_length(row.name);
    // One unit is kept for the terminator, so at most 15 characters are copied.
    if (n > RNG_NAME_CAPACITY - 1) n = RNG_NAME_CAPACITY - 1;
    std::memcpy(record->name, row.name, static_cast<size_t>(n));
    record->name[n] = 0;
    // Going through unsigned char keeps bytes above 127 from sign-extending into the wide name.
    for (int64_t i = 0; i < n; ++i) record->wide_name[i] = static_cast<unsigned char>(row.name[i]);
    record->wide_name[n] = 0;

    int64_t d = eng_narrow_length(row.description);
    if (d > RNG_DESCRIPTION_CAPACITY - 1) d = RNG_DESCRIPTION_CAPACITY - 1;
    std::memcpy(record->description, row.description, static_cast<size_t>(d));
    record->description[d] = 0;

    // An empty description (LEHMER) makes the message carry the name instead.
    rng_message(RNG_SEV_INFO, RNG_MSG_CREATED, d > 0 ? record->description : record->name);

    record->seed_material_bytes = row.seed_material_bytes;
    // For example, MT64's 2496 seed bytes give 19968 bits.
    record->seed_material_bits = static_cast<uint32_t>(8 * row.seed_material_bytes);
    record->output_bits = row.output_bits;
    record->max_seed = row.max_seed;
    record->max_key = row.max_key;
}
