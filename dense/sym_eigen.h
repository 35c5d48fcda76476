// Eigenvalues (and on request eigenvectors) of a dense symmetric matrix held
// in its lower triangle (after LAPACK's DSYEVD with uplo 'L').
#pragma once

// jobz 'N': eigenvalues only (the band reduction above order 2000); 'V':
// eigenvalues and eigenvectors; any other character: eigenvalues only by the
// one-stage reduction. A is n x n with leading dimension lda; its strict upper
// triangle is never read; on exit it is destroyed (or holds the eigenvectors).
// w receives the eigenvalues in ascending order. work: 2n + n*nb doubles on
// the one-stage path (34n below order 3600), n*(3*nb2 + 2) on the band path,
// dla_sym_eigen_vectors_work(n) with jobz 'V'; iwork is used only by the
// eigenvector branch (5n + 3 ints from order 26 on).
// Returns LA_OK, or LA_NO_CONVERGENCE when the tridiagonal solver failed (w
// then partial and not unscaled) or when A holds a NaN or an infinity in its
// lower triangle (w then untouched).
int dla_sym_eigen(char jobz, int n, double* a, int lda, double* w, double* work, int* iwork);

// Band width of the two-stage reduction for order n (> 2000): 32, 48 or 64.
int dla_sym_eigen_band_width(int n);
