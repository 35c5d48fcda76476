// Eigenvalues and eigenvectors of a whole symmetric tridiagonal matrix the way
// LAPACK's DSTEDC with compz 'I' organises them.
#pragma once

// Orders up to this one are solved by QL/QR alone.
constexpr int kDlaSmallTridiagOrder = 25;

// d (n), e (n-1) as for dla_tridiag_ql_vectors; Z is n x n with leading
// dimension n. Below order 26 the result is dla_tridiag_ql_vectors's own --
// 0 or its raw count of unconverged couplings, which may collide with an
// LA_* code -- and work needs 2n - 1 doubles. From order 26 on the result is
// LA_NO_CONVERGENCE: those orders need divide and conquer.
int dla_tridiag_dc_driver(int n, double* d, double* e, double* z, double* work, int* iwork);
