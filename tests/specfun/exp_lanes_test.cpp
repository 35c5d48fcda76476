// The exponential over an array: every value gets the bits, the raised
// conditions and the sticky flags of its own sf_exp call, wherever it sits in
// the array and whatever its neighbours are.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "common/bits.h"
#include "common/fp_trap_scope.h"
#include "qxvela/fpmode.h"
#include "specfun/condition_probe.h"
#include "specfun/specfun.h"

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();

// Arguments at every edge of the exponential and of its several-at-a-time
// range.
std::vector<double> edge_arguments() {
    return {0.0, -0.0, 5e-324, -5e-324, 2.2250738585072014e-308, 1e-300, -1e-300,
                            2.710505e-20, -2.710505e-20, 2.7105e-20, -2.7105e-20, 2.7106e-20, -2.7106e-20,
                            1e-10, -1e-10, 0.5, -0.5, 0.6931471805599453, -0.6931471805599453, 1.0, -1.0,
                            700.0, -700.0, 707.0, -707.0, 707.0000000000001, -707.0000000000001, 708.0, -708.0,
                            -708.3964185, -708.39641850000001, -708.4, -709.0, -720.0, -744.4, -745.1, -746.0,
                            -1e300, -kInf, 709.0, 709.78, 709.7827128933839, 709.782712893384, 710.0, 1e300, kInf};
}

// The edges and their neighbouring doubles, then a spread over the whole
// argument range.
std::vector<double> arguments() {
    const std::vector<double> edges = edge_arguments();
    std::vector<double> v = edges;
    for (double e : edges) {
        if (!std::isfinite(e)) continue;
        v.push_back(std::nextafter(e, kInf));
        v.push_back(std::nextafter(e, -kInf));
    }
    uint64_t s = 0x9e3779b97f4a7c15ull;
    for (int32_t i = 0; i < 3000; ++i) {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        const double u = static_cast<double>(s >> 11) * 0x1p-53;
        // Most in [-760, 760], some spread over the magnitudes below 1.
        v.push_back(i % 4 == 3 ? std::ldexp(u - 0.5, -static_cast<int32_t>(s % 70)) : 1520.0 * (u - 0.5));
    }
    return v;
}

struct Outcome {
    std::vector<double> values;
    std::vector<uint32_t> raised;  // the codes raised through the host, in order
    uint32_t flags;                // the sticky flags left in the register
};

// Runs f in the trapping mode with clear flags, under a recorder.
template <class F>
Outcome record(F f, size_t n) {
    Outcome o;
    o.values.assign(n + 1, -7.25);  // one more: nothing is written past n
    RaiseRecorder recorder;
    const uint32_t saved = qx_mxcsr_read();
    qx_mxcsr_write(QX_MXCSR_TRAPPING);
    f(o.values.data());
    o.flags = qx_mxcsr_read() & QX_MXCSR_FLAGS;
    qx_mxcsr_write(saved);
    o.raised = recorder.codes();
    return o;
}

void expect_same(const double* x, size_t n) {
    const Outcome lanes = record([&](double* y) { sf_exp_lanes(x, y, static_cast<int32_t>(n)); }, n);
    const Outcome single = record(
        [&](double* y) {
            for (size_t i = 0; i < n; ++i) y[i] = sf_exp(x[i]);
        },
        n);
    for (size_t i = 0; i <= n; ++i)
        ASSERT_TRUE(SameBits(lanes.values[i], single.values[i])) << "x = " << hex_bits(i < n ? x[i] : 0.0);
    EXPECT_EQ(lanes.raised, single.raised);
    EXPECT_EQ(lanes.flags, single.flags) << "first x = " << hex_bits(x[0]);
}
}  // namespace

TEST(SfExpLanes, EveryValueHasTheBitsAndConditionsOfItsOwnCall) {
    const std::vector<double> x = arguments();
    expect_same(x.data(), x.size());
}

TEST(SfExpLanes, EveryPlaceInShortArraysAlike) {
    // Each edge value at every place of arrays of 1 to 9 values, among
    // neighbours in the common range and among neighbours outside it.
    const std::vector<double> edges = edge_arguments();
    for (double fill : {-3.5, 1e-30, -800.0}) {
        for (size_t n = 1; n <= 9; ++n) {
            for (size_t at = 0; at < n; ++at) {
                for (double e : edges) {
                    std::vector<double> x(n, fill);
                    x[at] = e;
                    SCOPED_TRACE(testing::Message() << "n " << n << " at " << at << " fill " << fill);
                    expect_same(x.data(), n);
                    if (HasFatalFailure()) return;
                }
            }
        }
    }
}

TEST(SfExpLanes, ResultsMayReplaceTheirArguments) {
    const std::vector<double> x = arguments();
    const size_t n = x.size();
    const Outcome in_place = record(
        [&](double* y) {
            std::copy(x.begin(), x.end(), y);
            sf_exp_lanes(y, y, static_cast<int32_t>(n));
        },
        n);
    const Outcome single = record(
        [&](double* y) {
            for (size_t i = 0; i < n; ++i) y[i] = sf_exp(x[i]);
        },
        n);
    for (size_t i = 0; i < n; ++i) ASSERT_TRUE(SameBits(in_place.values[i], single.values[i])) << hex_bits(x[i]);
}

// The vector source compiles without a word from the compiler: a build's
// first screen shows no note about the ABI of its vectors of four doubles
// (GCC's "the ABI for passing parameters with 32-byte alignment has changed",
// which no pragma silences).
TEST(SfExpLanes, CompilesWithoutACompilerNote) {
    const std::string command = std::string("'" QX_CXX_COMPILER "' " QX_LIBRARY_CXX_FLAGS " -I'" QX_SOURCE_DIR
                                            "' -I'" QX_SOURCE_DIR "/include' -c '" QX_SOURCE_DIR
                                            "/specfun/exp_lanes.cpp' -o /dev/null 2>&1");
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string said;
    char buffer[4096];
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) said.append(buffer, got);
    EXPECT_EQ(pclose(pipe), 0) << said;
    EXPECT_EQ(said, "");
}
