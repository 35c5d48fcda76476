/*
 * Checks eigenvalues against reference values and eigenvectors by residual and orthogonality
 * ratios in units of machine precision, and reports each result as a gtest assertion.
 */
#include "tests/dense/eigen_check.h"

#include <cmath>
#include <vector>

#include "qxvela/blas.h"

::testing::AssertionResult EigenvaluesMatch(const double* w, const double* ref, int n, double norm) {
    return EigenvaluesMatch(w, ref, n, n, norm);
}

::testing::AssertionResult EigenvaluesMatch(const double* w, const double* ref, int count, int n, double norm) {
    // For example, with n = 10 and norm 2 the tolerance is 20 * 10 * 2^-53 * 2, about 4.4e-14.
    const double tol = 20.0 * n * 0x1p-53 * norm;
    // Only count values are checked, but the tolerance uses n, so a partial spectrum gets the full
    // matrix's bound.
    for (int i = 0; i < count; ++i) {
        if (!std::isfinite(w[i])) return ::testing::AssertionFailure() << "w(" << i << ") = " << w[i];
        if (i > 0 && w[i] < w[i - 1])
            return ::testing::AssertionFailure() << "not ascending at " << i << ": " << w[i - 1] << " > " << w[i];
        if (std::fabs(w[i] - ref[i]) > tol)
            return ::testing::AssertionFailure() << "w(" << i << ") = " << w[i] << ", reference " << ref[i]
                                                 << ", difference " << std::fabs(w[i] - ref[i]) << " above " << tol;
    }
    return ::testing::AssertionSuccess();
}

namespace {

constexpr double kEps = 0x1p-53;

double frobenius(const std::vector<double>& x) {
    double s = 0.0;
    for (double v : x) s += v * v;
    return std::sqrt(s);
}

}  // namespace

double EigenResidualRatio(const std::vector<double>& a, int n, const double* w, const double* v, int ldv, int m) {
    // An empty matrix or no vectors gives 0, so the check passes any nonnegative limit.
    if (n == 0 || m == 0) return 0.0;
    double amax = 0.0;
    for (double x : a) amax = std::fmax(amax, std::fabs(x));
    for (int j = 0; j < m; ++j) amax = std::fmax(amax, std::fabs(w[j]));
    // When the matrix and all eigenvalues are zero, the scale stays 1 so the division below is
    // defined.
    if (amax == 0.0) amax = 1.0;
    std::vector<double> as(a.size()), r(static_cast<size_t>(n) * m);
    // A and w are divided by the same amax, so r is (A V - V diag(w)) / amax with entries of A in
    // [-1, 1], and the ratio does not depend on the scale.
    for (size_t i = 0; i < a.size(); ++i) as[i] = a[i] / amax;
    // r = A V - V diag(w)
    qx_blas::dgemm("N", "N", n, m, n, 1.0, as.data(), n, v, ldv, 0.0, r.data(), n);
    for (int j = 0; j < m; ++j) {
        const double lam = w[j] / amax;
        for (int i = 0; i < n; ++i) r[static_cast<size_t>(j) * n + i] -= v[i + static_cast<size_t>(j) * ldv] * lam;
    }
    double anorm = frobenius(as);
    if (anorm == 0.0) anorm = 1.0;
    // The norm of the scaled A cancels the scaling of r.
    return frobenius(r) / (n * anorm * kEps);
}

double OrthogonalityRatio(const double* v, int n, int ldv, int m) {
    if (n == 0 || m == 0) return 0.0;
    std::vector<double> g(static_cast<size_t>(m) * m);
    qx_blas::dgemm("T", "N", m, m, n, 1.0, v, ldv, v, ldv, 0.0, g.data(), m);
    // Subtracting the identity from the Gram matrix V'V leaves the departure from orthonormal
    // columns.
    for (int i = 0; i < m; ++i) g[static_cast<size_t>(i) * m + i] -= 1.0;
    return frobenius(g) / (n * kEps);
}

::testing::AssertionResult EigenvectorsAccurate(const std::vector<double>& a, int n, const double* w,
                                                const double* v, int ldv, int m, double limit) {
    const double res = EigenResidualRatio(a, n, w, v, ldv, m);
    const double orth = OrthogonalityRatio(v, n, ldv, m);
    // Both ratios must be within the limit, and a failure reports both.
    if (res <= limit && orth <= limit) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "residual ratio " << res << ", orthogonality ratio " << orth
                                         << " (limit " << limit << ")";
}
