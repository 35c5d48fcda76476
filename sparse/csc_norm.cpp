#include <cmath>

#include "sparse/csc_structure.h"

double spk_csc_norm1(int n, const int* ap, const double* ax) {
    double norm = 0.0;
    for (int j = 0; j < n; ++j) {
        double sum = 0.0;
        for (int k = ap[j]; k < ap[j + 1]; ++k) sum += std::fabs(ax[k]);
        // A NaN sum stays, as in DLANGE: a running maximum that let a later
        // column replace it would report a finite norm for a matrix with NaNs.
        if (std::isnan(sum) || std::isless(norm, sum)) norm = sum;
    }
    return norm;
}
