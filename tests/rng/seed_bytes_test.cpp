// Byte-string seeding: copy, repeat, copy-only and expansion, on a state
// whose bytes behind the seed material must survive.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "rng/generator.h"

namespace {
// Every state byte starts as kFill, so a byte still holding it after seeding was never written.
constexpr uint8_t kFill = 0xA5;

struct Seeded {
    int32_t result;
    std::vector<uint8_t> state;
};

// Allocates state_bytes of kFill, calls the seeder with the state, the string, the length and the
// mode, and keeps both the result and the state.
Seeded seed(RngSeedBytesFn fn, int32_t state_bytes, const std::vector<uint8_t>& bytes, int32_t length,
            uint64_t mode) {
    Seeded s{0, std::vector<uint8_t>(static_cast<size_t>(state_bytes), kFill)};
    s.result = fn(s.state.data(), bytes.data(), length, mode);
    return s;
}

// Reads 8-byte word i in host byte order. The expectations below assume a little-endian host, for
// example bytes 1, 2, 3 reading as 0x030201.
uint64_t word(const std::vector<uint8_t>& s, int i) {
    uint64_t w;
    std::memcpy(&w, s.data() + 8 * i, 8);
    return w;
}

// The bytes 1, 2, 3 and so on are chosen so that the source position of every copied byte is
// visible.
std::vector<uint8_t> counting(int n) {
    std::vector<uint8_t> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = static_cast<uint8_t>(i + 1);
    return v;
}
}  // namespace

// A length of zero or below returns 0 and writes nothing.
TEST(SeedBytes, NothingForEmptyOrNegativeLength) {
    for (int32_t length : {0, -1, -100}) {
        Seeded s = seed(rng_seed_bytes16, 24, counting(16), length, 0);
        EXPECT_EQ(s.result, 0);
        EXPECT_EQ(s.state, std::vector<uint8_t>(24, kFill));
    }
}

// A string at least B bytes long copies exactly B bytes and returns 2 in every mode. For B=16,
// bytes 16 to 23 keep kFill.
TEST(SeedBytes, LongStringCopiesExactlyBBytesWhateverTheMode) {
    for (uint64_t mode : {0ull, 1ull, 2ull, 3ull}) {
        Seeded s = seed(rng_seed_bytes16, 24, counting(20), 20, mode);
        EXPECT_EQ(s.result, 2);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(s.state[static_cast<size_t>(i)], i + 1);
        for (int i = 16; i < 24; ++i) EXPECT_EQ(s.state[static_cast<size_t>(i)], kFill);
    }
}

// Mode 2 repeats the 3 bytes across all 16 and returns 3. The same happens in mode 3, so
// repetition wins over copy-only.
TEST(SeedBytes, RepeatModeFillsBehindItselfAndWinsOverCopyOnly) {
    for (uint64_t mode : {2ull, 3ull}) {
        Seeded s = seed(rng_seed_bytes16, 24, counting(3), 3, mode);
        EXPECT_EQ(s.result, 3);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(s.state[static_cast<size_t>(i)], i % 3 + 1);
        EXPECT_EQ(s.state[16], kFill);
    }
}

// Mode 1 copies only the given bytes, returns 1, and leaves the rest of the state alone.
TEST(SeedBytes, CopyOnlyKeepsTheRest) {
    Seeded s = seed(rng_seed_bytes8, 8, counting(3), 3, 1);
    EXPECT_EQ(s.result, 1);
    EXPECT_EQ(s.state, (std::vector<uint8_t>{1, 2, 3, kFill, kFill, kFill, kFill, kFill}));
}

// Without a mode, 3 bytes fill an 8-byte state zero-extended and return 4. Word 1 lies beyond B
// and stays kFill.
TEST(SeedBytes, ShortStringIntoEightBytesIsZeroExtended) {
    Seeded s = seed(rng_seed_bytes8, 16, counting(3), 3, 0);
    EXPECT_EQ(s.result, 4);
    EXPECT_EQ(word(s.state, 0), 0x030201ull);
    EXPECT_EQ(word(s.state, 1), 0xA5A5A5A5A5A5A5A5ull);  // behind the seed material
}

TEST(SeedBytes, ShortStringIntoFourBytes) {
    Seeded s = seed(rng_seed_bytes4, 8, counting(2), 2, 0);
    EXPECT_EQ(s.result, 4);
    EXPECT_EQ(s.state, (std::vector<uint8_t>{1, 2, 0, 0, kFill, kFill, kFill, kFill}));
}

// Word 0 takes the first 8 bytes and word 1 is fmix64 of word 0, so the other 4 bytes never reach
// the state.
TEST(SeedBytes, TwelveBytesIntoSixteenExpandFromWordZero) {
    Seeded s = seed(rng_seed_bytes16, 16, counting(12), 12, 0);
    EXPECT_EQ(s.result, 4);
    EXPECT_EQ(word(s.state, 0), 0x0807060504030201ull);
    EXPECT_EQ(word(s.state, 1), fmix64(0x0807060504030201ull));  // bytes 8 to 11 are lost
}

// Words 0 and 1 come from the 16 bytes, and each later word up to 15 is fmix64 of the word two
// places back. Word 16 lies beyond B and stays kFill.
TEST(SeedBytes, SixteenBytesIntoOneHundredTwentyEightStepTwoWords) {
    Seeded s = seed(rng_seed_bytes128, 136, counting(16), 16, 0);
    EXPECT_EQ(s.result, 4);
    EXPECT_EQ(word(s.state, 0), 0x0807060504030201ull);
    EXPECT_EQ(word(s.state, 1), 0x100F0E0D0C0B0A09ull);
    for (int i = 2; i < 16; ++i) EXPECT_EQ(word(s.state, i), fmix64(word(s.state, i - 2))) << i;
    EXPECT_EQ(word(s.state, 16), 0xA5A5A5A5A5A5A5A5ull);
}

// Here the chain steps one word at a time. Word 0 holds the single byte 7, and each of the 312
// words that make up 2496 bytes is fmix64 of the word before.
TEST(SeedBytes, OneByteIntoTheTwisterStateChainsEveryWord) {
    Seeded s = seed(rng_seed_bytes2496, 2500, {7}, 1, 0);
    EXPECT_EQ(s.result, 4);
    EXPECT_EQ(word(s.state, 0), 7u);
    for (int i = 1; i < 312; ++i) ASSERT_EQ(word(s.state, i), fmix64(word(s.state, i - 1))) << i;
    for (int i = 2496; i < 2500; ++i) EXPECT_EQ(s.state[static_cast<size_t>(i)], kFill);
}

// An oversized string copies exactly B bytes for each seeder and returns 2. The byte at offset B
// keeps kFill.
TEST(SeedBytes, EverySizeCopiesItsOwnB) {
    struct Row {
        RngSeedBytesFn fn;
        int32_t b;
    };
    const Row rows[] = {{rng_seed_bytes4, 4},     {rng_seed_bytes8, 8},     {rng_seed_bytes16, 16},
                        {rng_seed_bytes32, 32},   {rng_seed_bytes128, 128}, {rng_seed_bytes512, 512},
                        {rng_seed_bytes2496, 2496}};
    const std::vector<uint8_t> long_string = counting(2600);
    for (const Row& r : rows) {
        Seeded s = seed(r.fn, r.b + 8, long_string, 2600, 0);
        EXPECT_EQ(s.result, 2);
        EXPECT_EQ(std::memcmp(s.state.data(), long_string.data(), static_cast<size_t>(r.b)), 0) << r.b;
        EXPECT_EQ(s.state[static_cast<size_t>(r.b)], kFill) << r.b;
    }
}

// rng_no_seed_bytes returns -1 without writing, or 0 for an empty string. rng_unsupported,
// converted to the seeder type, returns 0.
TEST(SeedBytes, RefusersAnswerByResultOnly) {
    Seeded s = seed(rng_no_seed_bytes, 8, counting(3), 3, 0);
    EXPECT_EQ(s.result, -1);
    EXPECT_EQ(s.state, std::vector<uint8_t>(8, kFill));
    EXPECT_EQ(seed(rng_no_seed_bytes, 8, counting(3), 0, 0).result, 0);
    RngSeedBytesFn unsupported = rng_unsupported;
    EXPECT_EQ(seed(unsupported, 8, counting(3), 3, 0).result, 0);
}
