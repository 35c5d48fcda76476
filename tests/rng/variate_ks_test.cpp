// The continuous variates follow their laws: 10^5 values of each method and
// branch, from the default generator at fixed seeds, one per case (so the test is
// deterministic), against the distribution function from Boost.Math by the
// Kolmogorov-Smirnov statistic, which must stay below its 0.1% critical
// value. Each statistic and its critical value are printed.
#include <boost/math/distributions/beta.hpp>
#include <boost/math/distributions/cauchy.hpp>
#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/exponential.hpp>
#include <boost/math/distributions/fisher_f.hpp>
#include <boost/math/distributions/gamma.hpp>
#include <boost/math/distributions/lognormal.hpp>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/distributions/students_t.hpp>
#include <boost/math/distributions/triangular.hpp>
#include <boost/math/distributions/weibull.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "common/bits.h"
#include "stream_fixture.h"
#include "variate_script.h"

namespace {

namespace bm = boost::math;

constexpr int64_t kDraws = 100000;

struct KsCase {
    const char* label;  // method and branch
    const char* method;
    std::vector<std::string> args;
    std::function<double(double)> cdf;
};

template <class Dist>
std::function<double(double)> cdf_of(Dist d) {
    return [d](double x) {
        if (x <= bm::support(d).first) return 0.0;
        if (x >= bm::support(d).second) return 1.0;
        return bm::cdf(d, x);
    };
}

// F values at the largest double stand for the whole tail beyond it (the
// statistic takes the law as 1 there). With a
// tiny second degree of freedom much of the law lies where the beta variate
// rounds to 1 (F(3, 0.1): about 16% beyond 1e14; F(60, 0.01): 85%, of which
// 2.8% beyond the largest double); those values come from the odds the beta
// branch formed, and the last cases hold them to the law.
// Above 1 the law is taken from its upper tail, 1 - I_y(d2/2, d1/2) with
// y = r / (1 + r), r = (d2/d1)/x: Boost's own form forms d1 x, which
// overflows near the largest double and gives 1 there.
std::function<double(double)> f_cdf(double d1, double d2) {
    auto c = cdf_of(bm::fisher_f(d1, d2));
    return [c, d1, d2](double x) {
        if (x <= 1.0) return c(x);
        const double r = (d2 / d1) / x;
        return bm::ibetac(0.5 * d2, 0.5 * d1, r / (1.0 + r));
    };
}

const std::vector<KsCase>& ks_cases() {
    static const std::vector<KsCase> cases = {
        {"normal (polar and spare)", "normal", {}, cdf_of(bm::normal(0, 1))},
        {"lognormal", "lognormal", {}, cdf_of(bm::lognormal(0, 1))},
        {"exponential", "exponential", {}, cdf_of(bm::exponential(1))},
        {"cauchy", "cauchy", {}, cdf_of(bm::cauchy(0, 1))},
        {"gamma 0.1 (head and tail)", "gamma", {"0.1"}, cdf_of(bm::gamma_distribution<>(0.1))},
        {"gamma 0.5 (head and tail)", "gamma", {"0.5"}, cdf_of(bm::gamma_distribution<>(0.5))},
        {"gamma 1 (-ln U)", "gamma", {"1"}, cdf_of(bm::gamma_distribution<>(1))},
        {"gamma 1.5 (GB)", "gamma", {"1.5"}, cdf_of(bm::gamma_distribution<>(1.5))},
        {"gamma 10 (GB)", "gamma", {"10"}, cdf_of(bm::gamma_distribution<>(10))},
        {"gamma 1000 (GB)", "gamma", {"1000"}, cdf_of(bm::gamma_distribution<>(1000))},
        {"erlang 3 (GB)", "erlang", {"i:3"}, cdf_of(bm::gamma_distribution<>(3))},
        {"chi-square 0.5", "chi_square", {"0.5"}, cdf_of(bm::chi_squared(0.5))},
        {"chi-square 7", "chi_square", {"7"}, cdf_of(bm::chi_squared(7))},
        {"t 0.1", "student_t", {"0.1"}, cdf_of(bm::students_t(0.1))},
        {"t 1", "student_t", {"1"}, cdf_of(bm::students_t(1))},
        {"t 5", "student_t", {"5"}, cdf_of(bm::students_t(5))},
        {"t 30", "student_t", {"30"}, cdf_of(bm::students_t(30))},
        {"beta 0.5 0.5 (switching)", "beta", {"0.5", "0.5"}, cdf_of(bm::beta_distribution<>(0.5, 0.5))},
        {"beta 0.2 0.9 (switching)", "beta", {"0.2", "0.9"}, cdf_of(bm::beta_distribution<>(0.2, 0.9))},
        {"beta 2 3 (BB)", "beta", {"2", "3"}, cdf_of(bm::beta_distribution<>(2, 3))},
        {"beta 40 1.5 (BB)", "beta", {"40", "1.5"}, cdf_of(bm::beta_distribution<>(40, 1.5))},
        {"beta 0.3 4 (BC)", "beta", {"0.3", "4"}, cdf_of(bm::beta_distribution<>(0.3, 4))},
        {"beta 4 0.3 (BC)", "beta", {"4", "0.3"}, cdf_of(bm::beta_distribution<>(4, 0.3))},
        {"beta 0.01 2 (BC, guard)", "beta", {"0.01", "2"}, cdf_of(bm::beta_distribution<>(0.01, 2))},
        {"beta 5 1 (power)", "beta", {"5", "1"}, cdf_of(bm::beta_distribution<>(5, 1))},
        {"beta 1 2.5 (power)", "beta", {"1", "2.5"}, cdf_of(bm::beta_distribution<>(1, 2.5))},
        {"beta 1 1 (uniform)", "beta", {"1", "1"}, cdf_of(bm::beta_distribution<>(1, 1))},
        {"F 4 6 (BB)", "fisher_f", {"4", "6"}, f_cdf(4, 6)},
        {"F 1 1 (switching)", "fisher_f", {"1", "1"}, f_cdf(1, 1)},
        {"F 20 1 (BC)", "fisher_f", {"20", "1"}, f_cdf(20, 1)},
        {"F 6 0.6 (BC)", "fisher_f", {"6", "0.6"}, f_cdf(6, 0.6)},
        {"triangular 0", "triangular", {"0"}, cdf_of(bm::triangular_distribution<>(0, 0, 1))},
        {"triangular 0.3", "triangular", {"0.3"}, cdf_of(bm::triangular_distribution<>(0, 0.3, 1))},
        {"triangular 1", "triangular", {"1"}, cdf_of(bm::triangular_distribution<>(0, 1, 1))},
        {"weibull 0.5 1", "weibull", {"0.5", "1"}, cdf_of(bm::weibull_distribution<>(0.5, 1))},
        {"weibull 2 3", "weibull", {"2", "3"}, cdf_of(bm::weibull_distribution<>(2, 3))},
        {"F 60 0.01 (BC, X near 1)", "fisher_f", {"60", "0.01"}, f_cdf(60, 0.01)},
        {"F 3 0.1 (BC, X near 1)", "fisher_f", {"3", "0.1"}, f_cdf(3, 0.1)},
        {"F 1 0.1 (switching, X near 1)", "fisher_f", {"1", "0.1"}, f_cdf(1, 0.1)},
        {"F 2 0.05 (power, X near 1)", "fisher_f", {"2", "0.05"}, f_cdf(2, 0.05)},
    };
    return cases;
}

// The Kolmogorov-Smirnov statistic of sorted values against cdf, each run of
// equal values compared once: the empirical law before the run against the
// law's left limit there, after the run against the law itself. cdf gives
// the left limit; the largest double holds all the mass from there on (the
// clamped tail), so the law is 1 at it.
double ks_statistic(std::vector<double>& x, const std::function<double(double)>& cdf) {
    std::sort(x.begin(), x.end());
    const double n = static_cast<double>(x.size());
    double d = 0.0;
    for (size_t i = 0, j = 0; i < x.size(); i = j) {
        while (j < x.size() && x[j] == x[i]) ++j;
        const double f = cdf(x[i]);
        const double at = x[i] >= DBL_MAX ? 1.0 : f;
        d = std::max({d, f - static_cast<double>(i) / n, static_cast<double>(j) / n - at});
    }
    return d;
}

// The 0.1% critical value of the statistic for n values: Stephens' form of
// the limiting distribution's quantile, sqrt(ln(2/0.001)/2) = 1.9495.
double ks_critical(double n) { return 1.9495 / (std::sqrt(n) + 0.12 + 0.11 / std::sqrt(n)); }

using VariateKs = StreamTest;

TEST_F(VariateKs, EveryMethodAndBranchFollowsItsLaw) {
    const double critical = ks_critical(kDraws);
    std::vector<double> x(kDraws);
    uint64_t seed = 20250611;
    for (const KsCase& c : ks_cases()) {
        SCOPED_TRACE(c.label);
        // A seed per case, so that no two cases share their uniforms.
        auto s = opened("MTSWITCH", static_cast<double>(seed++));
        ASSERT_EQ(fill_variates(*s, c.method, c.args, x), 0);
        for (double v : x) ASSERT_FALSE(qx_is_missing(v));
        const double d = ks_statistic(x, c.cdf);
        std::printf("KS %-28s D = %.5f  critical %.5f\n", c.label, d, critical);
        EXPECT_LT(d, critical);
    }
}

}  // namespace
