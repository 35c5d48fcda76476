#include "dense/tridiag_dc_merge.h"

#include <cmath>
#include <cstddef>

#include "dense/blas_quiet.h"
#include "dense/matrix_copy.h"
#include "dense/secular_root.h"
#include "qxvela/blas.h"
#include "qxvela/codes.h"

namespace {

inline double* at(double* q, int ldq, int i, int j) { return q + i + static_cast<ptrdiff_t>(j) * ldq; }

// The two roots of the order-2 problem in closed form, each with its unit
// eigenvector (rows in pole order).
void two_roots(const double* p, const double* z, double rho, double* d, double* q, int ldq) {
    const double del = p[1] - p[0];
    const double z0 = z[0] * z[0], z1 = z[1] * z[1];
    const double g = 1.0 + 2.0 * rho * (z1 - z0) / del;
    const double bb = rho * (z0 + z1) - del;  // b of the branches around p(1)
    const double cc = rho * z[1] * z[1] * del;
    double v0, v1;
    if (g > 0.0) {
        const double b = del + rho * (z0 + z1);
        const double c = rho * z[0] * z[0] * del;
        const double tau = 2.0 * c / (b + std::sqrt(std::fabs(b * b - 4.0 * c)));
        d[0] = p[0] + tau;
        v0 = -z[0] / tau;
        v1 = z[1] / (del - tau);
    } else {
        const double tau = bb > 0.0 ? -2.0 * cc / (bb + std::sqrt(bb * bb + 4.0 * cc))
                                    : (bb - std::sqrt(bb * bb + 4.0 * cc)) / 2.0;
        d[0] = p[1] + tau;
        v0 = -z[0] / (del + tau);
        v1 = -z[1] / tau;
    }
    double norm = std::sqrt(v0 * v0 + v1 * v1);
    *at(q, ldq, 0, 0) = v0 / norm;
    *at(q, ldq, 1, 0) = v1 / norm;
    const double tau = bb > 0.0 ? (bb + std::sqrt(bb * bb + 4.0 * cc)) / 2.0
                                : 2.0 * cc / (std::sqrt(bb * bb + 4.0 * cc) - bb);
    d[1] = p[1] + tau;
    v0 = -z[0] / (del + tau);
    v1 = -z[1] / tau;
    norm = std::sqrt(v0 * v0 + v1 * v1);
    *at(q, ldq, 0, 1) = v0 / norm;
    *at(q, ldq, 1, 1) = v1 / norm;
}

}  // namespace

int dla_tridiag_dc_merge(int k, int n, int n1, double* d, double* q, int ldq, double rho, const double* poles,
                         const double* q2, const int* perm, const int* type_counts, double* z, double* work) {
    const double r = 1.0 / rho;
    if (k == 1) {
        d[0] = poles[0] + rho * (z[0] * z[0]);
        *at(q, ldq, 0, 0) = 1.0;
    } else if (k == 2) {
        two_roots(poles, z, rho, d, q, ldq);
        // Rows into q2's column order, z as scratch.
        for (int col = 0; col < 2; ++col) {
            z[0] = *at(q, ldq, 0, col);
            z[1] = *at(q, ldq, 1, col);
            *at(q, ldq, 0, col) = z[perm[0]];
            *at(q, ldq, 1, col) = z[perm[1]];
        }
    } else if (k > 2) {
        for (int j = 0; j < k; ++j) {
            // A root that ran out of steps leaves its last iterate in d(j);
            // a failed three-pole step leaves d(j) as it was.
            if (dla_secular_root(k, j, poles, z, rho, r, at(q, ldq, 0, j), &d[j]) != LA_OK) return LA_NO_CONVERGENCE;
        }
        // Weights for which the computed roots are exact (Loewner), with the
        // signs of the given ones; q(i, j) holds p(i) - lambda(j).
        for (int i = 0; i < k; ++i) work[i] = z[i];
        for (int i = 0; i < k; ++i) z[i] = *at(q, ldq, i, i);
        for (int j = 0; j < k; ++j)
            for (int i = 0; i < k; ++i)
                if (i != j) z[i] = z[i] * (*at(q, ldq, i, j) / (poles[i] - poles[j]));
        for (int i = 0; i < k; ++i) z[i] = work[i] >= 0.0 ? std::sqrt(-z[i]) : -std::sqrt(-z[i]);
        for (int j = 0; j < k; ++j) {
            double* qj = at(q, ldq, 0, j);
            for (int i = 0; i < k; ++i) work[i] = z[i] / qj[i];
            const double t = qx_blas::dnrm2(k, work, 1);
            for (int i = 0; i < k; ++i) qj[i] = work[perm[i]] / t;
        }
    }

    // Back to the eigenvectors of the block, through the nonzero blocks only.
    const int n2 = n - n1;
    const int n12 = type_counts[0] + type_counts[1];
    const int n23 = type_counts[1] + type_counts[2];
    const uint32_t uk = static_cast<uint32_t>(k);
    dla_mat_copy(static_cast<uint32_t>(n23), uk, q + type_counts[0], static_cast<uint32_t>(ldq), work,
                 static_cast<uint32_t>(n23));
    if (n23 != 0) {
        dla_blas_quiet(qx_blas::dgemm, "N", "N", n2, k, n23, 1.0, q2 + static_cast<ptrdiff_t>(n1) * n12, n2, work, n23,
                       0.0, q + n1, ldq);
    } else if (n2 > 0) {
        dla_mat_zero(static_cast<uint32_t>(n2), uk, q + n1, static_cast<uint32_t>(ldq));
    }
    dla_mat_copy(static_cast<uint32_t>(n12), uk, q, static_cast<uint32_t>(ldq), work, static_cast<uint32_t>(n12));
    if (n12 != 0) {
        dla_blas_quiet(qx_blas::dgemm, "N", "N", n1, k, n12, 1.0, q2, n1, work, n12, 0.0, q, ldq);
    } else {
        dla_mat_zero(static_cast<uint32_t>(n1), uk, q, static_cast<uint32_t>(ldq));
    }
    return LA_OK;
}
