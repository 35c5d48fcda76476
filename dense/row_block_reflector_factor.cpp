/*
 * Builds the upper triangular factor T of row-wise block reflectors. Blocks of up to four go to
 * the written-out base case through a row-wise view. Larger blocks are split by
 * dla_recursive_split into two halves, each solved recursively. The coupling block is formed last
 * because it needs both T11 and T22 already in place.
 */
#include <cstddef>

#include "dense/block_reflector_factor.h"
#include "dense/matrix_copy.h"
#include "dense/row_block_reflector.h"
#include "qxvela/blas.h"

namespace {

inline const double* at(const double* a, int ld, int i, int j) { return a + i + static_cast<ptrdiff_t>(j) * ld; }
inline double* at(double* a, int ld, int i, int j) { return a + i + static_cast<ptrdiff_t>(j) * ld; }

}  // namespace

void dla_row_block_reflector_t_small(int n, int k, const double* v, int ldv, const double* tau, double* t,
                                     int ldt) {
    dla_reflector_t_small(n, k, rowwise_reflectors(v, ldv), tau, t, ldt);
}

void dla_row_block_reflector_t_coupling(int n, int k1, int k2, const double* v, int ldv, double* t, int ldt) {
    using namespace qx_blas;
    const int k = k1 + k2;
    double* t12 = at(t, ldt, 0, k1);
    // T12 starts as V1's columns k1..k-1, the part that overlaps V2's implied unit triangle.
    dla_mat_copy(k1, k2, at(v, ldv, 0, k1), ldv, t12, ldt);
    // Applies V2's leading triangle transposed, with its unit diagonal implied rather than read.
    dtrmm("R", "U", "T", "U", k1, k2, 1.0, at(v, ldv, k1, k1), ldv, t12, ldt);
    if (n > k) dgemm("N", "T", k1, k2, n - k, 1.0, at(v, ldv, 0, k), ldv, at(v, ldv, k1, k), ldv, 1.0, t12, ldt);
    // These two products give T12 = -T11 T12 T22.
    dtrmm("L", "U", "N", "N", k1, k2, -1.0, t, ldt, t12, ldt);
    dtrmm("R", "U", "N", "N", k1, k2, 1.0, at(t, ldt, k1, k1), ldt, t12, ldt);
}

void dla_row_block_reflector_t_recursive(int n, int k, const double* v, int ldv, const double* tau, double* t,
                                         int ldt) {
    if (k <= 4) {
        dla_row_block_reflector_t_small(n, k, v, ldv, tau, t, ldt);
        return;
    }
    const int k1 = dla_recursive_split(k);
    const int k2 = k - k1;
    dla_row_block_reflector_t_recursive(n, k1, v, ldv, tau, t, ldt);
    // The second half's reflectors begin at column k1. Their view therefore starts at (k1, k1)
    // with length n - k1.
    dla_row_block_reflector_t_recursive(n - k1, k2, at(v, ldv, k1, k1), ldv, tau + k1, at(t, ldt, k1, k1), ldt);
    dla_row_block_reflector_t_coupling(n, k1, k2, v, ldv, t, ldt);
}
