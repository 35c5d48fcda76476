// Entry totals, per-index lists, the lower factor and the log-determinant of
// supernodal factors: a hand-traced case with a leading block and
// interchanges (plain and tiled), one supernode from LAPACK dgetrf, many
// supernodes from CHOLMOD.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "common/bits.h"
#include "common/fp_trap_scope.h"
#include "qxvela/codes.h"
#include "sparse/supernodal_factor.h"
#include "tests/sparse/factor_test_util.h"

extern "C" {
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info, size_t);
}

#include "cholmod.h"

using spktest::FactorData;
using spktest::Lists;

TEST(FactorLists, HandTracedCasePlainAndTiled) {
    for (bool tiled : {false, true}) {
        SCOPED_TRACE(tiled ? "tiled" : "plain");
        FactorData d = spktest::hand_factor(tiled);
        d.aux = 42;
        d.bind();
        Lists out(4, 40, 10);
        out.run(d);
        EXPECT_EQ(out.aux, 42);
        EXPECT_EQ(out.e, 0);
        EXPECT_EQ(std::vector<int32_t>(d.scratch.begin(), d.scratch.begin() + 3), (std::vector<int32_t>{1, 0, 2}));
        EXPECT_EQ(std::vector<int32_t>(d.sinv.begin(), d.sinv.begin() + 3), (std::vector<int32_t>{1, 0, 2}));
        EXPECT_EQ(out.start, (std::vector<int32_t>{0, 6, 14, 21}));
        EXPECT_EQ(out.count, (std::vector<int32_t>{1, 3, 2, 1}));
        const struct {
            int slot, index;
            double value;
        } slots[] = {{0, 0, 0.25}, {6, 1, 0.5}, {7, 2, 3.0}, {8, 3, 6.0}, {14, 2, 0.2}, {15, 3, 7.0}, {21, 3, 0.125}};
        for (const auto& s : slots) {
            EXPECT_EQ(out.index[s.slot], s.index) << s.slot;
            EXPECT_EQ(out.value[s.slot], s.value) << s.slot;
        }
        // The spare slots are not written.
        EXPECT_EQ(out.index[1], -7);
        EXPECT_EQ(out.index[9], -7);
        EXPECT_EQ(out.lower_p, (std::vector<int32_t>{0, 2, 4, 5, 5}));
        EXPECT_EQ(std::vector<int32_t>(out.lower_r.begin(), out.lower_r.begin() + 5), (std::vector<int32_t>{1, 3, 2, 3, 3}));
        EXPECT_EQ(std::vector<double>(out.lower_x.begin(), out.lower_x.begin() + 5),
                  (std::vector<double>{0.5, 0.25, 0.5, 0.25, 0.125}));
        EXPECT_EQ(out.perm, (std::vector<int32_t>{0, 2, 1, 3}));
        EXPECT_EQ(out.aux_cols, (std::vector<int32_t>{100, 101, 102, 103}));

        double t1 = 0, t2 = 0;
        spk_factor_nonzero_counts(&d.f, &d.b, 3 + d.mat_p[3], &t1, &t2);
        EXPECT_EQ(t1, 5.0);
        EXPECT_EQ(t2, 7.0);

        int32_t count = -1;
        double sum = 0.0;
        std::vector<uint8_t> flags(4, 9);
        ASSERT_EQ(spk_factor_log_determinant(&d.f, &d.b, &count, flags.data(), &sum), LA_OK);
        EXPECT_EQ(count, 4);
        EXPECT_TRUE(SameBits(sum, ((std::log(4.0) + std::log(2.0)) + std::log(5.0)) + std::log(8.0)));
        EXPECT_NEAR(sum, std::log(320.0), 1e-15);
        EXPECT_EQ(flags, (std::vector<uint8_t>{1, 1, 1, 1}));
    }
}

// Pivot edge cases of the log-determinant: a replacement pivot of either
// sign and a leading 0.0 are unusable (flag 0); a leading column without a
// diagonal is skipped with its flag untouched; a sum reaching LA_RMAX after
// a supernode is an overflow with outputs untouched; the leading block alone
// is never tested.
TEST(FactorLogDeterminant, UnusablePivotsAndOverflow) {
    FactorData d = spktest::hand_factor(false);
    d.replacement = 5.0;
    d.lvals[4] = -5.0;
    d.lead_x[0] = 0.0;
    d.bind();
    int32_t count = -1;
    double sum = 0.0;
    std::vector<uint8_t> flags(4, 9);
    ASSERT_EQ(spk_factor_log_determinant(&d.f, &d.b, &count, flags.data(), &sum), LA_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(flags, (std::vector<uint8_t>{0, 1, 0, 1}));
    EXPECT_NEAR(sum, std::log(16.0), 1e-15);

    // No diagonal in the leading column: the column adds nothing and its
    // flag keeps the caller's byte; the others are judged as before.
    d.lead_r[0] = 3;
    d.lead_x[0] = 4.0;
    d.bind();
    flags.assign(4, 9);
    count = -1;
    ASSERT_EQ(spk_factor_log_determinant(&d.f, &d.b, &count, flags.data(), &sum), LA_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(flags, (std::vector<uint8_t>{9, 1, 0, 1}));
    EXPECT_NEAR(sum, std::log(16.0), 1e-15);

    // A supernodal pivot of exactly 0.0 other than the replacement pivot is
    // unusable too, as a leading one is: its logarithm would divide by zero,
    // which traps in the library's floating-point mode.
    FactorData zero = spktest::hand_factor(false);
    zero.replacement = 7.0;
    zero.lvals[0] = 0.0;
    zero.bind();
    flags.assign(4, 9);
    {
        FpTrapScope traps;
        ASSERT_EQ(spk_factor_log_determinant(&zero.f, &zero.b, &count, flags.data(), &sum), LA_OK);
    }
    EXPECT_EQ(count, 3);
    EXPECT_EQ(flags, (std::vector<uint8_t>{1, 0, 1, 1}));

    FactorData big = spktest::hand_factor(false);
    big.lvals[0] = std::numeric_limits<double>::infinity();
    big.bind();
    count = -1;
    sum = 1.5;
    EXPECT_EQ(spk_factor_log_determinant(&big.f, &big.b, &count, nullptr, &sum), LA_OVERFLOW);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(sum, 1.5);

    // Leading block only: an infinite pivot is never tested.
    FactorData lead;
    lead.n = 1;
    lead.lead_p = {0, 1};
    lead.lead_r = {0};
    lead.lead_x = {std::numeric_limits<double>::infinity()};
    lead.first = {0};
    lead.lrs = {0};
    lead.lvs = {0};
    lead.bind();
    EXPECT_EQ(spk_factor_log_determinant(&lead.f, &lead.b, &count, nullptr, &sum), LA_OK);
    EXPECT_EQ(count, 1);
}

// A tile size below 1 reads the blocks as plain instead of dividing by it.
TEST(FactorLogDeterminant, TileSizeBelowOneIsPlain) {
    for (int tile : {0, -3}) {
        FactorData d = spktest::hand_factor(false);
        d.tiled = 1;
        d.tile = tile;
        d.bind();
        int32_t count = 0;
        double sum = 0.0;
        ASSERT_EQ(spk_factor_log_determinant(&d.f, &d.b, &count, nullptr, &sum), LA_OK);
        EXPECT_NEAR(sum, std::log(320.0), 1e-15) << tile;
    }
}

TEST(FactorNonzeroCounts, StoredCountsAndEmptyFactor) {
    FactorData d = spktest::hand_factor(false);
    for (double marker : {0.999, std::numeric_limits<double>::quiet_NaN()}) {
        d.marker = marker;
        d.stored_l = 10.0;
        d.stored_u = 20.0;
        d.bind();
        double t1 = 0, t2 = 0;
        spk_factor_nonzero_counts(&d.f, &d.b, 3 + 3, &t1, &t2);
        EXPECT_EQ(t1, 12.0);        // stored_l + base
        EXPECT_EQ(t2, 3 + 20 + 1);  // ns + stored_u + lead
    }
    FactorData none;
    none.n = 2;
    none.lead_p = {0, 2, 3};
    none.lead_r = {0, 1, 1};
    none.lead_x = {1, 2, 3};
    none.e = 2;
    none.first = {0};
    none.lrs = {0};
    none.lvs = {0};
    none.bind();
    double t1 = 0, t2 = 0;
    spk_factor_nonzero_counts(&none.f, &none.b, 5, &t1, &t2);
    EXPECT_EQ(t2, 3.0);  // lead = lead_colptr[e] + 0
    EXPECT_EQ(t1, 2.0);  // base = 5 - 0 - 3
}

namespace {

// One supernode holding a dense LU from dgetrf, interchanges included.
struct LuCase {
    FactorData d;
    std::vector<double> lu;
    std::vector<int> ipiv;
};

LuCase lu_factor(int n, unsigned seed) {
    LuCase c;
    c.lu.resize(static_cast<size_t>(n) * n);
    uint64_t x = seed;
    for (double& v : c.lu) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        v = static_cast<double>(x >> 11) / 9007199254740992.0 - 0.5;
    }
    c.ipiv.resize(n);
    int info = 0;
    dgetrf_(&n, &n, c.lu.data(), &n, c.ipiv.data(), &info);
    FactorData& d = c.d;
    d.n = d.ns = n;
    d.nsup = 1;
    d.first = {0, n};
    d.lrs = {0, n};
    d.lvs = {0, static_cast<int64_t>(n) * n};
    for (int i = 0; i < n; ++i) d.lrows.push_back(i);
    d.lvals = c.lu;
    d.uvs = {0, 0};
    for (int k = 0; k < n; ++k) d.swaps.push_back(c.ipiv[k] - 1);
    d.bind();
    return c;
}

}  // namespace

TEST(FactorLists, OneSupernodeFromDgetrf) {
    const int n = 7;
    LuCase c = lu_factor(n, 3);
    // A U entry of exactly 1e-14 is dropped, the next double kept; a tiny
    // pivot is still written.
    c.d.lvals[0 + 5 * n] = 1e-14;
    c.d.lvals[1 + 6 * n] = std::nextafter(1e-14, 1.0);
    c.d.bind();
    Lists out(n, 200, 100);
    out.run(c.d);
    auto U = [&](int i, int j) { return c.d.lvals[i + static_cast<size_t>(j) * n]; };
    int pos = 0, z = 0;
    for (int k = 0; k < n; ++k) {
        EXPECT_EQ(out.start[k], pos);
        EXPECT_EQ(out.index[pos], k);
        EXPECT_EQ(out.value[pos], 1.0 / U(k, k));
        int q = pos + 1;
        for (int j = k + 1; j < n; ++j)
            if (std::fabs(U(k, j)) > 1e-14) {
                EXPECT_EQ(out.index[q], j);
                EXPECT_EQ(out.value[q], U(k, j));
                ++q;
            }
        EXPECT_EQ(out.count[k], q - pos);
        pos = q + 5;
        EXPECT_EQ(out.lower_p[k], z);
        for (int i = k + 1; i < n; ++i)
            if (std::fabs(U(i, k)) > 1e-14) {
                EXPECT_EQ(out.lower_r[z], i);
                EXPECT_EQ(out.lower_x[z], U(i, k));
                ++z;
            }
    }
    EXPECT_EQ(out.lower_p[n], z);
    std::vector<int32_t> perm(n);
    for (int i = 0; i < n; ++i) perm[i] = i;
    for (int k = 0; k < n; ++k) std::swap(perm[k], perm[c.ipiv[k] - 1]);
    EXPECT_EQ(out.perm, perm);

    int32_t count = 0;
    double sum = 0.0;
    ASSERT_EQ(spk_factor_log_determinant(&c.d.f, &c.d.b, &count, nullptr, &sum), LA_OK);
    double expect = 0.0;
    for (int k = 0; k < n; ++k) expect += std::log(std::fabs(U(k, k)));
    EXPECT_TRUE(SameBits(sum, expect));
    EXPECT_EQ(count, n);
}

// A supernodal pivot at or below the drop tolerance is still written (as its
// reciprocal) in the first slot of its row's list; leaving it out would shift
// the row's entries into its slot and leave the last counted slot unwritten.
TEST(FactorLists, TinySupernodalPivotIsWritten) {
    FactorData d = spktest::hand_factor(false);
    d.lvals[4] = 1e-15;  // L(1, 1) of supernode 0, the pivot of row 1
    d.bind();
    Lists out(4, 40, 10);
    out.run(d);
    EXPECT_EQ(out.count[2], 2);
    EXPECT_EQ(out.index[14], 2);
    EXPECT_EQ(out.value[14], 1.0 / 1e-15);
    EXPECT_EQ(out.index[15], 3);
    EXPECT_EQ(out.value[15], 7.0);
}

// A leading column without its diagonal, in a pivot-only column, in a list
// column and empty: the totals count one diagonal in each leading column,
// so such a column would take one more entry of the lower part than they
// promise (a pivot-only column sends every entry there), and an empty list
// column would have a pivot slot beyond its count of 0. The record cannot
// describe a factor and is refused: nothing is written, the scratch and the
// composed permutation included.
TEST(FactorLists, LeadingColumnWithoutDiagonal) {
    const struct {
        const char* name;
        int e;
        std::vector<int32_t> lead_p, lead_r;
    } cases[] = {
        {"pivot-only column", 0, {0, 2}, {3, 2}},
        {"list column", 1, {0, 2}, {3, 2}},
        {"empty pivot-only column", 0, {0, 0}, {}},
        {"empty list column", 1, {0, 0}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FactorData d = spktest::hand_factor(false);
        d.e = c.e;
        d.lead_p = c.lead_p;
        d.lead_r = c.lead_r;
        d.lead_x.assign(c.lead_r.size(), 1.0);
        d.bind();
        Lists out(4, 40, 10);
        out.run(d);
        const Lists untouched(4, 40, 10);
        EXPECT_EQ(out.start, untouched.start);
        EXPECT_EQ(out.count, untouched.count);
        EXPECT_EQ(out.index, untouched.index);
        EXPECT_EQ(out.value, untouched.value);
        EXPECT_EQ(out.lower_p, untouched.lower_p);
        EXPECT_EQ(out.lower_r, untouched.lower_r);
        EXPECT_EQ(out.lower_x, untouched.lower_x);
        EXPECT_EQ(out.perm, untouched.perm);
        EXPECT_EQ(out.aux, untouched.aux);
        EXPECT_EQ(out.e, untouched.e);
        EXPECT_EQ(d.scratch, std::vector<int32_t>(d.scratch.size(), -1));
        EXPECT_EQ(d.sinv, std::vector<int32_t>(d.sinv.size(), -1));
    }
}

// Interchanges that compose to a 3-cycle, whose inverse differs from itself,
// with rows below a supernode and rows of a leading column in the supernodal
// part: those rows are renumbered through the inverse of the composed
// interchanges (scratch [0, 2, 3, 1], inverse [0, 3, 1, 2]); storing the
// permutation itself would give other rows. Traced by hand: leading column 0
// (pivot 2, rows 2 and 4), supernode 0 (local column 0, rows below 1, 2, 3,
// a U row of three), supernode 1 (local columns 1 to 3, interchanges 1, 2, 2,
// nothing below).
TEST(FactorLists, ThreeCycleRenumbersRowsBelowTheSupernodes) {
    FactorData d;
    d.n = 5;
    d.ns = 4;
    d.e = 0;
    d.nsup = 2;
    d.first = {0, 1, 4};
    d.lrs = {0, 4, 7};
    d.lrows = {0, 1, 2, 3, 1, 2, 3};
    d.lvs = {0, 4, 13};
    d.lvals = {5.0, 0.5, 0.25, 0.125,   // supernode 0, one column
               4.0, 0.5, 0.25,          // supernode 1, column 0
               1.5, 8.0, 0.75,          // column 1
               2.5, 3.5, 16.0};         // column 2
    d.uvs = {0, 3};
    d.uvals = {7.0, 8.0, 9.0};  // the U row of supernode 0 (columns 1, 2, 3)
    d.swaps = {0, 1, 2, 2};
    d.lead_p = {0, 3};
    d.lead_r = {0, 2, 4};
    d.lead_x = {2.0, 4.0, 6.0};
    d.mat_p = {0, 0, 0, 0, 0};
    d.bind();
    Lists out(5, 60, 20);
    out.run(d);
    EXPECT_EQ(std::vector<int32_t>(d.scratch.begin(), d.scratch.begin() + 4), (std::vector<int32_t>{0, 2, 3, 1}));
    EXPECT_EQ(std::vector<int32_t>(d.sinv.begin(), d.sinv.begin() + 4), (std::vector<int32_t>{0, 3, 1, 2}));
    EXPECT_EQ(out.perm, (std::vector<int32_t>{0, 1, 3, 4, 2}));
    // The lower part: leading column 0 divided by its pivot, rows 2 and 4
    // (local 1 and 3) as 1 + inverse[1] = 4 and 1 + inverse[3] = 3; supernode
    // 0's rows below as 4, 2, 3; supernode 1's own rows in storage order.
    EXPECT_EQ(out.lower_p, (std::vector<int32_t>{0, 2, 5, 7, 8, 8}));
    EXPECT_EQ(std::vector<int32_t>(out.lower_r.begin(), out.lower_r.begin() + 8),
              (std::vector<int32_t>{4, 3, 4, 2, 3, 3, 4, 4}));
    EXPECT_EQ(std::vector<double>(out.lower_x.begin(), out.lower_x.begin() + 8),
              (std::vector<double>{2.0, 3.0, 0.5, 0.25, 0.125, 0.5, 0.25, 0.75}));
    EXPECT_EQ(out.start, (std::vector<int32_t>{0, 6, 15, 23, 30}));
    EXPECT_EQ(out.count, (std::vector<int32_t>{1, 4, 3, 2, 1}));
    const struct {
        int slot, index;
        double value;
    } slots[] = {{0, 0, 0.5},   {6, 1, 0.2},   {7, 2, 7.0},    {8, 3, 8.0},    {9, 4, 9.0},
                 {15, 2, 0.25}, {16, 3, 1.5},  {17, 4, 2.5},   {23, 3, 0.125}, {24, 4, 3.5},
                 {30, 4, 0.0625}};
    for (const auto& s : slots) {
        EXPECT_EQ(out.index[s.slot], s.index) << s.slot;
        EXPECT_EQ(out.value[s.slot], s.value) << s.slot;
    }
}

// The factor's values are the caller's, and a NaN among them may be of
// either kind: a signalling NaN in any value the routines judge, divide or
// scale gives what a quiet one in its place gives (the same outputs, a NaN
// made quiet), in the library's trapping mode, where a comparison, a
// reciprocal, a logarithm or a scaling of a signalling NaN would trap.
TEST(FactorLists, SignallingNaNsGiveWhatQuietOnesGive) {
    const double quiet = std::bit_cast<double>(0x7FF8000000000001ull);
    const double signalling = std::bit_cast<double>(0x7FF0000000000001ull);
    auto quieted = [](double x) {
        const uint64_t u = std::bit_cast<uint64_t>(x);
        return (u << 1) > (0x7FF0000000000000ull << 1) ? u | 0x0008000000000000ull : u;
    };
    struct Case {
        const char* name;
        int list_columns;
        void (*place)(FactorData&, double);
    };
    const Case cases[] = {
        {"leading pivot, pivot-only column", 0, [](FactorData& d, double x) { d.lead_x[0] = x; }},
        {"leading entry scaled by its pivot", 0, [](FactorData& d, double x) { d.lead_x[1] = x; }},
        {"leading pivot, list column", 1, [](FactorData& d, double x) { d.lead_x[0] = x; }},
        {"supernodal pivot", 0, [](FactorData& d, double x) { d.lvals[0] = x; }},
        {"L entry below the diagonal", 0, [](FactorData& d, double x) { d.lvals[1] = x; }},
        {"L entry above the diagonal", 0, [](FactorData& d, double x) { d.lvals[3] = x; }},
        {"U entry", 0, [](FactorData& d, double x) { d.uvals[0] = x; }},
        {"pattern marker", 0, [](FactorData& d, double x) { d.marker = x; }},
        {"replacement pivot", 0, [](FactorData& d, double x) { d.replacement = x; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FactorData d[2] = {spktest::hand_factor(false), spktest::hand_factor(false)};
        const double nan[2] = {quiet, signalling};
        Lists out[2] = {Lists(4, 40, 10), Lists(4, 40, 10)};
        int32_t count[2] = {-1, -1};
        double sum[2] = {1.5, 1.5};
        std::vector<uint8_t> flags[2] = {std::vector<uint8_t>(4, 9), std::vector<uint8_t>(4, 9)};
        int32_t status[2] = {-1, -1};
        double t1[2] = {-1, -1}, t2[2] = {-1, -1};
        for (int k = 0; k < 2; ++k) {
            d[k].e = c.list_columns;
            c.place(d[k], nan[k]);
            d[k].bind();
            FpTrapScope traps;
            spk_factor_nonzero_counts(&d[k].f, &d[k].b, 3 + d[k].mat_p[3], &t1[k], &t2[k]);
            out[k].run(d[k]);
            status[k] = spk_factor_log_determinant(&d[k].f, &d[k].b, &count[k], flags[k].data(), &sum[k]);
        }
        EXPECT_EQ(bits_of(t1[0]), bits_of(t1[1]));
        EXPECT_EQ(bits_of(t2[0]), bits_of(t2[1]));
        EXPECT_EQ(out[0].start, out[1].start);
        EXPECT_EQ(out[0].count, out[1].count);
        EXPECT_EQ(out[0].index, out[1].index);
        EXPECT_EQ(out[0].lower_p, out[1].lower_p);
        EXPECT_EQ(out[0].lower_r, out[1].lower_r);
        for (size_t i = 0; i < out[0].value.size(); ++i)
            EXPECT_EQ(quieted(out[0].value[i]), quieted(out[1].value[i])) << "list slot " << i;
        for (size_t i = 0; i < out[0].lower_x.size(); ++i)
            EXPECT_EQ(quieted(out[0].lower_x[i]), quieted(out[1].lower_x[i])) << "lower entry " << i;
        EXPECT_EQ(status[0], status[1]);
        EXPECT_EQ(count[0], count[1]);
        EXPECT_EQ(quieted(sum[0]), quieted(sum[1]));
        EXPECT_EQ(flags[0], flags[1]);
    }
}
