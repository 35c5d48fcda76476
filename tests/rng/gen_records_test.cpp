// What every one of the nineteen constructors writes, and the behaviour all
// reproducible generators share.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "rng/gen_harness.h"

namespace {

TEST(GenRecords, ConstructorsWriteTheirCatalogueRow) {
    // Maker id must write row id of rng_catalogue, so kAllMakers has to follow catalogue order.
    // state_size is asked on the zeroed, unseeded state and must still equal row.state_bytes.
    for (int id = 0; id < RNG_GENERATOR_COUNT; ++id) {
        const RngCatalogueRow& row = rng_catalogue[id];
        TestGenerator g(kAllMakers[id]);
        const RandomGenerator& r = g.record;
        SCOPED_TRACE(row.name);
        EXPECT_STREQ(r.name, row.name);
        EXPECT_STREQ(r.description, row.description);
        EXPECT_EQ(r.capabilities, row.capabilities);
        EXPECT_EQ(r.output_bits, row.output_bits);
        EXPECT_EQ(r.seed_material_bytes, row.seed_material_bytes);
        EXPECT_EQ(r.max_seed, row.max_seed);
        EXPECT_EQ(r.max_key, row.max_key);
        EXPECT_EQ(with_traps([&] { return r.methods.state_size(g.state); }), row.state_bytes);

        // Slots every generator fills, and slots filled only with a capability.
        const RandomGeneratorMethods& m = r.methods;
        // These are the sixteen slots required for every generator. They are cast to const void*
        // so that function pointers of different types fit one initializer list.
        for (const void* p : {(const void*)m.state_size, (const void*)m.dump_state32, (const void*)m.dump_state64,
                              (const void*)m.seed_bytes, (const void*)m.seed32, (const void*)m.seed64,
                              (const void*)m.seed_double, (const void*)m.set_key32, (const void*)m.set_key64,
                              (const void*)m.set_key_double, (const void*)m.set_substream32,
                              (const void*)m.set_substream64, (const void*)m.next32, (const void*)m.next64,
                              (const void*)m.uniform, (const void*)m.uniform_scaled})
            EXPECT_NE(p, nullptr);
        // Each seek slot must be present exactly when its capability bit is set, and absent
        // otherwise.
        EXPECT_EQ(m.seek32 != nullptr, (row.capabilities & RNG_CAP_SEEK32) != 0);
        EXPECT_EQ(m.seek64 != nullptr, (row.capabilities & RNG_CAP_SEEK64) != 0);
        // reserved_slot must stay null for all nineteen generators.
        EXPECT_EQ(m.reserved_slot, nullptr);
        // Only these four generators, Lehmer and the three 32-bit twisters, may fill
        // uniform_native.
        const bool native = id == RNG_GEN_LEHMER || id == RNG_GEN_MT1998 || id == RNG_GEN_MT32 ||
                            id == RNG_GEN_MTSWITCH;
        EXPECT_EQ(m.uniform_native != nullptr, native);
        // The five 32-bit uniform slots follow RNG_CAP_UNIFORM32 as a group.
        const RngUniformFn u32[] = {m.uniform32_open, m.uniform32_mid, m.uniform32_open_closed,
                                    m.uniform32_closed_open, m.uniform32_closed};
        for (RngUniformFn f : u32) EXPECT_EQ(f != nullptr, (row.capabilities & RNG_CAP_UNIFORM32) != 0);
        // The eleven 53-bit, 64-bit and full-width slots follow RNG_CAP_UNIFORM64 as a group.
        const RngUniformFn u64[] = {m.uniform53_open,       m.uniform53_mid,         m.uniform53_open_closed,
                                    m.uniform53_closed_open, m.uniform53_closed,      m.uniform64_open,
                                    m.uniform64_mid,        m.uniform64_open_closed, m.uniform64_closed_open,
                                    m.uniform64_closed,     m.uniform_full};
        for (RngUniformFn f : u64) EXPECT_EQ(f != nullptr, (row.capabilities & RNG_CAP_UNIFORM64) != 0);
    }
}

// Over every reproducible generator: reseeding restarts the sequence, next32
// and next64 relate as the width says, and the default uniform lies in (0,1).
TEST(GenRecords, SharedOutputRules) {
    for (int id = 0; id < RNG_GENERATOR_COUNT; ++id) {
        // RDRAND takes its words from the hardware source, so no seed can restart it.
        if (id == RNG_GEN_RDRAND) continue;
        TestGenerator g(kAllMakers[id]);
        SCOPED_TRACE(g.record.name);
        const bool wide = g.record.output_bits == 64;
        // Every call reseeds with the same value; the two SUBKEY generators are also keyed after
        // seeding. Each call should therefore restart one identical sequence.
        auto seed = [&] {
            g.seed64(987654321);
            if (id == RNG_GEN_SUBKEY32 || id == RNG_GEN_SUBKEY64) g.key64(12345);
        };
        seed();
        std::vector<uint64_t> words;
        // These 50 next64 words are the reference for the width checks after reseeding.
        for (int i = 0; i < 50; ++i) words.push_back(g.next64());
        seed();
        for (int i = 0; i < 50; ++i) {
            // For a 64-bit generator, next32 must give the high half of the word next64 would give
            // at the same position. For example, a word 0x0123456789ABCDEF must come back as
            // 0x01234567.
            if (wide) {
                ASSERT_EQ(g.next32(), uint32_t(words[i] >> 32));
            } else {
                // For a 32-bit generator, next64 must equal two consecutive next32 outputs, with
                // the first output in the high half.
                const uint64_t hi = g.next32();
                ASSERT_EQ((hi << 32) | g.next32(), words[i]);
            }
        }
        seed();
        for (int i = 0; i < 2000; ++i) {
            // Over 2000 draws after reseeding, the default uniform must never return 0 or 1.
            const double u = g.uniform();
            ASSERT_GT(u, 0.0);
            ASSERT_LT(u, 1.0);
        }
    }
}

}  // namespace
