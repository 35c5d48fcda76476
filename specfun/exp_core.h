// The exponential's reduction and rational form, shared by sf_exp and its
// lanes form (sf_exp_lanes) so that both evaluate the same operations in the
// same order. V is double or a vector of doubles (GCC's vector extensions),
// whose operators take a double as a broadcast.
#pragma once

namespace sf_exp_core {

constexpr double kOverflowLimit = 709.78271289339;
constexpr double kTiny = 2.710505e-20;
constexpr double kInvLn2 = 1.4426950408889634;
constexpr double kMinusLn2 = -0.6931471805599453;
constexpr double kP1 = 0.25, kP2 = 0.006943600015117929, kP3 = 1.6520330026827912e-05;
constexpr double kQ1 = 0.5, kQ2 = 0.05555386669690012, kQ3 = 0.0004958628849054413;

// The multiple of ln 2 before truncation: |x| / ln 2 + 1/2.
template <class V>
[[gnu::always_inline]] inline V multiple_of_ln2(V abs_x) {
    return abs_x * kInvLn2 + 0.5;
}

// x - n ln 2 for the signed integer n (as a double).
template <class V>
[[gnu::always_inline]] inline V reduced(V x, V n) {
    return x + n * kMinusLn2;
}

// e^r / 2 for the reduced argument r, within [0.35, 0.71].
template <class V>
[[gnu::always_inline]] inline V half_exp_reduced(V r) {
    const V z = r * r;
    const V p = r * (kP1 + z * (kP2 + z * kP3));
    const V q = kQ1 + z * (kQ2 + z * kQ3);
    return 0.5 + p / (q - p);
}

}  // namespace sf_exp_core
