// Dense symmetric kernels of the optimiser.
#include "host/optimizer_linalg.h"

#include <bit>
#include <cmath>

namespace qxhost {

// Tests the exponent field only: all exponent bits set means an infinity or a NaN, so the result
// does not depend on how comparisons treat NaN.
bool is_finite_bits(double x) {
    return (std::bit_cast<uint64_t>(x) & 0x7FF0000000000000ull) != 0x7FF0000000000000ull;
}

bool chol_factor(double* a, int n, double rel_tol) {
    double maxdiag = 0.0;
    for (int i = 0; i < n; ++i) {
        double v = a[i * n + i];
        if (!is_finite_bits(v)) return false;
        if (std::fabs(v) > maxdiag) maxdiag = std::fabs(v);
    }
    // The floor scales with the largest input diagonal. With diagonals 4 and 1e-10 and rel_tol
    // 2.1e-8, the floor is 8.4e-8, so the second pivot fails.
    const double floor = rel_tol * maxdiag;
    for (int j = 0; j < n; ++j) {
        double* rj = a + j * n;
        double s = rj[j];
        for (int k = 0; k < j; ++k) s -= rj[k] * rj[k];
        // The tests are written negated so that a NaN pivot fails. The s > 0 test still rejects a
        // zero pivot when every diagonal is zero and the floor is 0.
        if (!is_finite_bits(s) || !(s > floor) || !(s > 0.0)) return false;
        const double ljj = std::sqrt(s);
        rj[j] = ljj;
        // Reads only the diagonal and lower triangle, overwriting them with L column by column, so
        // the strict upper triangle of the input is never used.
        for (int i = j + 1; i < n; ++i) {
            double* ri = a + i * n;
            double t = ri[j];
            for (int k = 0; k < j; ++k) t -= ri[k] * rj[k];
            ri[j] = t / ljj;
        }
    }
    return true;
}

// Solves L y = b one row at a time. y may alias b: b[i] is read before y[i] is written, and only
// earlier y[k] are used, which lets chol_solve be called with the same buffer.
static void forward(const double* l, int n, const double* b, double* y) {
    for (int i = 0; i < n; ++i) {
        double s = b[i];
        for (int k = 0; k < i; ++k) s -= l[i * n + k] * y[k];
        y[i] = s / l[i * n + i];
    }
}

// Solves L^T x = y in place, reading L down its columns (l[k*n+i]), so only the lower triangle of
// l is used.
static void backward(const double* l, int n, double* x) {
    for (int i = n - 1; i >= 0; --i) {
        double s = x[i];
        for (int k = i + 1; k < n; ++k) s -= l[k * n + i] * x[k];
        x[i] = s / l[i * n + i];
    }
}

void chol_solve(const double* l, int n, const double* b, double* x) {
    forward(l, n, b, x);
    backward(l, n, x);
}

// b^T A^{-1} b equals |L^{-1} b|^2. For example, L = [2] and b = [4] give y = 2 and a result of 4
// = 16/4.
double chol_quadratic(const double* l, int n, const double* b, double* work) {
    forward(l, n, b, work);
    double s = 0.0;
    for (int i = 0; i < n; ++i) s += work[i] * work[i];
    return s;
}

void chol_inverse(const double* l, int n, double* inv, double* work) {
    // Column j of the inverse is the solution for the unit vector e_j, with work serving as both
    // the right-hand side and the result.
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) work[i] = (i == j) ? 1.0 : 0.0;
        chol_solve(l, n, work, work);
        for (int i = 0; i < n; ++i) inv[i * n + j] = work[i];
    }
    // Symmetrise: the two triangles differ only by rounding.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < i; ++j) {
            const double m = 0.5 * (inv[i * n + j] + inv[j * n + i]);
            inv[i * n + j] = m;
            inv[j * n + i] = m;
        }
}

bool jacobi_eigen(double* a, int n, double* w, double* v) {
    for (int i = 0; i < n * n; ++i)
        if (!is_finite_bits(a[i])) return false;
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < n; ++k) v[i * n + k] = (i == k) ? 1.0 : 0.0;
    // A matrix of order 0 or 1 is already diagonal, so no sweeps run.
    bool converged = (n <= 1);
    for (int sweep = 0; sweep < 100 && !converged; ++sweep) {
        double off = 0.0, diag = 0.0;
        for (int i = 0; i < n; ++i) {
            diag += a[i * n + i] * a[i * n + i];
            for (int j = i + 1; j < n; ++j) off += a[i * n + j] * a[i * n + j];
        }
        // Stops once the squared off-diagonal norm is within 1e-34 of the squared diagonal norm.
        // The off == 0 test covers an all-zero matrix, where diag is also 0.
        if (off == 0.0 || off <= 1e-34 * diag) {
            converged = true;
            break;
        }
        for (int pi = 0; pi < n - 1; ++pi)
            for (int q = pi + 1; q < n; ++q) {
                const double apq = a[pi * n + q];
                if (apq == 0.0) continue;
                const double app = a[pi * n + pi], aqq = a[q * n + q];
                // Rotation that zeroes a[p][q] (Rutishauser's formulation).
                const double theta = (aqq - app) / (2.0 * apq);
                // t is the smaller root, so |t| <= 1. When app == aqq, theta is 0, t is 1 and c =
                // s = 1/sqrt(2).
                double t = std::fabs(theta) > 1e150 ? 0.5 / theta  // theta * theta would overflow
                                                    : 1.0 / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                if (theta < 0.0 && t > 0.0) t = -t;
                const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
                for (int k = 0; k < n; ++k) {
                    const double akp = a[k * n + pi], akq = a[k * n + q];
                    a[k * n + pi] = c * akp - s * akq;
                    a[k * n + q] = s * akp + c * akq;
                }
                for (int k = 0; k < n; ++k) {
                    const double apk = a[pi * n + k], aqk = a[q * n + k];
                    a[pi * n + k] = c * apk - s * aqk;
                    a[q * n + k] = s * apk + c * aqk;
                }
                // Stores exact zeros instead of the rounded remainders of the rotation.
                a[pi * n + q] = 0.0;
                a[q * n + pi] = 0.0;
                // Accumulates V = V J, so the columns of v become the eigenvectors.
                for (int k = 0; k < n; ++k) {
                    const double vkp = v[k * n + pi], vkq = v[k * n + q];
                    v[k * n + pi] = c * vkp - s * vkq;
                    v[k * n + q] = s * vkp + c * vkq;
                }
            }
    }
    // Eigenvalues stay in diagonal order, unsorted. They are filled even when 100 sweeps did not
    // converge.
    for (int i = 0; i < n; ++i) w[i] = a[i * n + i];
    return converged;
}

void unpack_lower_rows(const double* packed, int n, double* full) {
    // Element (i, j) with j <= i sits at i(i+1)/2 + j. For n = 3, (2,1) is at k = 4.
    int64_t k = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j, ++k) {
            full[i * n + j] = packed[k];
            full[j * n + i] = packed[k];
        }
}

void pack_lower_rows(const double* full, int n, double* packed) {
    int64_t k = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j, ++k) packed[k] = full[i * n + j];
}

}  // namespace qxhost
