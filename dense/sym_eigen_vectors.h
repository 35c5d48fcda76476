// The eigenvector branch of the symmetric eigen driver: eigenvectors of the
// tridiagonal form and their back-transformation by the reduction's Q (after
// the jobz 'V' road of LAPACK's DSYEVD, with DSTEDC inline).
#pragma once

#include <cstddef>

// Runs after dla_sym_tridiagonalize has left d in w, e in work(0..n-2), tau in
// work(n..2n-2) and the reflectors in a. Leaves the eigenvalues ascending in w
// and their eigenvectors in a (column j for w(j)), and returns LA_OK; or
// LA_NO_CONVERGENCE with w partial and a still holding the reflectors.
// Z lives at work(2n) with leading dimension n, the scratch behind it;
// work: dla_sym_eigen_vectors_work(n) doubles; iwork: 5n + 3 ints from
// order 26 on (not used below).
int dla_sym_eigen_vectors(int n, double* a, int lda, double* w, double* work, int* iwork);

// Doubles of work the jobz 'V' road of dla_sym_eigen needs at order n:
// 2n + n^2 + 2n - 1 below order 26, else 2n + n^2 + the largest of 4n + n^2
// (divide and conquer) and the back-transformation's n, 64n + 4096 (order
// 65 to 512) or 96n + 9216.
size_t dla_sym_eigen_vectors_work(int n);
