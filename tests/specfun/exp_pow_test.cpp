// The exponential and the power at their branch boundaries, with the
// conditions they raise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "common/bits.h"
#include "common/fp_trap_scope.h"
#include "common/table.h"
#include "qxvela/codes.h"
#include "specfun/condition_probe.h"
#include "specfun/specfun.h"

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr uint32_t kNone = 0;

struct ExpCase {
    double x;
    double expected;   // compared by bits; NAN: any finite positive value
    uint32_t raised;
};

// Runs f in the trapping mode under a recorder; returns the result and the
// one code raised (kNone when nothing was).
template <class F>
std::pair<double, uint32_t> run_recorded(F f) {
    RaiseRecorder recorder;
    double value = with_traps(f);
    EXPECT_LE(recorder.codes().size(), 1u);
    return {value, recorder.codes().empty() ? kNone : recorder.codes()[0]};
}
}  // namespace

TEST(SfExp, LimitsAndTinyArguments) {
    const ExpCase cases[] = {
        {0.0, 1.0, kNone},
        {2.7e-20, 1.0, kNone},
        {-2.7e-20, 1.0, kNone},
        {-708.3964185, NAN, kNone},   // the lower limit is exclusive
        {-708.4, 0.0, kNone},
        {-1e308, 0.0, kNone},
        {-kInf, 0.0, kNone},
        {709.78, NAN, kNone},
        {709.7827128933839, NAN, kNone},  // the largest argument with a finite result
        // The callers' own guard value already overflows: raised, not returned.
        {709.782712893384, kInf, EXCEPTION_FLT_OVERFLOW},
        {709.78271289339, kInf, EXCEPTION_FLT_OVERFLOW},
        {709.79, kInf, EXCEPTION_FLT_OVERFLOW},
        {1e300, kInf, EXCEPTION_FLT_OVERFLOW},
        {kInf, kInf, EXCEPTION_FLT_OVERFLOW},
    };
    for_each_case(cases, [](const ExpCase& c) {
        auto [value, raised] = run_recorded([&] { return sf_exp(c.x); });
        EXPECT_EQ(raised, c.raised);
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isfinite(value) && value > 0) << value;
        } else {
            EXPECT_TRUE(SameBits(value, c.expected));
        }
    });
}

TEST(SfExp, SmallestArgumentsGiveSubnormalsWithoutTrapping) {
    double v = with_traps([] { return sf_exp(-708.3964185); });
    EXPECT_GT(v, 0.0);
    EXPECT_NEAR(v, std::exp(-708.3964185), 1e-13 * std::exp(-708.3964185) * 600);
}

TEST(SfPow, CasesInOrder) {
    struct Case {
        double a, b, expected;
        uint32_t raised;
    };
    const Case cases[] = {
        {0.0, 0.0, 1.0, kNone},
        {0.0, -1.0, 0.0, kNone},   // 0, not infinity
        {-0.0, 3.0, 0.0, kNone},
        {-2.0, 3.0, -8.0, kNone},  // repeated squaring carries the sign
        {-2.0, 0.5, DBL_MAX, SF_DOMAIN_EXCEPTION},
        {-2.0, 4294967296.0, DBL_MAX, SF_DOMAIN_EXCEPTION},  // even, but beyond 2^31 - 1
        {2.0, -2147483647.0, 0.0, kNone},                    // the bound is inclusive: squaring
        {2.0, 2147483648.0, DBL_MAX, EXCEPTION_FLT_OVERFLOW},
        {0.5, 2147483648.0, 0.0, kNone},
        {1.0, 3e9, 1.0, kNone},
        {10.0, 400.5, MISSING_INVALID, kNone},  // the core overflows: missing, no raise
        {10.0, -400.5, 0.0, kNone},
        {-1.0, 2147483647.0, -1.0, kNone},
        {3.0, 0.0, 1.0, kNone},
        {2.0, 10.0, 1024.0, kNone},
        {2.0, -3.0, 0.125, kNone},
        {kInf, 0.5, kInf, kNone},
        {kInf, -0.5, 0.0, kNone},
        {1.0, 0.75, 1.0, kNone},
    };
    for_each_case(cases, [](const Case& c) {
        auto [value, raised] = run_recorded([&] { return sf_pow(c.a, c.b); });
        EXPECT_EQ(raised, c.raised);
        EXPECT_TRUE(SameBits(value, c.expected));
    });
}

TEST(SfPow, HalfExponentIsTheSquareRoot) {
    for (double a : {1e-300, 0.3, 2.0, 7.0, 1e300, 4.9e-324}) {
        EXPECT_TRUE(SameBits(with_traps([&] { return sf_pow(a, 0.5); }), std::sqrt(a))) << a;
    }
}

TEST(SfPow, SubnormalBasesAndResultsMatchGlibc) {
    // fdlibm's scaling of subnormal bases and its subnormal results.
    const double pairs[][2] = {{4.9e-324, 0.25}, {1e-310, 0.75}, {1e-5, 63.5}, {0.5, 1073.5}, {3e-200, 1.5}};
    for (auto& p : pairs) {
        double v = with_traps([&] { return sf_pow(p[0], p[1]); });
        double ref = std::pow(p[0], p[1]);
        // One ulp, where a subnormal ulp is the smallest subnormal.
        EXPECT_LE(std::fabs(v - ref), std::max(0x1p-52 * std::fabs(ref), 0x1p-1074)) << p[0] << " " << p[1];
    }
}

TEST(SfPowChecked, CodesAndValues) {
    struct Case {
        double a, b, expected;
        int32_t code;
    };
    const Case cases[] = {
        {0.0, 0.0, MISSING_INVALID, SF_POW_ZERO_BASE},
        {0.0, -2.0, MISSING_INVALID, SF_POW_ZERO_BASE},
        {0.0, 2.0, 0.0, SF_POW_OK},
        {-3.0, 1.0, -3.0, SF_POW_OK},
        {-2.0, 3.0, -8.0, SF_POW_OK},
        {-2.0, -3.0, -0.125, SF_POW_OK},
        {-2.0, 2.0, 4.0, SF_POW_OK},
        {-1.0, 2147483647.0, MISSING_INVALID, SF_POW_DOMAIN},
        {-2.0, 0.5, MISSING_INVALID, SF_POW_DOMAIN},
        {-1.0, 3.0, -1.0, SF_POW_OK},
        {1.0, 0.3, 1.0, SF_POW_OK},
        {5.0, 0.0, 1.0, SF_POW_OK},
        {2.0, 1e155, MISSING_INVALID, SF_POW_OVERFLOW},
        {0.5, 1e155, 0.0, SF_POW_OK},
        {2.0, -1e155, 0.0, SF_POW_OK},
        {0.5, -1e155, MISSING_INVALID, SF_POW_OVERFLOW},
        {2.0, 1024.0, MISSING_INVALID, SF_POW_OVERFLOW},
        {2.0, 1023.0, 0x1p1023, SF_POW_OK},
        {2.0, -1000.0, 0x1p-1000, SF_POW_OK},
        {2.0, -1022.0, 0.0, SF_POW_OK},   // representable, but the inflated log is past the floor
        {2.0, -1030.0, 0.0, SF_POW_OK},   // underflow is 0 and OK
        {10.0, 400.5, MISSING_INVALID, SF_POW_OVERFLOW},
    };
    for_each_case(cases, [](const Case& c) {
        int32_t code = -1;
        auto [value, raised] = run_recorded([&] { return sf_pow_checked(c.a, c.b, &code); });
        EXPECT_EQ(raised, kNone);
        EXPECT_EQ(code, c.code);
        EXPECT_TRUE(SameBits(value, c.expected));
    });
}

TEST(SfPowChecked, IntegralPathsAgreeWithThePowerFunction) {
    // Below the squaring limit the checked form squares itself, above it it
    // calls sf_pow; both near-exact for these.
    for (double b : {3.0, 17.0, -17.0, 100.0, 101.0}) {
        int32_t code;
        double v = with_traps([&] { return sf_pow_checked(1.5, b, &code); });
        EXPECT_EQ(code, SF_POW_OK);
        EXPECT_TRUE(NearRel(v, std::pow(1.5, b), (1 + 0.8 * std::fabs(b)) * 0x1p-52, 0)) << b;
        double neg = with_traps([&] { return sf_pow_checked(-1.5, b, &code); });
        EXPECT_TRUE(SameBits(neg, static_cast<int64_t>(b) % 2 != 0 ? -v : v)) << b;
    }
}
