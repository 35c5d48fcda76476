// The generalized gamma: the incomplete-gamma tail and its shape
// derivatives against 40-digit references, the row terms and all nine
// derivatives for every censoring code against references written from the
// gamma distribution, central differences, the Weibull and normal limits and
// the mirror image of a negative shape.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "common/bits.h"
#include "common/fp_trap_scope.h"
#include "common/table.h"
#include "engine/models/bind_family_link.h"
#include "engine/models/censored.h"
#include "engine/models/gengamma_terms.h"
#include "engine/records/model_state.h"
#include "qxvela/codes.h"

namespace {

struct TailRow {
    double q, x;
    double lower, lower_da, lower_daa, upper, upper_da, upper_daa, log_density;
};
constexpr TailRow kTails[] = {
#include "fixtures/gengamma_tail.inc"
};

struct RTailRow {
    double q, x, lower, upper;
};
constexpr RTailRow kRTails[] = {
#include "fixtures/gengamma_tail_r.inc"
};

struct TermRow {
    int32_t code;
    double q, w, h;
    double term, dw, dww, dh, dwh, dhh, dq, dwq, dhq, dqq;
};
constexpr TermRow kTerms[] = {
#include "fixtures/gengamma_terms.inc"
};

struct Row {
    int32_t objective_status = -9, derivatives_status = -9;
    double term = 0.0;
    CensoredDerivatives d{};
};

Row evaluate(int32_t code, double q, double w, double h) {
    GammaShapeTerms t{};
    Row r;
    const double pair[2] = {w, h};
    FpTrapScope traps;
    eng_gengamma_shape_terms(&q, &t);
    r.derivatives_status = eng_gengamma_derivatives(code, pair, &t, &r.d);
    r.objective_status = eng_gengamma_objective(code, pair, &t, &r.term);
    return r;
}

double entry(const CensoredDerivatives& d, int i) {
    const double v[9] = {d.dw, d.dww, d.dh, d.dwh, d.dhh, d.dq, d.dwq, d.dhq, d.dqq};
    return v[i];
}
const char* const kNames[9] = {"dw", "dww", "dh", "dwh", "dhh", "dq", "dwq", "dhq", "dqq"};

std::string describe(int32_t code, double q, double w, double h) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "code %d Q=%.17g w=%.17g h=%.17g", code, q, w, h);
    return buf;
}

bool close(double got, double want, double rel, double floor) {
    return std::fabs(got - want) <= rel * std::fmax(std::fabs(want), floor);
}

// The gamma branch of the tail at (Q, x), whatever Q.
int32_t gamma_tail_at(double q, double x, int32_t want_derivatives, GammaTail* out) {
    GammaShapeTerms t{};
    FpTrapScope traps;
    eng_gg_fill_shape_terms(q, &t);
    return eng_incomplete_gamma_tail(x, &t, want_derivatives, 0, out);
}

}  // namespace

// The tail the function chooses, to 1e-12 of its log (floor 1: at a = 10^4
// the log is a difference of terms near a ln a); its a-derivatives to 1e-10
// and 1e-9 of their size, the tolerances the fraction's derivatives settle to.
TEST(GammaTail, MatchesHighPrecisionReferences) {
    double worst = 0.0, worst_ulps = 0.0, worst_da = 0.0, worst_daa = 0.0;
    for_each_case(kTails, [&](const TailRow& r) {
        GammaTail out{};
        const int32_t kind = gamma_tail_at(r.q, r.x, 1, &out);
        const std::string what = describe(0, r.q, r.x, 0.0);
        ASSERT_GE(kind, 0) << what;
        const double want = kind ? r.lower : r.upper;
        const double da = kind ? r.lower_da : r.upper_da;
        const double daa = kind ? r.lower_daa : r.upper_daa;
        EXPECT_TRUE(close(out.log_tail, want, 1e-12, 1.0)) << what << ": " << out.log_tail << " vs " << want;
        EXPECT_TRUE(close(out.log_density, r.log_density, 1e-12, 1.0)) << what;
        EXPECT_TRUE(close(out.d_shape, da, 1e-10, 1.0)) << what << ": " << out.d_shape << " vs " << da;
        EXPECT_TRUE(close(out.d2_shape, daa, 1e-9, 1.0)) << what << ": " << out.d2_shape << " vs " << daa;
        worst = std::fmax(worst, std::fabs(out.log_tail - want) / std::fabs(want));
        worst_ulps = std::fmax(worst_ulps, std::fabs(out.log_tail - want) / (std::nextafter(std::fabs(want), 1e308) - std::fabs(want)));
        worst_da = std::fmax(worst_da, std::fabs(out.d_shape - da) / std::fmax(std::fabs(da), 1.0));
        worst_daa = std::fmax(worst_daa, std::fabs(out.d2_shape - daa) / std::fmax(std::fabs(daa), 1.0));
    });
    std::printf("log tail: worst relative %.3g (%.0f ulps); d/da %.3g, d2/da2 %.3g of max(|value|, 1)\n", worst,
                worst_ulps, worst_da, worst_daa);
}

// The same points against R's pgamma(b, a, lower.tail, log.p = TRUE), to
// 1e-12 of the log of the tail the function chooses, over a from 10^-2 to
// 10^4, both fractions, the shift below a = 1 and both sides of the switch.
TEST(GammaTail, MatchesRsPgamma) {
    double worst = 0.0;
    for_each_case(kRTails, [&](const RTailRow& r) {
        GammaTail out{};
        const int32_t kind = gamma_tail_at(r.q, r.x, 0, &out);
        ASSERT_GE(kind, 0) << describe(0, r.q, r.x, 0.0);
        const double want = kind ? r.lower : r.upper;
        const double rel = std::fabs(out.log_tail - want) / std::fabs(want);
        worst = std::fmax(worst, rel);
        EXPECT_LE(rel, 1e-12) << describe(0, r.q, r.x, 0.0) << ": " << out.log_tail << " vs " << want;
    });
    std::printf("worst relative difference from R's pgamma: %.3g\n", worst);
}

// The tail's a-derivatives at fixed b against central differences of the
// function's own log tail in a (x moved with a so that b stays put), on
// both fractions and after the shift.
TEST(GammaTail, ShapeDerivativesMatchCentralDifferences) {
    for (double q : {4.5, 1.8, 1.05, 0.6, 0.1, 0.03})
        for (double ratio : {0.2, 1.0, 1.3, 2.0}) {
            const double a = 1.0 / (q * q), b = a * ratio;
            // The tail kind is fixed by the centre point; the neighbours take it too.
            auto tail = [&](double at, int32_t force, GammaTail* out) {
                GammaShapeTerms t{};
                FpTrapScope traps;
                const double qa = 1.0 / std::sqrt(at);
                eng_gg_fill_shape_terms(qa, &t);
                return eng_gg_gamma_tail(std::log(b / at) / qa, &t, 1, force, out);
            };
            SCOPED_TRACE(describe(0, q, std::log(ratio) / q, 0.0));
            GammaTail mid{}, hi{}, lo{};
            const int32_t kind = tail(a, GG_FORCE_NONE, &mid);
            ASSERT_GE(kind, 0);
            const int32_t force = kind ? GG_FORCE_LOWER : GG_FORCE_UPPER;
            const double step = 1e-4 * a;
            ASSERT_EQ(tail(a + step, force, &hi), kind);
            ASSERT_EQ(tail(a - step, force, &lo), kind);
            const double d1 = (hi.log_tail - lo.log_tail) / (2 * step);
            const double d2 = (hi.d_shape - lo.d_shape) / (2 * step);
            EXPECT_TRUE(close(mid.d_shape, d1, 1e-6, 1e-3)) << mid.d_shape << " vs " << d1;
            EXPECT_TRUE(close(mid.d2_shape, d2, 1e-6, 1e-3)) << mid.d2_shape << " vs " << d2;
        }
}

// How much the censored rows' shape derivatives lose above the expansion's
// band, where the continued fractions give them: they are differences of
// terms up to 4a^2/Q^2 = 4/Q^6 times the gamma tail's a-derivatives, which
// settle to about 1e-13 relative, so just above the band (Q = 0.0626) the
// second one keeps about six digits. Within the band the expansion keeps
// them all.
double shape_factor(int32_t code, double q) {
    if (code == CENSOR_EXACT || std::fabs(q) <= GG_EXPANSION_LIMIT) return 1.0;
    return std::fmax(1.0, std::pow(0.1 / std::fabs(q), 4));
}

// Every term to 1e-12 (floor 1; a narrow interval, whose probability is a
// difference of two tails, to 1e-14/h) and each derivative to 1e-7 of the
// size of the row's largest derivative, the shape entries to that times
// shape_factor.
TEST(GeneralizedGamma, TermsMatchReferencesForEveryCode) {
    double worst[2] = {0.0, 0.0}, worst_term = 0.0;
    std::string where[2];
    for_each_case(kTerms, [&](const TermRow& r) {
        const Row e = evaluate(r.code, r.q, r.w, r.h);
        const std::string what = describe(r.code, r.q, r.w, r.h);
        ASSERT_EQ(e.objective_status, 0) << what;
        ASSERT_EQ(e.derivatives_status, 0) << what;
        const double narrow = r.code == CENSOR_INTERVAL ? std::fmax(1.0, 1e-2 / r.h) : 1.0;
        EXPECT_TRUE(close(e.term, r.term, 1e-12 * narrow, 1.0)) << what << ": " << e.term << " vs " << r.term;
        const double want[9] = {r.dw, r.dww, r.dh, r.dwh, r.dhh, r.dq, r.dwq, r.dhq, r.dqq};
        double size = 1.0;
        for (double v : want) size = std::fmax(size, std::fabs(v));
        for (int i = 0; i < 9; ++i) {
            EXPECT_TRUE(close(entry(e.d, i), want[i], 1e-7 * (i >= 5 ? shape_factor(r.code, r.q) : 1.0), size))
                << what << ": " << kNames[i] << " " << entry(e.d, i) << " vs " << want[i];
            const double mismatch = std::fabs(entry(e.d, i) - want[i]) / size;
            if (mismatch > worst[i >= 5]) {
                worst[i >= 5] = mismatch;
                where[i >= 5] = what + " " + kNames[i];
            }
        }
        worst_term = std::fmax(worst_term, std::fabs(e.term - r.term) / std::fmax(std::fabs(r.term), 1.0));
    });
    std::printf("worst against the references, of the largest derivative: w and h %.3g (%s), shape %.3g (%s); "
                "terms %.3g\n", worst[0], where[0].c_str(), worst[1], where[1].c_str(), worst_term);
}

// All nine derivatives against central differences of the term (first) and
// of the first derivatives (second), on the reference grid, within the
// expansion's band, on both sides of its switch to the continued fractions
// and for negative shapes.
TEST(GeneralizedGamma, DerivativesMatchCentralDifferences) {
    struct Point {
        int32_t code;
        double q, w, h;
    };
    std::vector<Point> points;
    for (const TermRow& r : kTerms) points.push_back({r.code, r.q, r.w, r.h});
    for (double q : {1e-7, 0.01, 0.0156, -0.0156, 0.0157, 0.05, 0.0624, -0.0624, 0.0626, -0.0626})
        for (double w : {-2.0, 0.0, 0.8})
            for (int32_t code : {0, -1, -2, -3}) points.push_back({code, q, w, code == -3 ? 0.3 : 0.0});
    // The worst mismatch relative to the row's largest derivative, of the
    // w and h entries and of the shape entries, with where it is.
    double worst[2] = {0.0, 0.0};
    std::string where[2];
    auto track = [&](double fd, double analytic, int index, double size, const Point& p) {
        const int kind = index >= 5 ? 1 : 0;
        const double mismatch = std::fabs(fd - analytic) / size;
        if (mismatch > worst[kind]) {
            worst[kind] = mismatch;
            where[kind] = describe(p.code, p.q, p.w, p.h) + " " + kNames[index];
        }
    };
    for (const Point& p : points) {
        SCOPED_TRACE(describe(p.code, p.q, p.w, p.h));
        const Row at = evaluate(p.code, p.q, p.w, p.h);
        ASSERT_EQ(at.objective_status | at.derivatives_status, 0);
        double size = 1.0;
        for (int i = 0; i < 9; ++i) size = std::fmax(size, std::fabs(entry(at.d, i)));
        // Steps that stay on one side of each switch (at 1e-6 the exact rows'
        // and at 1/16 the censored rows').
        const double sq = std::fabs(p.q) < 1e-5 ? 1e-8 : std::fabs(p.q) < 0.1 ? 1e-6 : 1e-5 * std::fabs(p.q);
        const double sw = 1e-5, sh = p.h > 0.0 ? 1e-5 * p.h : 0.0;
        struct Axis {
            double dw, dh, dq, step;
            int first, second[3];  // indices of d/dx and of d2/dx dw, d2/dx dh, d2/dx dQ
        };
        const Axis axes[] = {
            {sw, 0, 0, sw, 0, {1, 3, 6}},
            {0, sh, 0, sh, 2, {3, 4, 7}},
            {0, 0, sq, sq, 5, {6, 7, 8}},
        };
        for (const Axis& ax : axes) {
            if (ax.step == 0.0) continue;
            const Row hi = evaluate(p.code, p.q + ax.dq, p.w + ax.dw, p.h + ax.dh);
            const Row lo = evaluate(p.code, p.q - ax.dq, p.w - ax.dw, p.h - ax.dh);
            ASSERT_EQ(hi.objective_status | lo.objective_status | hi.derivatives_status | lo.derivatives_status, 0);
            const double fd = (hi.term - lo.term) / (2 * ax.step);
            const double k = shape_factor(p.code, p.q);
            EXPECT_TRUE(close(fd, entry(at.d, ax.first), 1e-5 * (ax.first >= 5 ? k : 1.0), size))
                << kNames[ax.first] << " " << fd;
            track(fd, entry(at.d, ax.first), ax.first, size, p);
            const int firsts[3] = {0, 2, 5};
            for (int j = 0; j < 3; ++j) {
                if (firsts[j] == 2 && p.code != CENSOR_INTERVAL) continue;
                const double fd2 = (entry(hi.d, firsts[j]) - entry(lo.d, firsts[j])) / (2 * ax.step);
                EXPECT_TRUE(close(fd2, entry(at.d, ax.second[j]), 1e-5 * (ax.second[j] >= 5 ? k : 1.0), size))
                    << kNames[ax.second[j]] << " " << fd2 << " vs " << entry(at.d, ax.second[j]);
                track(fd2, entry(at.d, ax.second[j]), ax.second[j], size, p);
            }
        }
    }
    std::printf("worst mismatch with central differences, of the largest derivative: w and h %.3g (%s), "
                "shape %.3g (%s)\n", worst[0], where[0].c_str(), worst[1], where[1].c_str());
}

// Q = 1 is the extreme-value distribution: the terms and their w- and
// h-derivatives are those of the Weibull model's functions.
TEST(GeneralizedGamma, ShapeOneIsTheWeibull) {
    EXPECT_TRUE(NearRel(evaluate(CENSOR_EXACT, 1.0, 0.0, 0.0).term, 1.0, 1e-15));
    for (int32_t code : {0, -1, -2, -3})
        for (double w : {-4.0, -1.0, 0.0, 0.6, 2.0}) {
            SCOPED_TRACE(describe(code, 1.0, w, 0.5));
            const Row g = evaluate(code, 1.0, w, 0.5);
            double term = 0.0;
            CensoredDerivatives d{};
            GammaShapeTerms unused{};
            const double pair[2] = {w, 0.5};
            {
                FpTrapScope traps;
                ASSERT_EQ(eng_ev_objective(code, pair, &unused, &term), 0);
                ASSERT_EQ(eng_ev_derivatives(code, pair, &unused, &d), 0);
            }
            EXPECT_TRUE(close(g.term, term, 1e-13, 1.0)) << g.term << " vs " << term;
            for (int i = 0; i < (code == -3 ? 5 : 2); ++i)
                EXPECT_TRUE(close(entry(g.d, i), entry(d, i), 1e-11, 1.0)) << kNames[i];
        }
}

// Within |Q| <= GG_NORMAL_LIMIT exact rows take the density's expansion to
// second order in Q (above it their closed forms), and censored rows match
// the normal limit Phi(zeta) to its first order; censored rows take the
// uniform expansion of the incomplete gamma function up to
// GG_EXPANSION_LIMIT and its continued fractions above. Each switch joins
// what meets there to within the error of the side that is less exact: at
// 1e-6 the exact rows' expansion (O(Q) in the second derivatives), at 1/16
// the fractions' tolerance of 1e-8 relative (for |w| <= 2.5).
TEST(GeneralizedGamma, NormalLimitAndItsSwitches) {
    const double q = 1e-7;
    const Row n = evaluate(CENSOR_EXACT, q, 0.7, 0.0);
    const double u = q * 0.7;
    EXPECT_TRUE(NearRel(n.term, q * q / 12 + 0.9189385332046728 + 0.5 * 0.49 * (1 + (0.25 * u + 1) * u / 3), 1e-15));
    // Every code takes F(w) = Phi(zeta), zeta = Q/3 + w + Q w^2 (1 + w Q/9)/6.
    auto phi = [](double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); };
    auto zeta = [](double s, double w) { return s / 3 + w + s * w * w * (1 + w * s / 9) / 6; };
    for (double w : {-1.5, 0.7, 2.0}) {
        const double z = zeta(q, w);
        EXPECT_TRUE(NearRel(evaluate(CENSOR_RIGHT, q, w, 0.0).term, -std::log(phi(-z)), 1e-13)) << w;
        EXPECT_TRUE(NearRel(evaluate(CENSOR_LEFT, q, w, 0.0).term, -std::log(phi(z)), 1e-13)) << w;
        const double p = phi(zeta(q, w + 0.5)) - phi(zeta(q, w - 0.5));
        EXPECT_TRUE(NearRel(evaluate(CENSOR_INTERVAL, q, w, 0.5).term, -std::log(p), 1e-12)) << w;
    }
    const Row normal_right = evaluate(CENSOR_RIGHT, 0.0, 0.7, 0.0);
    EXPECT_TRUE(NearRel(normal_right.term, -std::log(0.5 * std::erfc((0.7) / std::sqrt(2.0))), 1e-14));
    struct Switch {
        double at, term_gap, derivative_gap;
    };
    const Switch switches[] = {{GG_NORMAL_LIMIT, 1e-12, 1e-5}, {GG_EXPANSION_LIMIT, 1e-8, 1e-5}};
    for (const Switch& sw : switches) {
        const double inside = sw.at, outside = std::nextafter(sw.at, 1.0);
        double worst_term = 0.0, worst_derivative = 0.0;
        for (int32_t code : {0, -1, -2, -3})
            for (double w : {-2.5, -1.0, 0.0, 1.0, 2.5}) {
                SCOPED_TRACE(describe(code, inside, w, 0.4));
                const Row a = evaluate(code, inside, w, 0.4), b = evaluate(code, outside, w, 0.4);
                ASSERT_EQ(a.objective_status | b.objective_status | a.derivatives_status | b.derivatives_status, 0);
                const double term_gap = std::fabs(a.term - b.term) / std::fmax(1.0, std::fabs(a.term));
                EXPECT_LT(term_gap, sw.term_gap) << a.term << " vs " << b.term;
                worst_term = std::fmax(worst_term, term_gap);
                double size = 1.0;
                for (int i = 0; i < 9; ++i) size = std::fmax(size, std::fabs(entry(a.d, i)));
                for (int i = 0; i < 9; ++i) {
                    const double gap = std::fabs(entry(a.d, i) - entry(b.d, i)) / size;
                    EXPECT_LT(gap, sw.derivative_gap) << kNames[i] << " " << entry(a.d, i) << " vs " << entry(b.d, i);
                    worst_derivative = std::fmax(worst_derivative, gap);
                }
            }
        std::printf("switch at %g: terms %.3g, derivatives %.3g of the largest\n", sw.at, worst_term, worst_derivative);
    }
}

// The terms of Q < 0 are the mirror image of those of -Q: w and the tails
// change places, and the odd derivatives change sign (the references above
// check the negative shapes directly from the gamma distribution).
TEST(GeneralizedGamma, NegativeShapeIsTheMirrorImage) {
    const int32_t mirror[4] = {0, -2, -1, -3};  // by -code
    const double sign[9] = {-1, 1, 1, -1, 1, -1, 1, -1, 1};
    for (double q : {1e-7, 0.01, 0.0157, 0.017, GG_EXPANSION_LIMIT, 0.0626, 0.3, 1.4})
        for (int32_t code : {0, -1, -2, -3})
            for (double w : {-1.2, 0.3, 2.0}) {
                SCOPED_TRACE(describe(code, q, w, 0.25));
                const Row p = evaluate(code, q, w, 0.25);
                const Row m = evaluate(mirror[-code], -q, -w, 0.25);
                ASSERT_EQ(p.objective_status | m.objective_status, 0);
                EXPECT_TRUE(close(m.term, p.term, 1e-13, 1.0));
                for (int i = 0; i < 9; ++i)
                    EXPECT_TRUE(close(entry(m.d, i), sign[i] * entry(p.d, i), 1e-11, 1.0)) << kNames[i];
            }
}

// Just above the expansion's band a is near 256 and the fractions need
// about 3 sqrt(a) steps where b is near a; below it (a near 4,000 at 1/64)
// the expansion: censored rows at w near 0 must not fail on either side.
TEST(GeneralizedGamma, NearTheNormalLimitTheFractionsSettle) {
    for (double q : {0.0157, 0.016, 0.017, 0.0175, 0.0626, 0.065, 0.07})
        for (int32_t code : {-1, -2, -3})
            for (double w : {-0.3, -0.05, 0.0, 0.02, 0.3}) {
                const Row r = evaluate(code, q, w, 0.01);
                EXPECT_EQ(r.objective_status | r.derivatives_status, 0) << describe(code, q, w, 0.01);
            }
}

// Just inside the guards the rows still have finite terms: the continued
// fraction's steps (which multiply by b) do not overflow, and below a = 1 the
// upper tail does not cancel away.
// Large shapes: up to 10^15 every row gives a term or fails, without a trap
// (a = 10^-16 and below leave tails of 1 to the last digit, whose complement
// is 0); beyond it, and for a NaN shape, every row fails.
TEST(GeneralizedGamma, LargeShapesFailWithoutATrap) {
    for (double q : {1e2, 1e6, 1e8, 1e10, 1e15, 1e20, 1e300, double(INFINITY), double(NAN)})
        for (int32_t code : {0, -1, -2, -3})
            for (double u : {-700.0, -5.0, -0.5, 0.0, 0.5, 5.0, 50.0}) {
                const Row r = evaluate(code, q, u / q, 0.3 / q);
                EXPECT_TRUE(r.objective_status == 0 || r.objective_status == 1) << describe(code, q, u / q, 0.3 / q);
                if (!std::islessequal(q, 1e15)) {
                    EXPECT_EQ(r.objective_status, 1) << describe(code, q, u / q, 0.3 / q);
                    EXPECT_EQ(r.derivatives_status, 1) << describe(code, q, u / q, 0.3 / q);
                }
            }
}

TEST(GeneralizedGamma, LargeResidualsJustInsideTheGuards) {
    for (int32_t code : {-1, -2, -3})
        for (double q : {1.0, 10.0}) {
            const Row r = evaluate(code, q, 354.8 / q, 0.05 / q);
            ASSERT_EQ(r.objective_status, 0) << describe(code, q, 354.8 / q, 0.05 / q);
            if (code == CENSOR_LEFT)
                EXPECT_EQ(r.term, 0.0);
            else
                EXPECT_GT(r.term, 1e150);
        }
}

TEST(GeneralizedGamma, FailuresAreReported) {
    struct Failure {
        int32_t code;
        double q, w, h;
    };
    const Failure failures[] = {
        {CENSOR_EXACT, 1.0, 400.0, 0.0},   // e^u beyond the square root of the largest double
        {CENSOR_RIGHT, 1.0, 400.0, 0.0},
        {CENSOR_RIGHT, 2.0, 400.0, 0.0},   // b = a e^{Qw} itself beyond the largest double
        {CENSOR_LEFT, 2.0, 400.0, 0.0},
        {CENSOR_INTERVAL, 2.0, 400.0, 1.0},
        {CENSOR_EXACT, 2.0, 400.0, 0.0},
        {CENSOR_RIGHT, -2.0, -400.0, 0.0},  // the same, mirrored
        {CENSOR_RIGHT, 10.0, 71.2, 0.0},    // a < 1: b below the largest double, e^{Qw} above it
        {CENSOR_LEFT, 10.0, 71.2, 0.0},
        {CENSOR_EXACT, 10.0, 71.2, 0.0},
        {CENSOR_INTERVAL, 10.0, 71.0, 0.5},
        {CENSOR_RIGHT, 1.0, 354.9, 0.0},    // b just past the square root of the largest double
        {CENSOR_INTERVAL, 0.5, 0.3, 1e-18},   // both ends round to one point: no width
        {CENSOR_INTERVAL, 0.5, 4.0, 1e-18},   // the same on the upper tails
        {CENSOR_INTERVAL, -0.5, 0.3, 1e-18},
        {CENSOR_INTERVAL, 0.5, 0.0, 0.0},  // no width
        {CENSOR_INTERVAL, 0.01, 0.0, -1.0},
        {1, 0.5, 0.0, 0.0},                // codes outside the four
        {-4, 0.5, 0.0, 0.0},
    };
    for_each_case(failures, [](const Failure& f) {
        const Row r = evaluate(f.code, f.q, f.w, f.h);
        EXPECT_EQ(r.objective_status, 1) << describe(f.code, f.q, f.w, f.h);
        EXPECT_EQ(r.derivatives_status, 1) << describe(f.code, f.q, f.w, f.h);
    });
}
