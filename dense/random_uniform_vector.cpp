#include "dense/random_uniform_vector.h"

#include <array>
#include <cstdint>

namespace {

// Numbers drawn from one seed before the seed is advanced.
constexpr int kBlock = 64;

// Row i (from 0) holds a^(i+1) mod 2^48 as four base-4096 digits, most
// significant first, with a = 33952834046453: the multiplier table of the
// generator, computed rather than transcribed.
constexpr std::array<std::array<int32_t, 4>, kBlock> make_multipliers() {
    constexpr uint64_t a = 33952834046453u;
    constexpr uint64_t mask = (uint64_t{1} << 48) - 1;
    std::array<std::array<int32_t, 4>, kBlock> rows{};
    uint64_t p = 1;
    for (int i = 0; i < kBlock; ++i) {
        // The product of two 48-bit numbers, reduced mod 2^48 in 24-bit halves.
        const uint64_t lo = a & 0xFFFFFFu, hi = a >> 24;
        const uint64_t plo = p & 0xFFFFFFu, phi = p >> 24;
        p = (lo * plo + (((lo * phi + hi * plo) & 0xFFFFFFu) << 24)) & mask;
        for (int k = 0; k < 4; ++k) rows[i][k] = static_cast<int32_t>((p >> (36 - 12 * k)) & 4095u);
    }
    return rows;
}

constexpr auto kMultipliers = make_multipliers();
static_assert(kMultipliers[0][0] == 494 && kMultipliers[0][1] == 322 && kMultipliers[0][2] == 2508 &&
              kMultipliers[0][3] == 2549);
static_assert(kMultipliers[63][0] == 2770 && kMultipliers[63][1] == 1238 && kMultipliers[63][2] == 1956 &&
              kMultipliers[63][3] == 2817);

constexpr double kR = 0.000244140625;  // 1/4096

// Numbers 0..count-1 of one block from the seed s, which afterwards holds the
// state of the last number.
void block(int count, int32_t s[4], double* x) {
    int32_t t1 = 0, t2 = 0, t3 = 0, t4 = 0;
    for (int i = 0; i < count; ++i) {
        const std::array<int32_t, 4>& m = kMultipliers[i];
        for (;;) {
            t4 = s[3] * m[3];
            t3 = t4 / 4096;
            t4 -= 4096 * t3;
            t3 = t3 + s[2] * m[3] + s[3] * m[2];
            t2 = t3 / 4096;
            t3 -= 4096 * t2;
            t2 = t2 + s[1] * m[3] + s[2] * m[2] + s[3] * m[1];
            t1 = t2 / 4096;
            t2 -= 4096 * t1;
            t1 = (t1 + s[0] * m[3] + s[1] * m[2] + s[2] * m[1] + s[3] * m[0]) % 4096;
            const double u = kR * (static_cast<double>(t1) +
                                   kR * (static_cast<double>(t2) + kR * (static_cast<double>(t3) + kR * static_cast<double>(t4))));
            // 1.0 can come out of the rounding alone; the seed is nudged and
            // the number drawn again, and the nudge stays for the block.
            if (u == 1.0) {
                for (int k = 0; k < 4; ++k) s[k] += 2;
                continue;
            }
            x[i] = 2.0 * u - 1.0;
            break;
        }
    }
    s[0] = t1;
    s[1] = t2;
    s[2] = t3;
    s[3] = t4;
}

}  // namespace

void dla_random_uniform_vector(int n, int* iseed, double* x) {
    if (n <= 0) return;
    int32_t s[4] = {iseed[0], iseed[1], iseed[2], iseed[3]};
    for (int start = 0; start < n; start += kBlock) {
        const int count = n - start < kBlock ? n - start : kBlock;
        block(count, s, x + start);
    }
    for (int k = 0; k < 4; ++k) iseed[k] = s[k];
}
