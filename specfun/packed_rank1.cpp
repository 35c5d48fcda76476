// Weighted rank-one update of a packed lower triangle.
#include "platform/scalar_helpers.h"
#include "qxvela/missing.h"
#include "specfun/specfun.h"

int32_t sf_packed_rank1_update(const double* p, int32_t n, double w, double* Q) {
    if (eng_any_missing(p, n) || qx_is_missing(w) || eng_exactly_zero(w)) return 0;
    for (int32_t r = 0; r < n; ++r) {
        // A test of bits: a NaN that is not a missing value counts as non-zero.
        if (!eng_exactly_zero(p[r])) {
            double* row = Q + sf_packed_index(r, 0);
            sf_vec_axpy(row, row, p, r + 1, w * p[r]);
        }
    }
    return 1;
}
