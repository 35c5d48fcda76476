/*
 * Computes the eigenvalues of [[a, b], [b, c]], and on request the unit eigenvector of the
 * larger-magnitude one, from a single shared computation. The other eigenvalue comes from the
 * determinant rather than by subtraction, which avoids cancellation.
 */
#include "dense/sym2x2_eigen.h"

#include <cmath>

#include "dense/la_constants.h"

namespace {

struct Eigen2 {
    double rt1, rt2;
    int sgn1;  // sign of rt1's branch: -1 for a negative trace, else +1
    double rt;  // sqrt((a - c)^2 + 4 b^2), formed without overflow
};

Eigen2 eigenvalues(double a, double b, double c) {
    const double sm = a + c;
    const double adf = std::fabs(a - c);
    const double ab = std::fabs(b + b);
    double acmx = c, acmn = a;
    if (std::fabs(a) > std::fabs(c)) {
        acmx = a;
        acmn = c;
    }
    Eigen2 r{};
    // Factoring out the larger of |a - c| and |2b| keeps the squares from overflowing.
    if (adf > ab) {
        const double q = ab / adf;
        r.rt = adf * std::sqrt(1.0 + q * q);
    } else if (adf < ab) {
        const double q = adf / ab;
        r.rt = ab * std::sqrt(1.0 + q * q);
    } else {
        r.rt = ab * LA_SQRT2;
    }
    if (sm < 0.0 || sm > 0.0) {
        r.sgn1 = sm < 0.0 ? -1 : 1;
        r.rt1 = sm < 0.0 ? 0.5 * (sm - r.rt) : 0.5 * (sm + r.rt);
        // rt2 = (ac - b^2) / rt1. Example: a = c = 2 and b = 1 give rt = 2, rt1 = 3 and rt2 = 4/3
        // - 1/3 = 1.
        r.rt2 = acmn * (acmx / r.rt1) - b * (b / r.rt1);
    } else {
        r.sgn1 = 1;
        r.rt1 = 0.5 * r.rt;
        r.rt2 = -0.5 * r.rt;
    }
    return r;
}

}  // namespace

void dla_sym2x2_eigenvalues(double a, double b, double c, double* rt1, double* rt2) {
    const Eigen2 e = eigenvalues(a, b, c);
    *rt1 = e.rt1;
    *rt2 = e.rt2;
}

void dla_sym2x2_eigensystem(double a, double b, double c, double* rt1, double* rt2, double* cs1, double* sn1) {
    const Eigen2 e = eigenvalues(a, b, c);
    *rt1 = e.rt1;
    *rt2 = e.rt2;
    const double df = a - c;
    const double tb = b + b;
    const double ab = std::fabs(tb);
    double cs;
    int sgn2;
    // Adding rt with the sign of df avoids cancellation in cs.
    if (df >= 0.0) {
        cs = df + e.rt;
        sgn2 = 1;
    } else {
        cs = df - e.rt;
        sgn2 = -1;
    }
    double c1, s1;
    // The larger of |cs| and |2b| is used as the divisor, so the ratio stays at most 1.
    if (std::fabs(cs) > ab) {
        const double ct = -tb / cs;
        s1 = 1.0 / std::sqrt(1.0 + ct * ct);
        c1 = ct * s1;
    } else if (ab == 0.0) {
        c1 = 1.0;
        s1 = 0.0;
    } else {
        const double tn = -cs / tb;
        c1 = 1.0 / std::sqrt(1.0 + tn * tn);
        s1 = tn * c1;
    }
    // When the signs match, the computed vector belongs to rt2. It is rotated a quarter turn to
    // get rt1's vector.
    if (e.sgn1 == sgn2) {
        const double tn = c1;
        c1 = -s1;
        s1 = tn;
    }
    *cs1 = c1;
    *sn1 = s1;
}
