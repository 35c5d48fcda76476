// Opening random streams: the default binding, seeds given and automatic,
// reopening, the stream note, generators that take no seed or key, and the
// null and unbound cases.
#include <cstring>
#include <limits>

#include "common/bits.h"
#include "qxvela/codes.h"
#include "qxvela/missing.h"
#include "stream_fixture.h"

namespace {

using StreamBinding = StreamTest;

// The invariants of a bound stream.
void expect_bound(const RandomStream& s, const char* name) {
    EXPECT_EQ(s.generator, &s.record);
    EXPECT_EQ(s.state, static_cast<const void*>(s.storage));
    EXPECT_EQ(s.method_name, static_cast<const void*>(s.record.name));
    EXPECT_EQ(s.ready, 1);
    EXPECT_STREQ(s.record.name, name);
    EXPECT_EQ(std::u16string(s.name), std::u16string(s.record.wide_name));
    EXPECT_EQ(s.uniform, s.record.methods.uniform);
    const VariateMethods& v = s.variates;
    const auto* slots = reinterpret_cast<const void* const*>(&v);
    for (int i = 0; i < RNG_VARIATE_SLOTS; ++i) EXPECT_NE(slots[i], nullptr) << "slot " << i;
    EXPECT_EQ(v.draw_uniform, &rng_draw_uniform);
    EXPECT_EQ(v.fill_uniform, &rng_fill_uniform);
}

TEST_F(StreamBinding, ZeroFilledStreamBindsTheDefaultWithAnAutomaticSeed) {
    pass_notes();
    auto s = fresh();
    EXPECT_EQ(open(*s), 0);
    expect_bound(*s, "MTSWITCH");
    EXPECT_EQ(s->status, 0);
    EXPECT_EQ(s->state_size, 2500);
    EXPECT_NE(s->seed, 0u);
    EXPECT_TRUE(codes().empty());  // no stream note without a named method
    const std::vector<double> u = draws(*s, 3);
    for (double x : u) EXPECT_TRUE(x > 0.0 && x < 1.0);
}

TEST_F(StreamBinding, TheOptionChoosesTheGeneratorOfAnUnnamedStream) {
    set_text(u"OSENV.ZOL_RNG_METHOD", u"xor64");
    set_double(u"qxdbg.RNGSEED", 36028797018963976.0);  // a debug seed is passed on as given
    auto s = fresh();
    EXPECT_EQ(open(*s), 0);
    expect_bound(*s, "XOR64");
    EXPECT_EQ(s->seed, 36028797018963976ull);
}

struct DebugSeedCase {
    double debug;
    const char* method;
    uint64_t seed;
};

// A 32-bit automatic seed is widened without sign: a debug seed with bit 31
// set stays below 2^32, so it can be given back and worker seeds above it
// do not wrap.
TEST_F(StreamBinding, AutomaticSeedsByWidth) {
    const DebugSeedCase cases[] = {
        {12345, "MTSWITCH", 12345},
        {4294967295.0, "MTSWITCH", 4294967295u},
        {2147483648.0, "PCG32I", 2147483648u},
        {4294967296.0 + 7, "MTSWITCH", 7},  // the low 32 bits
        {4294967296.0 + 7, "MT64", 4294967303u},
    };
    for (const DebugSeedCase& c : cases) {
        SCOPED_TRACE(c.method);
        set_double(u"qxdbg.RNGSEED", c.debug);
        EXPECT_EQ(opened(c.method)->seed, c.seed);
    }
}

TEST_F(StreamBinding, GivenSeedIsReproducibleOnReopen) {
    set_text(u"OSENV.ZOL_RNG_MESSAGES", u"ALL");
    auto s = fresh();
    s->seed_option = 12345;
    EXPECT_EQ(open(*s), 0);
    EXPECT_EQ(s->seed, 12345u);
    EXPECT_EQ(count_code(RNG_MSG_SEED_CHANGED), 0u);
    const std::vector<double> first = draws(*s, 50);

    // The generator seeded directly gives the same sequence.
    RandomGenerator g{};
    alignas(8) static uint8_t state[RNG_STREAM_STORAGE_BYTES];
    std::vector<double> direct;
    with_traps([&] {
        rng_make_mtswitch(&g);
        g.methods.seed32(state, 12345);
        for (int i = 0; i < 50; ++i) direct.push_back(g.methods.uniform(state));
        return 0;
    });
    EXPECT_EQ(first, direct);

    clear_log();
    EXPECT_EQ(open(*s), 0);  // the record is kept and reseeded
    EXPECT_EQ(count_code(RNG_MSG_CREATED), 0u);
    EXPECT_EQ(draws(*s, 50), first);
    s->seed_option = 0;  // no option: the seed in the stream stays
    EXPECT_EQ(open(*s), 0);
    EXPECT_EQ(s->seed, 12345u);
    EXPECT_EQ(draws(*s, 50), first);
}

TEST_F(StreamBinding, UnusableSeedOptionIsMappedWithAWarning) {
    set_text(u"OSENV.ZOL_RNG_MESSAGES", u"WARNING");
    auto s = opened("XOR64", 2.5);
    EXPECT_EQ(s->seed, 2251799813685248ull);
    EXPECT_EQ(s->status, 0);
    const std::vector<std::string> t = texts();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0],
              "Seed 2.5 is not a seed from 1 to 18446744073709551615; random stream XOR64 uses seed "
              "2251799813685248 (0x8000000000000) instead.");

    // Options that ask for no usable seed take an automatic one silently; a
    // missing option reads as 0 afterwards.
    clear_log();
    set_double(u"qxdbg.RNGSEED", 777);
    const std::pair<double, double> options[] = {{-3.0, -3.0}, {MISSING_INVALID, 0.0}, {0.0, 0.0}};
    for (const auto& [option, kept] : options) {
        auto t2 = opened("XOR64", option);
        EXPECT_EQ(t2->seed, 777u);
        EXPECT_TRUE(SameBits(t2->seed_option, kept));
    }
    EXPECT_TRUE(codes().empty());
}

TEST_F(StreamBinding, HardwareGeneratorTakesNoSeedOrKey) {
    use_counting_hardware();
    set_text(u"OSENV.ZOL_RNG_MESSAGES", u"WARNING");
    auto s = opened("RDRAND", 99);
    expect_bound(*s, "RDRAND");
    EXPECT_EQ(static_cast<uint32_t>(s->status), RNG_RC_NOT_SEEDABLE);
    EXPECT_EQ(s->seed, 0u);
    EXPECT_EQ(texts(), std::vector<std::string>{"Seed 99 was not used by random stream RDRAND."});

    clear_log();
    auto k = fresh();
    k->method_name = "rdrand";
    k->key_option = 4;
    EXPECT_EQ(open(*k), 0);
    EXPECT_EQ(static_cast<uint32_t>(k->status), RNG_RC_NOT_KEYED);
    EXPECT_EQ(texts(), std::vector<std::string>{"Key 4 was not used by random stream RDRAND."});
    for (double u : draws(*k, 100)) EXPECT_TRUE(u > 0.0 && u < 1.0);

    // A signalling NaN from the host is named like any NaN, without a trap.
    clear_log();
    auto n = opened("RDRAND", std::numeric_limits<double>::signaling_NaN());
    EXPECT_EQ(static_cast<uint32_t>(n->status), RNG_RC_NOT_SEEDABLE);
    EXPECT_EQ(texts(), std::vector<std::string>{"Seed nan was not used by random stream RDRAND."});
}

TEST_F(StreamBinding, StreamNoteOncePerNamedMethod) {
    pass_notes();
    set_double(u"qxdbg.RNGSEED", 4242);
    auto s = fresh();
    s->method_name = "xor64";
    EXPECT_EQ(open(*s), 0);
    EXPECT_EQ(texts(), std::vector<std::string>{"Random stream uses 64-bit XORSHIFT64* with seed 4242 (0x1092)."});
    clear_log();
    EXPECT_EQ(open(*s), 0);
    EXPECT_TRUE(codes().empty());

    // A new name arms the note again; LEHMER has no description.
    use_counting_hardware();
    s->method_name = "lehmer";
    EXPECT_EQ(open(*s), 0);
    EXPECT_STREQ(s->record.name, "LEHMER");
    EXPECT_EQ(texts(), std::vector<std::string>{"Random stream uses LEHMER with seed 4242 (0x1092)."});

    clear_log();
    auto keyed = fresh();
    keyed->method_name = "TF";
    keyed->key = 5;
    open(*keyed);
    EXPECT_EQ(texts(), std::vector<std::string>{"Random stream uses 64-bit Random123 4x64-bit Threefry with seed 4242 "
                                                "(0x1092) and key 5 (0x5)."});
    clear_log();
    opened("HARD");
    EXPECT_EQ(texts(), std::vector<std::string>{"Random stream uses Intel RDRAND without a seed."});
}

TEST_F(StreamBinding, UnknownNameStatusComesFirst) {
    auto s = fresh();
    s->method_name = "nonsense";
    s->key_option = -1;
    EXPECT_EQ(open(*s), 0);
    expect_bound(*s, "MTSWITCH");
    EXPECT_EQ(static_cast<uint32_t>(s->status), RNG_RC_UNKNOWN_METHOD);
    EXPECT_EQ(count_code(RNG_MSG_KEY_INVALID), 1u);  // still reported

    const char16_t wide[] = u" mt1998 ";
    auto w = fresh();
    w->method_name = wide;
    w->flags = RNG_STREAM_WIDE_NAME;
    EXPECT_EQ(open(*w), 0);
    expect_bound(*w, "MT1998");
}

TEST_F(StreamBinding, BindingEmptiesTheCachesButNotTheBetaKeys) {
    auto s = opened("MT64", 3);
    s->gamma_cache.shape = 2.0;
    s->binomial_cache.p = 0.5;
    s->binomial_cache.n = 10;
    s->binomial_cache.underflow = 1;
    s->poisson_cache.mean = 4.0;
    s->normal_spare.has_spare = 1;
    s->beta_cache.a = 1.5;
    s->beta_cache.b = 2.5;
    EXPECT_EQ(open(*s), 0);
    EXPECT_EQ(bits_of(s->gamma_cache.shape), 0xC00921FB54442D18ull);
    EXPECT_EQ(bits_of(s->binomial_cache.p), 0xC00921FB54442D18ull);
    EXPECT_EQ(bits_of(s->poisson_cache.mean), 0xC00921FB54442D18ull);
    EXPECT_EQ(static_cast<uint32_t>(s->binomial_cache.n), 0x80000001u);
    EXPECT_EQ(s->binomial_cache.underflow, 0);
    EXPECT_EQ(s->normal_spare.has_spare, 0);
    EXPECT_EQ(s->beta_cache.a, 1.5);
    EXPECT_EQ(s->beta_cache.b, 2.5);
}

TEST_F(StreamBinding, NullAndUnboundStreams) {
    EXPECT_EQ(rng_open_stream(nullptr), 1);
    EXPECT_EQ(static_cast<uint32_t>(rng_init_stream(nullptr)), QX_OUT_OF_MEMORY);
    EXPECT_EQ(static_cast<uint32_t>(rng_apply_stream_settings(nullptr)), QX_OUT_OF_MEMORY);
    auto s = fresh();
    EXPECT_EQ(static_cast<uint32_t>(rng_apply_stream_settings(s.get())), QX_BAD_ARGUMENT);
    EXPECT_EQ(s->ready, 0);
    // rng_init_stream alone binds a zero-filled stream to its own record.
    EXPECT_EQ(with_traps([&] { return rng_init_stream(s.get()); }), 0);
    EXPECT_EQ(s->generator, &s->record);
    EXPECT_EQ(s->state, static_cast<void*>(s->storage));
    EXPECT_EQ(s->ready, 1);
}

TEST_F(StreamBinding, CloneDrawsOnItsOwn) {
    auto s = opened("PCG64I", 31);
    draws(*s, 7);
    auto c = fresh();
    rng_clone_stream(s.get(), c.get());
    EXPECT_EQ(c->generator, &c->record);
    EXPECT_EQ(c->state, static_cast<void*>(c->storage));
    EXPECT_EQ(c->method_name, static_cast<const void*>(c->record.name));
    const std::vector<double> from_clone = draws(*c, 20);
    EXPECT_EQ(draws(*s, 20), from_clone);
    // Reopened, the clone starts over from the seed while the original runs on.
    EXPECT_EQ(open(*c), 0);
    EXPECT_EQ(draws(*c, 27), draws(*opened("PCG64I", 31), 27));
}

}  // namespace
