// Second stage of the two-stage tridiagonal reduction: a symmetric band
// matrix reduced to tridiagonal form by chasing bulges with Householder
// reflectors, one sweep per column, eigenvalues only.
#pragma once

// b: the lower band of half-width nb with leading dimension 2nb+1, b(r, j) =
// A(j+r, j) at b[j*(2nb+1) + r]; rows nb+1..2nb of columns 1..n-1 must be zero
// (room for the bulge). b is destroyed. d (n) and e (n-1) receive the
// tridiagonal matrix. work: 2 * nb doubles (the current reflector and the
// scratch of its applications).
void dla_band_to_tridiagonal(int n, int nb, double* b, double* d, double* e, double* work);
