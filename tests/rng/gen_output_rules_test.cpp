// The output rules every reproducible generator shares.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "rng/gen_harness.h"

namespace {

// Over every reproducible generator: reseeding restarts the sequence, next32
// and next64 relate as the width says, and the default uniform lies in (0,1).
TEST(GenOutputRules, HoldForEveryGenerator) {
    for (int id = 0; id < RNG_GENERATOR_COUNT; ++id) {
        if (id == RNG_GEN_RDRAND) continue;
        TestGenerator g(kAllMakers[id]);
        SCOPED_TRACE(g.record.name);
        const bool wide = g.record.output_bits == 64;
        auto seed = [&] {
            g.seed64(987654321);
            if (id == RNG_GEN_SUBKEY32 || id == RNG_GEN_SUBKEY64) g.key64(12345);
        };
        seed();
        std::vector<uint64_t> words;
        for (int i = 0; i < 50; ++i) words.push_back(g.next64());
        seed();
        for (int i = 0; i < 50; ++i) {
            if (wide) {
                ASSERT_EQ(g.next32(), uint32_t(words[i] >> 32));
            } else {
                const uint64_t hi = g.next32();
                ASSERT_EQ((hi << 32) | g.next32(), words[i]);
            }
        }
        seed();
        for (int i = 0; i < 2000; ++i) {
            const double u = g.uniform();
            ASSERT_GT(u, 0.0);
            ASSERT_LT(u, 1.0);
        }
    }
}

}  // namespace
