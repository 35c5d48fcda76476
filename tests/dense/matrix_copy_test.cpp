// Copy and fill kernels against reference LAPACK's dlacpy/dlaset (bitwise)
// and against plain loops for the kernels LAPACK lacks.
#include "dense/matrix_copy.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <type_traits>
#include <vector>

#include "common/bits.h"
#include "tests/dense/ref_lapack.h"

// Offsets are 64-bit, so a matrix may reach past 2^32 elements.
static_assert(std::is_same_v<decltype(dla_elem_offset(0, 0, 0)), size_t> && sizeof(size_t) == 8);
// 7 + 2^20 * 2^13 = 7 + 2^33, beyond 2^32, so the product must not wrap in 32 bits.
static_assert(dla_elem_offset(7, 1u << 20, 1u << 13) == (uint64_t{1} << 33) + 7);

namespace {

// A distinct NaN payload per element, so that a copy that quietens, drops or
// moves an element shows.
double payload(size_t k) { return std::bit_cast<double>(0x7FF4000000000000ull | (k + 1)); }

// Deterministic for a given salt. Indices equal to 3 mod 7 get a NaN from payload(), indices equal
// to 5 mod 11 get -0.0, and the rest are uniform in [-1, 1). Index 38 is both 3 mod 7 and 5 mod
// 11, and gets the NaN.
std::vector<double> filled(size_t count, size_t salt) {
    std::vector<double> v(count);
    std::mt19937_64 rng(salt);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (size_t k = 0; k < count; ++k) v[k] = (k % 7 == 3) ? payload(k + salt) : (k % 11 == 5 ? -0.0 : u(rng));
    return v;
}

// ASSERT stops at the first differing element, so a failure reports one index instead of the whole
// matrix.
void expect_same(const std::vector<double>& a, const std::vector<double>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t k = 0; k < a.size(); ++k) ASSERT_TRUE(SameBits(a[k], b[k])) << "element " << k;
}

struct Shape {
    uint32_t m, n;
};
// Includes shapes empty in either dimension.
constexpr Shape kShapes[] = {{0, 0}, {0, 5}, {5, 0}, {1, 1}, {1, 7},  {7, 1},  {3, 4},
                             {4, 5}, {12, 9}, {13, 3}, {13, 13}, {17, 8}, {25, 30}};

}  // namespace

TEST(MatrixCopy, WholeMatrixEqualsDlacpy) {
    for (const Shape& s : kShapes) {
        SCOPED_TRACE(testing::Message() << s.m << "x" << s.n);
        // Leading dimensions exceed m, so padding rows must be skipped on read and left as they
        // were on write.
        const uint32_t lda = s.m + 3, ldb = s.m + 2;
        // One spare column in b: it must stay as it was.
        std::vector<double> a = filled(size_t{lda} * s.n, 1), b = filled(size_t{ldb} * (s.n + 1), 2), r = b;
        dla_mat_copy(s.m, s.n, a.data(), lda, b.data(), ldb);
        // The Fortran reference takes ints by pointer. The trailing 1 is the length of the "A"
        // string.
        int m = s.m, n = s.n, ia = lda, ib = ldb;
        dlacpy_("A", &m, &n, a.data(), &ia, r.data(), &ib, 1);
        expect_same(b, r);
    }
}

TEST(MatrixCopy, TrianglesEqualDlacpy) {
    // Both triangles include the diagonal, as in dlacpy. The other triangle of b must keep its
    // NaNs and -0.0 bit for bit.
    for (uint32_t n : {0u, 1u, 2u, 5u, 12u, 13u, 20u}) {
        SCOPED_TRACE(n);
        const uint32_t lda = n + 1, ldb = n + 4;
        std::vector<double> a = filled(size_t{lda} * n, 3);
        for (const char* uplo : {"L", "U"}) {
            std::vector<double> b = filled(size_t{ldb} * n, 4), r = b;
            if (uplo[0] == 'L')
                dla_mat_copy_lower(n, a.data(), lda, b.data(), ldb);
            else
                dla_mat_copy_upper(n, a.data(), lda, b.data(), ldb);
            int in = n, ia = lda, ib = ldb;
            dlacpy_(uplo, &in, &in, a.data(), &ia, r.data(), &ib, 1);
            expect_same(b, r);
        }
    }
}

TEST(MatrixFill, IdentityAndZeroEqualDlaset) {
    for (uint32_t n : {0u, 1u, 2u, 12u, 13u, 14u, 30u}) {
        SCOPED_TRACE(n);
        const uint32_t lda = n + 2;
        // Spare rows below n and a spare column n: the identity must not
        // reach into either.
        std::vector<double> a = filled(size_t{lda} * (n + 1), 5), r = a;
        dla_mat_set_identity(n, a.data(), lda);
        int in = n, il = lda;
        double zero = 0.0, one = 1.0;
        dlaset_("A", &in, &in, &zero, &one, r.data(), &il, 1);
        expect_same(a, r);
        for (uint32_t m : {0u, 1u, 12u, 13u}) {
            // Leading dimension lda + m exceeds m, so zeroing must leave the rows below m and the
            // spare column n alone. m = 0 must write nothing.
            std::vector<double> z = filled(size_t{lda + m} * (n + 1), 6), zr = z;
            int im = m, izl = lda + m;
            dla_mat_zero(m, n, z.data(), lda + m);
            dlaset_("A", &im, &in, &zero, &zero, zr.data(), &izl, 1);
            expect_same(z, zr);
        }
    }
}

TEST(MatrixCopy, TransposedAndSubtractEqualPlainLoops) {
    for (const Shape& s : kShapes) {
        SCOPED_TRACE(testing::Message() << s.m << "x" << s.n);
        const uint32_t lda = s.m + 1, ldb = s.n + 2;
        // b is the n x m transpose with ldb = n + 2 and one spare column.
        std::vector<double> a = filled(size_t{lda} * s.n, 7), b = filled(size_t{ldb} * (s.m + 1), 8), r = b;
        dla_mat_copy_transposed(s.m, s.n, a.data(), lda, b.data(), ldb);
        for (uint32_t i = 0; i < s.m; ++i)
            for (uint32_t j = 0; j < s.n; ++j) r[j + size_t{i} * ldb] = a[i + size_t{j} * lda];
        expect_same(b, r);

        // Finite values only for the arithmetic kernel.
        const uint32_t ldc = s.m + 2;
        std::vector<double> x(size_t{lda} * s.n), y(size_t{ldc} * (s.n + 1));
        // x takes values -1, -0.75, ..., 2 and y takes 0, 0.5, ..., 4. Every difference is then
        // exact, so a bitwise comparison with the loop is fair.
        for (size_t k = 0; k < x.size(); ++k) x[k] = 0.25 * static_cast<double>(k % 13) - 1.0;
        for (size_t k = 0; k < y.size(); ++k) y[k] = 0.5 * static_cast<double>(k % 9);
        std::vector<double> yr = y;
        dla_mat_subtract(s.m, s.n, x.data(), lda, y.data(), ldc);
        for (uint32_t j = 0; j < s.n; ++j)
            for (uint32_t i = 0; i < s.m; ++i) yr[i + size_t{j} * ldc] -= x[i + size_t{j} * lda];
        expect_same(y, yr);
    }
}

// Equal entries, -0.0 included, must give +0.0. In round-to-nearest both x - x and (-0.0) - (-0.0)
// are +0.
TEST(MatrixCopy, SubtractOfEqualMatricesGivesPositiveZero) {
    std::vector<double> a = {1.5, -2.0, -0.0, 3.0, 0.0, 7.25, -1e300, 1e-300};
    std::vector<double> b = a;
    dla_mat_subtract(2, 4, a.data(), 2, b.data(), 2);
    for (double x : b) EXPECT_TRUE(SameBits(x, 0.0));
}
