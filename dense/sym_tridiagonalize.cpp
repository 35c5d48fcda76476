#include "dense/sym_tridiagonalize.h"

#include <cstddef>

#include "dense/blas_quiet.h"
#include "dense/reflectors.h"
#include "qxvela/blas.h"

namespace {

// Column-major views with 64-bit offsets. The panel matrix W keeps the global
// row numbers of A (leading dimension n), so one index addresses both.
struct Views {
    double* a;
    int lda;
    double* w;
    int n;
    double* A(int r, int c) const { return a + r + static_cast<ptrdiff_t>(c) * lda; }
    double* W(int r, int c) const { return w + r + static_cast<ptrdiff_t>(c) * n; }
};

// With y = M v formed (times tau unless scale_by_tau asks for it here):
// y := y - (tau/2)(y'v) v, the vector whose rank-2 update M - v y' - y v'
// gives H M H.
void finish_update_vector(int len, double tau, const double* v, double* y, bool scale_by_tau) {
    if (scale_by_tau) qx_blas::dscal(len, tau, y, 1);
    double alpha = (-0.5 * tau) * qx_blas::ddot(len, y, 1, v, 1);
    qx_blas::daxpy(len, alpha, v, 1, y, 1);
}

// Reduces columns i..i+nb-1 and applies them to the trailing matrix by one
// rank-2k update (the DLATRD panel step and DSYR2K).
void reduce_panel(const Views& m, int i, int nb, double* d, double* e, double* tau) {
    const int n = m.n;
    for (int j = i; j < i + nb; ++j) {
        const int k = j - i;
        const int len = n - j - 1;
        if (k > 0) {
            // Bring column j up to date with the panel's earlier reflectors.
            dla_blas_quiet(qx_blas::dgemv, "N", n - j, k, -1.0, m.A(j, i), m.lda, m.W(j, 0), n, 1.0, m.A(j, j), 1);
            dla_blas_quiet(qx_blas::dgemv, "N", n - j, k, -1.0, m.W(j, 0), n, m.A(j, i), m.lda, 1.0, m.A(j, j), 1);
        }
        dla_reflector_generate(len, m.A(j + 1, j), &tau[j]);
        e[j] = *m.A(j + 1, j);
        *m.A(j + 1, j) = 1.0;
        double* v = m.A(j + 1, j);
        double* y = m.W(j + 1, k);
        dla_blas_quiet(qx_blas::dsymv, "L", len, 1.0, m.A(j + 1, j + 1), m.lda, v, 1, 0.0, y, 1);
        if (k > 0) {
            double* tmp = m.W(0, k);
            dla_blas_quiet(qx_blas::dgemv, "T", len, k, 1.0, m.W(j + 1, 0), n, v, 1, 0.0, tmp, 1);
            dla_blas_quiet(qx_blas::dgemv, "N", len, k, -1.0, m.A(j + 1, i), m.lda, tmp, 1, 1.0, y, 1);
            dla_blas_quiet(qx_blas::dgemv, "T", len, k, 1.0, m.A(j + 1, i), m.lda, v, 1, 0.0, tmp, 1);
            dla_blas_quiet(qx_blas::dgemv, "N", len, k, -1.0, m.W(j + 1, 0), n, tmp, 1, 1.0, y, 1);
        }
        finish_update_vector(len, tau[j], v, y, true);
    }
    dla_blas_quiet(qx_blas::dsyr2k, "L", "N", n - i - nb, nb, -1.0, m.A(i + nb, i), m.lda, m.W(i + nb, 0), n, 1.0,
                   m.A(i + nb, i + nb), m.lda);
    for (int j = i; j < i + nb; ++j) {
        *m.A(j + 1, j) = e[j];
        d[j] = *m.A(j, j);
    }
}

// Reduces column i alone (the DSYTD2 step); tau(i..n-2) is free scratch here.
void reduce_column(const Views& m, int i, double* d, double* e, double* tau) {
    const int len = m.n - i - 1;
    double taui;
    dla_reflector_generate(len, m.A(i + 1, i), &taui);
    e[i] = *m.A(i + 1, i);
    if (taui != 0.0) {  // a NaN counts as nonzero
        double* v = m.A(i + 1, i);
        *v = 1.0;
        double* y = &tau[i];
        dla_blas_quiet(qx_blas::dsymv, "L", len, taui, m.A(i + 1, i + 1), m.lda, v, 1, 0.0, y, 1);
        finish_update_vector(len, taui, v, y, false);
        dla_blas_quiet(qx_blas::dsyr2, "L", len, -1.0, v, 1, y, 1, m.A(i + 1, i + 1), m.lda);
        *v = e[i];
    }
    d[i] = *m.A(i, i);
    tau[i] = taui;
}

}  // namespace

int dla_tridiagonalize_panel_width(int n) {
    if (n < 3600) return 32;
    if (n <= 5000) return 48;
    if (n < 14000) return 64;
    if (n < 20000) return 80;
    return 96;
}

void dla_sym_tridiagonalize(int n, double* a, int lda, double* d, double* e, double* tau, double* w) {
    if (n <= 0) return;
    const Views m{a, lda, w, n};
    const int nb = dla_tridiagonalize_panel_width(n);
    const int kk = nb * ((n - 1) / nb);
    for (int i = 0; i < kk; i += nb) reduce_panel(m, i, nb, d, e, tau);
    for (int i = kk; i < n - 1; ++i) reduce_column(m, i, d, e, tau);
    d[n - 1] = *m.A(n - 1, n - 1);
}
