// The special functions the variate methods call. They live in the library's
// special-function folder, which sits beside this one rather than below it,
// so the few declarations needed are repeated here instead of including that
// folder's header; a test compiles both headers together, so a declaration
// that drifts from the definition fails to build.
#pragma once

#include <cstdint>

// e^x; +0 below -708.3964185; an overflowing result is raised as a condition.
double sf_exp(double x);

// a^b without raising anything: an overflowing result gives MISSING_INVALID
// with a non-zero *code (as does a domain error or a zero base with b <= 0);
// otherwise *code is 0, and for a base >= 0 with an exponent that is positive
// or not integral the value is bit for bit sf_pow's.
double sf_pow_checked(double a, double b, int32_t* code);

// ln(1 + x), accurate for small |x|.
double sf_log1p(double x);
