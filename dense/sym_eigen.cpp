#include "dense/sym_eigen.h"

#include <cmath>
#include <cstddef>

#include "dense/la_constants.h"
#include "dense/matrix_copy.h"
#include "dense/sym_eigen_vectors.h"
#include "dense/sym_lower_norm.h"
#include "dense/sym_tridiagonalize.h"
#include "dense/sym_tridiagonalize_2stage.h"
#include "dense/tridiag_eigenvalues.h"
#include "qxvela/blas.h"
#include "qxvela/codes.h"

namespace {

// Eigenvalues-only requests above this order go through the band reduction.
constexpr int kTwoStageAbove = 2000;

// Tridiagonal form of A: diagonal in d, off-diagonal in work(0..n-2).
void reduce_to_tridiagonal(char jobz, int n, double* a, int lda, double* d, double* work) {
    if (jobz == 'N' && n > kTwoStageAbove) {
        dla_sym_tridiagonalize_2stage(n, a, lda, dla_sym_eigen_band_width(n), d, work, work + n);
        return;
    }
    dla_sym_tridiagonalize(n, a, lda, d, work, work + n, work + 2 * static_cast<ptrdiff_t>(n));
}

}  // namespace

int dla_sym_eigen_band_width(int n) {
    if (n < 2400) return 32;
    if (n <= 4480) return 48;
    return 64;
}

int dla_sym_eigen(char jobz, int n, double* a, int lda, double* w, double* work, int* iwork) {
    if (n <= 0) return LA_OK;
    // Non-finite input would trap in the first comparison (or give garbage
    // with LA_OK in the masked mode): report it and leave w as it is.
    const double anrm = dla_sym_lower_max_abs(n, a, lda);
    if (anrm < 0.0) return LA_NO_CONVERGENCE;
    if (n == 1) {
        w[0] = a[0];
        if (jobz == 'V') a[0] = 1.0;
        return LA_OK;
    }
    if (!(anrm > 0.0)) {
        for (int i = 0; i < n; ++i) w[i] = 0.0;
        // The whole identity, so that the eigenvector matrix is orthonormal
        // whatever the caller left in the strict upper triangle.
        if (jobz == 'V') dla_mat_set_identity(static_cast<uint32_t>(n), a, static_cast<uint32_t>(lda));
        return LA_OK;
    }
    const double sigma = dla_sym_lower_scale_into_range(n, a, lda, anrm, LA_RMAX);
    reduce_to_tridiagonal(jobz, n, a, lda, w, work);
    if (jobz == 'V') {
        if (dla_sym_eigen_vectors(n, a, lda, w, work, iwork) != LA_OK) return LA_NO_CONVERGENCE;
    } else if (dla_tridiag_eigenvalues(n, w, work) > 0) {
        return LA_NO_CONVERGENCE;
    }
    if (sigma != 0.0) qx_blas::dscal(n, 1.0 / sigma, w, 1);
    return LA_OK;
}
