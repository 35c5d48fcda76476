// Eigenvalues and eigenvectors of a symmetric tridiagonal matrix by the
// implicitly shifted QL/QR iteration (after LAPACK's DSTEQR with compz 'I').
#pragma once

// d (n) holds the diagonal and e (n-1) the off-diagonal, e(i) coupling rows i
// and i+1. On success d holds the eigenvalues ascending, column j of Z (n x n,
// leading dimension ldz; its input is ignored) the eigenvector of d(j), and
// e is overwritten; the result is 0. When the budget of 30n sweeps runs out
// the result is the number of nonzero entries left in e(0..n-2) -- a raw
// count, not an LA_* code, so it can equal one -- and d, e and Z are left as
// they stand, unsorted. work: 2n - 1 doubles. The entries must be finite.
int dla_tridiag_ql_vectors(int n, double* d, double* e, double* z, int ldz, double* work);

// The same with a total budget of max_sweeps sweeps instead of 30n (the
// budget's edge cases are reachable only this way).
int dla_tridiag_ql_vectors_budget(int n, double* d, double* e, double* z, int ldz, double* work, int max_sweeps);
