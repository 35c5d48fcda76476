/*
 * Computes a recursive LQ of a panel. The upper m1 rows are factored first, and their reflectors
 * update the rows below. The lower part is then factored in place at (m1, m1), and its T is built
 * at T(m1, m1). The upper half is always asked for its coupling block (flag 1); the caller's flag
 * decides only this level's T12 and that of the lower chain.
 */
#include <cstddef>

#include "dense/block_reflector_factor.h"
#include "dense/lq_factor.h"
#include "dense/matrix_copy.h"
#include "dense/panel_small.h"
#include "dense/row_block_reflector.h"
#include "qxvela/blas.h"

namespace {

inline double* at(double* a, int ld, int i, int j) { return a + i + static_cast<ptrdiff_t>(j) * ld; }

// A2 := A2 Q1' for the rows below the upper part, with the block
// T(m1..m-1, 0..m1-1) as scratch (it keeps its values).
void update_lower_part(int m, int n, int m1, double* a, int lda, double* t, int ldt) {
    using namespace qx_blas;
    // Forms W = A2 V1' T1, with V1 split into its unit upper triangle and the rest. It then
    // subtracts W V1 from A2 in the same two pieces. W lives in the strictly lower block of T,
    // which the panel treats as scratch.
    const int m2 = m - m1;
    double* w = at(t, ldt, m1, 0);
    dla_mat_copy(m2, m1, at(a, lda, m1, 0), lda, w, ldt);
    dtrmm("R", "U", "T", "U", m2, m1, 1.0, a, lda, w, ldt);
    dgemm("N", "T", m2, m1, n - m1, 1.0, at(a, lda, m1, m1), lda, at(a, lda, 0, m1), lda, 1.0, w, ldt);
    dtrmm("R", "U", "N", "N", m2, m1, 1.0, t, ldt, w, ldt);
    dgemm("N", "N", m2, n - m1, m1, -1.0, w, ldt, at(a, lda, 0, m1), lda, 1.0, at(a, lda, m1, m1), lda);
    dtrmm("R", "U", "N", "U", m2, m1, 1.0, a, lda, w, ldt);
    dla_mat_subtract(m2, m1, w, ldt, at(a, lda, m1, 0), lda);
}

}  // namespace

void dla_lq_panel_small(int m, int n, int flag, double* a, int lda, double* t, int ldt) {
    dla_panel_small(n, m, flag == 1, flag == 1, rowwise_reflectors(a, lda), t, ldt);
}

void dla_lq_panel_recursive(int m, int n, int flag, double* a, int lda, double* t, int ldt) {
    if (m <= 4) {
        dla_lq_panel_small(m, n, flag, a, lda, t, ldt);
        return;
    }
    // For example, m=10 gives m1 = 4*(int(3.5)/2) = 4 and m2=6, and the 6-row lower part splits
    // again.
    const int m1 = dla_recursive_split(m);
    const int m2 = m - m1;
    dla_lq_panel_recursive(m1, n, 1, a, lda, t, ldt);
    update_lower_part(m, n, m1, a, lda, t, ldt);
    dla_lq_panel_recursive(m2, n - m1, flag, at(a, lda, m1, m1), lda, at(t, ldt, m1, m1), ldt);
    if (flag == 1) dla_row_block_reflector_t_coupling(n, m1, m2, a, lda, t, ldt);
}
