// The catalogue against what each constructor writes: names, sizes, flags,
// zero-filled fields, which slots are filled, and the creation message.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "rng/generator.h"
#include "rng/rng_host.h"

namespace {
// Each catalogue id is paired with its constructor. The static_assert below ties the number of
// entries to RNG_GENERATOR_COUNT.
struct Constructor {
    RngGeneratorId id;
    void (*make)(RandomGenerator*);
};
constexpr Constructor kConstructors[] = {
    {RNG_GEN_XOR64, rng_make_xor64},       {RNG_GEN_XOR128, rng_make_xor128},   {RNG_GEN_XOR1024, rng_make_xor1024},
    {RNG_GEN_XOR4096, rng_make_xor4096},   {RNG_GEN_XORGENS, rng_make_xorgens}, {RNG_GEN_FRY2X64, rng_make_fry2x64},
    {RNG_GEN_FRY2X32, rng_make_fry2x32},   {RNG_GEN_FRY4X64, rng_make_fry4x64}, {RNG_GEN_RDRAND, rng_make_rdrand},
    {RNG_GEN_SUBKEY32, rng_make_subkey32}, {RNG_GEN_SUBKEY64, rng_make_subkey64}, {RNG_GEN_LEHMER, rng_make_lehmer},
    {RNG_GEN_PCG32I, rng_make_pcg32i},     {RNG_GEN_PCG64I, rng_make_pcg64i},   {RNG_GEN_MH3, rng_make_mh3},
    {RNG_GEN_MT64, rng_make_mt64},         {RNG_GEN_MT1998, rng_make_mt1998},   {RNG_GEN_MT32, rng_make_mt32},
    {RNG_GEN_MTSWITCH, rng_make_mtswitch},
};
static_assert(sizeof(kConstructors) / sizeof(kConstructors[0]) == RNG_GENERATOR_COUNT);

// Reads the slot-th 8-byte word of the methods table by byte offset, for example slot 12 at bytes
// 96 to 103. This relies on the table being consecutive 8-byte pointers, and memcpy avoids reading
// through a pointer of another type.
bool filled(const RandomGeneratorMethods& m, int slot) {
    void* p;
    std::memcpy(&p, reinterpret_cast<const char*>(&m) + 8 * slot, 8);
    return p != nullptr;
}

class Catalogue : public RngHostTest {
protected:
    // The generator is returned by value once its constructor has run over the 0xCD fill. Any byte
    // the constructor skips therefore shows up as nonzero in the checks.
    RandomGenerator make(const Constructor& c) {
        RandomGenerator g;
        std::memset(&g, 0xCD, sizeof g);  // the constructor must clear what it does not set
        c.make(&g);
        return g;
    }
};
}  // namespace

// Each row must hold these rules. The name fits 16 bytes with its terminator and the description
// fits 64. The state is at most 2512 bytes, and seed material is no larger than the state. The
// described flag is set exactly when the description is nonempty, the seed-bytes flag exactly when
// seed material is nonzero, and max_key is zero exactly when no key flag is set. A 64-bit output
// excludes UNIFORM32 and a 32-bit output excludes UNIFORM64. Every name differs from each earlier
// one.
TEST(CatalogueRows, AreConsistent) {
    for (int i = 0; i < RNG_GENERATOR_COUNT; ++i) {
        const RngCatalogueRow& r = rng_catalogue[i];
        SCOPED_TRACE(r.name);
        EXPECT_LE(std::strlen(r.name), 15u);
        EXPECT_LE(std::strlen(r.description), 63u);
        EXPECT_LE(r.state_bytes, 2512);
        EXPECT_LE(static_cast<int64_t>(r.seed_material_bytes), r.state_bytes);
        EXPECT_EQ((r.capabilities & RNG_CAP_DESCRIBED) != 0, r.description[0] != 0);
        EXPECT_EQ((r.capabilities & RNG_CAP_SEED_BYTES) != 0, r.seed_material_bytes != 0);
        EXPECT_EQ(r.max_key == 0, (r.capabilities & (RNG_CAP_KEY32 | RNG_CAP_KEY64)) == 0);
        if (r.output_bits == 64) {
            EXPECT_EQ(r.capabilities & RNG_CAP_UNIFORM32, 0u);
        }
        if (r.output_bits == 32) {
            EXPECT_EQ(r.capabilities & RNG_CAP_UNIFORM64, 0u);
        }
        for (int j = 0; j < i; ++j) EXPECT_STRNE(r.name, rng_catalogue[j].name);
    }
    EXPECT_STREQ(rng_catalogue[RNG_GEN_LEHMER].description, "");
    EXPECT_EQ(rng_catalogue[RNG_GEN_LEHMER].capabilities & RNG_CAP_DESCRIBED, 0u);
}

// The wide name is the narrow name widened one byte per unit. Seed bits must be 8 times the seed
// bytes, for example 2496 bytes gives 19968 bits.
TEST_F(Catalogue, ConstructorsWriteTheirRow) {
    for (const Constructor& c : kConstructors) {
        const RngCatalogueRow& r = rng_catalogue[c.id];
        SCOPED_TRACE(r.name);
        const RandomGenerator g = make(c);
        EXPECT_EQ(g.name_capacity, 16);
        EXPECT_EQ(g.description_capacity, 64);
        EXPECT_STREQ(g.name, r.name);
        EXPECT_STREQ(g.description, r.description);
        std::u16string wide;
        for (const char* p = r.name; *p; ++p) wide += static_cast<char16_t>(*p);
        EXPECT_EQ(std::u16string(g.wide_name), wide);
        EXPECT_EQ(g.seed_material_bytes, r.seed_material_bytes);
        EXPECT_EQ(g.seed_material_bits, 8 * r.seed_material_bytes);
        EXPECT_EQ(g.output_bits, r.output_bits);
        EXPECT_EQ(g.capabilities, r.capabilities);
        EXPECT_EQ(g.max_seed, r.max_seed);
        EXPECT_EQ(g.max_key, r.max_key);
        // Cleared tails of the text fields.
        for (size_t k = std::strlen(r.name) + 1; k < 16; ++k) EXPECT_EQ(g.name[k], 0);
        // Everything after each terminator must be zero, though make filled it with 0xCD first.
        for (size_t k = std::strlen(r.description) + 1; k < 64; ++k) EXPECT_EQ(g.description[k], 0);
    }
}

// The values every constructor must write, copied here from the generator
// catalogue's documentation rather than from the table the constructors are
// built from, so that a slip in that table shows.
TEST_F(Catalogue, ConstructorsWriteTheDocumentedValues) {
    // k64 and k32 are the all-ones 64- and 32-bit values that most rows use as their maxima.
    constexpr uint64_t k64 = 0xFFFFFFFFFFFFFFFFull, k32 = 0xFFFFFFFFull;
    const struct {
        RngGeneratorId id;
        const char* name;
        const char* description;
        int64_t state_bytes;
        uint64_t seed_bytes;
        uint32_t output_bits;
        uint64_t capabilities;
        uint64_t max_seed;
        uint64_t max_key;
    } documented[] = {
        {RNG_GEN_XOR64, "XOR64", "64-bit XORSHIFT64*", 8, 8, 64, 0x1017, k64, 0},
        {RNG_GEN_XOR128, "XOR128", "64-bit XORSHIFT128+", 16, 16, 64, 0x1017, k64, 0},
        {RNG_GEN_XOR1024, "XOR1024", "64-bit XORSHIFT1024*", 136, 128, 64, 0x1017, k64, 0},
        {RNG_GEN_XOR4096, "XOR4096", "64-bit XORSHIFT4096*", 520, 512, 64, 0x1017, k64, 0},
        {RNG_GEN_XORGENS, "XORGENS", "64-bit XORGENS*", 528, 0, 64, 0x1013, k64, 0},
        {RNG_GEN_FRY2X64, "FRY2X64", "64-bit Random123 2x64-bit Threefry", 56, 16, 64, 0x1557, k64, k64},
        {RNG_GEN_FRY2X32, "FRY2X32", "32-bit Random123 2x32-bit Threefry", 28, 8, 32, 0xAAF, k32, k32},
        {RNG_GEN_FRY4X64, "FRY4X64", "64-bit Random123 4x64-bit Threefry", 104, 32, 64, 0x1557, k64, k64},
        {RNG_GEN_RDRAND, "RDRAND", "Intel RDRAND", 0, 0, 0, 0x3801, 0, 0},
        {RNG_GEN_SUBKEY32, "SUBKEY32", "32-bit Subtract Key", 8, 4, 32, 0x82F, k32, k32},
        {RNG_GEN_SUBKEY64, "SUBKEY64", "64-bit Subtract Key", 16, 8, 64, 0x1057, k64, k64},
        {RNG_GEN_LEHMER, "LEHMER", "", 4, 0, 31, 0x80A, k32, 0},
        {RNG_GEN_PCG32I, "PCG32I", "32-bit PCG32i", 8, 4, 32, 0x82F, k32, 0x7FFFFFFFull},
        {RNG_GEN_PCG64I, "PCG64I", "64-bit PCG64i", 16, 8, 64, 0x1057, k64, 0x7FFFFFFFFFFFFFFFull},
        {RNG_GEN_MH3, "MH3", "64-bit Murmur Hash 3", 8, 8, 64, 0x1017, k64, 0},
        {RNG_GEN_MT64, "MT64", "64-bit Mersenne Twister", 2504, 2496, 64, 0x1157, k64, k64},
        {RNG_GEN_MT1998, "MT1998", "1998 32-bit Mersenne Twister", 2500, 2496, 32, 0x28AF, k32, k32},
        {RNG_GEN_MT32, "MT32", "2002 32-bit Mersenne Twister", 2500, 2496, 32, 0x28AF, k32, k32},
        {RNG_GEN_MTSWITCH, "MTSWITCH", "Switched 1998/2002 32-bit Mersenne Twister", 2500, 2496, 32, 0x28AF, k32,
         k32},
    };
    static_assert(sizeof documented / sizeof documented[0] == RNG_GENERATOR_COUNT);
    for (const auto& d : documented) {
        SCOPED_TRACE(d.name);
        const Constructor* c = nullptr;
        for (const Constructor& k : kConstructors)
            if (k.id == d.id) c = &k;
        ASSERT_NE(c, nullptr);
        const RandomGenerator g = make(*c);
        EXPECT_STREQ(g.name, d.name);
        EXPECT_STREQ(g.description, d.description);
        EXPECT_EQ(g.seed_material_bytes, d.seed_bytes);
        EXPECT_EQ(g.seed_material_bits, 8 * d.seed_bytes);
        EXPECT_EQ(g.output_bits, d.output_bits);
        EXPECT_EQ(g.capabilities, d.capabilities);
        EXPECT_EQ(g.max_seed, d.max_seed);
        EXPECT_EQ(g.max_key, d.max_key);
        // The state size comes from the state_size slot called with nullptr, so it is reported
        // without a generator instance.
        EXPECT_EQ(g.methods.state_size(nullptr), d.state_bytes);
    }
}

// Slots 0 to 11, 14 to 16 and 18 are always filled. Slots 12 and 13 follow the seek flags. Slot 17
// is filled only for LEHMER and the three 32-bit Mersenne twisters, and slot 19 never. Slots 20 to
// 24 follow UNIFORM32 and slots 25 to 35 follow UNIFORM64.
TEST_F(Catalogue, FilledSlotsMatchTheCapabilities) {
    for (const Constructor& c : kConstructors) {
        const RngCatalogueRow& r = rng_catalogue[c.id];
        SCOPED_TRACE(r.name);
        const RandomGenerator g = make(c);
        const RandomGeneratorMethods& m = g.methods;
        for (int slot : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14, 15, 16, 18}) EXPECT_TRUE(filled(m, slot)) << slot;
        EXPECT_EQ(filled(m, 12), (r.capabilities & RNG_CAP_SEEK32) != 0);
        EXPECT_EQ(filled(m, 13), (r.capabilities & RNG_CAP_SEEK64) != 0);
        const bool native = c.id == RNG_GEN_LEHMER || c.id == RNG_GEN_MT1998 || c.id == RNG_GEN_MT32 ||
                            c.id == RNG_GEN_MTSWITCH;
        EXPECT_EQ(filled(m, 17), native);
        EXPECT_FALSE(filled(m, 19));
        for (int slot = 20; slot <= 24; ++slot)
            EXPECT_EQ(filled(m, slot), (r.capabilities & RNG_CAP_UNIFORM32) != 0) << slot;
        for (int slot = 25; slot <= 35; ++slot)
            EXPECT_EQ(filled(m, slot), (r.capabilities & RNG_CAP_UNIFORM64) != 0) << slot;
    }
}

// With messages set to ALL, each call to state_size logs exactly one RNG_MSG_STATE_SIZE. The log
// is cleared after make so that the creation message is not counted.
TEST_F(Catalogue, StateSizeSlotReportsTheRowAndSendsItsMessage) {
    set_text(u"OSENV.ZOL_RNG_MESSAGES", u"ALL");
    for (const Constructor& c : kConstructors) {
        SCOPED_TRACE(rng_catalogue[c.id].name);
        const RandomGenerator g = make(c);
        clear_log();
        EXPECT_EQ(g.methods.state_size(nullptr), rng_catalogue[c.id].state_bytes);
        EXPECT_EQ(codes(), std::vector<uint32_t>{RNG_MSG_STATE_SIZE});
    }
}

TEST_F(Catalogue, CreationMessageCarriesTheDescriptionOrTheName) {
    set_text(u"OSENV.ZOL_RNG_MESSAGES", u"ALL");
    for (const Constructor& c : kConstructors) {
        SCOPED_TRACE(rng_catalogue[c.id].name);
        clear_log();
        make(c);
        const auto e = entries();
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(e[0].code, RNG_MSG_CREATED);
        EXPECT_EQ(e[0].level, RNG_SEV_NOTE);
        // LEHMER's description is empty, so its creation message is expected to carry the name
        // instead.
        const char* label = c.id == RNG_GEN_LEHMER ? "LEHMER" : rng_catalogue[c.id].description;
        EXPECT_NE(e[0].text.find(label), std::string::npos) << e[0].text;
    }
}
