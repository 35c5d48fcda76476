// The uniform draw and fill: a fill equals successive draws on a clone,
// refused fills leave the generator where it was, and every generator's
// default uniform stays inside [0, 1) as the bootstrap's indexing needs.
#include <cstring>

#include "stream_fixture.h"

namespace {

using VariateUniform = StreamTest;

// Every generator by its own name.
const char* const kMethods[] = {"XOR64",  "XOR128",   "XOR1024", "XOR4096", "XORGENS", "FRY2X64", "FRY2X32",
                                "FRY4X64", "RDRAND",  "SUBKEY32", "SUBKEY64", "LEHMER", "PCG32I",  "PCG64I",
                                "MH3",    "MT64",     "MT1998",  "MT32",    "MTSWITCH"};

int32_t fill(RandomStream& s, double* array, int64_t count) {
    s.fill_array = array;
    s.fill_count = count;
    return with_traps([&] { return s.variates.fill_uniform(&s); });
}

TEST_F(VariateUniform, FillEqualsSuccessiveDrawsOnAClone) {
    use_counting_hardware();
    for (const char* method : kMethods) {
        if (std::strcmp(method, "RDRAND") == 0) continue;  // no state to clone
        SCOPED_TRACE(method);
        auto s = opened(method, 2024);
        draws(*s, 3);
        auto c = fresh();
        rng_clone_stream(s.get(), c.get());
        std::vector<double> array(1001, -1.0);
        EXPECT_EQ(fill(*s, array.data(), 1000), 0);
        EXPECT_EQ(array[1000], -1.0);  // nothing past the count
        array.resize(1000);
        EXPECT_EQ(array, draws(*c, 1000));
        EXPECT_EQ(draws(*s, 5), draws(*c, 5));  // both advanced alike
    }
}

TEST_F(VariateUniform, RefusedFillsDrawAndWriteNothing) {
    auto s = opened("MTSWITCH", 12345);
    auto c = fresh();
    rng_clone_stream(s.get(), c.get());
    double sentinel[2] = {-1.0, -1.0};
    EXPECT_EQ(fill(*s, nullptr, 10), 1);
    EXPECT_EQ(fill(*s, sentinel, 0), 1);
    EXPECT_EQ(fill(*s, sentinel, -5), 1);
    EXPECT_EQ(fill(*s, sentinel, INT64_MIN), 1);
    EXPECT_EQ(sentinel[0], -1.0);
    EXPECT_EQ(draws(*s, 4), draws(*c, 4));
    // Through the slot table as the bootstrap calls it.
    s->fill_array = sentinel;
    s->fill_count = 1;
    const auto* slots = reinterpret_cast<const void* const*>(&s->variates);
    EXPECT_EQ(slots[38], reinterpret_cast<const void*>(&rng_fill_uniform));
    EXPECT_EQ(slots[18], reinterpret_cast<const void*>(&rng_draw_uniform));
}

// Open ends: the generators whose words are never 0, or whose conversion
// redraws them, never give 0; none gives 1.
TEST_F(VariateUniform, DefaultUniformsStayInsideTheUnitInterval) {
    use_counting_hardware();
    std::vector<double> array(50000);
    for (const char* method : kMethods) {
        SCOPED_TRACE(method);
        auto s = opened(method, 99);
        ASSERT_EQ(fill(*s, array.data(), static_cast<int64_t>(array.size())), 0);
        for (double u : array) ASSERT_TRUE(u > 0.0 && u < 1.0) << u;
    }
}

// The one way to reach an end: a generator stuck at a zero state redraws 99
// times and then gives 0, never 1.
TEST_F(VariateUniform, DegenerateStateGivesZero) {
    use_counting_hardware();
    auto s = opened("LEHMER", 5);
    std::memset(s->storage, 0, sizeof s->storage);
    double array[3] = {-1.0, -1.0, -1.0};
    EXPECT_EQ(fill(*s, array, 3), 0);
    for (double u : array) EXPECT_EQ(u, 0.0);
}

}  // namespace
