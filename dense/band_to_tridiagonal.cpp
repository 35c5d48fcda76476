#include "dense/band_to_tridiagonal.h"

#include <cstddef>

#include "dense/reflectors.h"
#include "qxvela/blas.h"

void dla_band_to_tridiagonal(int n, int nb, double* b, double* d, double* e, double* work) {
    // With leading dimension 2nb+1 and the diagonal in row 0, A(i, j) lies at
    // i + j*2nb, so a pointer into the band with leading dimension 2nb
    // addresses it as an ordinary column-major matrix.
    const int ld = 2 * nb;
    auto band = [&](int r, int j) { return b + r + static_cast<ptrdiff_t>(j) * (ld + 1); };
    double* v = work;
    double* scratch = work + nb;
    v[0] = 1.0;
    for (int s = 0; s + 2 < n; ++s) {
        const int lm = nb < n - 1 - s ? nb : n - 1 - s;
        double tau;
        dla_reflector_generate(lm, band(1, s), &tau);
        qx_blas::dcopy(lm - 1, band(2, s), 1, v + 1, 1);
        if (tau != 0.0) dla_symmetric_reflector_apply(lm, v, tau, band(0, s + 1), ld, scratch);
        int ln = lm;
        for (int t = s + 1; t < n - nb; t += nb) {
            const int lm2 = nb < n - t - nb ? nb : n - t - nb;
            // The previous reflector from the right creates the bulge below
            // the band; the new one removes its first column.
            if (tau != 0.0) dla_reflector_apply("R", lm2, ln, v, 1, tau, band(nb, t), ld, scratch);
            dla_reflector_generate(lm2, band(nb, t), &tau);
            double* bulge = band(nb + 1, t);
            for (int r = 1; r < lm2; ++r) {
                v[r] = bulge[r - 1];
                bulge[r - 1] = 0.0;
            }
            if (tau != 0.0) {
                dla_reflector_apply("L", lm2, ln - 1, v, 1, tau, band(nb - 1, t + 1), ld, scratch);
                dla_symmetric_reflector_apply(lm2, v, tau, band(0, t + nb), ld, scratch);
            }
            ln = lm2;
        }
    }
    for (int j = 0; j + 1 < n; ++j) {
        d[j] = *band(0, j);
        e[j] = *band(1, j);
    }
    d[n - 1] = *band(0, n - 1);
}
