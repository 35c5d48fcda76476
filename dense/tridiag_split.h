// Splitting of a symmetric tridiagonal matrix into unreduced blocks, as the
// QL/QR solvers do it.
#pragma once

// Last row m of the block that starts at row l: the first m >= l with
// (sqrt|d(m)| LA_HALF_EPS) sqrt|d(m+1)| >= |e(m)|, whose e(m) is set to 0,
// or n - 1 when there is none. A zero e(m) always splits.
int dla_tridiag_block_end(int l, int n, const double* d, double* e);
