// Accuracy against mpmath (tests/oracles/specfun_reference.py): the worst
// error of every function over each argument range the library uses, checked
// against the bound listed here. The bounds are the measured worst cases with
// a margin for libm differences (the functions call log, sqrt, sin and ldexp);
// where they are large, the reason is the algorithm's own, noted beside them.
// Set QX_SPECFUN_ACCURACY_OUT to a path to write the measured table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <string>

#include "common/fp_trap_scope.h"
#include "specfun/reference_table.h"
#include "specfun/specfun.h"

namespace {

using Eval = std::function<double(double, double)>;

// A failure code becomes an error the bounds cannot pass.
constexpr double kFailed = std::numeric_limits<double>::quiet_NaN();

const std::map<std::string, Eval>& evaluators() {
    static const std::map<std::string, Eval> table = {
        {"exp", [](double x, double) { return sf_exp(x); }},
        {"pow", [](double a, double b) { return sf_pow(a, b); }},
        {"normal_cdf", [](double x, double) { return sf_normal_cdf(x); }},
        {"erf", [](double x, double) { return sf_erf(x); }},
        {"erfc", [](double x, double) { return sf_erfc(x); }},
        {"normal_quantile", [](double p, double) { return sf_normal_quantile(p); }},
        {"log_cdf",
         [](double x, double) {
             double c, s, d;
             return sf_normal_log_tails(x, &c, &s, &d) == 0 ? c : kFailed;
         }},
        {"log_sf",
         [](double x, double) {
             double c, s, d;
             return sf_normal_log_tails(x, &c, &s, &d) == 0 ? s : kFailed;
         }},
        {"mills_ratio",
         [](double x, double) {
             double r;
             return sf_mills_ratio(x, &r) == 0 ? r : kFailed;
         }},
        {"log_gamma", [](double x, double) { return sf_log_gamma(x); }},
        {"digamma",
         [](double x, double) {
             double r;
             return sf_digamma(x, &r) == 0 ? r : kFailed;
         }},
        {"trigamma",
         [](double x, double) {
             int32_t pole;
             double r = sf_trigamma(x, &pole);
             return pole == 0 ? r : kFailed;
         }},
        {"digamma_difference",
         [](double a, double b) {
             double r;
             return sf_digamma_difference(a, b, &r) == 0 ? r : kFailed;
         }},
        {"log1p", [](double x, double) { return sf_log1p(x); }},
        {"expm1", [](double x, double) { return sf_expm1(x); }},
        {"inverse_gaussian_cdf", [](double x, double l) { return sf_inverse_gaussian_cdf(x, l); }},
        {"normal_interval_prob", [](double a, double b) { return sf_normal_interval_prob(a, b, a - b); }},
    };
    return table;
}

struct Bound {
    double floor;      // below this magnitude the error is absolute (ulps of floor)
    double max_ulps;
};

// Keyed by "function|segment".
const std::map<std::string, Bound>& bounds() {
    static const std::map<std::string, Bound> table = {
#include "specfun/accuracy_bounds.inc"
    };
    return table;
}

}  // namespace

TEST(SpecfunAccuracy, WithinBoundsOnEveryRange) {
    auto rows = load_reference_table();
    ASSERT_GT(rows.size(), 5000u) << "fixture tests/fixtures/specfun_reference.csv missing or short";
    struct Worst {
        double ulps = 0;
        double x = 0, y = 0;
        int count = 0;
    };
    std::map<std::string, Worst> worst;
    for (const auto& row : rows) {
        std::string key = row.function + "|" + row.segment;
        auto e = evaluators().find(row.function);
        ASSERT_NE(e, evaluators().end()) << row.function;
        auto b = bounds().find(key);
        double floor = b == bounds().end() ? 0.0 : b->second.floor;
        double value = with_traps([&] { return e->second(row.x, row.y); });
        double ulps = error_in_ulps(value, row.reference, floor);
        Worst& w = worst[key];
        w.count++;
        if (!(ulps <= w.ulps)) {
            w.ulps = ulps;
            w.x = row.x;
            w.y = row.y;
        }
    }
    std::string table = "function | range | points | max error (ulps) | at x | at y\n";
    for (const auto& [key, w] : worst) {
        char line[256];
        std::snprintf(line, sizeof line, "%s | %d | %.3g | %.17g | %.17g\n", key.c_str(), w.count, w.ulps, w.x, w.y);
        table += line;
        auto b = bounds().find(key);
        if (b == bounds().end()) {
            ADD_FAILURE() << "no bound for " << key << " (measured " << w.ulps << " ulps)";
            continue;
        }
        EXPECT_LE(w.ulps, b->second.max_ulps) << key << " at x = " << w.x << ", y = " << w.y;
    }
    std::printf("%s", table.c_str());
    if (const char* out = std::getenv("QX_SPECFUN_ACCURACY_OUT")) {
        if (FILE* f = std::fopen(out, "w")) {
            std::fputs(table.c_str(), f);
            std::fclose(f);
        }
    }
}

// Point-wise bounds where the error grows with the argument, relative errors
// in units of 2^-52. The exponential's reduction r = x + n*(-ln 2) rounds the
// product (up to half an ulp of x, 0.5|x|) and uses ln 2 to 53 bits only
// (0.15|x|), so (2 + 0.7|x|); repeated squaring costs about 0.7|b|, so
// (1 + 0.8|b|); fdlibm's core is nearly rounded.
TEST(SpecfunAccuracy, ExponentialAndPowerFollowTheirErrorGrowth) {
    const double eps = 0x1p-52;
    for (const auto& row : load_reference_table()) {
        if (row.function != "exp" && row.function != "pow") continue;
        double value = with_traps([&] { return row.function == "exp" ? sf_exp(row.x) : sf_pow(row.x, row.y); });
        double rel = static_cast<double>(std::fabs((value - row.reference) / row.reference));
        double allowed;
        if (row.function == "exp") {
            allowed = (2.0 + 0.7 * std::fabs(row.x)) * eps;
        } else if (row.y == std::trunc(row.y)) {
            allowed = (1.0 + 0.8 * std::fabs(row.y)) * eps;
        } else {
            allowed = 1.0 * eps;
        }
        EXPECT_LE(rel, allowed) << row.function << "(" << row.x << ", " << row.y << ")";
    }
}
