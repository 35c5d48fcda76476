#include "tests/dense/eigen_check.h"

#include <cmath>

::testing::AssertionResult EigenvaluesMatch(const double* w, const double* ref, int n, double norm) {
    const double tol = 20.0 * n * 0x1p-53 * norm;
    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(w[i])) return ::testing::AssertionFailure() << "w(" << i << ") = " << w[i];
        if (i > 0 && w[i] < w[i - 1])
            return ::testing::AssertionFailure() << "not ascending at " << i << ": " << w[i - 1] << " > " << w[i];
        if (std::fabs(w[i] - ref[i]) > tol)
            return ::testing::AssertionFailure() << "w(" << i << ") = " << w[i] << ", reference " << ref[i]
                                                 << ", difference " << std::fabs(w[i] - ref[i]) << " above " << tol;
    }
    return ::testing::AssertionSuccess();
}
