// The merge permutation against reference LAPACK's DLAMRG (1-based there),
// bit for bit, and the worked examples.
#include "dense/merge_permutation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <vector>

#include "common/fp_trap_scope.h"
#include "tests/dense/ref_lapack_vectors.h"

namespace {

// Runs the merge with floating-point traps enabled and returns the permutation. The output holds
// one slot more than the n1 + n2 entries and is filled with -99, so any write past the end shows
// in the last slot, which is checked and then dropped.
std::vector<int> ours(const std::vector<double>& a, int n1, int n2, int s1, int s2) {
    std::vector<int> idx(a.size() + 1, -99);
    with_traps([&] { dla_sorted_merge_permutation(n1, n2, a.data(), s1, s2, idx.data()); });
    EXPECT_EQ(idx.back(), -99);
    idx.pop_back();
    return idx;
}

}  // namespace

// First case, both runs ascending: 1(0), 2(3), 3(1), 3(4), 4(5), 5(2). The tie on 3 puts index 1
// before index 4, so on equal values the first run goes first. The second case reads the first run
// backwards with stride -1.
TEST(MergePermutation, WorkedExamples) {
    EXPECT_EQ(ours({1, 3, 5, 2, 3, 4}, 3, 3, 1, 1), (std::vector<int>{0, 3, 1, 4, 5, 2}));
    EXPECT_EQ(ours({5, 3, 1, 2, 4}, 3, 2, -1, 1), (std::vector<int>{2, 3, 1, 4, 0}));
    EXPECT_EQ(ours({1, 2, 3, 4}, 4, 0, 1, 1), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(ours({4, 3, 2, 1}, 4, 0, -1, 1), (std::vector<int>{3, 2, 1, 0}));
    EXPECT_EQ(ours({7, 8, 9}, 0, 3, 1, 1), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(ours({9, 8, 7}, 0, 3, 1, -1), (std::vector<int>{2, 1, 0}));
    // A negative n1 must write nothing, so the output keeps its -5 fill.
    std::vector<int> untouched(2, -5);
    double a[2] = {1, 2};
    dla_sorted_merge_permutation(-1, 2, a, 1, 1, untouched.data());
    EXPECT_EQ(untouched, (std::vector<int>{-5, -5}));
}

// Random run lengths 0..8 and random directions. Ours must equal DLAMRG's permutation exactly,
// ties included.
TEST(MergePermutation, MatchesDlamrgBitwise) {
    std::mt19937 rng(5);
    for (int trial = 0; trial < 400; ++trial) {
        const int n1 = static_cast<int>(rng() % 9), n2 = static_cast<int>(rng() % 9);
        const int s1 = rng() % 2 ? 1 : -1, s2 = rng() % 2 ? 1 : -1;
        // Few distinct values, so that ties across and within runs are common.
        std::vector<double> a(n1 + n2);
        for (double& x : a) x = static_cast<double>(rng() % 5);
        // Each run is sorted ascending and then reversed when its stride is -1, so each run is
        // ordered the way its stride says.
        std::sort(a.begin(), a.begin() + n1);
        std::sort(a.begin() + n1, a.end());
        if (s1 < 0) std::reverse(a.begin(), a.begin() + n1);
        if (s2 < 0) std::reverse(a.begin() + n1, a.end());
        // Both runs empty leaves nothing to compare. The skip comes after all draws for the trial,
        // so the later trials get the same random numbers either way.
        if (n1 + n2 == 0) continue;
        std::vector<int> ref(n1 + n2);
        dlamrg_(&n1, &n2, a.data(), &s1, &s2, ref.data());
        // DLAMRG's indices are 1-based; shifting them to 0-based matches ours.
        for (int& x : ref) --x;
        ASSERT_EQ(ours(a, n1, n2, s1, s2), ref) << "trial " << trial;
    }
}

TEST(MergePermutation, NaNTakesTheSecondRunWithoutTrapping) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each comparison with NaN is false, so the second run is taken: 1.0 (2), then 2.0 (3). Once
    // that run is used up, the first run follows as 0, 1.
    EXPECT_EQ(ours({nan, 5.0, 1.0, 2.0}, 2, 2, 1, 1), (std::vector<int>{2, 3, 0, 1}));
}
