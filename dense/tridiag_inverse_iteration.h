// Eigenvectors of a symmetric tridiagonal matrix for known eigenvalues by
// inverse iteration (after LAPACK's DSTEIN, with DLAGTF and DLAGTS inside).
#pragma once

// T of order n (diagonal d, off-diagonal e; both only read), split into
// blocks whose ends (one past the last row) are isplit. The m eigenvalues w
// come grouped by block in increasing block order (iblock[j] the 0-based
// block of w[j]), ascending within a block. Column j of z (leading dimension
// ldz) receives the eigenvector of w[j], zero outside its block's rows.
// work: 5b doubles, iwork: b ints, b the largest block order.
// A vector that does not converge within five solves is tried once more,
// from the next start vector, on its block multiplied by the power of two
// that brings the block's norm into [0.5, 1). *info counts the vectors that
// failed both times (stored unnormalised as the second try left them), and
// ifail[0..*info-1] lists their indices j; entries from *info on are not
// written. The start vectors come from the seed (1, 1, 1, 1) at every call,
// so the same input gives the same vectors.
void dla_tridiag_inverse_iteration(int n, const double* d, const double* e, int m, const double* w,
                                   const int* iblock, const int* isplit, double* z, int ldz, double* work, int* iwork,
                                   int* ifail, int* info);
