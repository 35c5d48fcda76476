// Cuppen's divide and conquer for the eigenvalues and eigenvectors of one
// symmetric tridiagonal matrix (after LAPACK's DLAED0 for the eigenvectors of
// the tridiagonal matrix itself, with DLAED1 and DLAED2 inline).
#pragma once

// d (n), e (n-1): the matrix, normally an unreduced block scaled to norm 1.
// Q (leading dimension ldq) must be zero outside the diagonal blocks of the
// leaves (callers set it to the identity). On success d holds the
// eigenvalues ascending, column j of Q the eigenvector of d(j), and each
// tear entry of e the value 2|rho| of its merge. work: 4n + n^2 doubles,
// iwork: 5n + 3 ints. Returns LA_OK, or LA_NO_CONVERGENCE at the first
// failing leaf or merge, with everything left part-way.
int dla_tridiag_dc_solve(int n, double* d, double* e, double* q, int ldq, double* work, int* iwork);
