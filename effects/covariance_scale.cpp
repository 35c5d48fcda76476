/*
 * Scales by powers of two so that delta-method covariances can hold elements beyond the double
 * range. eff_scale_jacobian_rows divides a large Jacobian row and records its scale.
 * eff_finish_covariance either hands the scales on or multiplies them back through
 * eff_times_scale, which saturates to an infinity instead of overflowing. Exponents are read from
 * bits and applied with ldexp.
 */
#include "effects/covariance_scale.h"

#include <bit>
#include <cmath>
#include <limits>

#include "platform/scalar_helpers.h"
#include "qxvela/packed.h"

namespace {

// The unbiased exponent of a finite non-zero double's bits (a subnormal
// counts as -1023, which only ever understates it).
int32_t exponent_of(double x) { return static_cast<int32_t>((std::bit_cast<uint64_t>(x) >> 52) & 0x7FF) - 1023; }

// The largest power of two that is a double.
constexpr int32_t kLargestExponent = 1023;

}  // namespace

int32_t eff_scale_exponent(double scale) { return exponent_of(scale); }

void eff_scale_jacobian_rows(double* j1, int32_t v, double* j2, int32_t w, int32_t rows, double* scales,
                             const int32_t* exponents) {
    for (int32_t i = 0; i < rows; ++i) {
        double* r1 = j1 + int64_t{i} * v;
        double* r2 = j2 + int64_t{i} * w;
        const int32_t formed = exponents ? exponents[i] : 0;
        scales[i] = formed == 0 ? 1.0 : std::ldexp(1.0, formed);
        // Exponent bits only: no value of the row reaches a comparison.
        bool usable = eng_all_usable(r1, v) && eng_all_usable(r2, w);
        // Example: a largest entry of 2^300 with formed 0 divides the row by 2^300, giving
        // scales[i] = 2^300. With formed 800, 800 + 300 exceeds 1023, so the row is left alone and
        // its scale stays 2^800.
        int32_t largest = -1023;
        for (int32_t c = 0; c < v; ++c) largest = eng_max_int(largest, exponent_of(r1[c]));
        for (int32_t c = 0; c < w; ++c) largest = eng_max_int(largest, exponent_of(r2[c]));
        if (!usable || largest <= EFF_ROW_SCALE_EXPONENT || formed + largest > kLargestExponent) continue;
        for (int32_t c = 0; c < v; ++c) r1[c] = std::ldexp(r1[c], -largest);
        for (int32_t c = 0; c < w; ++c) r2[c] = std::ldexp(r2[c], -largest);
        scales[i] = std::ldexp(1.0, formed + largest);
    }
}

int32_t eff_row_exponent(int32_t largest) { return largest > EFF_ROW_SCALE_EXPONENT ? largest : 0; }

int32_t eff_exponent_of(double x) { return eng_usable(x) && !eng_exactly_zero(x) ? exponent_of(x) : -1023; }

int32_t eff_exponent_of_product(double x, double y) { return eff_exponent_of(x) + eff_exponent_of(y); }

double eff_scaled_down(double x, int32_t exponent) { return exponent == 0 ? x : std::ldexp(x, -exponent); }

double eff_times_scale(double x, double scale) {
    if (scale == 1.0 || eng_exactly_zero(x) || !eng_usable(x)) return x;
    const int32_t shift = exponent_of(scale);
    // The sum of exponents is the overflow test: x = 1.5 * 2^1000 times 2^30 gives 1030, which
    // becomes an infinity with x's sign.
    if (exponent_of(x) + shift > 1023) return std::copysign(std::numeric_limits<double>::infinity(), x);
    return std::ldexp(x, shift);
}

void eff_finish_covariance(double* cov, int32_t rows, const double* scales, double* scales_out) {
    if (scales_out) {
        // The covariance stays scaled, and only the per-row scales are copied out.
        for (int32_t i = 0; i < rows; ++i) scales_out[i] = scales[i];
        return;
    }
    for (int32_t i = 0; i < rows; ++i)
        for (int32_t k = 0; k <= i; ++k) {
            double& x = cov[qx_packed_index(i, k)];
            // Element (i, k) of the packed lower triangle takes both row scales, one at a time, so
            // each step saturates on its own.
            x = eff_times_scale(eff_times_scale(x, scales[i]), scales[k]);
        }
}
