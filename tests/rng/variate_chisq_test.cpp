// The discrete variates follow their laws: 10^5 values of each method and
// branch, from the default generator at fixed seeds, one per case, against
// the exact probabilities (Boost.Math) by a chi-square statistic over bins of
// at least 20 expected values, which must stay below its 0.1% critical
// value. The normal-approximation branches are held to the law they
// approximate with by design, not to the binomial or Poisson law: a truncated
// normal around n p + 1/2 for the binomial, floor(lambda + 1/2 + sqrt(lambda) Z)
// clipped at 0 for Poisson means from 85. Each statistic is printed.
#include <boost/math/distributions/binomial.hpp>
#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/hypergeometric.hpp>
#include <boost/math/distributions/negative_binomial.hpp>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/distributions/poisson.hpp>

#include <cmath>
#include <cstdio>

#include "common/bits.h"
#include "stream_fixture.h"
#include "variate_script.h"

namespace {

namespace bm = boost::math;

constexpr int64_t kDraws = 100000;
constexpr double kMinExpected = 20.0;

struct ChiCase {
    const char* label;
    const char* method;
    std::vector<std::string> args;
    int64_t lo, hi;  // the values whose probabilities are summed; outside: a vanishing mass
    std::function<double(int64_t)> pmf;
};

template <class Dist>
std::function<double(int64_t)> pmf_of(Dist d) {
    return [d](int64_t k) { return bm::pdf(d, static_cast<double>(k)); };
}

double phi(double x) { return bm::cdf(bm::normal(0, 1), x); }

// The binomial approximation: k = trunc(n p + 1/2 + sd Z) kept when in 0 ... n,
// so k = 0 takes the normal's mass on (-1, 1) of x and every other k that on
// [k, k + 1), normalised over 0 ... n.
std::function<double(int64_t)> binomial_approximation(int64_t n, double p) {
    const double mean = p * static_cast<double>(n), sd = std::sqrt((1 - p) * mean);
    auto mass = [=](int64_t k) {
        const double upper = phi((static_cast<double>(k) + 0.5 - mean) / sd);
        const double lower = phi((static_cast<double>(k) - (k == 0 ? 1.5 : 0.5) - mean) / sd);
        return upper - lower;
    };
    double total = 0;
    for (int64_t k = 0; k <= n; ++k) total += mass(k);
    return [=](int64_t k) { return mass(k) / total; };
}

// Poisson means from 85: floor(lambda + 1/2 + sqrt(lambda) Z), at least 0.
std::function<double(int64_t)> poisson_approximation(double lambda) {
    const double sd = std::sqrt(lambda);
    return [=](int64_t k) {
        const double upper = phi((static_cast<double>(k) + 0.5 - lambda) / sd);
        return k == 0 ? upper : upper - phi((static_cast<double>(k) - 0.5 - lambda) / sd);
    };
}

std::function<double(int64_t)> geometric_pmf(double p) {
    return [=](int64_t k) { return k < 1 ? 0.0 : p * std::exp(static_cast<double>(k - 1) * std::log1p(-p)); };
}

std::function<double(int64_t)> table_pmf(std::vector<double> probs) {
    return [=](int64_t k) { return k >= 1 && k <= static_cast<int64_t>(probs.size()) ? probs[k - 1] : 0.0; };
}

const std::vector<ChiCase>& chi_cases() {
    static const std::vector<ChiCase> cases = {
        {"bernoulli 0.3", "bernoulli", {"0.3"}, 0, 1, pmf_of(bm::binomial(1, 0.3))},
        {"binomial 20 0.3 (inversion)", "binomial", {"i:20", "0.3"}, 0, 20, pmf_of(bm::binomial(20, 0.3))},
        {"binomial 300 0.5 (inversion)", "binomial", {"i:300", "0.5"}, 0, 300, pmf_of(bm::binomial(300, 0.5))},
        {"binomial 50 0.8 (inversion, upper)", "binomial", {"i:50", "0.8"}, 0, 50, pmf_of(bm::binomial(50, 0.8))},
        {"binomial 1000 0.005 (inversion)", "binomial", {"i:1000", "0.005"}, 0, 1000,
         pmf_of(bm::binomial(1000, 0.005))},
        {"binomial 2^31-1 1e-9 (inversion)", "binomial", {"i:2147483647", "1e-9"}, 0, 60,
         pmf_of(bm::binomial(2147483647.0, 1e-9))},
        {"binomial 301 0.5 (normal)", "binomial", {"i:301", "0.5"}, 0, 301, binomial_approximation(301, 0.5)},
        {"binomial 1000 0.3 (normal)", "binomial", {"i:1000", "0.3"}, 0, 1000, binomial_approximation(1000, 0.3)},
        {"binomial 400 0.985 (normal, edge)", "binomial", {"i:400", "0.985"}, 0, 400,
         binomial_approximation(400, 0.985)},
        {"poisson 0.5 (from zero)", "poisson", {"0.5"}, 0, 40, pmf_of(bm::poisson(0.5))},
        {"poisson 3 (mode)", "poisson", {"3"}, 0, 60, pmf_of(bm::poisson(3))},
        {"poisson 7.5 (from zero)", "poisson", {"7.5"}, 0, 80, pmf_of(bm::poisson(7.5))},
        {"poisson 8 (mode)", "poisson", {"8"}, 0, 80, pmf_of(bm::poisson(8))},
        {"poisson 30.3 (mode and fraction)", "poisson", {"30.3"}, 0, 150, pmf_of(bm::poisson(30.3))},
        {"poisson 84.99 (mode and fraction)", "poisson", {"84.99"}, 0, 250, pmf_of(bm::poisson(84.99))},
        {"poisson 85 (normal)", "poisson", {"85"}, 0, 250, poisson_approximation(85)},
        {"poisson 500 (normal)", "poisson", {"500"}, 0, 1000, poisson_approximation(500)},
        {"geometric 0.3 (counting)", "geometric", {"0.3"}, 1, 80, geometric_pmf(0.3)},
        {"geometric 0.001 (counting)", "geometric", {"0.001"}, 1, 25000, geometric_pmf(0.001)},
        {"geometric 0.000999 (logarithm)", "geometric", {"0.000999"}, 1, 25000, geometric_pmf(0.000999)},
        {"geometric 1e-5 (logarithm)", "geometric", {"1e-5"}, 1, 2500000, geometric_pmf(1e-5)},
        {"hypergeometric 50 20 10", "hypergeometric", {"i:50", "i:20", "i:10"}, 0, 10,
         pmf_of(bm::hypergeometric_distribution<>(20, 10, 50))},
        {"hypergeometric 1000 300 40", "hypergeometric", {"i:1000", "i:300", "i:40"}, 0, 40,
         pmf_of(bm::hypergeometric_distribution<>(300, 40, 1000))},
        {"negative binomial 0.4 3", "negative_binomial", {"0.4", "3"}, 0, 200,
         pmf_of(bm::negative_binomial(3, 0.4))},
        {"negative binomial 0.9 0.5", "negative_binomial", {"0.9", "0.5"}, 0, 60,
         pmf_of(bm::negative_binomial(0.5, 0.9))},
        {"negative binomial 0.2 2.5", "negative_binomial", {"0.2", "2.5"}, 0, 400,
         pmf_of(bm::negative_binomial(2.5, 0.2))},
        {"table 0.2 0.3 0.4", "table", {"i:3", "t:0.2,0.3,0.4"}, 1, 4, table_pmf({0.2, 0.3, 0.4, 0.1})},
        {"table 0.1 0.2 0.3 0.25", "table", {"i:4", "t:0.1,0.2,0.3,0.25"}, 1, 5,
         table_pmf({0.1, 0.2, 0.3, 0.25, 0.15})},
    };
    return cases;
}

struct ChiResult {
    double statistic;
    int bins;
};

// Pools consecutive values into bins of at least kMinExpected expected
// counts (values below lo join the first bin, above hi the last).
ChiResult chi_square(const std::vector<double>& x, const ChiCase& c) {
    std::vector<int64_t> bin_of_value(static_cast<size_t>(c.hi - c.lo + 1));
    std::vector<double> expected;
    double pending = 0;
    for (int64_t k = c.lo; k <= c.hi; ++k) {
        if (expected.empty() || pending >= kMinExpected) {
            if (!expected.empty()) expected.back() = pending;
            expected.push_back(0);
            pending = 0;
        }
        pending += kDraws * c.pmf(k);
        bin_of_value[static_cast<size_t>(k - c.lo)] = static_cast<int64_t>(expected.size()) - 1;
    }
    expected.back() = pending;
    if (expected.size() > 1 && pending < kMinExpected) {  // the last bin joins the one before
        expected[expected.size() - 2] += pending;
        expected.pop_back();
        for (auto& b : bin_of_value) b = std::min<int64_t>(b, static_cast<int64_t>(expected.size()) - 1);
    }
    std::vector<double> observed(expected.size(), 0.0);
    for (double v : x) {
        const int64_t k = static_cast<int64_t>(v);
        const int64_t i = k < c.lo ? 0 : k > c.hi ? static_cast<int64_t>(expected.size()) - 1
                                                  : bin_of_value[static_cast<size_t>(k - c.lo)];
        observed[static_cast<size_t>(i)] += 1;
    }
    double stat = 0;
    for (size_t i = 0; i < expected.size(); ++i) stat += (observed[i] - expected[i]) * (observed[i] - expected[i]) / expected[i];
    return {stat, static_cast<int>(expected.size())};
}

using VariateChiSquare = StreamTest;

TEST_F(VariateChiSquare, EveryMethodAndBranchFollowsItsLaw) {
    std::vector<double> x(kDraws);
    uint64_t seed = 20250612;
    for (const ChiCase& c : chi_cases()) {
        SCOPED_TRACE(c.label);
        auto s = opened("MTSWITCH", static_cast<double>(seed++));
        ASSERT_EQ(fill_variates(*s, c.method, c.args, x), 0);
        for (double v : x) ASSERT_TRUE(!qx_is_missing(v) && v == std::floor(v)) << v;
        const ChiResult r = chi_square(x, c);
        ASSERT_GE(r.bins, 2);
        const double critical = bm::quantile(bm::chi_squared(r.bins - 1), 0.999);
        std::printf("chi2 %-36s %8.2f  df %4d  critical %8.2f\n", c.label, r.statistic, r.bins - 1, critical);
        EXPECT_LT(r.statistic, critical);
    }
}

}  // namespace
