// The xorshift family: quoted known answers, XORGENS against Brent's published
// xor4096i (64-bit words), and the seeding rules.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "rng/gen_harness.h"
#include "rng/gen_xorshift.h"

namespace {

// Brent's xor4096i for 64-bit words (xorgens 3.05), its static variables held
// in an object: the first call with a non-zero seed initialises, every call
// returns one number.
class BrentXor4096i {
public:
    explicit BrentXor4096i(uint64_t seed) : seed_(seed) {}
    uint64_t operator()() {
        if (i_ < 0) {
            uint64_t v = seed_;
            for (int k = 64; k > 0; --k) v = shifts(v);
            w_ = v;
            for (int k = 0; k < 64; ++k) {
                v = shifts(v);
                x_[k] = v + (w_ += kWeyl);
            }
            i_ = 63;
            for (int k = 4 * 64; k > 0; --k) {
                i_ = (i_ + 1) & 63;
                uint64_t t = x_[i_];
                t ^= t << 33;
                t ^= t >> 26;
                uint64_t u = x_[(i_ + 11) & 63];
                u ^= u << 27;
                u ^= u >> 29;
                x_[i_] = t ^ u;
            }
        }
        i_ = (i_ + 1) & 63;
        uint64_t t = x_[i_];
        uint64_t v = x_[(i_ + 64 - 53) & 63];
        t ^= t << 33;
        t ^= t >> 26;
        v ^= v << 27;
        v ^= v >> 29;
        x_[i_] = (v ^= t);
        w_ += kWeyl;
        return v + (w_ ^ (w_ >> 27));
    }

private:
    static constexpr uint64_t kWeyl = (uint64_t(0x61c88646) << 32) + 0x80b583ebull;
    static uint64_t shifts(uint64_t v) {
        v ^= v << 10;
        v ^= v >> 15;
        v ^= v << 4;
        v ^= v >> 13;
        return v;
    }
    uint64_t seed_, w_ = 0, x_[64] = {};
    int i_ = -1;
};

TEST(GenXorshift, QuotedFirstOutputsForSeedOne) {
    struct Case {
        RngMakeFn make;
        uint64_t out[3];
    };
    const Case cases[] = {
        {rng_make_xor128, {0x757E544F2F528FA6ull, 0x4AF1C035F1FCD468ull, 0x4E1B22CC607D90E2ull}},
        {rng_make_xor1024, {0x552C55D2F301432Eull, 0x0A7BE18FF3F85A2Dull, 0x131E8AC278D06F27ull}},
        {rng_make_xor4096, {0x690EA46FFA27E202ull, 0x6FEEF557EFAA5610ull, 0x0C5D37CAB64CB18Full}},
        {rng_make_xorgens, {0xB85497A9BA510638ull, 0x68E100A50B479104ull, 0xD00B063876877E9Dull}},
    };
    for (const Case& c : cases) {
        TestGenerator g(c.make);
        EXPECT_EQ(g.seed64(1), 2) << g.record.name;
        for (uint64_t v : c.out) EXPECT_EQ(g.next64(), v) << g.record.name;
    }
    TestGenerator x(rng_make_xor64);
    x.seed64(1);
    EXPECT_EQ(x.next64(), 0x47E4CE4B896CDD1Dull);
    EXPECT_EQ(x.as<Xor64State>()->s, 0x2000001ull);
    TestGenerator y(rng_make_xor128);
    y.seed64(1);
    EXPECT_EQ(y.as<Xor128State>()->s[1], 0x3ABF2A20650683E7ull);
}

TEST(GenXorshift, XorgensIsBrentsXor4096i) {
    for (uint64_t seed : {1ull, 2ull, 12345ull, 0xDEADBEEFull, 0x8000000000000000ull, ~0ull}) {
        TestGenerator g(rng_make_xorgens);
        g.seed64(seed);
        EXPECT_EQ(g.as<XorgensState>()->i, 63u);
        BrentXor4096i ref(seed);
        for (int i = 0; i < 5000; ++i) ASSERT_EQ(g.next64(), ref()) << "seed " << seed << " output " << i;
    }
}

TEST(GenXorshift, SeedingRules) {
    // A 32-bit and a 64-bit seed of the same value give the same state.
    TestGenerator a(rng_make_xor128), b(rng_make_xor128);
    EXPECT_EQ(a.seed32(5), 1);
    EXPECT_EQ(b.seed64(5), 2);
    EXPECT_EQ(std::memcmp(a.state, b.state, 16), 0);
    // 2^64 - 1: s[1] = fmix64(0) = 0, the state still moves.
    a.seed64(~0ull);
    EXPECT_EQ(a.as<Xor128State>()->s[1], 0u);
    EXPECT_NE(a.next64(), 0u);
    // A double of 2^63 + 2048 arrives exactly.
    TestGenerator x(rng_make_xor64);
    EXPECT_EQ(x.seed_double(9223372036854777856.0), 1);
    EXPECT_EQ(x.as<Xor64State>()->s, 9223372036854777856ull);
    EXPECT_EQ(x.seed_double(12.0), 1);
    EXPECT_EQ(x.as<Xor64State>()->s, 12u);

    // Seeders reset the position; byte seeding leaves it.
    TestGenerator p(rng_make_xor1024);
    p.seed64(9);
    p.next64();
    EXPECT_EQ(p.as<Xor1024State>()->p, 1u);
    const uint8_t bytes[16] = {1, 0, 0, 0, 0, 0, 0, 0, 2};
    EXPECT_EQ(p.seed_bytes(bytes, 16, 0), 4);
    EXPECT_EQ(p.as<Xor1024State>()->p, 1u);
    EXPECT_EQ(p.seed_double(9.0), 1);
    EXPECT_EQ(p.as<Xor1024State>()->p, 0u);

    TestGenerator gens(rng_make_xorgens);
    gens.seed64(3);
    std::vector<uint8_t> before(gens.state, gens.state + 528);
    EXPECT_EQ(gens.seed_bytes(bytes, 4, 0), -1);
    EXPECT_EQ(std::memcmp(gens.state, before.data(), 528), 0);
}

// Zero bytes would leave a state that yields only zero words.
TEST(GenXorshift, ZeroBytesStillMove) {
    const uint8_t zeros[8] = {};
    for (RngMakeFn make : {rng_make_xor64, rng_make_xor128, rng_make_xor1024, rng_make_xor4096}) {
        TestGenerator g(make);
        g.seed64(1);
        EXPECT_EQ(g.seed_bytes(zeros, 3, 0), 4) << g.record.name;
        EXPECT_EQ(g.as<uint64_t>()[0], 1u) << g.record.name;
        double u = g.uniform();
        EXPECT_GT(u, 0.0);
        EXPECT_LT(u, 1.0);
    }
    // An empty string changes nothing, guard included.
    TestGenerator z(rng_make_xor64);
    EXPECT_EQ(z.seed_bytes(zeros, 0, 0), 0);
    EXPECT_EQ(z.as<Xor64State>()->s, 0u);
}

}  // namespace

namespace {

// MurmurHash3's 64-bit finalizer, written here from its publication.
uint64_t murmur_fmix64(uint64_t k) {
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdull;
    k ^= k >> 33;
    k *= 0xc4ceb9fe1a85ec53ull;
    k ^= k >> 33;
    return k;
}

// xorshift1024* and xorshift4096* from their published recurrences, on a
// state filled as integer seeding fills it: s[0] = v, s[k] = fmix64(v + k).
template <int W>
struct XorshiftReference {
    uint64_t s[W];
    int p = 0;
    explicit XorshiftReference(uint64_t v) {
        s[0] = v;
        for (int k = 1; k < W; ++k) s[k] = murmur_fmix64(v + static_cast<uint64_t>(k));
    }
    uint64_t operator()() {
        const uint64_t a = s[p];
        p = (p + 1) & (W - 1);
        uint64_t b = s[p];
        if (W == 16) {
            b ^= b << 31;
            s[p] = a ^ (a >> 30) ^ b ^ (b >> 11);
            return s[p] * 1181783497276652981ull;
        }
        b ^= b << 25;
        s[p] = a ^ (a >> 49) ^ b ^ (b >> 3);
        return s[p] * 8372773778140471301ull;
    }
};

template <int W, class State>
void expect_integer_seeding(RngMakeFn make) {
    const uint64_t seeds[] = {1, 5, 0x123456789ABCDEF0ull, ~0ull - 3};  // the last wraps v + k
    for (uint64_t v : seeds) {
        SCOPED_TRACE(v);
        TestGenerator g(make);
        // Fill the state with a pattern, so that a word the seeder skips shows.
        std::memset(g.state, 0xA5, sizeof g.state);
        ASSERT_EQ(g.seed64(v), 2);
        const XorshiftReference<W> ref(v);
        for (int k = 0; k < W; ++k) EXPECT_EQ(g.as<State>()->s[k], ref.s[k]) << "word " << k;
        EXPECT_EQ(g.as<State>()->p, 0u);
        // Outputs that run through every word, twice over.
        XorshiftReference<W> r(v);
        for (int i = 0; i < 3 * W; ++i) ASSERT_EQ(g.next64(), r()) << "output " << i;
        if (v <= 0xFFFFFFFFull) {
            // A 32-bit seed is widened without sign, a double seed is the same integer.
            TestGenerator h(make), d(make);
            EXPECT_EQ(h.seed32(static_cast<uint32_t>(v)), 1);
            EXPECT_EQ(d.seed_double(static_cast<double>(v)), 1);
            EXPECT_EQ(std::memcmp(h.state, ref.s, sizeof ref.s), 0);
            EXPECT_EQ(std::memcmp(d.state, ref.s, sizeof ref.s), 0);
        }
    }
}

}  // namespace

// Integer seeding expands the seed into every state word, not only the four
// that the first outputs read.
TEST(GenXorshift, Xor1024AndXor4096IntegerSeedingFillsEveryWord) {
    expect_integer_seeding<16, Xor1024State>(rng_make_xor1024);
    expect_integer_seeding<64, Xor4096State>(rng_make_xor4096);
}
