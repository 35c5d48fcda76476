// The special functions bit for bit against a second, independent writing of
// each algorithm (tests/oracles/specfun_bits.py, whose output is
// tests/fixtures/specfun_bits.txt): a few thousand arguments per range, every
// result compared as its 64 bits, every code as its value. A different
// exponential, a reordered product or a coefficient off by one unit shows up
// here, where an accuracy bound would let it pass.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/fp_trap_scope.h"
#include "specfun/specfun.h"

namespace {

// Outputs in the fixture's notation: a double as the 16 hexadecimal digits
// of its bits, an integer in decimal.
using Outputs = std::vector<std::string>;

// Writes the double's 64 bits as exactly 16 zero-padded lowercase hex digits (the buffer holds 16
// digits plus the terminator), so two results match as text only when every bit matches, including
// the sign of zero and NaN payloads.
std::string hex(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, b);
    return text;
}

// Inverse of hex: base-16 parsing restores the exact bit pattern of a fixture token, with no
// rounding through decimal.
double from_hex(const std::string& token) {
    const uint64_t b = std::strtoull(token.c_str(), nullptr, 16);
    double v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

// Status codes and pole flags are compared as decimal text, next to the hex values on the same
// line.
std::string dec(int64_t v) { return std::to_string(v); }

// --- Arguments, made as the oracle makes them --------------------------------

double frac_seq(int i, double g) {
    // Fractional part of (i + 1) * g, in [0, 1). For g = 0.6180339887498949: i = 0 gives about
    // 0.618 and i = 1 gives 1.236 - 1 = about 0.236. The index drives the sequence, so argument i
    // is the same on every run.
    const double t = (i + 1) * g;
    return t - std::floor(t);
}

uint64_t bits_of(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

double from_bits(uint64_t b) {
    double v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

// A spec reads kind:lo:hi. "lin" maps u linearly onto [lo, hi]. "int" floors that value, so
// lin:0:10 at u = 0.25 gives 2.5 and int:0:10 gives 2.
double make_arg(const std::string& spec, double u) {
    const size_t a = spec.find(':'), b = spec.find(':', a + 1);
    const std::string kind = spec.substr(0, a);
    const double lo = std::strtod(spec.substr(a + 1, b - a - 1).c_str(), nullptr);
    const double hi = std::strtod(spec.substr(b + 1).c_str(), nullptr);
    if (kind == "lin") return lo + (hi - lo) * u;
    if (kind == "int") return std::floor(lo + (hi - lo) * u);
    if (kind == "log" || kind == "nlog") {
        const uint64_t lb = bits_of(lo), hb = bits_of(hi);
        // For positive lo below hi, the bit pattern grows with the value. Stepping evenly through
        // the patterns therefore spreads the points evenly over the exponents, and "nlog" mirrors
        // them to negative values.
        const double x = from_bits(lb + static_cast<uint64_t>(u * static_cast<double>(hb - lb)));
        return kind == "nlog" ? -x : x;
    }
    // The failure is recorded, but 0 is returned so the rest of the range still runs.
    ADD_FAILURE() << "unknown argument generator " << spec;
    return 0.0;
}

// --- The library, one entry per fixture function ------------------------------

using Eval = std::function<Outputs(const std::vector<double>&)>;

// The arity says how many hex arguments a list line starts with, or how many arguments are
// generated for a generated range.
struct Function {
    int arity;
    Eval eval;
};

// Wraps a one-argument double function so it returns the Outputs form, a single hex token.
Eval single(double (*f)(double)) {
    return [f](const std::vector<double>& a) { return Outputs{hex(f(a[0]))}; };
}

// Built once on first call. Each entry returns its outputs in the fixture's column order: the
// integer code first, if there is one, then the hex values.
const std::map<std::string, Function>& functions() {
    static const std::map<std::string, Function> table = {
        {"exp", {1, single(sf_exp)}},
        {"pow", {2, [](const std::vector<double>& a) { return Outputs{hex(sf_pow(a[0], a[1]))}; }}},
        {"pow_checked",
         {2,
          [](const std::vector<double>& a) {
              int32_t code = -1;
              const double v = sf_pow_checked(a[0], a[1], &code);
              return Outputs{dec(code), hex(v)};
          }}},
        {"normal_cdf", {1, single(sf_normal_cdf)}},
        {"erf", {1, single(sf_erf)}},
        {"erfc", {1, single(sf_erfc)}},
        {"normal_quantile", {1, single(sf_normal_quantile)}},
        {"log_tails",
         {1,
          [](const std::vector<double>& a) {
              double c = 0, s = 0, p = 0;
              const int32_t code = sf_normal_log_tails(a[0], &c, &s, &p);
              return Outputs{dec(code), hex(c), hex(s), hex(p)};
          }}},
        {"mills_ratio",
         {1,
          [](const std::vector<double>& a) {
              double r = 0;
              const int32_t code = sf_mills_ratio(a[0], &r);
              return Outputs{dec(code), hex(r)};
          }}},
        {"inverse_gaussian_cdf",
         {2, [](const std::vector<double>& a) { return Outputs{hex(sf_inverse_gaussian_cdf(a[0], a[1]))}; }}},
        {"normal_interval_prob",
         {2,
          [](const std::vector<double>& a) {
              // The third argument is always the difference of the first two, as in the accuracy
              // test.
              return Outputs{hex(sf_normal_interval_prob(a[0], a[1], a[0] - a[1]))};
          }}},
        {"log_gamma", {1, single(sf_log_gamma)}},
        {"digamma",
         {1,
          [](const std::vector<double>& a) {
              double psi = 0;
              const int32_t code = sf_digamma(a[0], &psi);
              return Outputs{dec(code), hex(psi)};
          }}},
        {"digamma_difference",
         {2,
          [](const std::vector<double>& a) {
              double d = -1;
              const int32_t code = sf_digamma_difference(a[0], a[1], &d);
              return Outputs{dec(code), hex(d)};
          }}},
        {"trigamma",
         {1,
          [](const std::vector<double>& a) {
              int32_t pole = -1;
              const double v = sf_trigamma(a[0], &pole);
              return Outputs{dec(pole), hex(v)};
          }}},
        {"expm1", {1, single(sf_expm1)}},
        {"log1p", {1, single(sf_log1p)}},
        {"multivariate_log_gamma",
         {2,
          [](const std::vector<double>& a) {
              double r = 0;
              // The fixture carries the integer dimension as a double, so it is truncated here.
              const int32_t code = sf_multivariate_log_gamma(a[0], static_cast<int32_t>(a[1]), &r);
              return Outputs{dec(code), hex(r)};
          }}},
    };
    return table;
}

// A mixture line: count, then weight, mean and sd per component, then the
// point (log probabilities) or option and probability (quantile); the
// outputs follow. Returns the outputs the library gives and how many input
// tokens the line has.
Outputs mixture_outputs(const std::string& function, const std::vector<std::string>& tokens, size_t* inputs) {
    // Token layout for n = 2: tokens[0] is the count, tokens 1 to 6 are weight, mean and sd per
    // component, and the remaining inputs start at index 7.
    const int32_t n = std::atoi(tokens[0].c_str());
    std::vector<double> w(n), m(n), s(n);
    for (int32_t i = 0; i < n; ++i) {
        w[i] = from_hex(tokens[1 + 3 * i]);
        m[i] = from_hex(tokens[2 + 3 * i]);
        s[i] = from_hex(tokens[3 + 3 * i]);
    }
    NormalMixture mixture{};
    mixture.count = n;
    mixture.weights = w.data();
    mixture.means = m.data();
    mixture.sds = s.data();
    // Index of the first token after the components.
    const size_t rest = 1 + 3 * static_cast<size_t>(n);
    // Only mixture_log_probs takes this branch. Every other mixture function is read as a quantile
    // line with an option and a probability.
    if (function == "mixture_log_probs") {
        *inputs = rest + 1;
        mixture.options = SF_MIXTURE_LOG_PROBS;
        mixture.point = from_hex(tokens[rest]);
        const int32_t code = with_traps([&] { return sf_normal_mixture_prepare(&mixture); });
        Outputs out{dec(code), hex(mixture.log_cdf), hex(mixture.log_sf), hex(mixture.log_density)};
        // The weights are read back after the call, so the fixture also fixes whatever the call
        // leaves in them.
        for (double v : w) out.push_back(hex(v));
        return out;
    }
    *inputs = rest + 2;
    // The quantile line carries the option as a decimal integer. One probability fills both the
    // lower and upper fields.
    mixture.options = std::atoi(tokens[rest].c_str());
    mixture.lower_prob = mixture.upper_prob = from_hex(tokens[rest + 1]);
    const int32_t code = with_traps([&] { return sf_normal_mixture_prepare(&mixture); });
    return Outputs{dec(code), dec(mixture.state), hex(mixture.point)};
}

// Tokens are split on any run of whitespace.
std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> tokens;
    std::istringstream in(line);
    std::string t;
    while (in >> t) tokens.push_back(t);
    return tokens;
}

// Joins tokens[from, to) with single spaces. The end is clamped to the vector's size.
std::string join(const std::vector<std::string>& tokens, size_t from, size_t to) {
    std::string s;
    for (size_t i = from; i < to && i < tokens.size(); ++i) s += (s.empty() ? "" : " ") + tokens[i];
    return s;
}

// One result for each "@" header in the fixture.
struct RangeResult {
    std::string name;
    int count = 0;
    int mismatches = 0;
    std::string first;  // the first mismatch, for the failure message
};

// Compares every range of the fixture; one result per range.
std::vector<RangeResult> compare_fixture() {
    // If the fixture cannot be opened, the loop reads nothing and the list comes back empty, which
    // the size check in the test catches.
    std::ifstream in(std::string(QX_FIXTURES_DIR) + "/specfun_bits.txt");
    std::vector<RangeResult> results;
    std::string line, function;
    std::vector<std::string> specs;
    bool list = false;
    int index = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> tokens = split(line);
        // A header line: tokens[1] is the function, tokens[2] is the range name, and tokens[3] is
        // either "list" or the first argument spec. The specs run up to the second-to-last token.
        if (tokens[0] == "@") {
            function = tokens[1];
            list = tokens[3] == "list";
            specs.assign(tokens.begin() + 3, tokens.end() - 1);
            results.push_back({function + " " + tokens[2], 0, 0, ""});
            // The argument index restarts at 0 for each range, so generated arguments follow the
            // same sequence as the oracle's.
            index = 0;
            continue;
        }
        // A data line is counted against the most recent header, so one must come before it.
        RangeResult& r = results.back();
        Outputs got;
        size_t inputs = 0;
        std::vector<double> args;
        // Mixture lines always carry their inputs explicitly and do not use the arity table.
        if (function.rfind("mixture_", 0) == 0) {
            got = mixture_outputs(function, tokens, &inputs);
        } else {
            const auto f = functions().find(function);
            if (f == functions().end()) {
                ADD_FAILURE() << "no library function for " << function;
                return results;
            }
            // A list line starts with its arguments in hex. A generated line holds only outputs
            // (inputs stays 0), and its arguments come from the index, with a separate multiplier
            // for the second argument.
            if (list) {
                inputs = static_cast<size_t>(f->second.arity);
                for (size_t k = 0; k < inputs; ++k) args.push_back(from_hex(tokens[k]));
            } else {
                args.push_back(make_arg(specs[0], frac_seq(index, 0.6180339887498949)));
                if (f->second.arity == 2) args.push_back(make_arg(specs[1], frac_seq(index, 0.7548776662466927)));
            }
            got = with_traps([&] { return f->second.eval(args); });
        }
        // Every token after the inputs is an expected output. Because the outputs are compared as
        // text, an extra or missing output counts as a mismatch.
        const std::vector<std::string> want(tokens.begin() + static_cast<std::ptrdiff_t>(inputs), tokens.end());
        ++r.count;
        if (got != want) {
            ++r.mismatches;
            // Only the first mismatch of a range is kept, for the failure message.
            if (r.first.empty()) {
                std::string at;
                for (double a : args) at += hex(a) + " (" + std::to_string(a) + ") ";
                // List and mixture lines leave args empty, so the raw input tokens are shown
                // instead.
                r.first = "argument " + std::to_string(index) + " " + (args.empty() ? join(tokens, 0, inputs) : at) +
                          ": want " + join(want, 0, want.size()) + ", got " + join(got, 0, got.size());
            }
        }
        // The index advances once per data line, whether or not it matched.
        ++index;
    }
    return results;
}

TEST(SpecfunBits, EveryRangeMatchesTheIndependentTranscription) {
    const std::vector<RangeResult> results = compare_fixture();
    // Fewer than 61 ranges means the fixture is absent or truncated.
    ASSERT_GT(results.size(), 60u) << "fixture tests/fixtures/specfun_bits.txt missing or short";
    int total = 0;
    for (const RangeResult& r : results) {
        total += r.count;
        EXPECT_EQ(r.mismatches, 0) << r.name << ": " << r.mismatches << " of " << r.count << " differ; first at "
                                   << r.first;
    }
    // The total across all ranges has to exceed 100000 comparisons.
    EXPECT_GT(total, 100000);
}

}  // namespace
