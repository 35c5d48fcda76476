// Memory pools: zero-filling, alignment, reallocation, teardown, counts and
// injected failures.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>

#include "host/qxhost.h"
#include "host_fixture.h"

namespace {

// make builds a pool on the fixture's services, with zeroed attributes except for the given flags.
class PoolTest : public HostTest {
protected:
    QxPool* make(const char* name, uint32_t flags = QX_POOL_FLAGS_PLAIN) {
        QxPoolAttrs attrs{};
        attrs.flags = flags;
        return services->qxPoolCreate(services, &attrs, nullptr, name);
    }
    // Returns true when each of the first n bytes equals v, and true for n = 0.
    static bool all_bytes(const void* p, size_t n, unsigned char v) {
        auto* b = static_cast<const unsigned char*>(p);
        for (size_t k = 0; k < n; ++k)
            if (b[k] != v) return false;
        return true;
    }
};

TEST_F(PoolTest, BlocksAreAlignedZeroedAndCounted) {
    QxPool* pool = make("qxvela instance pool", QX_POOL_FLAGS_INSTANCE);
    ASSERT_NE(pool, nullptr);
    std::set<void*> seen;
    // There are two zero-byte requests, so size-0 blocks must also be distinct. The eight sizes
    // give the eight live blocks counted below.
    const uint64_t sizes[] = {0, 0, 1, 7, 16, 200, 4096, 100000};
    for (uint64_t n : sizes) {
        void* p = pool->qxPoolAlloc(pool, n, QX_ALLOC_ZERO);
        ASSERT_NE(p, nullptr) << n;
        // Every block, including size 0, is checked for 16-byte alignment.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        EXPECT_TRUE(all_bytes(p, n, 0));
        EXPECT_TRUE(seen.insert(p).second);  // a size-0 block is unique too
    }
    EXPECT_EQ(qxhost_pool_live_blocks(pool), 8);
    EXPECT_EQ(qxhost_counts(services).blocks, 8);
    for (void* p : seen) EXPECT_EQ(pool->qxPoolFree(pool, p), 0);
    // Freeing a null block returns 0 and changes no count.
    EXPECT_EQ(pool->qxPoolFree(pool, nullptr), 0);
    EXPECT_EQ(qxhost_pool_live_blocks(pool), 0);
    pool->qxPoolDestroy(pool);
}

TEST_F(PoolTest, DirtyBlocksArePoisonedOnlyWhenAsked) {
    // The pool has no name and the default plain flags.
    QxPool* pool = make(nullptr);
    void* plain = pool->qxPoolAlloc(pool, 64, 0);
    EXPECT_TRUE(all_bytes(plain, 64, 0));  // by default every block is zeroed
    pool->qxPoolDestroy(pool);

    // A second host with poisoning on: a block requested without QX_ALLOC_ZERO comes filled with
    // 0xA5 bytes, and one requested with it comes zeroed.
    QxHostConfig poison;
    poison.poison_dirty_blocks = true;
    QxServices* other = qxhost_create(&poison);
    QxPoolAttrs attrs{};
    QxPool* p2 = other->qxPoolCreate(other, &attrs, nullptr, "sweep");
    void* dirty = p2->qxPoolAlloc(p2, 64, 0);
    void* clean = p2->qxPoolAlloc(p2, 64, QX_ALLOC_ZERO);
    EXPECT_TRUE(all_bytes(dirty, 64, 0xA5));
    EXPECT_TRUE(all_bytes(clean, 64, 0));
    // Growing keeps the old bytes and fills the new part as the flags say.
    std::memset(clean, 0x11, 64);
    void* grown = p2->qxPoolRealloc(p2, clean, 128, QX_ALLOC_ZERO);
    ASSERT_NE(grown, nullptr);
    EXPECT_TRUE(all_bytes(grown, 64, 0x11));
    EXPECT_TRUE(all_bytes(static_cast<char*>(grown) + 64, 64, 0));
    p2->qxPoolDestroy(p2);
    // Nothing is left on this host, so destroy reports 0.
    EXPECT_EQ(qxhost_destroy(other), 0);
}

TEST_F(PoolTest, ReallocKeepsContentAndAFailureKeepsTheOldBlock) {
    QxPool* pool = make(nullptr);
    auto* a = static_cast<double*>(pool->qxPoolAlloc(pool, 4 * sizeof(double), QX_ALLOC_ZERO));
    // b stays live, so a live count of 2 after growing shows that realloc replaced a instead of
    // adding a block.
    auto* b = static_cast<double*>(pool->qxPoolAlloc(pool, 8, QX_ALLOC_ZERO));
    for (int k = 0; k < 4; ++k) a[k] = k + 0.5;
    auto* grown = static_cast<double*>(pool->qxPoolRealloc(pool, a, 1000 * sizeof(double), QX_ALLOC_ZERO));
    ASSERT_NE(grown, nullptr);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(grown[k], k + 0.5);
    EXPECT_EQ(grown[999], 0.0);
    EXPECT_EQ(qxhost_pool_live_blocks(pool), 2);

    // Failure 1 hits the next allocation. The failed realloc returns null and leaves grown live
    // and unchanged.
    qxhost_fail_allocation(services, 1);
    EXPECT_EQ(pool->qxPoolRealloc(pool, grown, 2000 * sizeof(double), 0), nullptr);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(grown[k], k + 0.5);  // still valid
    // No failure is injected here, yet the size is refused and the block kept.
    EXPECT_EQ(pool->qxPoolRealloc(pool, grown, UINT64_MAX, 0), nullptr);  // absurd size: refused, kept
    EXPECT_EQ(qxhost_pool_live_blocks(pool), 2);
    pool->qxPoolFree(pool, b);
    // Destroy frees what is left: the teardown check sees no block.
    pool->qxPoolDestroy(pool);
}

// fail_allocation counts from the call, so with 3 only the third allocation fails and the fourth
// succeeds. fail_pool fails every allocation from the named pool until it is cleared with nullptr,
// and other pools are unaffected.
TEST_F(PoolTest, InjectedFailuresHitTheKthAllocationOrANamedPool) {
    QxPool* work = make("WORKPOOL", QX_POOL_FLAGS_WORKPOOL);
    QxPool* other = make("qxvela extension pool");
    qxhost_fail_allocation(services, 3);
    void* got[4];
    for (void*& p : got) p = other->qxPoolAlloc(other, 8, QX_ALLOC_ZERO);
    EXPECT_NE(got[0], nullptr);
    EXPECT_NE(got[1], nullptr);
    EXPECT_EQ(got[2], nullptr);
    EXPECT_NE(got[3], nullptr);

    qxhost_fail_pool(services, "WORKPOOL");
    EXPECT_EQ(work->qxPoolAlloc(work, 8, 0), nullptr);
    EXPECT_EQ(work->qxPoolAlloc(work, 8, 0), nullptr);
    EXPECT_NE(other->qxPoolAlloc(other, 8, 0), nullptr);
    qxhost_fail_pool(services, nullptr);
    EXPECT_NE(work->qxPoolAlloc(work, 8, 0), nullptr);
    work->qxPoolDestroy(work);
    other->qxPoolDestroy(other);
}

TEST(HostTeardown, DestroyFreesWhatTheLibraryLeftAndCountsIt) {
    QxServices* services = qxhost_create(nullptr);
    QxPoolAttrs pa{};
    QxPool* pool = services->qxPoolCreate(services, &pa, nullptr, "left");
    pool->qxPoolAlloc(pool, 32, QX_ALLOC_ZERO);
    QxEventAttrs ea{};
    services->qxEventCreate(services, &ea, 0, 0);
    QxJournalAttrs ja{};
    services->qxJournalCreate(services, &ja, nullptr, "left");
    // The locale name is five UTF-16 units.
    services->nls->qxLocaleOpen(services->nls, u"en_US", 5);  // the host's to free: not counted
    QxHostCounts c = qxhost_counts(services);
    EXPECT_EQ(c.pools, 1);
    EXPECT_EQ(c.blocks, 1);
    EXPECT_EQ(c.events, 1);
    EXPECT_EQ(c.journals, 1);
    EXPECT_EQ(c.locales, 1);
    // Destroy reports 3 leftovers, while qxhost_counts showed five objects. Per the locale note
    // above, the locale is not among those destroy counts.
    EXPECT_EQ(qxhost_destroy(services), 3);
}

}  // namespace
