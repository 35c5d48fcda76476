// Householder reflectors H = I - tau * v * v' with v(0) = 1, and the
// overflow-safe length of a two-vector.
#pragma once

// sqrt(x^2 + y^2) without intermediate overflow (as DLAPY2): NaN in, NaN out;
// an infinite argument gives +Inf.
double dla_safe_hypot(double x, double y);

// Reflector mapping (alpha, x) to (beta, 0, ..., 0), as DLARFG. x[0] holds
// alpha on entry and beta on exit; x[1..n-1] become v(1..n-1). A norm of
// x[1..n-1] at or below LA_TINY gives tau = 0 and leaves x untouched.
void dla_reflector_generate(int n, double* x, double* tau);
// The same with the n elements at x[0], x[incx], ..., x[(n-1)*incx].
void dla_reflector_generate_strided(int n, double* x, int incx, double* tau);

// c := H * c (side "L...") or c := c * H (any other first character), as
// DLARF: trailing zeros of v and the zero border of c are skipped. c is m x n;
// v has m (left) or n (right) elements at stride incv; work holds n (left)
// or m (right) doubles.
void dla_reflector_apply(const char* side, int m, int n, const double* v, int incv, double tau, double* c,
                         int ldc, double* work);

// Lower triangle of c := H * c * H for a symmetric n x n matrix held in its
// lower triangle, as DLARFY with uplo 'L'; v at stride 1; work holds n doubles.
// The strict upper triangle is neither read nor written.
void dla_symmetric_reflector_apply(int n, const double* v, double tau, double* c, int ldc, double* work);
