// The eigenvector branch of the symmetric eigen driver: eigenvectors of the
// tridiagonal form and their back-transformation by the reduction's Q (after
// the jobz 'V' road of LAPACK's DSYEVD).
#pragma once

#include <cstddef>

// Runs after dla_sym_tridiagonalize has left d in w, e in work(0..n-2), tau in
// work(n..2n-2) and the reflectors in a. Leaves the eigenvalues ascending in w
// and their eigenvectors in a (column j for w(j)), and returns LA_OK; or
// LA_NO_CONVERGENCE with w partial and a still holding the reflectors.
// work: 2n + n^2 + 2n - 1 doubles below order 26. Z lives at work(2n) with
// leading dimension n, the scratch behind it.
int dla_sym_eigen_vectors(int n, double* a, int lda, double* w, double* work, int* iwork);

// Doubles of work the jobz 'V' road of dla_sym_eigen needs at order n.
size_t dla_sym_eigen_vectors_work(int n);
