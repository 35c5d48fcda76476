// The ranges of Cody's rational Chebyshev approximations for erf and erfc,
// shared by the normal distribution functions. Arguments are y >= 0 unless
// said otherwise.
#pragma once

// erf(y) = y*A1(y^2)/B1(y^2) for |y| <= 0.46875 (either sign).
double sf_erf_small(double y);

// (1/sqrt(pi) - u*A3(u)/B3(u)) / y with u = 1/y^2: erfc(y) e^(y^2) for y > 4.
double sf_erfc_scaled_large(double y);

// erfc(y) for y > 0.46875: 0 beyond 1003.7843389117924, the large-y form
// above 4, else e^(-y^2) A2(y)/B2(y).
double sf_erfc_above_small(double y);

// erfc(y) for every y >= 0.
double sf_erfc_nonnegative(double y);

constexpr double SF_ERF_SMALL_LIMIT = 0.46875;
constexpr double SF_INV_SQRT2 = 0.7071067811865476;
