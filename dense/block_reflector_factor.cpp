/*
 * Forms the triangular factor T of a block reflector H = I - V T V' from k elementary reflectors
 * and their tau: upper triangular in forward order, lower in backward, with V stored by columns or
 * rows. forward_t and backward_t fill T one column at a time, multiplying the finished part of T
 * by the new reflector's overlaps with the others, trimmed to the reflectors' nonzero range. The
 * recursive path splits the reflectors, forms both diagonal blocks, then their coupling block,
 * which reads both and so comes last. Blocks of up to four reflectors use closed formulas.
 */
#include "dense/block_reflector_factor.h"

#include <cstddef>

#include "dense/blas_quiet.h"
#include "dense/matrix_copy.h"
#include "qxvela/blas.h"

namespace {

inline const double* at(const double* a, int ld, int i, int j) { return a + i + static_cast<ptrdiff_t>(j) * ld; }
inline double* at(double* a, int ld, int i, int j) { return a + i + static_cast<ptrdiff_t>(j) * ld; }

// Element of reflector i at position p along its length, whatever the storage.
inline double reflector_entry(bool columnwise, const double* v, int ldv, int i, int p) {
    return columnwise ? *at(v, ldv, p, i) : *at(v, ldv, i, p);
}

void forward_t(bool columnwise, int n, int k, const double* v, int ldv, const double* tau, double* t, int ldt) {
    // prev is the furthest last nonzero position among the reflectors done so far (for the first,
    // its own); rows past it are zero in every earlier reflector.
    int prev = n - 1;
    for (int i = 0; i < k; ++i) {
        if (i > prev) prev = i;
        double* ti = at(t, ldt, 0, i);
        // tau = 0 makes H_i the identity, so column i of T is zero down to its diagonal.
        if (tau[i] == 0.0) {
            for (int j = 0; j <= i; ++j) ti[j] = 0.0;
            continue;
        }
        int last = n - 1;
        while (last > i && reflector_entry(columnwise, v, ldv, i, last) == 0.0) --last;
        const double mtau = -tau[i];
        // Position i of reflector i is its implicit unit, so the overlap term from row i is -tau_i
        // times reflector j's entry there; the gemv adds rows i + 1 to e.
        for (int j = 0; j < i; ++j) ti[j] = mtau * reflector_entry(columnwise, v, ldv, j, i);
        // Past last reflector i is zero, past prev every earlier one is, so the sums stop at the
        // smaller.
        const int e = last < prev ? last : prev;
        if (columnwise) {
            dla_blas_quiet(qx_blas::dgemv, "T", e - i, i, mtau, at(v, ldv, i + 1, 0), ldv, at(v, ldv, i + 1, i), 1, 1.0,
                           ti, 1);
        } else {
            dla_blas_quiet(qx_blas::dgemv, "N", i, e - i, mtau, at(v, ldv, 0, i + 1), ldv, at(v, ldv, i, i + 1), ldv,
                           1.0, ti, 1);
        }
        // Multiplies by the finished upper block, giving T(0:i, i) = -tau_i T(0:i, 0:i) V(:, 0:i)'
        // v_i.
        dla_blas_quiet(qx_blas::dtrmv, "U", "N", "N", i, t, ldt, ti, 1);
        ti[i] = tau[i];
        prev = (i > 0 && prev > last) ? prev : last;
    }
}

void backward_t(bool columnwise, int n, int k, const double* v, int ldv, const double* tau, double* t,
                int ldt) {
    int prev = 0;
    for (int i = k - 1; i >= 0; --i) {
        double* ti = at(t, ldt, 0, i);
        if (tau[i] == 0.0) {
            for (int j = i; j < k; ++j) ti[j] = 0.0;
            continue;
        }
        if (i < k - 1) {
            int first = 0;
            while (first < i && reflector_entry(columnwise, v, ldv, i, first) == 0.0) ++first;
            const double mtau = -tau[i];
            // Backward reflectors end at their unit: with n = 10, k = 3, reflector 1's unit sits
            // at 8.
            const int unit = n - k + i;  // position of reflector i's unit element
            for (int j = i + 1; j < k; ++j) ti[j] = mtau * reflector_entry(columnwise, v, ldv, j, unit);
            const int e = first > prev ? first : prev;
            if (columnwise) {
                dla_blas_quiet(qx_blas::dgemv, "T", unit - e, k - 1 - i, mtau, at(v, ldv, e, i + 1), ldv,
                               at(v, ldv, e, i), 1, 1.0, ti + i + 1, 1);
            } else {
                dla_blas_quiet(qx_blas::dgemv, "N", k - 1 - i, unit - e, mtau, at(v, ldv, i + 1, e), ldv,
                               at(v, ldv, i, e), ldv, 1.0, ti + i + 1, 1);
            }
            // Backward order makes T lower triangular, so the trailing block T(i+1:k, i+1:k)
            // multiplies the new part of column i.
            dla_blas_quiet(qx_blas::dtrmv, "L", "N", "N", k - 1 - i, at(t, ldt, i + 1, i + 1), ldt, ti + i + 1, 1);
            prev = (i > 0 && prev < first) ? prev : first;
        }
        ti[i] = tau[i];
    }
}

}  // namespace

void dla_block_reflector_t(char direct, char storev, int n, int k, const double* v, int ldv,
                           const double* tau, double* t, int ldt) {
    const bool columnwise = storev == 'C';
    if (direct == 'F') {
        forward_t(columnwise, n, k, v, ldv, tau, t, ldt);
    } else {
        backward_t(columnwise, n, k, v, ldv, tau, t, ldt);
    }
}

// q[j] is the overlap of reflector j with reflector 2, whose entry 2 counts as its unit, hence
// v(2, j) alone to start.
void dla_small_coupling_sums3(int len, ReflectorView v, double q[2]) {
    q[0] = v(2, 0);
    q[1] = v(2, 1);
    for (int i = 3; i < len; ++i) {
        const double x = v(i, 2);
        q[0] += v(i, 0) * x;
        q[1] += v(i, 1) * x;
    }
}

// e[0], e[1] are overlaps with reflector 2 and e[2], e[3] with reflector 3; row 3 is reflector 3's
// unit, so v(3, j) · v(3, 2) enters only the reflector 2 sums.
void dla_small_coupling_sums4(int len, ReflectorView v, double e[4]) {
    e[0] = v(2, 0) + v(3, 0) * v(3, 2);
    e[1] = v(2, 1) + v(3, 1) * v(3, 2);
    e[2] = v(3, 0);
    e[3] = v(3, 1);
    for (int i = 4; i < len; ++i) {
        const double x2 = v(i, 2);
        const double x3 = v(i, 3);
        e[0] += v(i, 0) * x2;
        e[1] += v(i, 1) * x2;
        e[2] += v(i, 0) * x3;
        e[3] += v(i, 1) * x3;
    }
}

// Fills T12 = -T11 (V1' V2) T22, V1'V2 coming from the unit lower block of V2 plus, when m > k,
// the rows below; T11 and T22 must be complete.
void dla_block_reflector_t_coupling(int m, int kl, int kr, const double* v, int ldv, double* t, int ldt) {
    const int k = kl + kr;
    double* t12 = at(t, ldt, 0, kl);
    dla_mat_copy_transposed(kr, kl, at(v, ldv, kl, 0), ldv, t12, ldt);
    dla_blas_quiet(qx_blas::dtrmm, "R", "L", "N", "U", kl, kr, 1.0, at(v, ldv, kl, kl), ldv, t12, ldt);
    if (m > k) {
        dla_blas_quiet(qx_blas::dgemm, "T", "N", kl, kr, m - k, 1.0, at(v, ldv, k, 0), ldv, at(v, ldv, k, kl), ldv, 1.0,
                       t12, ldt);
    }
    dla_blas_quiet(qx_blas::dtrmm, "L", "U", "N", "N", kl, kr, -1.0, t, ldt, t12, ldt);
    dla_blas_quiet(qx_blas::dtrmm, "R", "U", "N", "N", kl, kr, 1.0, at(t, ldt, kl, kl), ldt, t12, ldt);
}

void dla_block_reflector_t_recursive(int m, int k, const double* v, int ldv, const double* tau, double* t,
                                     int ldt) {
    if (k <= 4) {
        dla_block_reflector_t_small(m, k, v, ldv, tau, t, ldt);
        return;
    }
    const int kl = dla_recursive_split(k);
    const int kr = k - kl;
    dla_block_reflector_t_recursive(m, kl, v, ldv, tau, t, ldt);
    // The right half starts at V(kl, kl) with m - kl rows, its tau and T block offset by kl.
    dla_block_reflector_t_recursive(m - kl, kr, at(v, ldv, kl, kl), ldv, tau + kl, at(t, ldt, kl, kl), ldt);
    dla_block_reflector_t_coupling(m, kl, kr, v, ldv, t, ldt);
}

void dla_block_reflector_t_small(int m, int k, const double* v, int ldv, const double* tau, double* t,
                                 int ldt) {
    dla_reflector_t_small(m, k, columnwise_reflectors(v, ldv), tau, t, ldt);
}

// Returns T(r, r+1) = -tau_r tau_{r+1} times the two reflectors' overlap; at len = r + 2 only the
// unit term v(r + 1, r) remains.
double dla_neighbour_coupling(int len, int r, ReflectorView v, double tr, double tr1) {
    double p = v(r + 1, r);
    if (len > r + 2) p = v(r + 1, r) + qx_blas::ddot(len - r - 2, v.ptr(r + 2, r), v.blas_inc(), v.ptr(r + 2, r + 1), v.blas_inc());
    return -tr * tr1 * p;
}

void dla_reflector_t_small(int len, int k, ReflectorView v, const double* tau, double* t, int ldt) {
    auto T = [&](int i, int j) -> double& { return *at(t, ldt, i, j); };
    T(0, 0) = tau[0];
    if (k == 1) return;
    T(1, 1) = tau[1];
    T(0, 1) = tau[1] == 0.0 ? 0.0 : dla_neighbour_coupling(len, 0, v, T(0, 0), T(1, 1));
    if (k == 2) return;
    T(2, 2) = tau[2];
    if (k == 3) {
        if (tau[2] == 0.0) {
            T(0, 2) = 0.0;
            T(1, 2) = 0.0;
            return;
        }
        double q[2];
        dla_small_coupling_sums3(len, v, q);
        const double q0 = q[0], q1 = q[1];
        // Column 2 is -tau_2 times the leading 2 × 2 of T times q.
        T(0, 2) = T(0, 1) * (-(q1 * tau[2])) + (-(q0 * tau[2])) * T(0, 0);
        T(1, 2) = T(1, 1) * (-(q1 * tau[2]));
        return;
    }
    T(3, 3) = tau[3];
    T(2, 3) = tau[3] == 0.0 ? 0.0 : dla_neighbour_coupling(len, 2, v, T(2, 2), T(3, 3));
    double e[4];
    dla_small_coupling_sums4(len, v, e);
    const double e02 = e[0], e12 = e[1], e03 = e[2], e13 = e[3];
    const double g0 = -(T(0, 1) * e12 + T(0, 0) * e02);
    const double h0 = -(T(0, 1) * e13 + T(0, 0) * e03);
    T(0, 2) = g0 * T(2, 2);
    T(1, 2) = -(e12 * T(1, 1)) * T(2, 2);
    T(0, 3) = T(2, 3) * g0 + h0 * T(3, 3);
    T(1, 3) = T(3, 3) * (-(T(1, 1) * e13)) + T(2, 3) * (-(e12 * T(1, 1)));
}
