/*
 * Turns the tridiagonal form left by the reduction into eigenvectors of the full matrix. It first
 * finds every eigenvector of T: by the QL/QR iteration up to kDlaSmallTridiagOrder, otherwise by
 * divide and conquer. It then multiplies them by the reduction's Q and copies them over a. The
 * layout of e, tau, Z and the scratch in work must match both the reduction's output and what
 * dla_sym_eigen_vectors_work counts.
 */
#include "dense/sym_eigen_vectors.h"

#include <algorithm>
#include <cstddef>

#include "dense/matrix_copy.h"
#include "dense/qr_apply_q.h"
#include "dense/tridiag_dc_driver.h"
#include "dense/tridiag_ql_vectors.h"
#include "qxvela/codes.h"

size_t dla_sym_eigen_vectors_work(int n) {
    const size_t nn = static_cast<size_t>(n);
    if (n <= kDlaSmallTridiagOrder) return 2 * nn + nn * nn + 2 * nn - 1;
    size_t back = nn;
    if (n - 1 >= dla_qr_apply_q_block(n - 1)) {
        const size_t nb = static_cast<size_t>(dla_qr_apply_q_block(n - 1));
        back = nb * nn + nb * nb;
    }
    // The scratch behind Z serves the eigenvector solve first and then the back-transformation, so
    // it takes the larger of the two.
    return 2 * nn + nn * nn + std::max(4 * nn + nn * nn, back);
}

int dla_sym_eigen_vectors(int n, double* a, int lda, double* w, double* work, int* iwork) {
    double* e = work;
    double* tau = work + n;
    double* z = work + 2 * static_cast<ptrdiff_t>(n);
    double* scratch = z + static_cast<ptrdiff_t>(n) * n;
    if (n <= kDlaSmallTridiagOrder) {
        if (dla_tridiag_ql_vectors(n, w, e, z, n, scratch) > 0) return LA_NO_CONVERGENCE;
    } else if (dla_tridiag_dc_blocks(n, w, e, z, n, scratch, iwork) != LA_OK) {
        return LA_NO_CONVERGENCE;
    }
    // Rows 1..n-1 of Z times the Q of the reduction, whose reflectors start
    // one row below the diagonal of a.
    dla_qr_apply_q('L', 'N', n - 1, n, n - 1, a + 1, lda, tau, z + 1, n, scratch);
    // The copy over a comes last because the back-transformation still reads the reflectors from
    // a.
    dla_mat_copy(static_cast<uint32_t>(n), static_cast<uint32_t>(n), z, static_cast<uint32_t>(n), a,
                 static_cast<uint32_t>(lda));
    return LA_OK;
}
