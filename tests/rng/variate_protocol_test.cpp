// What every variate method shares: a fill equals as many draws on a clone
// of the stream and leaves it where they would; a fill of rejected
// parameters writes the missing value and draws nothing; a cache hit gives
// what a miss gives; a binding empties the caches and drops the spare.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "common/bits.h"
#include "stream_fixture.h"
#include "variate_script.h"

namespace {

struct Params {
    const char* method;
    std::vector<std::string> args;
};

// Valid parameters of every method, each branch of each at least once.
const std::vector<Params>& valid_params() {
    static const std::vector<Params> p = {
        {"normal", {}},
        {"lognormal", {}},
        {"exponential", {}},
        {"cauchy", {}},
        {"uniform", {}},
        {"gamma", {"0.3"}},
        {"gamma", {"1"}},
        {"gamma", {"0"}},
        {"gamma", {"7.5"}},
        {"erlang", {"i:1"}},
        {"erlang", {"i:4"}},
        {"erlang", {"i:0"}},
        {"chi_square", {"1"}},
        {"chi_square", {"9"}},
        {"student_t", {"0.1"}},
        {"student_t", {"6"}},
        {"beta", {"0.5", "0.5"}},
        {"beta", {"2", "3"}},
        {"beta", {"0.3", "4"}},
        {"beta", {"4", "0.3"}},
        {"beta", {"1", "1"}},
        {"beta", {"1", "2.5"}},
        {"beta", {"3", "1"}},
        {"fisher_f", {"4", "6"}},
        {"fisher_f", {"10", "0.01"}},
        {"fisher_f", {"1", "1"}},
        {"triangular", {"0"}},
        {"triangular", {"0.4"}},
        {"triangular", {"1"}},
        {"weibull", {"0.5", "2"}},
        {"weibull", {"1e-3", "1"}},
        {"bernoulli", {"0.3"}},
        {"binomial", {"i:20", "0.3"}},
        {"binomial", {"i:20", "0.8"}},
        {"binomial", {"i:300", "0.5"}},
        {"binomial", {"i:300", "0.823"}},
        {"binomial", {"i:1000", "0.4"}},
        {"binomial", {"i:2147483647", "1e-9"}},
        {"poisson", {"2.5"}},
        {"poisson", {"12"}},
        {"poisson", {"30.5"}},
        {"poisson", {"0"}},
        {"poisson", {"250"}},
        {"geometric", {"0.4"}},
        {"geometric", {"0.0005"}},
        {"geometric", {"1"}},
        {"hypergeometric", {"i:50", "i:20", "i:10"}},
        {"hypergeometric", {"i:10", "i:3", "i:0"}},
        {"negative_binomial", {"0.4", "3"}},
        {"negative_binomial", {"0.7", "0.5"}},
        {"negative_binomial", {"0.01", "2"}},
        {"table", {"i:3", "t:0.2,0.3,0.4"}},
        {"table", {"i:0", "t:"}},
        // Entries are read as the search reaches them: values or missing.
        {"table", {"i:2", "t:0.5,nan"}},
        {"table", {"i:3", "t:0.5,1.7976931348623157e308,nan"}},
    };
    return p;
}

// Rejected parameters of every method that checks any.
const std::vector<Params>& rejected_params() {
    static const std::vector<Params> p = {
        {"gamma", {"-0.5"}},           {"gamma", {"nan"}},          {"gamma", {"inf"}},
        {"chi_square", {"0"}},         {"chi_square", {"-inf"}},    {"student_t", {"0.09"}},
        {"student_t", {"nan"}},        {"beta", {"0", "2"}},        {"beta", {"2", "0"}},
        {"beta", {"-1", "0.5"}},       {"beta", {"nan", "1"}},      {"fisher_f", {"0", "1"}},
        {"fisher_f", {"1", "inf"}},    {"triangular", {"1.5"}},     {"triangular", {"-0.1"}},
        {"triangular", {"nan"}},       {"weibull", {"0", "1"}},     {"weibull", {"1", "-1"}},
        {"weibull", {"nan", "1"}},          {"bernoulli", {"-0.1"}},     {"bernoulli", {"nan"}},
        {"binomial", {"i:10", "nan"}},      {"binomial", {"i:10", "1.5"}}, {"binomial", {"i:-1", "0.5"}},
        {"poisson", {"nan"}},               {"poisson", {"-1"}},         {"poisson", {"inf"}},
        {"geometric", {"0"}},               {"geometric", {"nan"}},      {"geometric", {"1.5"}},
        {"hypergeometric", {"i:10", "i:11", "i:5"}}, {"hypergeometric", {"i:0", "i:0", "i:0"}},
        {"hypergeometric", {"i:10", "i:3", "i:11"}}, {"negative_binomial", {"0", "2"}},
        {"negative_binomial", {"0.5", "0"}}, {"negative_binomial", {"nan", "1"}},
        {"table", {"i:2", "t:"}},
    };
    return p;
}

std::vector<double> fill(RandomStream& s, const Params& p, int64_t n) {
    std::vector<double> out(static_cast<size_t>(n) + 1, -7.0);
    s.fill_array = out.data();
    s.fill_count = n;
    const auto args = parse_variate_args(p.args);
    EXPECT_EQ(with_traps([&] { return variate_fills().at(p.method)(&s, args); }), 0);
    EXPECT_EQ(out.back(), -7.0);  // nothing past the count
    out.pop_back();
    return out;
}

std::vector<double> draw(RandomStream& s, const Params& p, int n) {
    std::vector<double> out;
    const auto args = parse_variate_args(p.args);
    with_traps([&] {
        for (int i = 0; i < n; ++i) out.push_back(variate_draws().at(p.method)(&s, args));
        return 0;
    });
    return out;
}

void expect_same(const std::vector<double>& a, const std::vector<double>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) ASSERT_TRUE(SameBits(a[i], b[i])) << "element " << i;
}

// Uniforms that probe a search over running sums: the ends of the unit
// interval and its middle, to which add_sum_probes adds a sum and the doubles
// on either side of it (those inside (0, 1)), where a search that stopped one
// place early or late, or compared the other way, would differ.
std::vector<double> end_probes() { return {0x1p-64, 0.5, 1.0 - 0x1p-53}; }

void add_sum_probes(std::vector<double>& u, double sum) {
    for (double v : {sum, std::nextafter(sum, 0.0), std::nextafter(sum, 1.0)})
        if (v > 0.0 && v < 1.0) u.push_back(v);
}

// How many uniforms the fill and the draws took.
struct Taken {
    size_t fill, draws;
};

class VariateProtocol : public StreamTest {
protected:
    // A fill of params and as many draws, each on its own MT64 stream of the
    // seed taking its uniforms from the script u: the values are the same and
    // neither runs past u.
    static Taken expect_fill_equals_draws(const Params& params, const std::vector<double>& u, double seed) {
        ScriptedUniforms a{u}, b{u};
        auto s = opened("MT64", seed);
        auto t = opened("MT64", seed);
        a.attach(*s);
        b.attach(*t);
        const auto filled = fill(*s, params, static_cast<int64_t>(u.size()));
        const auto drawn = draw(*t, params, static_cast<int>(u.size()));
        expect_same(filled, drawn);
        EXPECT_EQ(a.overruns + b.overruns, 0u);
        return {a.next, b.next};
    }
};

TEST_F(VariateProtocol, FillEqualsSuccessiveDrawsOnAClone) {
    for (const Params& p : valid_params()) {
        SCOPED_TRACE(p.method + (p.args.empty() ? std::string() : " " + p.args[0]));
        auto s = opened("MT64", 2024);
        draw(*s, {"normal", {}}, 1);  // a spare waits for the normal family
        auto c = fresh();
        rng_clone_stream(s.get(), c.get());
        expect_same(fill(*s, p, 301), draw(*c, p, 301));
        // Both streams stand at the same place: uniforms and spare alike.
        expect_same(draw(*s, {"normal", {}}, 3), draw(*c, {"normal", {}}, 3));
        expect_same(draw(*s, p, 5), draw(*c, p, 5));
    }
}

TEST_F(VariateProtocol, RejectedFillsWriteMissingAndDrawNothing) {
    for (const Params& p : rejected_params()) {
        SCOPED_TRACE(p.method + (" " + p.args[0]) + (p.args.size() > 1 ? " " + p.args[1] : ""));
        auto s = opened("MT64", 77);
        auto c = fresh();
        rng_clone_stream(s.get(), c.get());
        for (double v : fill(*s, p, 5)) EXPECT_TRUE(SameBits(v, MISSING_INVALID));
        EXPECT_TRUE(SameBits(draw(*s, p, 1)[0], MISSING_INVALID));
        EXPECT_EQ(std::memcmp(&s->gamma_cache, &c->gamma_cache, sizeof s->gamma_cache), 0);
        EXPECT_EQ(std::memcmp(&s->beta_cache, &c->beta_cache, sizeof s->beta_cache), 0);
        EXPECT_EQ(std::memcmp(&s->binomial_cache, &c->binomial_cache, sizeof s->binomial_cache), 0);
        EXPECT_EQ(std::memcmp(&s->poisson_cache, &c->poisson_cache, sizeof s->poisson_cache), 0);
        expect_same(draws(*s, 3), draws(*c, 3));
        // Null array and counts below 1 answer 1 for rejected and valid parameters alike.
        for (const Params& q : {p, valid_params()[5]}) {
            const auto args = parse_variate_args(q.args);
            s->fill_array = nullptr;
            s->fill_count = 3;
            EXPECT_EQ(with_traps([&] { return variate_fills().at(q.method)(s.get(), args); }), 1);
            double one = -7.0;
            s->fill_array = &one;
            s->fill_count = 0;
            EXPECT_EQ(with_traps([&] { return variate_fills().at(q.method)(s.get(), args); }), 1);
            EXPECT_EQ(one, -7.0);
        }
        expect_same(draws(*s, 3), draws(*c, 3));
    }
}

// The caches as a binding leaves them.
void empty_caches(RandomStream& s) {
    s.gamma_cache.shape = RNG_NO_PARAMETER;
    s.binomial_cache.p = RNG_NO_PARAMETER;
    s.binomial_cache.n = RNG_NO_COUNT;
    s.poisson_cache.mean = RNG_NO_PARAMETER;
    std::memset(&s.beta_cache, 0, sizeof s.beta_cache);
}

TEST_F(VariateProtocol, CacheHitGivesWhatAMissGives) {
    for (const Params& p : valid_params()) {
        SCOPED_TRACE(p.method + (p.args.empty() ? std::string() : " " + p.args[0]));
        auto s = opened("XOR128", 31);
        draw(*s, p, 2);  // the caches now hold this method's parameters
        auto c = fresh();
        rng_clone_stream(s.get(), c.get());
        empty_caches(*c);
        expect_same(draw(*s, p, 20), draw(*c, p, 20));
    }
}

TEST_F(VariateProtocol, BindingDropsTheSpareAndEmptiesTheCaches) {
    auto s = opened("MTSWITCH", 555);
    const double first = draw(*s, {"normal", {}}, 1)[0];
    draw(*s, {"gamma", {"2.5"}}, 1);
    draw(*s, {"binomial", {"i:30", "0.25"}}, 1);
    draw(*s, {"poisson", {"4.5"}}, 1);
    EXPECT_EQ(s->normal_spare.has_spare, 1);
    EXPECT_EQ(s->gamma_cache.shape, 2.5);
    EXPECT_EQ(s->binomial_cache.n, 30);
    EXPECT_EQ(s->poisson_cache.mean, 4.5);
    open(*s);  // the same generator, reseeded
    EXPECT_EQ(s->normal_spare.has_spare, 0);
    EXPECT_TRUE(SameBits(s->gamma_cache.shape, RNG_NO_PARAMETER));
    EXPECT_TRUE(SameBits(s->binomial_cache.p, RNG_NO_PARAMETER));
    EXPECT_EQ(s->binomial_cache.n, RNG_NO_COUNT);
    EXPECT_TRUE(SameBits(s->poisson_cache.mean, RNG_NO_PARAMETER));
    // The first normal again, from fresh uniforms rather than a spare.
    EXPECT_TRUE(SameBits(draw(*s, {"normal", {}}, 1)[0], first));
}

// A binomial fill searches the sums of the inversion search once made for
// the whole fill: at every running sum's own value and the doubles on either
// side of it (where a search that stopped one place early or late, or
// compared the other way, would differ), and at the ends of the unit
// interval, its values are those of as many draws.
TEST_F(VariateProtocol, BinomialFillMatchesDrawsAtEverySumOfTheSearch) {
    const std::pair<int32_t, double> cases[] = {{300, 0.5},   {300, 0.177},   {300, 0.823},      {20, 0.3},
                                                {1, 0.5},     {0, 0.4},       {7, 0.0},          {7, 1.0},
                                                {1000000, 5e-6}, {2147483647, 1e-9}, {1000, 0.005}};
    for (const auto& [n, p] : cases) {
        SCOPED_TRACE(::testing::Message() << n << " " << p);
        char hex[32];
        std::snprintf(hex, sizeof hex, "%a", p);
        const Params params{"binomial", {"i:" + std::to_string(n), hex}};
        auto probe = opened("MT64", 3);
        draw(*probe, params, 1);
        const BinomialCache& c = probe->binomial_cache;
        std::vector<double> u = end_probes();
        double x = 0.0, term = c.f0, cum = c.f0;
        for (;;) {
            add_sum_probes(u, cum);
            if (cum > 0.9999999999999999 || term < 2.2250738585072018e-307) break;
            x = x + 1.0;
            term = term * (c.scaled_ratio / x - c.ratio);
            cum = cum + term;
        }
        const Taken taken = expect_fill_equals_draws(params, u, 3);
        EXPECT_EQ(taken.fill, u.size());
        EXPECT_EQ(taken.draws, u.size());
    }
}

// A table fill takes the plain running sum when every entry is finite and
// not negative, and the careful search otherwise: at every running sum, the
// doubles on either side of it and the ends of the unit interval, its values
// (and the uniforms it takes) are those of as many draws, for tables of
// either kind.
TEST_F(VariateProtocol, TableFillMatchesDrawsAtEverySumOfTheSearch) {
    constexpr double kMax = 1.7976931348623157e308;
    constexpr double kInf = std::numeric_limits<double>::infinity();
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::vector<double>> tables = {
        {0.2, 0.3, 0.4},
        {0.1, 0.2, 0.3, 0.25},
        {0.1, 0.0, 0.0, 0.7, 0.2},
        {0.3, 0.3, 0.3, 0.3},
        {1e-300, 4.9406564584124654e-324, 0.5, 1e-17, 0.25},
        {0.5, kMax},
        {0.0},
        {0.25, -0.0, 0.5},
        {0.6, -0.5, 0.7},
        {-kMax, -kMax, 0.5},
        {0.4, kInf, 0.3},
        {-kInf, 0.5, 0.25},
        {0.3, 0.2, kNaN, 0.4},
    };
    for (const auto& t : tables) {
        std::string arg = "t:";
        for (size_t i = 0; i < t.size(); ++i) {
            char hex[40];
            std::snprintf(hex, sizeof hex, "%s%a", i ? "," : "", t[i]);
            arg += hex;
        }
        SCOPED_TRACE(arg);
        const Params params{"table", {"i:" + std::to_string(t.size()), arg}};
        std::vector<double> u = end_probes();
        double sum = 0.0;
        for (double q : t) {
            if (!std::isfinite(q)) continue;
            sum = sum + q;
            if (!std::isfinite(sum)) break;
            add_sum_probes(u, sum);
        }
        const Taken taken = expect_fill_equals_draws(params, u, 5);
        EXPECT_EQ(taken.fill, taken.draws);
    }
}

}  // namespace
