// QR factorisation of a tall panel (m >= n) with the triangular factor T of
// its compact form Q = H(0)...H(n-1) = I - V T V'. On return R is on and above
// the diagonal of a, the reflectors below it (unit element implied), and the
// upper triangle of t holds T with tau_j on its diagonal.
#pragma once

// Recursive panel QR. flag 1 forms the coupling block T12 at every split of
// the chain of right parts; any other value leaves those blocks unwritten
// (left parts are always factored in full). work: at most n * n / 4 doubles.
void dla_qr_panel_recursive(int m, int n, int flag, double* a, int lda, double* t, int ldt, double* work);

// The base case for 1 <= n <= 4 columns, written out column by column.
void dla_qr_panel_small(int m, int n, int flag, double* a, int lda, double* t, int ldt);
