// The deflation of a divide-and-conquer merge: the tolerance
// 8 LA_HALF_EPS max(|d|, |z|), survivors that stand apart by it with their
// final values (so the poles of the secular equation are strictly
// ascending), and the captured merges on which two survivors once met as
// equal or out-of-order poles.
#include "dense/tridiag_dc_deflate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/fp_trap_scope.h"
#include "dense/secular_root.h"
#include "qxvela/codes.h"
#include "tests/dense/fixture_blocks.h"

namespace {

struct Deflated {
    int k = -1;
    double tol = 0.0;  // 8 LA_HALF_EPS max(|d|, |z|) of the input
    std::vector<double> d, z, q, dlamda, w;
    std::vector<int> indxp, coltyp;
};

// dla_tridiag_dc_deflate on entries given in the order of the walk (indx the
// identity), the eigenvectors the identity, the first m1 from the upper half.
Deflated deflate(const std::vector<double>& d, const std::vector<double>& z, double rho, int m1) {
    const int nm = static_cast<int>(d.size());
    Deflated r;
    r.d = d;
    r.z = z;
    r.q.assign(static_cast<size_t>(nm) * nm, 0.0);
    for (int i = 0; i < nm; ++i) r.q[static_cast<size_t>(i) * nm + i] = 1.0;
    r.dlamda.assign(nm, -777.0);
    r.w.assign(nm, -777.0);
    r.indxp.assign(nm, -7);
    r.coltyp.assign(nm, -7);
    std::vector<int> indx(nm);
    for (int i = 0; i < nm; ++i) {
        indx[i] = i;
        r.tol = std::fmax(r.tol, std::fmax(std::fabs(d[i]), std::fabs(z[i])));
    }
    r.tol *= 4.440892098500628e-16;
    const DlaDcDeflation m{nm,         m1,         r.d.data(),     r.z.data(),      r.q.data(),     nm,
                           indx.data(), r.indxp.data(), r.coltyp.data(), r.dlamda.data(), r.w.data()};
    r.k = with_traps([&] { return dla_tridiag_dc_deflate(m, rho); });
    return r;
}

// The survivors: strictly ascending, each pair apart by more than tol after
// the rotation that would zero the lower one's weight, and the survivors'
// values and weights those of their entries.
::testing::AssertionResult SurvivorsStandApart(const Deflated& r) {
    for (int i = 0; i < r.k; ++i) {
        const int e = r.indxp[i];
        if (r.dlamda[i] != r.d[e] || r.w[i] != r.z[e] || r.coltyp[e] == 3)
            return ::testing::AssertionFailure() << "survivor " << i << " is not entry " << e;
        if (i == 0) continue;
        if (!(r.dlamda[i] > r.dlamda[i - 1]))
            return ::testing::AssertionFailure() << "poles " << i - 1 << " and " << i << " not ascending: " << std::hexfloat
                                                 << r.dlamda[i - 1] << ", " << r.dlamda[i];
        const double tau = std::hypot(r.w[i], r.w[i - 1]);
        const double sc = (r.w[i] / tau) * (r.w[i - 1] / tau);
        if (std::fabs((r.dlamda[i] - r.dlamda[i - 1]) * sc) <= r.tol)
            return ::testing::AssertionFailure() << "survivors " << i - 1 << " and " << i << " within the tolerance";
    }
    return ::testing::AssertionSuccess();
}

constexpr double kUlp = 0x1p-53;  // spacing of the doubles in [0.5, 1)

}  // namespace

// Two eigenvalues g units apart near 0.75 with equal weights, so that
// |(d2 - d1) s c| = g/2 units against a tolerance of
// 8 LA_HALF_EPS max(|d|, |z|) = 3 units (and a hair): they deflate up to
// g = 5 and survive from g = 7 on. (LAPACK's tolerance is twice that; pairs
// a few units apart that survive it cannot meet as equal poles, since each
// survivor is compared again with its final value, below.)
TEST(TridiagDcDeflate, CloseEigenvaluesDeflateWithinTheTolerance) {
    struct Case {
        int gap_units, survivors;
    };
    for (const Case c : {Case{3, 1}, Case{5, 1}, Case{7, 2}, Case{13, 2}}) {
        SCOPED_TRACE(c.gap_units);
        Deflated r = deflate({0.75, 0.75 + c.gap_units * kUlp}, {0.5, 0.5}, 1.0, 1);
        EXPECT_EQ(r.k, c.survivors);
        EXPECT_TRUE(SurvivorsStandApart(r));
        if (c.survivors == 1) {
            // The pair became one column of both halves and one deflated
            // column; the weight moved onto the survivor.
            EXPECT_EQ(r.indxp[0], 1);
            EXPECT_EQ(r.coltyp[1], 1);
            EXPECT_EQ(r.coltyp[0], 3);
            EXPECT_EQ(r.z[0], 0.0);
            EXPECT_NEAR(r.z[1], std::sqrt(0.5), 1e-16);
        }
    }
}

// A survivor found apart from the one before it (13 units above it at
// 0.75, beyond the 3 of the tolerance) whose value the rotations of close
// neighbours then carry down: four of them leave it 3 units below its
// predecessor, seven leave it 14 units below, out of order by more than the
// tolerance. The neighbours' weights were chosen, one rotation at a time, to
// round each new value as far down as they could. Compared again when it is
// recorded, the pair deflates in both cases (in the second because the two
// are out of order); recorded as it was found, the survivor reached the
// secular equation below its predecessor.
TEST(TridiagDcDeflate, SurvivorsComparedAgainAfterTheRotations) {
    struct Case {
        std::vector<double> z;  // the predecessor's, the survivor's, its neighbours'
        double value_units;     // the final survivor's value: 0.75 + this many units
    };
    const Case cases[] = {
        {{0x1p-20, 0x1p-20, 0x1.da3fdfee465d3p-24, -0x1.e92bbf60a70e8p-25, -0x1.e1517435074a7p-24,
          0x1.0832ea67ec807p-26},
         -3},
        {{0x1p-20, 0x1p-20, 0x1.da3fdfee465d3p-24, -0x1.7b3ee8d288ff6p-28, -0x1.de0a139dc2121p-24,
          -0x1.be58364baa5a1p-25, -0x1.1f48ab4fbdbfcp-24, 0x1.de5c37360246fp-25, -0x1.4bd868174e2e7p-25},
         -7},
    };
    for (const Case& c : cases) {
        const int nm = static_cast<int>(c.z.size());
        SCOPED_TRACE(nm);
        std::vector<double> d(nm, 0x1.800000000000dp-1);
        d[0] = 0.75;
        Deflated r = deflate(d, c.z, 1.0, 3);
        EXPECT_TRUE(SurvivorsStandApart(r));
        ASSERT_EQ(r.k, 1);
        EXPECT_EQ(r.indxp[0], nm - 1);
        EXPECT_EQ(r.dlamda[0], 0.75 + c.value_units * kUlp);
        // Every other entry deflated, in descending order of its value.
        for (int i = 1; i + 1 < nm; ++i) EXPECT_GE(r.d[r.indxp[i]], r.d[r.indxp[i + 1]]) << i;
        // The rotations kept the eigenvectors orthonormal, to a few units
        // each (the weights that round the values down shorten the columns
        // too).
        for (int a = 0; a < nm; ++a)
            for (int b = 0; b < nm; ++b) {
                double dot = 0.0;
                for (int i = 0; i < nm; ++i)
                    dot += r.q[static_cast<size_t>(a) * nm + i] * r.q[static_cast<size_t>(b) * nm + i];
                EXPECT_NEAR(dot, a == b ? 1.0 : 0.0, 4 * nm * kUlp) << a << " " << b;
            }
    }
}

namespace {

struct Window {
    std::string title;
    double rho;
    std::vector<double> d, z;
};

std::vector<Window> captured_windows() {
    std::vector<Window> windows;
    for (const FixtureBlock& b : read_fixture_blocks("dense_deflation_windows.txt"))
        windows.push_back(Window{b.title, std::stod(b.header.at(1)), b.a, b.b});
    return windows;
}

}  // namespace

// The captured merges: the survivors stand apart, and every root of the
// secular equation they leave is found in the trapping mode. (Two equal
// poles made the root between them divide by zero.)
TEST(TridiagDcDeflate, CapturedMergesLeaveDistinctPoles) {
    const std::vector<Window> windows = captured_windows();
    ASSERT_EQ(windows.size(), 2u);
    for (const Window& win : windows) {
        SCOPED_TRACE(win.title);
        const int nm = static_cast<int>(win.d.size());
        Deflated r = deflate(win.d, win.z, win.rho, nm / 2);
        ASSERT_TRUE(SurvivorsStandApart(r));
        ASSERT_EQ(r.k, 3);
        // The survivors' secular equation, its weights scaled to unit norm.
        std::vector<double> w(r.w.begin(), r.w.begin() + r.k), delta(r.k);
        double norm = 0.0;
        for (double x : w) norm += x * x;
        for (double& x : w) x /= std::sqrt(norm);
        double previous = -1.0;
        for (int j = 0; j < r.k; ++j) {
            double lambda = 0.0;
            ASSERT_EQ(with_traps([&] {
                          return dla_secular_root(r.k, j, r.dlamda.data(), w.data(), win.rho, 1.0 / win.rho,
                                                  delta.data(), &lambda);
                      }),
                      LA_OK)
                << j;
            EXPECT_GT(lambda, previous);
            previous = lambda;
        }
    }
}
