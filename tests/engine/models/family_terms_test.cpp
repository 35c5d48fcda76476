// The GLM family terms against R's densities, their derivatives against
// central differences, and the edge cases of each family.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "common/bits.h"
#include "common/fp_trap_scope.h"
#include "common/table.h"
#include "engine/models/bind_family_link.h"
#include "engine/models/family_functions.h"
#include "engine/records/model_state.h"
#include "qxvela/codes.h"

namespace {

struct TermCase {
    int32_t family;
    double y, mu, scale, weight;
    double neg_log_density;  // R: -log density, times the weight for Poisson and binomial
    double constant;         // the term the family leaves out
};
constexpr TermCase kTermCases[] = {
#include "fixtures/family_terms.inc"
#include "fixtures/family_terms_negbin.inc"
};

FamilyMethods family_table(int32_t family) {
    ModelState m{};
    m.family = family;
    eng_bind_family_link(&m);
    return m.family_methods;
}

GlmObservation observation(double y, double mu, double scale, double weight) {
    GlmObservation o{};
    o.response = y;
    o.mean = mu;
    o.scale = scale;
    o.weight = weight;
    o.inverse_weight = 1.0 / weight;
    return o;
}

// One slot evaluated in a fresh observation after neg_loglik (and d_scale
// before d2_scale), the order the kernel keeps.
double slot_value(int32_t family, FamilyFunction FamilyMethods::*slot, double y, double mu, double scale,
                  double weight) {
    FamilyMethods f = family_table(family);
    GlmObservation o = observation(y, mu, scale, weight);
    return with_traps([&] {
        double term = f.neg_loglik(&o);
        if (slot == &FamilyMethods::neg_loglik) return term;
        if (slot == &FamilyMethods::d2_scale) f.d_scale(&o);
        return (f.*slot)(&o);
    });
}

std::string describe(const TermCase& c) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "family %d y=%g mu=%g S=%g w=%g", c.family, c.y, c.mu, c.scale, c.weight);
    return buf;
}

}  // namespace

// R's density (mpmath's for the negative binomial's small dispersions, where
// R's dnbinom loses digits) minus the dropped constant. Both sides are doubles of the size
// of the larger of the density and the constant, so 1e-13 of that size (with
// a floor of 1) leaves room for a few roundings in R and here.
TEST(FamilyTerms, NegativeLogLikelihoodMatchesR) {
    for_each_case(kTermCases, [](const TermCase& c) {
        double term = slot_value(c.family, &FamilyMethods::neg_loglik, c.y, c.mu, c.scale, c.weight);
        double expected = c.neg_log_density - c.constant;
        double size = std::fmax(std::fabs(c.neg_log_density), std::fabs(c.constant));
        EXPECT_TRUE(NearRel(term, expected, 1e-13, std::fmax(size, 1.0)))
            << describe(c);
    });
}

namespace {

struct DerivativeCase {
    int32_t family;
    double y, mu, scale, weight;
};

constexpr DerivativeCase kDerivativeCases[] = {
    {FAMILY_NORMAL, 1.3, 0.4, 2.5, 1.0},     {FAMILY_NORMAL, -3.0, 2.0, 0.5, 3.0},
    {FAMILY_POISSON, 3.0, 2.5, 1.0, 1.0},    {FAMILY_POISSON, 0.0, 0.7, 1.0, 2.0},
    {FAMILY_BINOMIAL, 1.0, 0.3, 1.0, 2.0},   {FAMILY_BINOMIAL, 0.0, 0.8, 1.0, 1.0},
    {FAMILY_BINOMIAL_TRIALS, 0.3, 0.6, 1.0, 1.0},
    {FAMILY_GAMMA, 2.0, 1.5, 0.7, 1.0},      {FAMILY_GAMMA, 0.1, 3.0, 2.5, 2.0},
    {FAMILY_INVERSE_GAUSSIAN, 2.0, 1.5, 0.7, 1.0}, {FAMILY_INVERSE_GAUSSIAN, 0.2, 3.0, 2.5, 2.0},
    {FAMILY_NEGATIVE_BINOMIAL, 3.0, 2.0, 0.5, 1.0}, {FAMILY_NEGATIVE_BINOMIAL, 7.0, 4.2, 0.3, 2.0},
    {FAMILY_NEGATIVE_BINOMIAL, 2.5, 1.2, 2.0, 1.0},
};

// Central difference of slot `of` in mu or in the scale, with step h.
double central(int32_t family, FamilyFunction FamilyMethods::*of, bool in_scale, const DerivativeCase& c, double h) {
    auto at = [&](double d) {
        return in_scale ? slot_value(family, of, c.y, c.mu, c.scale + d, c.weight)
                        : slot_value(family, of, c.y, c.mu + d, c.scale, c.weight);
    };
    return (at(h) - at(-h)) / (2.0 * h);
}

// Every derivative slot against a central difference of the slot below it.
// With h = 1e-5 of the argument the truncation error is about 1e-10 of the
// third derivative and the rounding error about 1e-11 of the value, so 1e-6
// relative (floor 1e-6 absolute) is far from both.
void check_derivatives(const DerivativeCase& c, double h_mu, double h_scale, double tol) {
    const int32_t fam = c.family;
    const bool has_scale = family_table(fam).d_scale != nullptr;
    auto value = [&](FamilyFunction FamilyMethods::*slot) { return slot_value(fam, slot, c.y, c.mu, c.scale, c.weight); };
    EXPECT_TRUE(NearRel(value(&FamilyMethods::d_mu), central(fam, &FamilyMethods::neg_loglik, false, c, h_mu), tol, 1e-6));
    EXPECT_TRUE(NearRel(value(&FamilyMethods::d2_mu), central(fam, &FamilyMethods::d_mu, false, c, h_mu), tol, 1e-6));
    if (!has_scale) return;
    EXPECT_TRUE(NearRel(value(&FamilyMethods::d_scale), central(fam, &FamilyMethods::neg_loglik, true, c, h_scale), tol, 1e-6));
    EXPECT_TRUE(NearRel(value(&FamilyMethods::d2_scale), central(fam, &FamilyMethods::d_scale, true, c, h_scale), tol, 1e-6));
    EXPECT_TRUE(NearRel(value(&FamilyMethods::d2_mu_scale), central(fam, &FamilyMethods::d_mu, true, c, h_scale), tol, 1e-6));
}

}  // namespace

TEST(FamilyTerms, DerivativesMatchCentralDifferences) {
    for_each_case(kDerivativeCases, [](const DerivativeCase& c) {
        SCOPED_TRACE(describe({c.family, c.y, c.mu, c.scale, c.weight, 0, 0}));
        check_derivatives(c, 1e-5 * c.mu, 1e-5 * c.scale, 1e-6);
    });
}

// The negative binomial's dispersion derivatives stay exact as kappa falls
// to the Poisson limit. For kappa <= 1e-6 the step is kappa/2 (the term is
// not defined below kappa = 0); rounding in the term then bounds the
// difference by about 1e-16 * |term| / h, 1e-5 relative at kappa = 1e-10,
// so 1e-4 is the tolerance. The old textbook forms were off by orders of
// magnitude here (d2_scale at y = 3, mu = 2, kappa = 1e-6 came out -2175
// instead of about -1.67).
TEST(FamilyTerms, NegativeBinomialDispersionDerivativesDownToThePoissonLimit) {
    constexpr double kKappas[] = {1e-10, 1e-8, 1e-7, 1e-6, 1e-4, 1e-2, 1.0};
    constexpr double kPoints[][2] = {{3.0, 2.0}, {0.0, 1.7}, {40.0, 31.5}, {1.0, 0.05}};
    for (double k : kKappas) {
        for (const auto& p : kPoints) {
            DerivativeCase c{FAMILY_NEGATIVE_BINOMIAL, p[0], p[1], k, 1.0};
            SCOPED_TRACE(describe({c.family, c.y, c.mu, c.scale, c.weight, 0, 0}));
            double h = k <= 1e-6 ? 0.5 * k : 1e-3 * k;
            if (k >= 1e-2) h = 1e-5 * k;
            check_derivatives(c, 1e-5 * c.mu, h, 1e-4);
        }
    }
    // The limit of d2_scale at y = 3, mu = 2: y^3/3 - y^2/2 + y/6 + 2 mu^3/3 - y mu^2.
    EXPECT_TRUE(NearRel(slot_value(FAMILY_NEGATIVE_BINOMIAL, &FamilyMethods::d2_scale, 3, 2, 1e-6, 1),
                        -5.0 / 3.0, 1e-4));
}

namespace {

struct EdgeCase {
    const char* what;
    int32_t family;
    FamilyFunction FamilyMethods::*slot;
    double y, mu, scale, weight;
    double expected;  // MISSING_INVALID where the term is undefined
    double tol;       // 0: bit-exact
};

const EdgeCase kEdges[] = {
    {"Poisson deviance y=0 mu=2 w=3", FAMILY_POISSON, &FamilyMethods::deviance, 0, 2, 1, 3, 12.0, 0},
    {"Poisson neg_loglik mu=0", FAMILY_POISSON, &FamilyMethods::neg_loglik, 1, 0, 1, 1, MISSING_INVALID, 0},
    {"Poisson deviance mu=0", FAMILY_POISSON, &FamilyMethods::deviance, 1, 0, 1, 1, MISSING_INVALID, 0},
    {"binomial deviance y=1 mu=1", FAMILY_BINOMIAL, &FamilyMethods::deviance, 1, 1, 1, 1, 0.0, 0},
    {"binomial neg_loglik y=0 mu=1", FAMILY_BINOMIAL, &FamilyMethods::neg_loglik, 0, 1, 1, 1, MISSING_INVALID, 0},
    {"binomial neg_loglik y=1 mu=0", FAMILY_BINOMIAL, &FamilyMethods::neg_loglik, 1, 0, 1, 1, MISSING_INVALID, 0},
    {"binomial y=0.3 is a success", FAMILY_BINOMIAL, &FamilyMethods::neg_loglik, 0.3, 0.4, 1, 2,
     -2.0 * std::log(0.4), 1e-15},
    {"binomial deviance takes y=0.3 as it is", FAMILY_BINOMIAL, &FamilyMethods::deviance, 0.3, 0.4, 1, 1,
     2.0 * (0.3 * std::log(0.3 / 0.4) + 0.7 * std::log(0.7 / 0.6)), 1e-14},
    {"normal S=0 neg_loglik", FAMILY_NORMAL, &FamilyMethods::neg_loglik, 1, 0, 0, 1, MISSING_INVALID, 0},
    {"normal S=0 d_mu", FAMILY_NORMAL, &FamilyMethods::d_mu, 1, 0, 0, 1, MISSING_INVALID, 0},
    {"gamma y=0", FAMILY_GAMMA, &FamilyMethods::neg_loglik, 0, 1, 1, 1, MISSING_INVALID, 0},
    {"gamma d_scale at nu=1, y=mu is psi(1) w", FAMILY_GAMMA, &FamilyMethods::d_scale, 2, 2, 0.5, 2,
     -0.57721566490153286 * 2.0, 1e-15},
    {"negative binomial S=0 deviance is Poisson's", FAMILY_NEGATIVE_BINOMIAL, &FamilyMethods::deviance, 3, 2, 0, 1,
     2.0 * (3.0 * std::log(1.5) - 3.0 + 2.0), 1e-15},
    {"negative binomial kappa=0 is the Poisson term", FAMILY_NEGATIVE_BINOMIAL, &FamilyMethods::neg_loglik, 3, 2, 0,
     1, 2.0 - 3.0 * std::log(2.0), 1e-15},
    {"negative binomial kappa=1e-8 is the Poisson term to O(kappa)", FAMILY_NEGATIVE_BINOMIAL,
     &FamilyMethods::neg_loglik, 3, 2, 1e-8, 1, 2.0 - 3.0 * std::log(2.0), 1e-7},
    {"inverse Gaussian mu=0", FAMILY_INVERSE_GAUSSIAN, &FamilyMethods::neg_loglik, 1, 0, 1, 1, MISSING_INVALID, 0},
};

}  // namespace

TEST(FamilyTerms, EdgeCases) {
    for (const EdgeCase& e : kEdges) {
        SCOPED_TRACE(e.what);
        double v = slot_value(e.family, e.slot, e.y, e.mu, e.scale, e.weight);
        if (e.tol == 0.0) {
            EXPECT_TRUE(SameBits(v, e.expected));
        } else {
            EXPECT_TRUE(NearRel(v, e.expected, e.tol));
        }
    }
}

// The Pearson and deviance terms of one row: fixed formulas, checked once
// each at a point where every factor differs from 1.
TEST(FamilyTerms, PearsonAndDeviance) {
    const double y = 3.0, mu = 2.0, S = 0.5, w = 2.0;
    struct Row {
        int32_t family;
        double pearson, deviance;
    } rows[] = {
        {FAMILY_NORMAL, w * 1.0, w * 1.0},
        {FAMILY_POISSON, w * 1.0 / mu, 2 * w * (y * std::log(y / mu) - y + mu)},
        {FAMILY_GAMMA, w * 0.25, 2 * w * (0.5 - std::log(1.5))},
        {FAMILY_INVERSE_GAUSSIAN, w * 0.25 / mu, w * 0.25 / y},
        {FAMILY_NEGATIVE_BINOMIAL, w * 1.0 / (mu * (S * mu + w)),
         2 * (y * std::log(y / mu) - (y + w / S) * std::log((y + w / S) / (mu + w / S)))},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.family);
        EXPECT_TRUE(NearRel(slot_value(r.family, &FamilyMethods::pearson, y, mu, S, w), r.pearson, 1e-15));
        EXPECT_TRUE(NearRel(slot_value(r.family, &FamilyMethods::deviance, y, mu, S, w), r.deviance, 1e-15));
    }
}
