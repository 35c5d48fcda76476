// With the trapping mode on, no variate method raises a floating-point
// exception or a library condition, for any parameter (NaN, infinities, 0,
// subnormals, the largest double, integers at their limits) and any uniform
// the generators give, including the ends of their ranges and the 0 of a
// generator stuck in a degenerate state; and every rejection loop stops at
// its attempt cap with the missing value when its uniforms never let it
// accept.
#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>

#include "common/bits.h"
#include "specfun/condition_probe.h"
#include "stream_fixture.h"
#include "variate_script.h"

namespace {

using VariateTraps = StreamTest;

constexpr double kInf = std::numeric_limits<double>::infinity();

const double kDoubles[] = {
    std::numeric_limits<double>::quiet_NaN(), MISSING_INVALID, -kInf, kInf, -DBL_MAX, -1.0, -0.0, 0.0,
    5e-324, 1e-310, DBL_MIN, 1e-300, 1e-20, 0.05, 0.0999, 0.1, 0.5, 1.0 - 0x1p-53, 1.0, 1.0 + 0x1p-52,
    1.5, 2.0, 85.0, 1e6, 2147483647.0, 2147483648.0, 1e20, 1e154, 1e300, 0x1p1023, DBL_MAX,
};
const int32_t kInts[] = {INT32_MIN, -1, 0, 1, 2, 3, 300, 301, 1000, INT32_MAX};
// Empty stands for a null pointer.
const std::vector<double> kTables[] = {
    {},
    {0.2, 0.3, 0.4},
    {0.5, std::numeric_limits<double>::quiet_NaN(), 0.5},
    {kInf, 0.5, 0.5},
    {DBL_MAX, DBL_MAX, 1.0},
    {-DBL_MAX, -DBL_MAX, 0.5},
    {-1.0, 2.0, 0.5},
    {5e-324, 0.0, -0.0},
};

// Every combination of extreme arguments for a signature.
void for_each_argument_set(const std::string& sig, std::vector<VariateArg>& args,
                           const std::function<void(const std::vector<VariateArg>&)>& f) {
    if (args.size() == sig.size()) {
        f(args);
        return;
    }
    const char t = sig[args.size()];
    if (t == 'd') {
        for (double d : kDoubles) {
            args.push_back({d, 0, {}});
            for_each_argument_set(sig, args, f);
            args.pop_back();
        }
    } else if (t == 'i') {
        for (int32_t i : kInts) {
            args.push_back({0.0, i, {}});
            for_each_argument_set(sig, args, f);
            args.pop_back();
        }
    } else if (t == 't') {
        // Tables of three entries read with the length before them, which
        // the sweep takes from kInts; only lengths up to 3 stay inside.
        if (args.back().i > 3) return;
        for (const auto& table : kTables) {
            args.push_back({0.0, 0, table});
            for_each_argument_set(sig, args, f);
            args.pop_back();
        }
    }
}

// Uniforms at the ends of what the generators give, mixed with ordinary ones
// so that rejection loops still accept.
struct EdgeUniforms {
    uint64_t x = 0x9E3779B97F4A7C15ull;
    uint64_t k = 0;
    static double draw(void* state) {
        auto* e = static_cast<EdgeUniforms*>(state);
        static const double edges[] = {0x1p-64, 1.0 - 0x1p-53, 0.5, 0x1p-53, 0x1p-32, 1.0 - 0x1p-32, 0.25};
        const uint64_t k = e->k++;
        if (k % 3 == 0) return edges[(k / 3) % 7];
        e->x ^= e->x << 13;
        e->x ^= e->x >> 7;
        e->x ^= e->x << 17;
        return static_cast<double>((e->x >> 11) | 1) * 0x1p-53;
    }
};

TEST_F(VariateTraps, NoExceptionEscapesAnyMethodForAnyParameter) {
    if (qx_running_on_valgrind()) GTEST_SKIP() << "Valgrind does not model unmasked floating-point exceptions";
    auto real = opened("MT64", 99);
    auto edge = opened("MT64", 99);
    EdgeUniforms edges;
    edge->uniform = &EdgeUniforms::draw;
    edge->state = &edges;
    std::vector<double> buffer(6);
    size_t sets = 0;
    for (const auto& [method, sig] : variate_signatures()) {
        const VariateCall& draw = variate_draws().at(method);
        const VariateFillCall& fill = variate_fills().at(method);
        std::vector<VariateArg> args;
        for_each_argument_set(sig, args, [&](const std::vector<VariateArg>& a) {
            // A sample of 2^31 - 1 items takes as many uniforms: right, but
            // too slow for a sweep.
            if (method == "hypergeometric" && a[2].i > 1000) return;
            ++sets;
            for (RandomStream* s : {real.get(), edge.get()}) {
                RaiseRecorder recorder;
                s->fill_array = buffer.data();
                s->fill_count = static_cast<int64_t>(buffer.size());
                const int trap = hardware_trap_code([&] {
                    for (int i = 0; i < 6; ++i) draw(s, a);
                    fill(s, a);
                });
                if (trap != 0 || !recorder.codes().empty()) {
                    std::string text;
                    for (const auto& x : a) text += " " + hex_bits(x.d) + "/" + std::to_string(x.i);
                    ADD_FAILURE() << method << text << ": trap " << trap << ", raises " << recorder.codes().size();
                }
            }
        });
    }
    EXPECT_GT(sets, 3000u);
}

// A generator that gives one value for ever: every rejection loop that this
// value makes reject stops at the attempt cap with the missing value, having
// drawn exactly cap times its uniforms per attempt; methods that take the
// logarithm of a uniform of 0 answer the missing value at once.
TEST_F(VariateTraps, RejectionLoopsStopAtTheirCap) {
    if (qx_running_on_valgrind()) GTEST_SKIP() << "Valgrind does not model unmasked floating-point exceptions";
    constexpr uint64_t kCap = 10000000;
    struct Case {
        const char* method;
        std::vector<std::string> args;
        double uniform;
        uint64_t drawn;  // uniforms the draw takes
    };
    const Case cases[] = {
        {"normal", {}, 0.99, 2 * kCap},            // outside the circle
        {"normal", {}, 0.5, 2 * kCap},             // the centre
        {"cauchy", {}, 0.99, 2 * kCap},            // outside the circle
        {"cauchy", {}, 0.5, 2 * kCap},             // on the axis
        {"gamma", {"2"}, 0.9, 2 * kCap},           // GB
        {"gamma", {"0.05"}, 0.99, 3 * kCap},       // the tail piece
        {"beta", {"0.5", "0.5"}, 0.9, 2 * kCap},   // switching
        {"beta", {"2", "3"}, 0.99, 2 * kCap},      // BB
        {"beta", {"0.3", "4"}, 0.1, 2 * kCap},     // BC
        {"student_t", {"3"}, 0.99, 2 * kCap},      // its normal
        {"fisher_f", {"4", "6"}, 0.99, 2 * kCap},  // its beta
        {"binomial", {"i:301", "0.98"}, 1e-10, 2 * kCap},  // the approximation beyond n
        {"geometric", {"0.5"}, 0.9, kCap},         // counting trials
        {"negative_binomial", {"0.5", "2"}, 0.9, 2 * kCap},  // its gamma
        // A stuck generator's 0.
        {"normal", {}, 0.0, 2 * kCap},
        {"gamma", {"2"}, 0.0, 2 * kCap},
        {"beta", {"0.5", "0.5"}, 0.0, 2 * kCap},
        {"beta", {"2", "3"}, 0.0, 2 * kCap},
        {"beta", {"0.3", "4"}, 0.0, 2 * kCap},
        {"exponential", {}, 0.0, 1},
        {"gamma", {"1"}, 0.0, 1},
        {"weibull", {"2", "1"}, 0.0, 1},
        {"binomial", {"i:1000", "0.5"}, 0.0, 2 * kCap},
        {"poisson", {"100"}, 0.0, 2},
        {"geometric", {"0.0001"}, 0.0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " at " + std::to_string(c.uniform));
        auto s = opened("MT64", 5);
        struct Counted {
            double value;
            uint64_t drawn = 0;
            static double draw(void* st) {
                auto* k = static_cast<Counted*>(st);
                ++k->drawn;
                return k->value;
            }
        } counted{c.uniform};
        s->uniform = &Counted::draw;
        s->state = &counted;
        const std::vector<VariateArg> args = parse_variate_args(c.args);
        RaiseRecorder recorder;
        double v = 0.0;
        const int trap = hardware_trap_code([&] { v = variate_draws().at(c.method)(s.get(), args); });
        EXPECT_EQ(trap, 0);
        EXPECT_TRUE(recorder.codes().empty());
        EXPECT_TRUE(SameBits(v, MISSING_INVALID));
        EXPECT_EQ(counted.drawn, c.drawn);
    }
}

}  // namespace
