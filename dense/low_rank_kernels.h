// Small symmetric low-rank and product kernels without BLAS.
#pragma once

// a(j, k) := a(j, k) - (alpha v(k)) v(j) for 0 <= k <= j < n with v as on
// entry, then v := alpha v (DSYR 'L' with -alpha, then DSCAL). The strict
// upper triangle is not touched.
void dla_sym_rank1_scale_downdate(int n, double alpha, double* v, double* a, int lda);

// c(i, j) := y(j) x(i) for the m x n matrix c (leading dimension m); c is not
// read.
void dla_outer_product(int m, int n, const double* x, const double* y, double* c);

// y := A diag(d) A' x for the m x n matrix A, eight columns at a time: each
// block's eight scaled inner products (one running sum each, rows ascending)
// and then its contribution to every row, summed in column order and added
// to y once. y is not read; with n = 0 it is set to zero (A diag(d) A' is
// the zero matrix then).
void dla_apply_adat(int m, int n, const double* a, int lda, const double* d, const double* x, double* y);
