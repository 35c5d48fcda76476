// Eigenvectors of a symmetric tridiagonal matrix for known eigenvalues by
// inverse iteration (after LAPACK's DSTEIN, with DLAGTF and DLAGTS inside).
#pragma once

// T of order n (diagonal d, off-diagonal e; both only read), split into
// blocks whose ends (one past the last row) are isplit. The m eigenvalues w
// come grouped by block in increasing block order (iblock[j] the 0-based
// block of w[j]), ascending within a block. Column j of z (leading dimension
// ldz) receives the eigenvector of w[j], zero outside its block's rows.
// work: 5b doubles, iwork: b ints, b the largest block order.
// A block's size is the larger of its largest entry and half its largest
// |w[j]| (no eigenvalue exceeds the block's norm). A block whose largest
// entry lies below 2^-969, where the start vector's scaling
// b ||T|| max(LA_EPS, |u_last|) would underflow, or whose size lies above
// 2^400, where it would overflow, is iterated with its eigenvalues
// multiplied by the power of two that brings its size into [0.5, 1); no
// block of the eigen driver is. A vector that does not converge within five
// solves, or whose iterate vanishes (every entry zero), is tried once more,
// from the next start vector, on its block multiplied by the power of two
// that brings the larger of the block's norm and half its largest |w[j]|
// into [0.5, 1) (for a block scaled already, that of the scaled block, so
// that it gives the vectors of the same block at that size). *info counts
// the vectors that failed both times (stored unnormalised as the second try
// left them), and ifail[0..*info-1] lists their indices j; entries from
// *info on are not written. The start vectors come from the seed
// (1, 1, 1, 1) at every call, so the same input gives the same vectors.
void dla_tridiag_inverse_iteration(int n, const double* d, const double* e, int m, const double* w,
                                   const int* iblock, const int* isplit, double* z, int ldz, double* work, int* iwork,
                                   int* ifail, int* info);
