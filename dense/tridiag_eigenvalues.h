// Eigenvalues of a symmetric tridiagonal matrix by the root-free QL/QR
// iteration (after LAPACK's DSTERF).
#pragma once

#include "dense/sym2x2_eigen.h"

// All eigenvalues of the tridiagonal matrix (d, e) of order n, ascending in d.
// e(i) couples rows i and i+1 and is destroyed (squares and zeros). Returns 0
// on success; when the budget of 30n iterations runs out, the number of
// nonzero e(0..n-2) (a NaN counts as nonzero) with d unsorted. n <= 0 returns
// 0 and touches nothing.
int dla_tridiag_eigenvalues(int n, double* d, double* e);

// The same with a total budget of max_iterations QL/QR iterations instead of
// 30n (the budget's edge cases are reachable only this way).
int dla_tridiag_eigenvalues_budget(int n, double* d, double* e, int max_iterations);
