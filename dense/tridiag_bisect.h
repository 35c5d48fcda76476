// Selected eigenvalues of a symmetric tridiagonal matrix by bisection (after
// LAPACK's DSTEBZ), block by block.
#pragma once

// T of order n: diagonal d, off-diagonal e (e(j) couples rows j and j+1).
// range 'I' selects eigenvalues il..iu (1-based, il <= iu) by index; any
// other character the interval (vl, vu]. Whenever iu - il + 1 = n every
// eigenvalue is taken, under any range character (so a value-interval call
// must not pass il = 1, iu = n). order 'E' sorts the results ascending; any
// other character leaves them grouped by block, ascending within a block.
// Out: *m eigenvalues in w with their 0-based block numbers in iblock,
// *nsplit blocks with their ends (one past the last row) in isplit.
// work: 4n doubles; iwork: max(2n, 6) ints.
// Returns LA_OK, or LA_NOT_ALL_FOUND when the counts of the index search are
// out of range, a block did not converge, the surplus of an index range
// could not be discarded, or an index range (or the whole spectrum) did not
// yield exactly iu - il + 1 (or n) eigenvalues. n < 1: *m = *nsplit = 0.
int dla_tridiag_bisect(char range, char order, int n, double vl, double vu, int il, int iu, const double* d,
                       const double* e, int* m, int* nsplit, double* w, int* iblock, int* isplit, double* work,
                       int* iwork);

// The index path of dla_tridiag_bisect whatever the range character (which,
// like vl and vu, is not read); order 1 always returns its eigenvalue.
int dla_tridiag_bisect_index(char range, char order, int n, double vl, double vu, int il, int iu, const double* d,
                             const double* e, int* m, int* nsplit, double* w, int* iblock, int* isplit, double* work,
                             int* iwork);
