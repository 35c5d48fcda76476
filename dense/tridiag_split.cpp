/*
 * Finds the end of an unreduced tridiagonal block and zeroes the off-diagonal entry that splits
 * it.
 */
#include "dense/tridiag_split.h"

#include <cmath>

#include "dense/la_constants.h"

int dla_tridiag_block_end(int l, int n, const double* d, double* e) {
    int m = l;
    while (m < n - 1 &&
           !((std::sqrt(std::fabs(d[m])) * LA_HALF_EPS) * std::sqrt(std::fabs(d[m + 1])) >= std::fabs(e[m])))
        ++m;
    // There is no e(n-1) to zero, because e holds only n-1 entries.
    if (m < n - 1) e[m] = 0.0;
    return m;
}
