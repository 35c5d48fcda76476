// The bootstrap record an instance makes at creation: only with replicates,
// the seed option from a positive bootstrap seed, and the main stream bound
// to the generator the host's option names.
#include "engine/records/bootstrap_state.h"
#include "engine/records/instance.h"
#include "lifecycle_fixture.h"

namespace {

using BootstrapBinding = LifecycleTest;

// One table row: the replicates and seed given to params, whether a bootstrap record should exist,
// and the seed option it should then hold, which is 0.0 whenever the seed is not positive.
struct SeedCase {
    int32_t replicates;
    int32_t seed;
    bool made;
    double seed_option;
};

TEST_F(BootstrapBinding, ReplicatesMakeTheRecordAndPositiveSeedsSeedIt) {
    // Zero replicates makes no record even with seed 7. Seeds 0 and -4 give seed option 0.0 and an
    // automatic stream seed. Seed 7 gives option 7.0 and stream seed 7. The largest int32_t,
    // 2147483647, must come through both the double and the uint64_t conversion unchanged.
    const SeedCase cases[] = {
        {0, 7, false, 0.0},
        {10, 0, true, 0.0},
        {10, -4, true, 0.0},
        {25, 7, true, 7.0},
        {1, 2147483647, true, 2147483647.0},
    };
    for (const SeedCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.replicates << " replicates, seed " << c.seed);
        const InstanceParams p = params(c.replicates, c.seed);
        InstanceHandle* handle = eng_create_instance(nullptr, &p, nullptr);
        ASSERT_NE(handle, nullptr);
        const BootstrapState* state = handle->instance->bootstrap;
        ASSERT_EQ(state != nullptr, c.made);
        if (state) {
            EXPECT_EQ(state->requested, c.replicates);
            EXPECT_EQ(state->stream.seed_option, c.seed_option);
            EXPECT_EQ(state->stream.ready, 1);
            EXPECT_EQ(state->stream.status, 0);
            EXPECT_STREQ(state->stream.generator->name, "MTSWITCH");
            // A positive seed reaches the stream as given; any other seed leaves the stream to
            // pick its own, checked only as nonzero.
            if (c.seed > 0) {
                EXPECT_EQ(state->stream.seed, static_cast<uint64_t>(c.seed));
            } else {
                EXPECT_NE(state->stream.seed, 0u);  // automatic
            }
            // OR-ing the three counters checks in one comparison that drawn, succeeded and workers
            // all start at 0.
            EXPECT_EQ(state->drawn | state->succeeded | state->workers, 0);
        }
        EXPECT_EQ(eng_destroy_instance(&handle), 0);
    }
}

// Two instances made from identical parameters must give identical streams, compared over ten
// uniform draws.
TEST_F(BootstrapBinding, SameSeedSameStream) {
    const InstanceParams p = params(5, 12345);
    InstanceHandle* a = eng_create_instance(nullptr, &p, nullptr);
    InstanceHandle* b = eng_create_instance(nullptr, &p, nullptr);
    ASSERT_TRUE(a && b);
    RandomStream& sa = a->instance->bootstrap->stream;
    RandomStream& sb = b->instance->bootstrap->stream;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(sa.variates.draw_uniform(&sa), sb.variates.draw_uniform(&sb));
    eng_destroy_instance(&a);
    eng_destroy_instance(&b);
}

TEST_F(BootstrapBinding, TheHostOptionChoosesTheGenerator) {
    // The option is set before creation, because creation is where the generator is chosen; its
    // name reads back in the upper-case form checked below.
    qxhost_set_text(services, u"OSENV.ZOL_RNG_METHOD", u"xor128");
    const InstanceParams p = params(3, 99);
    InstanceHandle* handle = eng_create_instance(nullptr, &p, nullptr);
    ASSERT_NE(handle, nullptr);
    const RandomStream& s = handle->instance->bootstrap->stream;
    EXPECT_STREQ(s.generator->name, "XOR128");
    EXPECT_EQ(s.seed, 99u);
    eng_destroy_instance(&handle);
}

TEST_F(BootstrapBinding, NoMemoryForTheRecordMakesNoInstance) {
    // Allocations: handle, methods, compute table, instance, parameter copy,
    // then the bootstrap record.
    qxhost_fail_allocation(services, 6);
    const InstanceParams p = params(10, 3);
    InstanceHandle* handle = eng_create_instance(nullptr, &p, make_sink());
    // Setting 0 turns the forced failure off again, so the checks and teardown allocate normally.
    qxhost_fail_allocation(services, 0);
    EXPECT_EQ(handle, nullptr);
    // Zero pools and zero blocks show that creation released everything it had made before the
    // sixth allocation failed.
    const QxHostCounts c = qxhost_counts(services);
    EXPECT_EQ(c.pools, 0);
    EXPECT_EQ(c.blocks, 0);
}

}  // namespace
