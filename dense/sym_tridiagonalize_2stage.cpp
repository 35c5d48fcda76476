#include "dense/sym_tridiagonalize_2stage.h"

#include <cstddef>
#include <cstring>

#include "dense/band_to_tridiagonal.h"
#include "dense/qr_factor_t.h"
#include "qxvela/blas.h"

namespace {

inline double* at(double* a, int ld, int i, int j) { return a + i + static_cast<ptrdiff_t>(j) * ld; }

// Full to band. ab receives the lower band with leading dimension nb+1,
// ab(r, j) = A(j+r, j). t (nb x nb, strictly lower part zero) and f are the
// scratch of the panel factorisations and updates.
void full_to_band(int n, double* a, int lda, int nb, double* ab, double* t, double* f) {
    const int ldab = nb + 1;
    for (int i = 0; i < n - nb; i += nb) {
        const int pn = n - i - nb;
        const int pk = nb < pn ? nb : pn;
        double* v = at(a, lda, i + nb, i);
        double* a22 = at(a, lda, i + nb, i + nb);
        dla_qr_factor_t(pn, nb, nb, v, lda, t, f);
        // Save the band part of each reflector's column, then make V an
        // explicit unit lower trapezoidal matrix in place.
        for (int j = i; j < i + pk; ++j) {
            const int lk = (nb < n - 1 - j ? nb : n - 1 - j) + 1;
            std::memcpy(ab + static_cast<ptrdiff_t>(j) * ldab, at(a, lda, j, j), sizeof(double) * lk);
            for (int r = i + nb; r < j + nb; ++r) *at(a, lda, r, j) = 0.0;
            *at(a, lda, j + nb, j) = 1.0;
        }
        double* w = f;
        double* s1 = f + static_cast<ptrdiff_t>(pn) * pk;
        double* x = s1 + static_cast<ptrdiff_t>(nb) * nb;
        using namespace qx_blas;
        // A22 := Q' A22 Q as A22 - V W' - W V' with
        // W = A22 V T - 1/2 V (T' V' A22 V T).
        dgemm("N", "N", pn, pk, pk, 1.0, v, lda, t, nb, 0.0, x, pn);
        dsymm("L", "L", pn, pk, 1.0, a22, lda, x, pn, 0.0, w, pn);
        dgemm("T", "N", pk, pk, pn, 0.5, x, pn, w, pn, 0.0, s1, nb);
        dgemm("N", "N", pn, pk, pk, -1.0, v, lda, s1, nb, 1.0, w, pn);
        dsyr2k("L", "N", pn, pk, -1.0, v, lda, w, pn, 1.0, a22, lda);
    }
    const int first = n - nb > 0 ? n - nb : 0;
    for (int j = first; j < n; ++j) {
        std::memcpy(ab + static_cast<ptrdiff_t>(j) * ldab, at(a, lda, j, j), sizeof(double) * (n - j));
    }
}

// Moves the band from leading dimension nb+1 to 2nb+1 in place, last column
// first, clearing the bulge rows nb+1..2nb of every column but the first.
void widen_band(int n, int nb, double* band) {
    const ptrdiff_t narrow = nb + 1;
    const ptrdiff_t wide = 2 * nb + 1;
    for (int j = n - 1; j >= 1; --j) {
        double* to = band + j * wide;
        const double* from = band + j * narrow;
        for (int r = nb + 1; r <= 2 * nb; ++r) to[r] = 0.0;
        for (int r = nb; r >= 0; --r) to[r] = from[r];
    }
}

}  // namespace

void dla_sym_tridiagonalize_2stage(int n, double* a, int lda, int nb, double* d, double* e, double* work) {
    if (n < 1) return;
    // A band width outside 1 .. n is outside the contract (the eigen driver
    // never passes one); the nearest width in range keeps such a call sound
    // instead of stopping the host's process or looping without end.
    if (nb > n) nb = n;
    if (nb < 1) nb = 1;
    double* ab = work;
    double* t = work + static_cast<ptrdiff_t>(n) * (nb + 1);
    double* f = t + static_cast<ptrdiff_t>(nb) * nb;
    // Cleared once: the panels write only the upper triangle of T, and the
    // update multiplies by the whole block.
    std::memset(t, 0, sizeof(double) * nb * nb);
    full_to_band(n, a, lda, nb, ab, t, f);
    if (n > 1) widen_band(n, nb, ab);
    dla_band_to_tridiagonal(n, nb, ab, d, e, ab + static_cast<ptrdiff_t>(n) * (2 * nb + 1));
}
