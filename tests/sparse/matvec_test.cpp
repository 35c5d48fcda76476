// Sparse matrix-vector products: cs_gaxpy bit for bit on the one-column path,
// a transcription of the pair interleaving bit for bit on the two-column
// path, and the blocked S S' x against both.
#include "sparse/matvec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "common/bits.h"
#include "tests/sparse/csc_test_util.h"

using spktest::Csc;
using spktest::random_vec;

namespace {

std::vector<uint32_t> p32(const Csc& a, uint32_t shift = 0) {
    std::vector<uint32_t> p(a.p.begin(), a.p.end());
    for (uint32_t& v : p) v += shift;
    return p;
}

std::vector<uint64_t> p64(const Csc& a, uint64_t shift = 0) {
    std::vector<uint64_t> p(a.p.begin(), a.p.end());
    for (uint64_t& v : p) v += shift;
    return p;
}

// The two-columns-per-pass order written out independently.
void pair_reference(const Csc& a, const std::vector<double>& x, std::vector<double>& y) {
    auto upd = [&](int k, int j) { y[a.i[k]] = a.x[k] * x[j] + y[a.i[k]]; };
    int j = 0;
    for (; j + 1 < a.n; j += 2) {
        const int s0 = a.p[j], s1 = a.p[j + 1], e1 = a.p[j + 2];
        const int l0 = s1 - s0, l1 = e1 - s1, common = std::min(l0, l1);
        for (int g = 0; g < common; ++g) {
            upd(s0 + g, j);
            upd(s1 + g, j + 1);
        }
        for (int k = s0 + common; k < s1; ++k) upd(k, j);
        for (int k = s1 + common; k < e1; ++k) upd(k, j + 1);
    }
    if (j < a.n)
        for (int k = a.p[j]; k < a.p[j + 1]; ++k) upd(k, j);
}

}  // namespace

TEST(CscMatvec, OneColumnPerPassIsCsGaxpy) {
    // 40 rows at density 0.5: about 20 entries per column, above 8.
    for (int n : {1, 7, 30}) {
        const Csc a = spktest::random_csc(40, n, 100 + n, {0.5, true, 0.2, 0.0});
        ASSERT_GT(static_cast<double>(a.nnz()) / n, 8.0);
        const std::vector<double> x = random_vec(n, 1), y0 = random_vec(40, 2);
        std::vector<double> ref = y0, y32 = y0, y64 = y0;
        cs_di av = spktest::view(a);
        cs_di_gaxpy(&av, x.data(), ref.data());
        const auto p = p32(a);
        const auto q = p64(a);
        spk_csc_matvec(40, n, p.data(), a.i.data(), a.x.data(), 1.0, x.data(), y32.data());
        spk_csc64_matvec(40, n, q.data(), a.i.data(), a.x.data(), 1.0, x.data(), y64.data());
        EXPECT_TRUE(spktest::same_bits(y32, ref));
        EXPECT_TRUE(spktest::same_bits(y64, ref));
    }
}

TEST(CscMatvec, TwoColumnsPerPassInterleaves) {
    // Density 0.1 on 60 rows: about 6 entries per column; odd and even n.
    for (int n : {2, 9, 40}) {
        const Csc a = spktest::random_csc(60, n, 200 + n, {0.1, true, 0.2, 0.1});
        ASSERT_LE(static_cast<double>(a.nnz()) / n, 8.0);
        const std::vector<double> x = random_vec(n, 3);
        std::vector<double> ref(60, 0.0), y(60, std::numeric_limits<double>::quiet_NaN());
        pair_reference(a, x, ref);
        const auto p = p32(a);
        spk_csc_matvec(60, n, p.data(), a.i.data(), a.x.data(), -0.0, x.data(), y.data());
        EXPECT_TRUE(spktest::same_bits(y, ref));
    }
}

// Column j holds rows 3 and 5, column j+1 row 5: two per pass gives row 5
// column j+1's term first, one per pass column j's.
TEST(CscMatvec, PairOrderExample) {
    const std::vector<uint32_t> p = {0, 2, 3};
    const std::vector<int> ix = {3, 5, 5};
    const std::vector<double> v = {1.0, 1.0, 1.0}, x = {1e16, 1.0};
    std::vector<double> y(6, 0.0);
    y[5] = -1e16;
    spk_csc_matvec(6, 2, p.data(), ix.data(), v.data(), 1.0, x.data(), y.data());
    // Pair order: (-1e16 + 1) + 1e16 = 0; column order: (-1e16 + 1e16) + 1 = 1.
    EXPECT_EQ(y[5], 0.0);
    // Within one step of a pair, column j's entry goes first: both columns
    // hit row 0 at g = 0, (-1e16 + 1e16) + 1 = 1 where the other order gives 0.
    const std::vector<uint32_t> same = {0, 1, 2};
    const std::vector<int> zero_rows = {0, 0};
    const std::vector<double> big = {1e16, 1.0}, unit = {1.0, 1.0};
    std::vector<double> y0 = {-1e16};
    spk_csc_matvec(1, 2, same.data(), zero_rows.data(), big.data(), 1.0, unit.data(), y0.data());
    EXPECT_EQ(y0[0], 1.0);
    // Average exactly 8.0 still pairs: row 7 gets column 1's tiny term
    // before column 0's cancelling one (column order would leave 1e-17).
    const std::vector<uint32_t> eight = {0, 8, 16};
    std::vector<int> rows(16);
    for (int k = 0; k < 16; ++k) rows[k] = k < 8 ? k : 15 - k;
    const std::vector<double> ones(16, 1.0), xs = {1.0, 1e-17};
    std::vector<double> a(8, 0.0), b(8, 0.0);
    a[7] = b[7] = -1.0;
    spk_csc_matvec(8, 2, eight.data(), rows.data(), ones.data(), 1.0, xs.data(), a.data());
    Csc c;
    c.m = 8;
    c.n = 2;
    c.p = {0, 8, 16};
    c.i = rows;
    c.x = ones;
    pair_reference(c, xs, b);
    EXPECT_TRUE(spktest::same_bits(a, b));
    EXPECT_EQ(a[7], 0.0);
}

TEST(CscMatvec, SwitchAndEdges) {
    const Csc a = spktest::random_csc(10, 6, 7, {0.3, true, 0.0, 0.3});
    const auto p = p32(a);
    const std::vector<double> x = random_vec(6, 4), y0 = random_vec(10, 5);
    std::vector<double> plus = y0, fresh(10, std::numeric_limits<double>::quiet_NaN());
    spk_csc_matvec(10, 6, p.data(), a.i.data(), a.x.data(), std::numeric_limits<double>::quiet_NaN(), x.data(),
                   plus.data());
    spk_csc_matvec(10, 6, p.data(), a.i.data(), a.x.data(), -0.0, x.data(), fresh.data());
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(std::isnan(fresh[i]));
    std::vector<double> again = y0;
    spk_csc_matvec(10, 6, p.data(), a.i.data(), a.x.data(), 2.0, x.data(), again.data());
    EXPECT_TRUE(spktest::same_bits(plus, again)) << "any nonzero beta adds, NaN included";
    // n = 0 clears y with beta 0 only; m = 0 clears nothing.
    std::vector<double> y(3, 4.0);
    const uint32_t p0[1] = {0};
    spk_csc_matvec(3, 0, p0, nullptr, nullptr, 0.0, nullptr, y.data());
    EXPECT_EQ(y, std::vector<double>(3, 0.0));
    y.assign(3, 4.0);
    spk_csc_matvec(3, 0, p0, nullptr, nullptr, 1.0, nullptr, y.data());
    EXPECT_EQ(y, std::vector<double>(3, 4.0));
    // Pointers that do not start at 0 address absolute positions.
    const auto shifted = p32(a, 3);
    const auto shifted64 = p64(a, 3);
    std::vector<int> ix(3, -1);
    ix.insert(ix.end(), a.i.begin(), a.i.end());
    std::vector<double> vx(3, 1e300);
    vx.insert(vx.end(), a.x.begin(), a.x.end());
    std::vector<double> s32(10), s64(10);
    spk_csc_matvec(10, 6, shifted.data(), ix.data(), vx.data(), 0.0, x.data(), s32.data());
    spk_csc64_matvec(10, 6, shifted64.data(), ix.data(), vx.data(), 0.0, x.data(), s64.data());
    EXPECT_TRUE(spktest::same_bits(s32, fresh));
    EXPECT_TRUE(spktest::same_bits(s64, fresh));
}

TEST(CscMatvecTransposed, DotProductsAndSwitch) {
    const Csc a = spktest::random_csc(12, 7, 8, {0.3, true, 0.2, 0.3});
    const auto p = p32(a);
    const std::vector<double> x = random_vec(12, 6), y0 = random_vec(7, 7);
    std::vector<double> fresh(7, std::numeric_limits<double>::quiet_NaN()), added = y0;
    spk_csc_matvec_transposed(7, p.data(), a.i.data(), a.x.data(), 0.0, x.data(), fresh.data());
    spk_csc_matvec_transposed(7, p.data(), a.i.data(), a.x.data(), 1.0, x.data(), added.data());
    for (int j = 0; j < 7; ++j) {
        double d = 0.0;
        for (int k = a.p[j]; k < a.p[j + 1]; ++k) d += a.x[k] * x[a.i[k]];
        EXPECT_TRUE(SameBits(fresh[j], d));
        EXPECT_TRUE(SameBits(added[j], d + y0[j]));
        if (a.p[j] == a.p[j + 1]) {
            EXPECT_TRUE(SameBits(fresh[j], 0.0));
        }
    }
    // The same arrays read by rows with 64-bit pointers.
    const auto q = p64(a);
    std::vector<double> rows(7);
    spk_csr64_matvec(7, q.data(), a.i.data(), a.x.data(), x.data(), rows.data());
    EXPECT_TRUE(spktest::same_bits(rows, fresh));
}

namespace {

// S (S' x) with the blocks of the given width, from the two routines.
std::vector<double> aat_reference(const Csc& a, const std::vector<double>& x, int width) {
    const auto p = p32(a);
    std::vector<double> y(a.m), t(width);
    for (int s = 0; s < a.n; s += width) {
        const int b = std::min(width, a.n - s);
        spk_csc_matvec_transposed(b, p.data() + s, a.i.data(), a.x.data(), 0.0, x.data(), t.data());
        spk_csc_matvec(a.m, b, p.data() + s, a.i.data(), a.x.data(), s == 0 ? 0.0 : 1.0, t.data(), y.data());
    }
    return y;
}

}  // namespace

TEST(CscAatMatvec, BlocksOf2048Or464) {
    struct Case {
        int m, n;
        double density;
        int width;
    };
    // 5000 columns of few entries: blocks 2048, 2048, 904. 500 rows at
    // density 0.5 give about 250 entries per column: blocks of 464.
    const Case cases[] = {{50, 5000, 0.04, 2048}, {500, 1000, 0.5, 464}, {30, 20, 0.3, 2048}};
    for (const Case& c : cases) {
        const Csc a = spktest::random_csc(c.m, c.n, 300 + c.n, {c.density, true, 0.0, 0.1});
        const std::vector<double> x = random_vec(c.m, 9);
        const auto p = p32(a);
        std::vector<double> y(c.m, std::numeric_limits<double>::quiet_NaN());
        spk_csc_aat_matvec(c.n, c.m, p.data(), a.i.data(), a.x.data(), x.data(), y.data());
        EXPECT_TRUE(spktest::same_bits(y, aat_reference(a, x, c.width))) << c.n;
        // Against nested cs_gaxpy: S' x by gaxpy on the transpose, then S t.
        cs_di av = spktest::view(a);
        cs_di* at = cs_di_transpose(&av, 1);
        std::vector<double> t(c.n, 0.0), z(c.m, 0.0);
        cs_di_gaxpy(at, x.data(), t.data());
        cs_di_gaxpy(&av, t.data(), z.data());
        cs_di_spfree(at);
        for (int i = 0; i < c.m; ++i) EXPECT_NEAR(y[i], z[i], 1e-12 * (1.0 + std::fabs(z[i])));
    }
    // Exactly 200 entries per column selects 464. (With equal columns the
    // width does not show in the bits: both widths scatter in column order.)
    Csc d;
    d.m = 200;
    d.n = 600;
    d.p.assign(1, 0);
    for (int j = 0; j < 600; ++j) {
        for (int r = 0; r < 200; ++r) {
            d.i.push_back(r);
            d.x.push_back(((r * 7 + j * 13) % 17) / 16.0 - 0.5);
        }
        d.p.push_back(static_cast<int>(d.i.size()));
    }
    const std::vector<double> x = random_vec(200, 10);
    const auto p = p32(d);
    std::vector<double> y(200);
    spk_csc_aat_matvec(600, 200, p.data(), d.i.data(), d.x.data(), x.data(), y.data());
    EXPECT_TRUE(spktest::same_bits(y, aat_reference(d, x, 464)));
    // No columns: y = 0.
    std::vector<double> cleared(4, 3.0);
    const uint32_t p0[1] = {0};
    spk_csc_aat_matvec(0, 4, p0, nullptr, nullptr, nullptr, cleared.data());
    EXPECT_EQ(cleared, std::vector<double>(4, 0.0));
}
