// Links: the guarded exponential's limits, the edge values of each link, and
// dmu/deta, d2mu/deta2 against central differences of the inverse link.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "common/bits.h"
#include "common/fp_trap_scope.h"
#include "engine/models/bind_family_link.h"
#include "engine/models/link_functions.h"
#include "engine/records/model_state.h"
#include "qxvela/codes.h"
#include "specfun/specfun.h"

namespace {

LinkMethods link_table(int32_t link) {
    ModelState m{};
    m.family = FAMILY_BINOMIAL;
    m.link = link;
    eng_bind_family_link(&m);
    return m.link_methods;
}

double call(LinkFunction f, double x) { return with_traps([&] { return f(x); }); }

}  // namespace

TEST(GuardedExp, Limits) {
    const double above = std::nextafter(SF_EXP_GUARD_HIGH, 1e300);
    const double below = std::nextafter(SF_EXP_GUARD_LOW, -1e300);
    EXPECT_TRUE(SameBits(call(eng_guarded_exp, SF_EXP_GUARD_HIGH), with_traps([] { return sf_exp(SF_EXP_GUARD_HIGH); })));
    EXPECT_TRUE(SameBits(call(eng_guarded_exp, above), MISSING_INVALID));
    EXPECT_TRUE(SameBits(call(eng_guarded_exp, SF_EXP_GUARD_LOW), with_traps([] { return sf_exp(SF_EXP_GUARD_LOW); })));
    EXPECT_TRUE(SameBits(call(eng_guarded_exp, below), 0.0));
}

TEST(LinkFunctions, EdgeValues) {
    struct Edge {
        const char* what;
        LinkFunction f;
        double x, expected;
    } edges[] = {
        {"logit inverse -800", eng_inverse_logit, -800.0, 0.0},
        {"logit inverse 800", eng_inverse_logit, 800.0, 1.0},
        {"log inverse 710", eng_inverse_log, 710.0, MISSING_INVALID},
        {"log inverse -709", eng_inverse_log, -709.0, 0.0},
        {"reciprocal inverse 0", eng_inverse_reciprocal, 0.0, MISSING_INVALID},
        {"inverse-square inverse 0", eng_inverse_inverse_square, 0.0, MISSING_INVALID},
        {"cloglog link 0", eng_link_cloglog, 0.0, MISSING_INVALID},
        {"cloglog link 1", eng_link_cloglog, 1.0, MISSING_INVALID},
        {"loglog link 0", eng_link_loglog, 0.0, MISSING_INVALID},
        {"loglog link 1", eng_link_loglog, 1.0, MISSING_INVALID},
        {"probit link 0", eng_link_probit, 0.0, MISSING_INVALID},
        {"loglog dmu 0", eng_dmu_loglog, 0.0, MISSING_INVALID},
        {"loglog d2mu 0", eng_d2mu_loglog, 0.0, MISSING_INVALID},
        {"cloglog dmu 1", eng_dmu_cloglog, 1.0, MISSING_INVALID},
        {"cloglog inverse 710", eng_inverse_cloglog, 710.0, MISSING_INVALID},
        {"loglog inverse -710", eng_inverse_loglog, -710.0, MISSING_INVALID},
    };
    for (const Edge& e : edges) {
        SCOPED_TRACE(e.what);
        EXPECT_TRUE(SameBits(call(e.f, e.x), e.expected));
    }
}

// Links that have a link slot invert their inverse: R's qlogis/qnorm-style
// round trip, 1e-14 relative in eta (a few roundings of the two functions).
TEST(LinkFunctions, LinkInvertsInverse) {
    for (int32_t link : {LINK_PROBIT, LINK_CLOGLOG, LINK_LOGLOG}) {
        LinkMethods l = link_table(link);
        for (double eta : {-3.0, -0.7, 0.2, 1.5}) {
            SCOPED_TRACE(link);
            double mu = call(l.inverse_link, eta);
            EXPECT_TRUE(NearRel(call(l.link, mu), eta, 1e-13));
        }
    }
}

// dmu/deta and d2mu/deta2 (functions of mu) against central differences of
// the inverse link in eta with h = 1e-5: truncation about 1e-10, rounding
// about 1e-11 of mu, so 1e-7 relative (floor 1e-7) holds with margin.
TEST(LinkFunctions, DerivativesMatchCentralDifferences) {
    const double h = 1e-5;
    struct Range {
        int32_t link;
        double etas[3];
    } ranges[] = {
        {LINK_IDENTITY, {-2.0, 0.3, 4.0}},  {LINK_LOGIT, {-3.0, 0.2, 2.5}},   {LINK_PROBIT, {-2.0, 0.1, 1.7}},
        {LINK_LOG, {-2.0, 0.3, 3.0}},       {LINK_CLOGLOG, {-3.0, -0.2, 1.1}}, {LINK_LOGLOG, {-1.1, 0.2, 3.0}},
        {LINK_RECIPROCAL, {0.3, 1.0, 4.0}}, {LINK_INVERSE_SQUARE, {0.3, 1.0, 4.0}},
    };
    for (const Range& r : ranges) {
        LinkMethods l = link_table(r.link);
        for (double eta : r.etas) {
            SCOPED_TRACE(testing::Message() << "link " << r.link << " eta " << eta);
            double mu = call(l.inverse_link, eta);
            double d1 = (call(l.inverse_link, eta + h) - call(l.inverse_link, eta - h)) / (2 * h);
            double d2 = (call(l.dmu_deta, call(l.inverse_link, eta + h)) -
                         call(l.dmu_deta, call(l.inverse_link, eta - h))) / (2 * h);
            EXPECT_TRUE(NearRel(call(l.dmu_deta, mu), d1, 1e-7, 1e-7));
            EXPECT_TRUE(NearRel(call(l.d2mu_deta2, mu), d2, 1e-7, 1e-7));
        }
    }
}

// The logit inverse is 1/(1 + exp(-eta)) for eta > 0 and e/(1 + e) with
// e = exp(eta) otherwise, to the bit, whatever the code's shape.
TEST(LinkFunctions, LogitInverseHasTheBitsOfItsTwoForms) {
    auto two_forms = [](double eta) {
        if (eta > 0.0) return 1.0 / (1.0 + eng_guarded_exp(-eta));
        const double e = eng_guarded_exp(eta);
        return e / (1.0 + e);
    };
    std::vector<double> etas = {0.0,   -0.0,  1e-300, -1e-300, 2e-20,  -2e-20, 0.5,    -0.5,  1.0,   -1.0,
                                20.0,  -20.0, 36.75,  -36.75,  708.0,  -708.0, 708.39, -708.4, 745.2, -745.2,
                                800.0, -800.0};
    for (int i = 0; i < 4000; ++i) etas.push_back(-40.0 + 0.02 * i + 1e-7 * (i % 7));
    for (double eta : etas) {
        SCOPED_TRACE(testing::Message() << "eta " << eta);
        EXPECT_TRUE(SameBits(call(eng_inverse_logit, eta), with_traps([&] { return two_forms(eta); })));
    }
}

// Several means at a time have the bits of one at a time, in arrays of every
// length up to 9 and for the whole table at once.
TEST(LinkFunctions, LogitInverseLanesHaveTheBitsOfOneAtATime) {
    std::vector<double> etas = {0.0,   -0.0,  5e-324, -5e-324, 1e-300, -1e-300, 2.710505e-20, -2.710505e-20,
                                0.5,   -0.5,  36.75,  -36.75,  706.9,  -706.9,  707.1,        -707.1,
                                708.4, -708.4, 745.2, -745.2,  800.0,  -800.0,  1e300,        -1e300};
    const size_t edges = etas.size();
    for (int i = 0; i < 4000; ++i) etas.push_back(-60.0 + 0.03 * i + 1e-7 * (i % 7));
    auto check = [](const double* eta, size_t n) {
        std::vector<double> mu(n + 1, -7.25);
        with_traps([&] {
            eng_inverse_logit_lanes(eta, mu.data(), static_cast<int32_t>(n));
            return 0;
        });
        for (size_t i = 0; i < n; ++i)
            ASSERT_TRUE(SameBits(mu[i], call(eng_inverse_logit, eta[i]))) << "eta " << hex_bits(eta[i]);
        EXPECT_EQ(mu[n], -7.25);
    };
    check(etas.data(), etas.size());
    for (size_t n = 1; n <= 9; ++n)
        for (size_t at = 0; at < n; ++at)
            for (size_t e = 0; e < edges; ++e) {
                std::vector<double> eta(n, 1.25);
                eta[at] = etas[e];
                SCOPED_TRACE(testing::Message() << "n " << n << " at " << at);
                check(eta.data(), n);
            }
}
