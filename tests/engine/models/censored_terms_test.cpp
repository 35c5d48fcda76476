// The censored distributions' terms and derivatives: against 80-digit
// references for every family and censoring code, against central
// differences of the terms themselves, the edge values and the branch points.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "common/bits.h"
#include "common/fp_trap_scope.h"
#include "common/table.h"
#include "engine/models/bind_family_link.h"
#include "engine/models/censored.h"
#include "engine/records/model_state.h"
#include "qxvela/codes.h"

namespace {

struct TermRow {
    int32_t family;
    int32_t code;
    double w, h;
    double term, dw, dww, dh, dwh, dhh;
};
constexpr TermRow kReference[] = {
#include "fixtures/censored_terms.inc"
};

CensoredMethods methods_of(int32_t family) {
    ModelState m{};
    m.family = family;
    eng_bind_family_link(&m);
    return m.censored_methods;
}

struct Evaluated {
    int32_t objective_status;
    int32_t derivatives_status;
    double term;
    CensoredDerivatives d;
};

Evaluated evaluate(int32_t family, int32_t code, double w, double h) {
    const CensoredMethods cm = methods_of(family);
    GammaShapeTerms shape{};
    Evaluated e{};
    const double pair[2] = {w, h};
    FpTrapScope traps;
    e.derivatives_status = cm.derivatives(code, pair, &shape, &e.d);
    e.objective_status = cm.objective(code, pair, &shape, &e.term);
    return e;
}

std::string describe(int32_t family, int32_t code, double w, double h) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "family %d code %d w=%.17g h=%.17g", family, code, w, h);
    return buf;
}

// The size of the pieces a row's derivatives are formed from: the first
// derivatives themselves, and for an interval the density ratios f/P, which
// are about 1/(2h) each. Second derivatives are differences of products of
// these, so they are held to rounding of the square of this size.
double derivative_size(const TermRow& r) {
    double size = std::fmax(1.0, std::fmax(std::fabs(r.dw), std::fabs(r.dh)));
    if (r.code == CENSOR_INTERVAL) size = std::fmax(size, 1.0 / r.h);
    return size;
}

// A normal interval narrower than 0.01 (outside its series) is the
// difference of two distribution values that each carry a few ulps, so it
// loses about 0.01/h of its relative accuracy.
double narrow_normal_factor(const TermRow& r) {
    if (r.family != FAMILY_CENSORED_NORMAL || r.code != CENSOR_INTERVAL || r.h < 1e-5) return 1.0;
    return std::fmax(1.0, 1e-2 / r.h);
}

// |got - want| within rel of the larger of |want| and floor.
bool close(double got, double want, double rel, double floor) {
    const double scale = std::fmax(std::fabs(want), floor);
    return std::fabs(got - want) <= rel * scale;
}

}  // namespace

TEST(CensoredTerms, BinderGivesEachFamilyItsDistribution) {
    EXPECT_EQ(methods_of(FAMILY_EXPONENTIAL).objective, &eng_ev_objective);
    EXPECT_EQ(methods_of(FAMILY_WEIBULL).derivatives, &eng_ev_derivatives);
    EXPECT_EQ(methods_of(FAMILY_CENSORED_NORMAL).objective, &eng_normal_censored_objective);
    EXPECT_EQ(methods_of(FAMILY_CENSORED_LOGISTIC).derivatives, &eng_logistic_derivatives);
    EXPECT_EQ(methods_of(FAMILY_GENERALIZED_GAMMA).objective, &eng_gengamma_objective);
    EXPECT_EQ(methods_of(FAMILY_NORMAL).objective, nullptr);
}

// Terms to 2e-14 of their size: a few roundings of an exponential and a log.
// The one exception is the extreme-value left tail below w = -21, where the
// term is -w and leaves out e^w / 2 < 4e-10. Derivatives to 2e-13 of the size
// of the pieces they are formed from (derivative_size). Narrow normal
// intervals get narrow_normal_factor on both.
TEST(CensoredTerms, MatchHighPrecisionReferences) {
    for_each_case(kReference, [](const TermRow& r) {
        const Evaluated e = evaluate(r.family, r.code, r.w, r.h);
        const std::string what = describe(r.family, r.code, r.w, r.h);
        ASSERT_EQ(e.objective_status, 0) << what;
        ASSERT_EQ(e.derivatives_status, 0) << what;
        const bool linear_left = r.family == FAMILY_WEIBULL && r.code == CENSOR_LEFT && r.w < -21.0;
        const double k = narrow_normal_factor(r);
        EXPECT_TRUE(close(e.term, r.term, linear_left ? 2e-11 : 2e-14 * k, 1.0)) << what << ": " << e.term;
        const double first = derivative_size(r);
        const double second = first * first;
        const double tol = 2e-13 * k;
        EXPECT_TRUE(close(e.d.dw, r.dw, tol, first)) << what << ": dw " << e.d.dw << " vs " << r.dw;
        EXPECT_TRUE(close(e.d.dww, r.dww, tol, second)) << what << ": dww " << e.d.dww << " vs " << r.dww;
        if (r.code != CENSOR_INTERVAL) return;
        EXPECT_TRUE(close(e.d.dh, r.dh, tol, first)) << what << ": dh " << e.d.dh << " vs " << r.dh;
        EXPECT_TRUE(close(e.d.dwh, r.dwh, tol, second)) << what << ": dwh " << e.d.dwh << " vs " << r.dwh;
        EXPECT_TRUE(close(e.d.dhh, r.dhh, tol, second)) << what << ": dhh " << e.d.dhh << " vs " << r.dhh;
    });
}

// Each first derivative against central differences of the term, each second
// derivative against central differences of the first ones, at every point
// of the reference table. Steps of 1e-5 in w and h/10^5 in h leave a
// truncation error near 1e-10 of the curvature; the bound is 1e-6 of the
// derivative's size.
TEST(CensoredTerms, DerivativesMatchCentralDifferences) {
    for_each_case(kReference, [](const TermRow& r) {
        const std::string what = describe(r.family, r.code, r.w, r.h);
        const double sw = 1e-5;
        const Evaluated at = evaluate(r.family, r.code, r.w, r.h);
        const Evaluated wp = evaluate(r.family, r.code, r.w + sw, r.h);
        const Evaluated wm = evaluate(r.family, r.code, r.w - sw, r.h);
        ASSERT_EQ(wp.objective_status | wm.objective_status | wp.derivatives_status | wm.derivatives_status, 0)
            << what;
        const double first = derivative_size(r);
        const double second = first * first;
        EXPECT_TRUE(close((wp.term - wm.term) / (2 * sw), at.d.dw, 1e-6, first)) << what << ": dw";
        EXPECT_TRUE(close((wp.d.dw - wm.d.dw) / (2 * sw), at.d.dww, 1e-6, second)) << what << ": dww";
        if (r.code != CENSOR_INTERVAL) return;
        const double sh = 1e-5 * r.h;
        const Evaluated hp = evaluate(r.family, r.code, r.w, r.h + sh);
        const Evaluated hm = evaluate(r.family, r.code, r.w, r.h - sh);
        ASSERT_EQ(hp.objective_status | hm.objective_status, 0) << what;
        EXPECT_TRUE(close((hp.term - hm.term) / (2 * sh), at.d.dh, 1e-6, first)) << what << ": dh";
        EXPECT_TRUE(close((hp.d.dw - hm.d.dw) / (2 * sh), at.d.dwh, 1e-6, second)) << what << ": dwh";
        EXPECT_TRUE(close((hp.d.dh - hm.d.dh) / (2 * sh), at.d.dhh, 1e-6, second)) << what << ": dhh";
    });
}

TEST(CensoredTerms, EdgeValues) {
    struct Edge {
        int32_t family, code;
        double w, h;
        double term, dw;  // dw NAN: not checked
    };
    const double ln2 = std::log(2.0);
    const Edge edges[] = {
        {FAMILY_WEIBULL, CENSOR_EXACT, 0.0, 0.0, 1.0, 0.0},
        {FAMILY_WEIBULL, CENSOR_RIGHT, 0.0, 0.0, 1.0, 1.0},
        {FAMILY_WEIBULL, CENSOR_LEFT, -30.0, 0.0, 30.0, NAN},
        {FAMILY_WEIBULL, CENSOR_LEFT, 400.0, 0.0, 0.0, 0.0},
        {FAMILY_WEIBULL, CENSOR_LEFT, 800.0, 0.0, 0.0, 0.0},
        {FAMILY_CENSORED_LOGISTIC, CENSOR_EXACT, 0.0, 0.0, 2.0 * ln2, 0.0},
        {FAMILY_CENSORED_LOGISTIC, CENSOR_LEFT, 0.0, 0.0, ln2, -0.5},
        {FAMILY_CENSORED_LOGISTIC, CENSOR_RIGHT, 0.0, 0.0, ln2, 0.5},
        {FAMILY_CENSORED_NORMAL, CENSOR_EXACT, 0.0, 0.0, 0.9189385332046728, 0.0},
    };
    for_each_case(edges, [](const Edge& c) {
        const Evaluated e = evaluate(c.family, c.code, c.w, c.h);
        ASSERT_EQ(e.objective_status, 0);
        ASSERT_EQ(e.derivatives_status, 0);
        EXPECT_TRUE(SameBits(e.term, c.term)) << describe(c.family, c.code, c.w, c.h);
        if (!std::isnan(c.dw)) {
            EXPECT_EQ(e.d.dw, c.dw);
        }
    });
    // Extreme value, exact row at 0: the curvature is 1.
    EXPECT_EQ(evaluate(FAMILY_WEIBULL, CENSOR_EXACT, 0.0, 0.0).d.dww, 1.0);
}

// Where a term has no finite value, or the input is not one the
// distribution takes, the function says so instead of writing a number.
TEST(CensoredTerms, FailuresAreReported) {
    struct Failure {
        int32_t family, code;
        double w, h;
        bool objective_fails, derivatives_fail;
    };
    const Failure failures[] = {
        // e^w beyond the square root of the largest double: S and f vanish.
        {FAMILY_WEIBULL, CENSOR_RIGHT, 400.0, 0.0, true, false},
        {FAMILY_WEIBULL, CENSOR_EXACT, 400.0, 0.0, true, false},
        {FAMILY_WEIBULL, CENSOR_RIGHT, 800.0, 0.0, true, true},
        // Intervals without width or beyond the exponential's range.
        {FAMILY_WEIBULL, CENSOR_INTERVAL, 1.0, 0.0, true, true},
        {FAMILY_WEIBULL, CENSOR_INTERVAL, 1.0, 720.0, true, true},
        {FAMILY_WEIBULL, CENSOR_INTERVAL, 800.0, 2.0, true, true},
        {FAMILY_CENSORED_LOGISTIC, CENSOR_INTERVAL, 1.0, 0.0, true, true},
        {FAMILY_CENSORED_NORMAL, CENSOR_INTERVAL, 1.0, 0.0, true, true},
        {FAMILY_CENSORED_NORMAL, CENSOR_INTERVAL, 1.0, -1.0, true, true},
        // The normal interval's series reaches |h m| <= 0.001 only.
        {FAMILY_CENSORED_NORMAL, CENSOR_INTERVAL, -2000.0, 1e-6, true, true},
        // A residual whose square overflows.
        {FAMILY_CENSORED_NORMAL, CENSOR_EXACT, 1e200, 0.0, true, true},
        // Codes outside the four.
        {FAMILY_WEIBULL, 1, 0.5, 0.0, true, true},
        {FAMILY_WEIBULL, -4, 0.5, 0.0, true, true},
        {FAMILY_CENSORED_LOGISTIC, -4, 0.5, 0.0, true, true},
        {FAMILY_CENSORED_LOGISTIC, 7, 0.5, 0.0, true, true},
        {FAMILY_CENSORED_NORMAL, -5, 0.5, 0.0, true, true},
        {FAMILY_CENSORED_NORMAL, 2, 0.5, 0.0, true, true},
    };
    for_each_case(failures, [](const Failure& c) {
        const Evaluated e = evaluate(c.family, c.code, c.w, c.h);
        const std::string what = describe(c.family, c.code, c.w, c.h);
        EXPECT_EQ(e.objective_status, c.objective_fails ? 1 : 0) << what;
        EXPECT_EQ(e.derivatives_status, c.derivatives_fail ? 1 : 0) << what;
    });
}

// A right bound beyond the exponential's range leaves the whole of S(w - h)
// in the interval: the term is e^{w-h}, not a failure.
TEST(CensoredTerms, ExtremeValueIntervalBeyondTheExponentialsRange) {
    const Evaluated e = evaluate(FAMILY_WEIBULL, CENSOR_INTERVAL, 400.0, 398.0);
    ASSERT_EQ(e.objective_status, 0);
    EXPECT_TRUE(NearRel(e.term, std::exp(2.0), 1e-15));
    ASSERT_EQ(e.derivatives_status, 0);
    EXPECT_TRUE(NearRel(e.d.dw, std::exp(2.0), 1e-13));
    EXPECT_TRUE(NearRel(e.d.dh, -std::exp(2.0), 1e-13));
}

// On both sides of each branch point the terms and derivatives join: the
// extreme value's left tail at w = -21 (where the term becomes -w, which
// leaves out e^w/2 = 3.8e-10) and at w = -70.98 (where its derivatives take
// their limits), and the normal interval's series at h = 1e-5.
TEST(CensoredTerms, BranchPointsJoin) {
    struct Join {
        int32_t family, code;
        double w, h;
        bool across_h;
        double term_tol, derivative_tol;
    };
    const Join joins[] = {
        {FAMILY_WEIBULL, CENSOR_LEFT, -21.0, 0.0, false, 4e-10, 1e-15},
        {FAMILY_WEIBULL, CENSOR_LEFT, -70.9782712893384, 0.0, false, 1e-15, 1e-15},
        {FAMILY_CENSORED_NORMAL, CENSOR_INTERVAL, -0.5, 1e-5, true, 1e-10, 1e-8},
        {FAMILY_CENSORED_NORMAL, CENSOR_INTERVAL, 30.0, 1e-5, true, 1e-10, 1e-8},
    };
    for_each_case(joins, [](const Join& c) {
        const double at = c.across_h ? c.h : c.w;
        const double below = std::nextafter(at, -INFINITY);
        const double above = std::nextafter(at, INFINITY);
        const Evaluated lo = c.across_h ? evaluate(c.family, c.code, c.w, below) : evaluate(c.family, c.code, below, c.h);
        const Evaluated hi = c.across_h ? evaluate(c.family, c.code, c.w, above) : evaluate(c.family, c.code, above, c.h);
        ASSERT_EQ(lo.objective_status | hi.objective_status | lo.derivatives_status | hi.derivatives_status, 0);
        EXPECT_TRUE(close(lo.term, hi.term, c.term_tol, 1.0)) << lo.term << " vs " << hi.term;
        const double h = c.code == CENSOR_INTERVAL ? c.h : 1.0;
        const double first = std::fmax(1.0, 1.0 / h);
        EXPECT_TRUE(close(lo.d.dw, hi.d.dw, c.derivative_tol, first)) << lo.d.dw << " vs " << hi.d.dw;
        EXPECT_TRUE(close(lo.d.dww, hi.d.dww, c.derivative_tol, first * first)) << lo.d.dww << " vs " << hi.d.dww;
        if (c.code != CENSOR_INTERVAL) return;
        EXPECT_TRUE(close(lo.d.dh, hi.d.dh, c.derivative_tol, first)) << lo.d.dh << " vs " << hi.d.dh;
        EXPECT_TRUE(close(lo.d.dhh, hi.d.dhh, c.derivative_tol, first * first)) << lo.d.dhh << " vs " << hi.d.dhh;
    });
}
