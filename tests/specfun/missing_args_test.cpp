// Missing arguments. The functions do not test for them: in the trapping mode
// the first ordered comparison traps (host_trap_test.cpp). In the quiet mode,
// or after a continued condition, the result is never a number, and where a
// NaN would otherwise be converted to an integer the function raises invalid
// operation and returns MISSING_INVALID instead.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "common/bits.h"
#include "qxvela/codes.h"
#include "qxvela/fpmode.h"
#include "specfun/condition_probe.h"
#include "specfun/specfun.h"

namespace {
template <class F>
double quiet(F f) {
    const uint32_t saved = qx_mxcsr_read();
    qx_mxcsr_write(QX_MXCSR_QUIET);
    double v = f();
    qx_mxcsr_write(saved);
    return v;
}
}  // namespace

TEST(SpecfunMissingArguments, IntegerConversionsAreGuarded) {
    const double m = MISSING_INVALID;
    const std::function<double()> guarded[] = {
        [&] { return sf_exp(m); },
        [&] { return sf_pow(2.0, m); },
        [&] { return sf_log_gamma(m); },
    };
    for (const auto& f : guarded) {
        RaiseRecorder recorder;
        EXPECT_TRUE(SameBits(quiet(f), MISSING_INVALID));
        ASSERT_EQ(recorder.codes().size(), 1u);
        EXPECT_EQ(recorder.codes()[0], EXCEPTION_FLT_INVALID_OPERATION);
    }
}

TEST(SpecfunMissingArguments, ResultsAreNeverNumbers) {
    const double m = MISSING_INVALID;
    const std::function<double()> functions[] = {
        [&] { return sf_pow(m, 3.0); },
        [&] { return sf_pow(m, 0.5); },
        [&] { return sf_normal_cdf(m); },
        [&] { return sf_normal_quantile(m); },
        [&] { return sf_erf(m); },
        [&] { return sf_erfc(m); },
        [&] { return sf_log1p(m); },
        [&] { return sf_expm1(m); },
        [&] { double r; sf_digamma(m, &r); return r; },
        [&] { int32_t p; return sf_trigamma(m, &p); },
        [&] { double c, s, d; sf_normal_log_tails(m, &c, &s, &d); return d; },
    };
    RaiseRecorder recorder;
    for (const auto& f : functions) EXPECT_TRUE(std::isnan(quiet(f)));
    // The power with an exponent of 0 is 1 for every base.
    EXPECT_TRUE(SameBits(quiet([&] { return sf_pow(m, 0.0); }), 1.0));
    // The Mills ratio's continued fraction never settles on a NaN: failure.
    double r;
    EXPECT_EQ(quiet([&] { return static_cast<double>(sf_mills_ratio(m * -1.0, &r)); }), 1.0);
}
