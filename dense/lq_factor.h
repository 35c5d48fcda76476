// LQ factorisation A = L Q of a general m x n matrix (after LAPACK's DGELQF
// with recursive DGELQT3 panels). On return L is on and below the diagonal;
// row i right of the diagonal holds v_i of H(i) = I - tau_i v_i' v_i (unit
// element implied), Q = H(k-1) ... H(0) with k = min(m, n).
#pragma once

// Blocks of 32, 64 or 96 rows (k up to 512, up to 1024, above), each factored
// by the recursive panel; the rows below are updated by the row-wise block
// reflector. work: nb * max(m, nb) doubles.
void dla_lq_factor(int m, int n, double* a, int lda, double* tau, double* work);

// Recursive LQ of a panel of 1 <= m <= n rows with its triangular factor T
// (row-wise forward form; T(j, j) = tau_j). flag 1 forms the coupling block
// of each split along the chain of lower parts; any other value leaves those
// blocks as they were. The strictly lower part of T is scratch.
void dla_lq_panel_recursive(int m, int n, int flag, double* a, int lda, double* t, int ldt);

// The base case for 1 <= m <= 4 rows, written out row by row.
void dla_lq_panel_small(int m, int n, int flag, double* a, int lda, double* t, int ldt);
