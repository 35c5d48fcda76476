/*
 * Sorts eigenvalues into ascending order by selection and moves each eigenvector column along with
 * its value, so that the pairs stay matched.
 */
#include "dense/eigenpair_sort.h"

#include <cstddef>

void dla_sort_eigenpairs(int n, double* d, double* z, int ldz) {
    for (int i = 0; i + 1 < n; ++i) {
        int k = i;
        double p = d[i];
        for (int j = i + 1; j < n; ++j) {
            if (d[j] < p) {
                k = j;
                p = d[j];
            }
        }
        // When the minimum is already in place, no column is exchanged; otherwise d[k] takes the
        // old d[i] before d[i] takes the minimum p.
        if (k == i) continue;
        d[k] = d[i];
        d[i] = p;
        double* zi = z + static_cast<ptrdiff_t>(i) * ldz;
        double* zk = z + static_cast<ptrdiff_t>(k) * ldz;
        for (int r = 0; r < n; ++r) {
            const double t = zi[r];
            zi[r] = zk[r];
            zk[r] = t;
        }
    }
}
