#include "dense/block_reflector.h"

#include <cstddef>

#include "dense/matrix_copy.h"
#include "dense/zero_border.h"
#include "qxvela/blas.h"

namespace {

// The left side switches to the transposed work layout (n x k) from this many
// columns on; below it W keeps the orientation of c's top rows.
constexpr int kWideLayoutColumns = 5000;

inline const double* col(const double* a, int ld, int i, int j) {
    return a + i + static_cast<ptrdiff_t>(j) * ld;
}
inline double* col(double* a, int ld, int i, int j) { return a + i + static_cast<ptrdiff_t>(j) * ld; }

// Order of V after dropping its trailing zero rows, never below k. The scan
// runs only when both corners of the last row are zero.
int trimmed_reflector_rows(int mv, int k, const double* v, int ldv) {
    if (*col(v, ldv, mv - 1, 0) != 0.0 || *col(v, ldv, mv - 1, k - 1) != 0.0) return mv;
    int last = k - 1;
    for (int j = 0; j < k; ++j) {
        int i = mv - 1;
        while (i >= k && *col(v, ldv, i, j) == 0.0) --i;
        if (i > last) last = i;
        if (i == mv - 1) break;
    }
    return last + 1;
}

// Left side, W = c1 (k x n, leading dimension k).
void apply_left_narrow(const char* tr, int m, int n, int k, const double* v, int ldv, const double* t,
                       int ldt, double* c, int ldc, double* w) {
    using namespace qx_blas;
    dla_mat_copy(k, n, c, ldc, w, k);
    dtrmm("L", "L", "T", "U", k, n, 1.0, v, ldv, w, k);
    if (m > k) dgemm("T", "N", k, n, m - k, 1.0, col(v, ldv, k, 0), ldv, col(c, ldc, k, 0), ldc, 1.0, w, k);
    dtrmm("L", "U", tr, "N", k, n, 1.0, t, ldt, w, k);
    if (m > k) dgemm("N", "N", m - k, n, k, -1.0, col(v, ldv, k, 0), ldv, w, k, 1.0, col(c, ldc, k, 0), ldc);
    dtrmm("L", "L", "N", "U", k, n, 1.0, v, ldv, w, k);
    dla_mat_subtract(k, n, w, k, c, ldc);
}

// Left side for wide c, W = c1' (n x k, leading dimension n).
void apply_left_wide(bool transpose, int m, int n, int k, const double* v, int ldv, const double* t,
                     int ldt, double* c, int ldc, double* w) {
    using namespace qx_blas;
    dla_mat_copy_transposed(k, n, c, ldc, w, n);
    dtrmm("R", "L", "N", "U", n, k, 1.0, v, ldv, w, n);
    if (m > k) dgemm("T", "N", n, k, m - k, 1.0, col(c, ldc, k, 0), ldc, col(v, ldv, k, 0), ldv, 1.0, w, n);
    dtrmm("R", "U", transpose ? "N" : "T", "N", n, k, 1.0, t, ldt, w, n);
    if (m > k) dgemm("N", "T", m - k, n, k, -1.0, col(v, ldv, k, 0), ldv, w, n, 1.0, col(c, ldc, k, 0), ldc);
    dtrmm("R", "L", "T", "U", n, k, 1.0, v, ldv, w, n);
    for (int j = 0; j < n; ++j) {
        double* cj = col(c, ldc, 0, j);
        for (int i = 0; i < k; ++i) cj[i] -= *col(w, n, j, i);
    }
}

// Right side, W = c1 (m x k, leading dimension m).
void apply_right(const char* tr, int m, int n, int k, const double* v, int ldv, const double* t, int ldt,
                 double* c, int ldc, double* w) {
    using namespace qx_blas;
    dla_mat_copy(m, k, c, ldc, w, m);
    dtrmm("R", "L", "N", "U", m, k, 1.0, v, ldv, w, m);
    if (n > k) dgemm("N", "N", m, k, n - k, 1.0, col(c, ldc, 0, k), ldc, col(v, ldv, k, 0), ldv, 1.0, w, m);
    dtrmm("R", "U", tr, "N", m, k, 1.0, t, ldt, w, m);
    if (n > k) dgemm("N", "T", m, n - k, k, -1.0, w, m, col(v, ldv, k, 0), ldv, 1.0, col(c, ldc, 0, k), ldc);
    dtrmm("R", "L", "T", "U", m, k, 1.0, v, ldv, w, m);
    dla_mat_subtract(m, k, w, m, c, ldc);
}

}  // namespace

void dla_block_reflector_apply(char side, char trans, int m, int n, int k, const double* v, int ldv,
                               const double* t, int ldt, double* c, int ldc, double* work) {
    // BLAS reads option letters without regard to case while this routine
    // compares exactly; settle trans once so that both agree ('T' or none).
    const bool transpose = trans == 'T';
    const char* tr = transpose ? "T" : "N";
    if (side == 'L') {
        m = trimmed_reflector_rows(m, k, v, ldv);
        n = dla_last_nonzero_column(m, n, c, ldc);
        if (n == 0) return;
        if (n < kWideLayoutColumns) {
            apply_left_narrow(tr, m, n, k, v, ldv, t, ldt, c, ldc, work);
        } else {
            apply_left_wide(transpose, m, n, k, v, ldv, t, ldt, c, ldc, work);
        }
    } else {
        n = trimmed_reflector_rows(n, k, v, ldv);
        m = dla_last_nonzero_row(m, n, c, ldc);
        if (m == 0) return;
        apply_right(tr, m, n, k, v, ldv, t, ldt, c, ldc, work);
    }
}
