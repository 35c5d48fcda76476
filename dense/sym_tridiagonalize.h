// Householder reduction of a symmetric matrix to tridiagonal form
// T = Q' A Q (after LAPACK's DSYTRD with uplo 'L').
#pragma once

// Panel width for order n: 32, 48, 64, 80 or 96.
int dla_tridiagonalize_panel_width(int n);

// Reduces the lower triangle of a (order n, leading dimension lda). On exit
// d holds the diagonal of T, e(0..n-2) its subdiagonal and tau(0..n-2) the
// reflector factors; column i of a below the subdiagonal holds v(i+2..n-1) of
// reflector i (v(i+1) = 1 implied), Q = H(0) H(1) ... H(n-2). w is scratch of
// n * dla_tridiagonalize_panel_width(n) doubles, used only when n - 1 >= that
// width. The strict upper triangle is never read or written.
void dla_sym_tridiagonalize(int n, double* a, int lda, double* d, double* e, double* tau, double* w);
