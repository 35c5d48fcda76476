// Bit-level comparison of doubles: missing values are compared by pattern.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>

#include "qxvela/missing.h"

inline uint64_t bits_of(double x) { return std::bit_cast<uint64_t>(x); }

inline std::string hex_bits(double x) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "0x%016llx (%.17g)", static_cast<unsigned long long>(bits_of(x)), x);
    return buf;
}

// gtest assertion: the two doubles have the same bit pattern.
inline ::testing::AssertionResult SameBits(double a, double b) {
    if (bits_of(a) == bits_of(b)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << hex_bits(a) << " != " << hex_bits(b);
}

// gtest assertion: |a - b| <= rel * max(|b|, floor), with NaNs compared by bits.
inline ::testing::AssertionResult NearRel(double a, double b, double rel, double floor = 1.0) {
    if (a != a || b != b) return SameBits(a, b);
    double scale = (b < 0 ? -b : b);
    if (scale < floor) scale = floor;
    double d = a - b;
    if (d < 0) d = -d;
    if (d <= rel * scale) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << a << " vs " << b << ": relative difference " << d / scale
                                         << " above " << rel;
}
