// Selected eigenvalues, and optionally eigenvectors, of a dense symmetric
// matrix held in its lower triangle, by bisection and inverse iteration, and
// every eigenpair by the QL/QR iteration (after LAPACK's DSYEVX with uplo 'L',
// plus a selection of the k eigenvalues of largest magnitude).
#pragma once

#include <cstddef>

// jobz 'V': eigenvalues and eigenvectors; 'N': eigenvalues only (the band
// reduction above order 2000); any other character: eigenvalues only by the
// one-stage reduction. A matrix whose largest entry is below LA_EPS or above
// 2^255 is scaled to that bound first. range 'L': the k = iu eigenvalues of largest
// magnitude (all n when k > (n-1)/2); 'I': eigenvalues il..iu by index; any
// other character: the interval (vl, vu], or every eigenvalue when
// iu - il + 1 = n. a is destroyed. Out: *m eigenvalues in w, with jobz 'V'
// their unit eigenvectors in the columns of z (leading dimension ldz). With
// jobz 'V' and every eigenvalue asked for (range 'I' with il = 1, iu = n;
// range 'L' with k > (n-1)/2; any other range with iu - il + 1 = n) the
// pairs come from the QL/QR iteration, and from bisection and inverse
// iteration only when it does not converge.
// Order of w: ascending, except with range 'L': ascending magnitude with
// vectors; without vectors as the selection leaves it (see the selection).
// work: the largest of 3n + n*nb (one-stage reduction), 3n + n*(3*nb2 + 1)
// (band reduction), 8n (inverse iteration) and the back-transformation's
// n + m, or n + nbq*(m + nbq) from order 65 on; iwork: max(4n, 2n + 6).
// Returns LA_OK; LA_NOT_ALL_FOUND from the bisection (w not unscaled, no
// vectors); LA_NO_CONVERGENCE when inverse iteration failed for some vector
// (w scaled and in block order, z not transformed back, iwork[2n..] the
// failed indices) or when the lower triangle holds a NaN or an infinity
// (then *m = 0 and nothing else is written). n < 1 and range 'L' with k < 1
// give *m = 0 at once.
int dla_sym_eigen_subset(char jobz, char range, int n, double* a, int lda, double vl, double vu, int il, int iu,
                         int* m, double* w, double* z, int ldz, double* work, int* iwork);

// Doubles of work dla_sym_eigen_subset needs at order n for at most m
// eigenpairs with the given jobz.
size_t dla_sym_eigen_subset_work(char jobz, int n, int m);
