/*
 * Measures and rescales the lower triangle for the eigen drivers. The max-abs pass also screens
 * out non-finite entries, and its result drives the scaling, which moves the largest entry to
 * LA_EPS or to the ceiling.
 */
#include "dense/sym_lower_norm.h"

#include <cmath>
#include <cstddef>

#include "dense/la_constants.h"
#include "qxvela/blas.h"

double dla_sym_lower_max_abs(int n, const double* a, int lda) {
    double anrm = 0.0;
    for (int j = 0; j < n; ++j) {
        const double* col = a + static_cast<ptrdiff_t>(j) * lda;
        for (int i = j; i < n; ++i) {
            // The scan stops at the first non-finite entry; a true maximum is never negative, so
            // callers test the result for -1.
            if (!std::isfinite(col[i])) return -1.0;
            const double v = std::fabs(col[i]);
            if (v > anrm) anrm = v;
        }
    }
    return anrm;
}

double dla_sym_lower_scale_into_range(int n, double* a, int lda, double anrm, double ceiling) {
    double sigma = 0.0;
    if (anrm > 0.0 && anrm < LA_EPS) {
        sigma = LA_EPS / anrm;
    } else if (anrm > ceiling) {
        sigma = ceiling / anrm;
    }
    if (sigma != 0.0) {
        // Column j's lower part is the n - j entries from the diagonal down.
        for (int j = 0; j < n; ++j) qx_blas::dscal(n - j, sigma, a + j + static_cast<ptrdiff_t>(j) * lda, 1);
    }
    return sigma;
}
