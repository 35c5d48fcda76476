// Plane rotations: the generator against exact values (checked independently
// in Python with the same evaluation order), the sequence against reference
// LAPACK's DLASR with a variable pivot, bit for bit.
#include "dense/plane_rotations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/bits.h"
#include "common/fp_trap_scope.h"
#include "tests/dense/block_test_util.h"
#include "common/table.h"
#include "tests/dense/ref_lapack_vectors.h"

namespace {

// One generator input pair (f, g) with the exact expected r, c and s.
struct GenerateCase {
    double f, g, r, c, s;
};

// r = scale * sqrt((f/scale)^2 + (g/scale)^2), c = f/r, s = g/r.
constexpr GenerateCase kGenerate[] = {
    {3.0, 4.0, 4.999999999999999, 0.6000000000000001, 0.8000000000000002},
    {-4.0, 3.0, 4.999999999999999, -0.8000000000000002, 0.6000000000000001},
    {0.0, 5.0, 5.0, 0.0, 1.0},
    {5.0, 0.0, 5.0, 1.0, 0.0},
    {0.0, -2.0, 2.0, 0.0, -1.0},
    {-1e300, 1e300, 1.4142135623730952e300, -0.7071067811865475, 0.7071067811865475},
};

}  // namespace

TEST(PlaneRotations, GenerateExactValues) {
    // c and s start at -9 so that an output left unwritten fails. Traps are on, so the 1e300 case
    // must not overflow while forming r.
    for_each_case(kGenerate, [](const GenerateCase& k) {
        double f = k.f, g = k.g, c = -9.0, s = -9.0;
        with_traps([&] { dla_rotation_generate(&f, &g, &c, &s); });
        EXPECT_TRUE(SameBits(f, k.r));
        EXPECT_TRUE(SameBits(g, 0.0));
        EXPECT_TRUE(SameBits(c, k.c));
        EXPECT_TRUE(SameBits(s, k.s));
    });
}

// Any mix of signed zeros keeps f and g bit for bit, minus sign included, and gives c = 1, s = +0.
TEST(PlaneRotations, GenerateBothZeroWritesOnlyTheRotation) {
    for (double f0 : {0.0, -0.0})
        for (double g0 : {0.0, -0.0}) {
            double f = f0, g = g0, c = -9.0, s = -9.0;
            dla_rotation_generate(&f, &g, &c, &s);
            EXPECT_TRUE(SameBits(f, f0));
            EXPECT_TRUE(SameBits(g, g0));
            EXPECT_EQ(c, 1.0);
            EXPECT_TRUE(SameBits(s, 0.0));
        }
}

namespace {

std::vector<double> random_values(size_t count, unsigned seed) {
    // count values taken as a count x 1 column from the shared random matrix helper.
    return blocktest::random_mat(static_cast<int>(count), 1, seed).a;
}

// Random rotations (c, s) with c^2 + s^2 = 1 and no identities.
void random_rotations(int count, unsigned seed, std::vector<double>& c, std::vector<double>& s) {
    std::vector<double> angle = random_values(count, seed);
    c.resize(count);
    s.resize(count);
    for (int k = 0; k < count; ++k) {
        c[k] = std::cos(3.0 * angle[k] + 0.1);
        s[k] = std::sin(3.0 * angle[k] + 0.1);
    }
}

}  // namespace

// lda = 11 is larger than every m, so the rows from m to lda are padding. The comparison covers
// the whole array, padding included, so a write into the padding fails too.
TEST(PlaneRotations, SequenceMatchesDlasrBitwise) {
    const int lda = 11;
    for (char side : {'L', 'R'})
        for (char direct : {'F', 'B'})
            for (int m : {1, 2, 3, 4, 5, 8, 9})
                for (int n : {1, 2, 3, 6, 7}) {
                    SCOPED_TRACE(testing::Message() << side << direct << " m=" << m << " n=" << n);
                    // z is the order of the rotated dimension: rows for 'L', columns for 'R'. It
                    // needs z - 1 rotations. When z = 1 one rotation is still allocated, so the
                    // vectors are never empty.
                    const int z = side == 'L' ? m : n;
                    std::vector<double> c, s;
                    random_rotations(z > 1 ? z - 1 : 1, 100 * m + n, c, s);
                    std::vector<double> a = random_values(static_cast<size_t>(lda) * n, m * 31 + n);
                    std::vector<double> ref = a;
                    const char sd[2] = {side, 0}, dd[2] = {direct, 0};
                    // Pivot 'V' is the variable pivot. The trailing 1, 1, 1 are the lengths of the
                    // three character arguments.
                    dlasr_(sd, "V", dd, &m, &n, c.data(), s.data(), ref.data(), &lda, 1, 1, 1);
                    with_traps([&] { dla_rotation_sequence_apply(side, direct, m, n, c.data(), s.data(), a.data(), lda); });
                    for (size_t i = 0; i < a.size(); ++i) ASSERT_TRUE(SameBits(a[i], ref[i])) << "element " << i;
                }
}

// Lower-case 'l' and 'f' are not 'L' and 'F', so they must give the same bits as right-side,
// backward.
TEST(PlaneRotations, OtherCharactersSelectRightAndBackward) {
    const int m = 5, n = 6, lda = 5;
    std::vector<double> c, s;
    random_rotations(n - 1, 7, c, s);
    std::vector<double> a = random_values(static_cast<size_t>(lda) * n, 8), b = a;
    dla_rotation_sequence_apply('R', 'B', m, n, c.data(), s.data(), a.data(), lda);
    dla_rotation_sequence_apply('l', 'f', m, n, c.data(), s.data(), b.data(), lda);
    for (size_t i = 0; i < a.size(); ++i) ASSERT_TRUE(SameBits(a[i], b[i]));
}

TEST(PlaneRotations, DegenerateSequences) {
    const int lda = 4;
    std::vector<double> c = {0.6, 0.8, 1.0}, s = {0.8, 0.6, 0.0};
    // lda = 4 with a 4 x 4 matrix, so there is no padding here.
    std::vector<double> a = random_values(static_cast<size_t>(lda) * 4, 3), orig = a;
    // One row from the left, one column from the right, an empty matrix: nothing.
    dla_rotation_sequence_apply('L', 'F', 1, 4, c.data(), s.data(), a.data(), lda);
    dla_rotation_sequence_apply('R', 'B', 4, 1, c.data(), s.data(), a.data(), lda);
    dla_rotation_sequence_apply('R', 'F', 0, 4, c.data(), s.data(), a.data(), lda);
    dla_rotation_sequence_apply('L', 'F', 4, 0, c.data(), s.data(), a.data(), lda);
    for (size_t i = 0; i < a.size(); ++i) ASSERT_TRUE(SameBits(a[i], orig[i]));
    // A single rotation (z = 2) is the same whichever the direction.
    std::vector<double> f = orig, b = orig;
    // With z = 2 only c[0] = 0.6, s[0] = 0.8 are used, so forward and backward apply the same
    // single rotation.
    dla_rotation_sequence_apply('R', 'F', 4, 2, c.data(), s.data(), f.data(), lda);
    dla_rotation_sequence_apply('R', 'B', 4, 2, c.data(), s.data(), b.data(), lda);
    for (size_t i = 0; i < a.size(); ++i) ASSERT_TRUE(SameBits(f[i], b[i]));
    // Identity rotations leave finite (nonzero) entries unchanged.
    std::vector<double> one(3, 1.0), zero(3, 0.0);
    dla_rotation_sequence_apply('L', 'B', 4, 4, one.data(), zero.data(), a.data(), lda);
    dla_rotation_sequence_apply('R', 'F', 4, 4, one.data(), zero.data(), a.data(), lda);
    // a was unchanged by the empty calls above, so it is compared with orig.
    for (size_t i = 0; i < a.size(); ++i) ASSERT_TRUE(SameBits(a[i], orig[i]));
}
