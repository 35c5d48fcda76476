// Two-stage reduction of a symmetric matrix (lower triangle) to tridiagonal
// form for eigenvalues only: full to band of half-width nb by blocked QR
// panels with two-sided matrix-matrix updates, then band to tridiagonal by
// bulge chasing. No orthogonal factor is kept; a is destroyed.
#pragma once

// d (n) and e (n-1) receive the tridiagonal matrix. nb >= 1 and n >= nb
// (n = nb skips the first stage); a width outside 1 .. n is taken as the
// nearest one inside. work: n * (3 * nb + 1) doubles for the width used.
void dla_sym_tridiagonalize_2stage(int n, double* a, int lda, int nb, double* d, double* e, double* work);
