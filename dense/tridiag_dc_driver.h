// Eigenvalues and eigenvectors of a whole symmetric tridiagonal matrix the way
// LAPACK's DSTEDC with compz 'I' organises them: QL/QR for small orders,
// otherwise unreduced blocks, the large ones by divide and conquer.
#pragma once

// Orders (and blocks) up to this one are solved by QL/QR alone.
constexpr int kDlaSmallTridiagOrder = 25;

// d (n), e (n-1) as for dla_tridiag_ql_vectors; Z is n x n with leading
// dimension n. Below order 26 the result is dla_tridiag_ql_vectors's own --
// 0 or its raw count of unconverged couplings, which may collide with an
// LA_* code -- and work needs 2n - 1 doubles. From order 26 on the result is
// LA_OK or LA_NO_CONVERGENCE, work needs 4n + n^2 doubles and iwork 5n + 3
// ints.
int dla_tridiag_dc_driver(int n, double* d, double* e, double* z, double* work, int* iwork);

// Orders from 26 on: Z (leading dimension ldz) := I, then every unreduced
// block (split where LA_HALF_EPS sqrt|d(i)| sqrt|d(i+1)| > |e(i)|) solved in
// place -- up to 25 rows by QL/QR, larger ones scaled to norm 1 and solved by
// divide and conquer -- and the eigenpairs sorted ascending. A zero block
// keeps eigenvalues 0 and unit vectors. Returns LA_OK or LA_NO_CONVERGENCE
// (then unsorted, later blocks untouched). work: 4m + m^2 doubles (m the
// largest block, at least 49), iwork: 5m + 3 ints.
int dla_tridiag_dc_blocks(int n, double* d, double* e, double* z, int ldz, double* work, int* iwork);
