// Products of compressed-column matrices into a dense Y: A B, and the lower
// triangles of the weighted cross-product A' W A and outer product A W A'.
// beta is a switch (0.0 of either sign discards, anything else adds); the
// weighted products never touch Y's strictly upper triangle. A negative size,
// or a leading dimension shorter than a column of Y, writes nothing (neither
// Y nor the work array).
#pragma once

// Y (m x n) = A B, A m x k, B k x n; each element receives its terms in the
// storage order of B's column and, within each, of A's column. An A or B
// without entries clears Y (beta 0) or leaves it alone.
void spk_csc_times_csc_dense(int m, int n, int k, const int* ap, const int* ai, const double* ax, const int* bp,
                             const int* bi, const double* bx, double beta, double* y, int ldy);

// Lower triangle of Y (n x n) = A' W A for the m x n matrix A, W = diag(w) of
// m row weights or, with identity nonzero, I (w not read). work: 12 nnz +
// 4 (m + 1) bytes, nnz = ap[n], aligned for doubles; it receives the weighted
// transpose of A.
void spk_csc_weighted_crossproduct(int n, int m, const int* ap, const int* ai, const double* ax, int identity,
                                   const double* w, double beta, double* y, int ldy, void* work);

// Lower triangle of Y (m x m) = A W A' for the m x n matrix A, W = diag(w) of
// n column weights or I. work as above.
void spk_csc_weighted_outer_product(int m, int n, const int* ap, const int* ai, const double* ax, int identity,
                                    const double* w, double beta, double* y, int ldy, void* work);
