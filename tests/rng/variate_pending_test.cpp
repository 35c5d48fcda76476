// The distributions not in this build yet answer MISSING_INVALID through
// their slots, as for rejected parameters, and draw nothing. Goes with
// rng/variates_pending.cpp.
#include <type_traits>

#include "common/bits.h"
#include "stream_fixture.h"

namespace {

using VariatePending = StreamTest;

// Three entries summing to 1, the valid table handed to any slot with a const double* parameter.
const double kTable[3] = {0.2, 0.3, 0.5};

// A valid argument of each parameter type.
template <class T>
T argument() {
    // The type picks the value, so call can build a full valid argument list from a slot's
    // function type alone.
    if constexpr (std::is_same_v<T, const double*>) {
        return kTable;
    } else if constexpr (std::is_same_v<T, int32_t>) {
        return 3;
    } else {
        return 0.5;
    }
}

// The discrete distributions, whose methods come next.
bool is_pending(int slot) {
    // Only these slot numbers are checked; check skips every other slot, and the test expects
    // exactly seven.
    for (int pending : {0, 2, 9, 10, 12, 14, 15})
        if (slot == pending) return true;
    return false;
}

// Each overload deduces the parameter pack from the draw or fill pointer type and passes one valid
// argument per parameter.
template <class... P>
double call(RandomStream* s, RngDrawOf<P...> draw) {
    return with_traps([&] { return draw(s, argument<P>()...); });
}
template <class... P>
int32_t call(RandomStream* s, RngFillOf<P...> fill) {
    return with_traps([&] { return fill(s, argument<P>()...); });
}

TEST_F(VariatePending, PendingSlotsAnswerMissingAndDrawNothing) {
    auto s = opened("MT64", 77);
    // c is cloned before any pending call; equal draws from both at the end show the pending slots
    // took no uniforms.
    auto c = fresh();
    rng_clone_stream(s.get(), c.get());
    int checked = 0;
    auto check = [&](const char* name, int slot, auto draw, auto fill) {
        if (!is_pending(slot)) return;
        SCOPED_TRACE(name);
        ++checked;
        EXPECT_TRUE(SameBits(call(s.get(), draw), MISSING_INVALID));
        std::vector<double> array(4, 0.0);
        s->fill_array = array.data();
        // Three of four elements: the first three must become missing and the fourth stay 0, so
        // nothing is written past the count. A count of 0 and then a null array must each answer
        // 1.
        s->fill_count = 3;
        EXPECT_EQ(call(s.get(), fill), 0);
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(SameBits(array[i], MISSING_INVALID));
        EXPECT_EQ(array[3], 0.0);
        s->fill_count = 0;
        EXPECT_EQ(call(s.get(), fill), 1);
        s->fill_array = nullptr;
        s->fill_count = 3;
        EXPECT_EQ(call(s.get(), fill), 1);
    };
// RNG_VARIATE_LIST expands this once per variate, with its slot number and name pasted into the
// draw_ and fill_ member names.
#define CHECK_SLOT(slot, name, ...) check(#name, slot, s->variates.draw_##name, s->variates.fill_##name);
    RNG_VARIATE_LIST(CHECK_SLOT)
#undef CHECK_SLOT
    EXPECT_EQ(checked, 7);
    EXPECT_EQ(draws(*s, 3), draws(*c, 3));
}

}  // namespace
