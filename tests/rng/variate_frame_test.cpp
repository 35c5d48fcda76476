// The fill frame every variate method uses: count and array tests, order,
// one draw per element, and the answer to rejected parameters.
#include "common/bits.h"
#include "rng/variate_frame.h"
#include "stream_fixture.h"

namespace {

using VariateFrame = StreamTest;

// Five draws go into a six-element array; the -1 left in the last slot shows nothing is written
// past fill_count, and the counter shows the draw ran once per element, in index order.
TEST_F(VariateFrame, FillsInOrderWithOneDrawPerElement) {
    auto s = fresh();
    std::vector<double> array(6, -1.0);
    s->fill_array = array.data();
    s->fill_count = 5;
    int calls = 0;
    EXPECT_EQ(rng_fill_frame(s.get(), [&] { return static_cast<double>(++calls); }), 0);
    EXPECT_EQ(array, (std::vector<double>{1, 2, 3, 4, 5, -1}));
    EXPECT_EQ(calls, 5);
}

// Each pair is refused: a null array, a zero or negative count, or both; the frame answers 1,
// rng_fill_rejected reports it, and the draw never runs.
TEST_F(VariateFrame, NullArrayOrCountBelowOneDrawsNothing) {
    auto s = fresh();
    double one = -1.0;
    const std::pair<double*, int64_t> refused[] = {{nullptr, 3}, {&one, 0}, {&one, -1}, {nullptr, 0}};
    for (const auto& [array, count] : refused) {
        s->fill_array = array;
        s->fill_count = count;
        int calls = 0;
        EXPECT_EQ(rng_fill_frame(s.get(), [&] { return static_cast<double>(++calls); }), 1);
        EXPECT_EQ(rng_fill_rejected(s.get()), 1);
        EXPECT_EQ(calls, 0);
    }
    // one still holds -1 after the count 0 and -1 attempts that pointed at it, so a refused fill
    // writes nothing.
    EXPECT_EQ(one, -1.0);
}

TEST_F(VariateFrame, RejectedParametersFillMissingWithoutDrawing) {
    auto s = fresh();
    std::vector<double> array(4, 0.25);
    s->fill_array = array.data();
    s->fill_count = 4;
    int calls = 0;
    auto draw = [&] { return static_cast<double>(++calls); };
    // false stands for rejected parameters: every element becomes MISSING_INVALID with no draw,
    // yet the answer is 0; with true the same frame fills 1 to 4.
    EXPECT_EQ(rng_fill_checked(s.get(), false, draw), 0);
    for (double x : array) EXPECT_TRUE(SameBits(x, MISSING_INVALID));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(rng_fill_checked(s.get(), true, draw), 0);
    EXPECT_EQ(array, (std::vector<double>{1, 2, 3, 4}));
}

}  // namespace
