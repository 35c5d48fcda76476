// Delta-method covariances whose elements may lie beyond the double range
// while the standard errors do not (a total ratio near 1e304 has a variance
// near 1e608): a Jacobian row with huge entries is divided by a power of two
// before the product, and the covariance keeps that row's scale, element
// (i, k) standing for itself times scale_i * scale_k. Rows of ordinary size
// keep the scale 1 and every operation they had.
#pragma once

#include <cstdint>

// Above this exponent of a row's largest entry the row is scaled.
constexpr int32_t EFF_ROW_SCALE_EXPONENT = 256;

// Rows 0 .. rows-1 of J1 (v columns) and J2 (w columns), row-major, taken
// together: a row whose largest entry lies beyond 2^256 is divided by the
// power of two that brings that entry into [1, 2), which scales[i] then
// holds; every other row stays as it is, with scales[i] = 1, and so does a
// row holding a value that is no usable number. With exponents, row i comes
// already divided by 2^exponents[i] (the ratio kernels form the gradient of
// a ratio near the top of the doubles so, eff_row_exponent), and its scale
// includes that power; a row whose two powers together lie beyond the
// doubles keeps the first alone.
void eff_scale_jacobian_rows(double* j1, int32_t v, double* j2, int32_t w, int32_t rows, double* scales,
                             const int32_t* exponents);

// A gradient row whose terms are products of a value as large as
// 2^exponent and a derivative of ordinary size (a ratio's derivative is the
// ratio times that of its logarithm) can lie beyond the doubles where the
// value does not: such a row is formed divided by 2^exponent. The exponent
// of a row whose terms are at most 2^largest: largest when that lies
// beyond 2^256, else 0 (an ordinary row is formed as it is).
int32_t eff_row_exponent(int32_t largest);
// The binary exponent of a usable non-zero double, the sum of those of
// two doubles (of their product, to within 1), and -1023 for 0 or a value
// that is no usable number.
int32_t eff_exponent_of(double x);
int32_t eff_exponent_of_product(double x, double y);
// x divided by 2^exponent, exactly x for an exponent of 0.
double eff_scaled_down(double x, int32_t exponent);

// The kernel's packed covariance of order `rows` after its products: with
// scales_out, the scales go there and the covariance stays scaled (the
// evaluation of a setting forms its standard errors from it); without, every
// element is multiplied by its two scales, one beyond the double range
// becoming an infinity of its sign (the host's direct entry).
void eff_finish_covariance(double* cov, int32_t rows, const double* scales, double* scales_out);

// x * scale for a scale that is a power of two of at least 1, or an infinity
// of x's sign where the product lies beyond the double range; never traps.
double eff_times_scale(double x, double scale);

// The exponent of a scale (a power of two).
int32_t eff_scale_exponent(double scale);
