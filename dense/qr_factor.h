// Blocked QR factorisation and least squares (after LAPACK's DGEQRF and the
// overdetermined branch of DGELS). On return R is on and above the diagonal
// and column j below it holds v_j of H(j) = I - tau_j v_j v_j' (unit element
// implied), Q = H(0) ... H(min(m, n) - 1).
#pragma once

// Panels of 32 columns, or 96 from min(m, n) = 1400 on, each factored by the
// recursive panel with its T; the columns right of it get the panel's Q'.
// work: nb * n + nb * nb / 4 doubles.
void dla_qr_factor(int m, int n, double* a, int lda, double* tau, double* work);

// Least-squares solution of the full-rank system A X = B with m >= n, in
// panels of four columns. factored 0: A is factored here (tau is not used);
// any other value: a and tau hold the factorisation dla_qr_factor leaves, and
// a is only read. Returns LA_OK with X in rows 0..n-1 of B and the rest of
// Q'B below it, or LA_SINGULAR at an exactly zero diagonal element of R (B
// then holds Q'B). m < n, which this solver does not cover, returns
// LA_SINGULAR at once with nothing touched: the n x n triangle it would solve
// with has no diagonal beyond row m-1.
// work: 16 + 4 * max(n, nrhs) doubles.
int dla_qr_least_squares(int factored, int m, int n, double* a, int lda, double* tau, int nrhs, double* b,
                         int ldb, double* work);

// The factorisation of dla_qr_factor in panels of 96 columns, overwriting the
// m x nrhs matrix B (leading dimension lda) with Q' B panel by panel.
// work: 96 * 96 + 96 * max(n - 96, nrhs, 48) doubles.
void dla_qr_factor_with_rhs(int m, int n, double* a, int lda, int nrhs, double* b, double* tau, double* work);
