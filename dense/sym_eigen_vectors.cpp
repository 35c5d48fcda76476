#include "dense/sym_eigen_vectors.h"

#include <cstddef>

#include "dense/matrix_copy.h"
#include "dense/qr_apply_q.h"
#include "dense/tridiag_dc_driver.h"
#include "dense/tridiag_ql_vectors.h"
#include "qxvela/codes.h"

size_t dla_sym_eigen_vectors_work(int n) {
    const size_t nn = static_cast<size_t>(n);
    return 2 * nn + nn * nn + 2 * nn - 1;
}

int dla_sym_eigen_vectors(int n, double* a, int lda, double* w, double* work, int* iwork) {
    (void)iwork;
    double* e = work;
    double* tau = work + n;
    double* z = work + 2 * static_cast<ptrdiff_t>(n);
    double* scratch = z + static_cast<ptrdiff_t>(n) * n;
    if (n > kDlaSmallTridiagOrder) return LA_NO_CONVERGENCE;
    if (dla_tridiag_ql_vectors(n, w, e, z, n, scratch) > 0) return LA_NO_CONVERGENCE;
    // Rows 1..n-1 of Z times the Q of the reduction, whose reflectors start
    // one row below the diagonal of a.
    dla_qr_apply_q('L', 'N', n - 1, n, n - 1, a + 1, lda, tau, z + 1, n, scratch);
    dla_mat_copy(static_cast<uint32_t>(n), static_cast<uint32_t>(n), z, static_cast<uint32_t>(n), a,
                 static_cast<uint32_t>(lda));
    return LA_OK;
}
