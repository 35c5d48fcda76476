/*
 * Generates and applies up to four Householder reflectors in sequence and writes the upper
 * triangle of their T factor by hand, reading every vector through a ReflectorView. Reflector j is
 * generated only after all earlier reflectors have reached vector j. Reflector 0 reaches vector 1
 * alone, reflectors 0 and 1 reach vectors 2 and 3 together, and reflector 2 reaches vector 3. The
 * diagonal of T holds the taus, and the off-diagonal entries combine them with coupling sums.
 */
#include "dense/panel_small.h"

#include <cstddef>

#include "dense/block_reflector_factor.h"
#include "dense/reflectors.h"
#include "qxvela/blas.h"

namespace {

// Vector j := H(r) vector j for the single reflector r whose tau is given: a
// DDOT for v'c and a DAXPY for the update.
void apply_one_reflector(int len, int r, int j, ReflectorView a, double tau) {
    const double* vr = a.ptr(r, r);
    double* cj = a.ptr(r, j);
    const int inc = a.blas_inc();
    // The first element of v is an implied 1, so the stored value at (r, r) is never read and v'c
    // is cj[0] plus the dot product of the tails.
    const double s = cj[0] + qx_blas::ddot(len - r - 1, vr + inc, inc, cj + inc, inc);
    const double alpha = -s * tau;
    cj[0] = cj[0] + alpha;
    qx_blas::daxpy(len - r - 1, alpha, vr + inc, inc, cj + inc, inc);
}

// Vectors 2 .. count-1 (one or two of them) := (I - V T V')' applied with the
// first two reflectors, in one pass for the inner products and one for the
// update.
void apply_first_pair(int len, int count, ReflectorView a, double t00, double t01, double t11) {
    double w1[2], w2[2];
    const int targets = count - 2;
    for (int c = 0; c < targets; ++c) {
        // v0 has an implied 1 in row 0, and v1 has an implied 0 in row 0 and a 1 in row 1, so rows
        // 0 and 1 are folded in by hand before the common loop from row 2.
        w1[c] = a(0, 2 + c) + a(1, 0) * a(1, 2 + c);
        w2[c] = a(1, 2 + c);
    }
    for (int i = 2; i < len; ++i) {
        for (int c = 0; c < targets; ++c) {
            const double ci = a(i, 2 + c);
            w1[c] += a(i, 0) * ci;
            w2[c] += a(i, 1) * ci;
        }
    }
    for (int c = 0; c < targets; ++c) {
        // y = T' w for the 2 x 2 upper T, then c -= V y using the same implied unit and zero
        // entries.
        const double y1 = t00 * w1[c];
        const double y2 = t01 * w1[c] + t11 * w2[c];
        a(0, 2 + c) -= y1;
        a(1, 2 + c) -= a(1, 0) * y1 + y2;
        for (int i = 2; i < len; ++i) a(i, 2 + c) -= a(i, 0) * y1 + a(i, 1) * y2;
    }
}

void generate(int len, int j, ReflectorView a, double* tau) {
    dla_reflector_generate_strided(len - j, a.ptr(j, j), a.blas_inc(), tau);
}

}  // namespace

void dla_panel_small(int len, int count, bool couple_pair, bool couple_more, ReflectorView a, double* t,
                     int ldt) {
    auto T = [&](int i, int j) -> double& { return t[i + static_cast<ptrdiff_t>(j) * ldt]; };
    generate(len, 0, a, &T(0, 0));
    if (count == 1) return;
    apply_one_reflector(len, 0, 1, a, T(0, 0));
    generate(len, 1, a, &T(1, 1));
    // apply_first_pair needs T(0, 1) whenever a third vector exists, so couple_pair only decides
    // the count == 2 case.
    if (couple_pair || count > 2) T(0, 1) = dla_neighbour_coupling(len, 0, a, T(0, 0), T(1, 1));
    if (count == 2) return;
    apply_first_pair(len, count, a, T(0, 0), T(0, 1), T(1, 1));
    generate(len, 2, a, &T(2, 2));
    if (count == 3) {
        if (!couple_more) return;
        double q[2];
        dla_small_coupling_sums3(len, a, q);
        const double q1 = q[0], q2 = q[1];
        // T(0..1, 2) is -T(2, 2) times the leading 2 x 2 block of T applied to q.
        T(0, 2) = T(0, 1) * (-T(2, 2) * q2) + T(0, 0) * (-T(2, 2) * q1);
        T(1, 2) = T(1, 1) * (-T(2, 2) * q2);
        return;
    }
    // Reflectors 0 and 1 have already reached vector 3 in apply_first_pair, so only reflector 2
    // remains before vector 3 is generated.
    apply_one_reflector(len, 2, 3, a, T(2, 2));
    generate(len, 3, a, &T(3, 3));
    T(2, 3) = dla_neighbour_coupling(len, 2, a, T(2, 2), T(3, 3));
    if (!couple_more) return;
    double e[4];
    dla_small_coupling_sums4(len, a, e);
    const double e02 = e[0], e12 = e[1], e03 = e[2], e13 = e[3];
    const double g0 = -(T(0, 0) * e02 + T(0, 1) * e12);
    const double g1 = -(T(1, 1) * e12);
    const double h0 = -(T(0, 0) * e03 + T(0, 1) * e13);
    const double h1 = -(T(1, 1) * e13);
    // With g and h the columns of -T(0..1, 0..1) E, this sets T(0..1, 2..3) = [g h] T(2..3, 2..3).
    T(0, 2) = T(2, 2) * g0;
    T(1, 2) = T(2, 2) * g1;
    T(0, 3) = g0 * T(2, 3) + h0 * T(3, 3);
    T(1, 3) = g1 * T(2, 3) + h1 * T(3, 3);
}
