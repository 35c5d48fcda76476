#include "dense/qr_panel.h"

#include <cstddef>

#include "dense/block_reflector.h"
#include "dense/block_reflector_factor.h"
#include "dense/reflectors.h"
#include "qxvela/blas.h"

namespace {

inline double* at(double* a, int ld, int i, int j) { return a + i + static_cast<ptrdiff_t>(j) * ld; }

// Column j := H(r) column j for the single reflector r whose tau sits in
// T(r, r): a DDOT for v'c and a DAXPY for the update.
void apply_one_reflector(int m, int r, int j, double* a, int lda, double tau) {
    double* vr = at(a, lda, r, r);
    double* cj = at(a, lda, r, j);
    const double s = cj[0] + qx_blas::ddot(m - r - 1, vr + 1, 1, cj + 1, 1);
    const double alpha = -s * tau;
    cj[0] = cj[0] + alpha;
    qx_blas::daxpy(m - r - 1, alpha, vr + 1, 1, cj + 1, 1);
}

// -T(r,r) T(r+1,r+1) (v_r' v_{r+1}) for two neighbouring reflectors.
double neighbour_coupling(int m, int r, const double* a, int lda, double tr, double tr1) {
    const double* vr = a + r + static_cast<ptrdiff_t>(r) * lda;
    const double* vr1 = vr + lda;
    double p = vr[1];
    if (m > r + 2) p = vr[1] + qx_blas::ddot(m - r - 2, vr + 2, 1, vr1 + 2, 1);
    return -tr * tr1 * p;
}

// Columns 2 .. n-1 (one or two of them) := (I - V T V')' applied with the
// first two reflectors, in one pass for the inner products and one for the
// update.
void apply_first_pair(int m, int n, double* a, int lda, double t00, double t01, double t11) {
    const double* v0 = a;
    const double* v1 = a + lda;
    double w1[2], w2[2];
    const int cols = n - 2;
    for (int c = 0; c < cols; ++c) {
        const double* cc = at(a, lda, 0, 2 + c);
        w1[c] = cc[0] + v0[1] * cc[1];
        w2[c] = cc[1];
    }
    for (int i = 2; i < m; ++i) {
        for (int c = 0; c < cols; ++c) {
            const double ci = *at(a, lda, i, 2 + c);
            w1[c] += v0[i] * ci;
            w2[c] += v1[i] * ci;
        }
    }
    for (int c = 0; c < cols; ++c) {
        const double y1 = t00 * w1[c];
        const double y2 = t01 * w1[c] + t11 * w2[c];
        double* cc = at(a, lda, 0, 2 + c);
        cc[0] -= y1;
        cc[1] -= v0[1] * y1 + y2;
        for (int i = 2; i < m; ++i) cc[i] -= v0[i] * y1 + v1[i] * y2;
    }
}

}  // namespace

void dla_qr_panel_small(int m, int n, int flag, double* a, int lda, double* t, int ldt) {
    auto A = [&](int i, int j) -> double& { return *at(a, lda, i, j); };
    auto T = [&](int i, int j) -> double& { return *at(t, ldt, i, j); };
    dla_reflector_generate(m, &A(0, 0), &T(0, 0));
    if (n == 1) return;
    apply_one_reflector(m, 0, 1, a, lda, T(0, 0));
    dla_reflector_generate(m - 1, &A(1, 1), &T(1, 1));
    if (flag == 1 || n > 2) T(0, 1) = neighbour_coupling(m, 0, a, lda, T(0, 0), T(1, 1));
    if (n == 2) return;
    apply_first_pair(m, n, a, lda, T(0, 0), T(0, 1), T(1, 1));
    dla_reflector_generate(m - 2, &A(2, 2), &T(2, 2));
    if (n == 3) {
        if (flag == 0) return;
        double q[2];
        dla_small_coupling_sums3(m, a, lda, q);
        const double q1 = q[0], q2 = q[1];
        T(0, 2) = T(0, 1) * (-T(2, 2) * q2) + T(0, 0) * (-T(2, 2) * q1);
        T(1, 2) = T(1, 1) * (-T(2, 2) * q2);
        return;
    }
    apply_one_reflector(m, 2, 3, a, lda, T(2, 2));
    dla_reflector_generate(m - 3, &A(3, 3), &T(3, 3));
    T(2, 3) = neighbour_coupling(m, 2, a, lda, T(2, 2), T(3, 3));
    if (flag == 0) return;
    double e[4];
    dla_small_coupling_sums4(m, a, lda, e);
    const double e02 = e[0], e12 = e[1], e03 = e[2], e13 = e[3];
    const double g0 = -(T(0, 0) * e02 + T(0, 1) * e12);
    const double g1 = -(T(1, 1) * e12);
    const double h0 = -(T(0, 0) * e03 + T(0, 1) * e13);
    const double h1 = -(T(1, 1) * e13);
    T(0, 2) = T(2, 2) * g0;
    T(1, 2) = T(2, 2) * g1;
    T(0, 3) = g0 * T(2, 3) + h0 * T(3, 3);
    T(1, 3) = g1 * T(2, 3) + h1 * T(3, 3);
}

void dla_qr_panel_recursive(int m, int n, int flag, double* a, int lda, double* t, int ldt, double* work) {
    if (n <= 4) {
        dla_qr_panel_small(m, n, flag, a, lda, t, ldt);
        return;
    }
    const int nl = dla_recursive_split(n);
    const int nr = n - nl;
    dla_qr_panel_recursive(m, nl, 1, a, lda, t, ldt, work);
    dla_block_reflector_apply('L', 'T', m, nr, nl, a, lda, t, ldt, at(a, lda, 0, nl), lda, work);
    dla_qr_panel_recursive(m - nl, nr, flag, at(a, lda, nl, nl), lda, at(t, ldt, nl, nl), ldt, work);
    if (flag == 1) dla_block_reflector_t_coupling(m, nl, nr, a, lda, t, ldt);
}
