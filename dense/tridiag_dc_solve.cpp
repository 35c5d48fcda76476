#include "dense/tridiag_dc_solve.h"

#include <cmath>
#include <cstddef>

#include "dense/la_constants.h"
#include "dense/matrix_copy.h"
#include "dense/merge_permutation.h"
#include "dense/tridiag_dc_deflate.h"
#include "dense/tridiag_dc_driver.h"
#include "dense/tridiag_dc_merge.h"
#include "dense/tridiag_ql_vectors.h"
#include "qxvela/codes.h"

namespace {

inline double* column(double* q, int ldq, int j) { return q + static_cast<ptrdiff_t>(j) * ldq; }

void copy(int n, const double* x, double* y) {
    for (int i = 0; i < n; ++i) y[i] = x[i];
}

// The workspaces of one merge of order nm.
struct Merge {
    int nm, m1;
    double* d;     // the block's diagonal
    double* q;     // the block of Q
    int ldq;
    int* indxq;    // the block's sorting permutation (block-relative)
    int* indx;
    int* indxc;
    int* indxp;
    int* coltyp;
    double* z;
    double* dlamda;
    double* w;
    double* q2;
};

// Merges the two solved halves of one block (DLAED1 with DLAED2).
int merge(Merge& g, double* rho_slot) {
    const int nm = g.nm, m1 = g.m1, m2 = nm - m1;
    double* d = g.d;
    double* z = g.z;
    // The coupling vector: last row of the upper half's vectors, first row
    // of the lower half's, scaled to unit norm.
    for (int j = 0; j < m1; ++j) z[j] = column(g.q, g.ldq, j)[m1 - 1];
    for (int j = 0; j < m2; ++j) z[m1 + j] = column(g.q, g.ldq, m1 + j)[m1];
    double rho = *rho_slot;
    if (rho < 0.0)
        for (int j = m1; j < nm; ++j) z[j] = -z[j];
    for (int j = 0; j < nm; ++j) z[j] *= LA_SQRT_HALF;
    rho = std::fabs(2.0 * rho);
    *rho_slot = rho;
    for (int i = m1; i < nm; ++i) g.indxq[i] += m1;

    for (int i = 0; i < nm; ++i) g.dlamda[i] = d[g.indxq[i]];
    dla_sorted_merge_permutation(m1, m2, g.dlamda, 1, 1, g.indxc);
    for (int i = 0; i < nm; ++i) g.indx[i] = g.indxq[g.indxc[i]];

    // Deflation; nothing survives it only when the coupling is negligible.
    const DlaDcDeflation defl{nm, m1, d, z, g.q, g.ldq, g.indx, g.indxp, g.coltyp, g.dlamda, g.w};
    int k = dla_tridiag_dc_deflate(defl, rho);
    if (k == 0) {
        // Nothing to merge: only interleave the halves' eigenpairs.
        for (int j = 0; j < nm; ++j) {
            const int i = g.indx[j];
            copy(nm, column(g.q, g.ldq, i), g.q2 + static_cast<ptrdiff_t>(j) * nm);
            g.dlamda[j] = d[i];
        }
        dla_mat_copy(static_cast<uint32_t>(nm), static_cast<uint32_t>(nm), g.q2, static_cast<uint32_t>(nm), g.q,
                     static_cast<uint32_t>(g.ldq));
        copy(nm, g.dlamda, d);
        for (int i = 0; i < nm; ++i) g.indxq[i] = i;
        return LA_OK;
    }
    int* coltyp = g.coltyp;

    // Group the columns by type: 0 upper only, 1 dense, 2 lower only,
    // 3 deflated.
    int ctot[4] = {0, 0, 0, 0};
    for (int i = 0; i < nm; ++i) ++ctot[coltyp[i]];
    int psm[4] = {0, ctot[0], ctot[0] + ctot[1], ctot[0] + ctot[1] + ctot[2]};
    k = nm - ctot[3];
    for (int j = 0; j < nm; ++j) {
        const int js = g.indxp[j];
        const int t = coltyp[js];
        g.indx[psm[t]] = js;
        g.indxc[psm[t]] = j;
        ++psm[t];
    }
    // Pack the eigenvectors by type into q2.
    ptrdiff_t iq1 = 0, iq2 = static_cast<ptrdiff_t>(m1) * (ctot[0] + ctot[1]);
    for (int i = 0; i < nm; ++i) {
        const int js = g.indx[i];
        const double* col = column(g.q, g.ldq, js);
        switch (coltyp[js]) {
            case 0:
                copy(m1, col, g.q2 + iq1);
                iq1 += m1;
                break;
            case 1:
                copy(m1, col, g.q2 + iq1);
                iq1 += m1;
                copy(m2, col + m1, g.q2 + iq2);
                iq2 += m2;
                break;
            case 2:
                copy(m2, col + m1, g.q2 + iq2);
                iq2 += m2;
                break;
            default:
                copy(nm, col, g.q2 + iq2);
                iq2 += nm;
                break;
        }
        z[i] = d[js];
    }
    // The deflated pairs go straight back behind the k survivors.
    const ptrdiff_t deflated = static_cast<ptrdiff_t>(m1) * (ctot[0] + ctot[1]) + static_cast<ptrdiff_t>(m2) * (ctot[1] + ctot[2]);
    dla_mat_copy(static_cast<uint32_t>(nm), static_cast<uint32_t>(ctot[3]), g.q2 + deflated, static_cast<uint32_t>(nm),
                 column(g.q, g.ldq, k), static_cast<uint32_t>(g.ldq));
    for (int i = k; i < nm; ++i) d[i] = z[i];
    for (int t = 0; t < 4; ++t) coltyp[t] = ctot[t];

    // The walk keeps at least one survivor: the largest weight.
    if (dla_tridiag_dc_merge(k, nm, m1, d, g.q, g.ldq, rho, g.dlamda, g.q2, g.indxc, coltyp, g.w,
                             g.q2 + deflated) != LA_OK)
        return LA_NO_CONVERGENCE;
    dla_sorted_merge_permutation(k, nm - k, d, 1, -1, g.indxq);
    return LA_OK;
}

}  // namespace

int dla_tridiag_dc_solve(int n, double* d, double* e, double* q, int ldq, double* work, int* iwork) {
    if (n <= 0) return LA_OK;
    // Halve until every leaf has at most 25 rows; the last is the largest.
    iwork[0] = n;
    int subpbs = 1;
    if (n > kDlaSmallTridiagOrder) {
        while (iwork[subpbs - 1] > kDlaSmallTridiagOrder) {
            for (int j = subpbs - 1; j >= 0; --j) {
                iwork[2 * j + 1] = (iwork[j] + 1) / 2;
                iwork[2 * j] = iwork[j] / 2;
            }
            subpbs *= 2;
        }
    }
    for (int j = 1; j < subpbs; ++j) iwork[j] += iwork[j - 1];
    // Tear the matrix apart by rank-one modifications at the leaf ends.
    for (int i = 0; i + 1 < subpbs; ++i) {
        const int k = iwork[i];
        const double t = std::fabs(e[k - 1]);
        d[k - 1] -= t;
        d[k] -= t;
    }
    int* indxq = iwork + 4 * static_cast<ptrdiff_t>(n) + 3;
    for (int j = 0; j < subpbs; ++j) {
        const int start = j == 0 ? 0 : iwork[j - 1];
        const int size = iwork[j] - start;
        if (dla_tridiag_ql_vectors(size, d + start, e + start, q + start + static_cast<ptrdiff_t>(start) * ldq, ldq,
                                   work) > 0)
            return LA_NO_CONVERGENCE;
        for (int k = 0; k < size; ++k) indxq[start + k] = k;
    }
    // Merge neighbouring pairs, level by level.
    while (subpbs > 1) {
        for (int i = 0; i + 1 < subpbs; i += 2) {
            int submat, nm, m1;
            if (i == 0) {
                submat = 0;
                m1 = iwork[0];
                nm = iwork[1];
            } else {
                submat = iwork[i - 1];
                nm = iwork[i + 1] - iwork[i - 1];
                m1 = nm / 2;
            }
            int* scratch = iwork + subpbs;
            Merge g{nm,
                    m1,
                    d + submat,
                    q + submat + static_cast<ptrdiff_t>(submat) * ldq,
                    ldq,
                    indxq + submat,
                    scratch,
                    scratch + nm,
                    scratch + 2 * nm,
                    scratch + 3 * nm,
                    work,
                    work + nm,
                    work + 2 * static_cast<ptrdiff_t>(nm),
                    work + 3 * static_cast<ptrdiff_t>(nm)};
            if (merge(g, e + submat + m1 - 1) != LA_OK) return LA_NO_CONVERGENCE;
            iwork[i / 2] = iwork[i + 1];
        }
        subpbs /= 2;
    }
    // Gather into ascending order.
    double* wd = work;
    double* wq = work + n;
    for (int j = 0; j < n; ++j) {
        const int i = indxq[j];
        wd[j] = d[i];
        copy(n, column(q, ldq, i), wq + static_cast<ptrdiff_t>(n) * j);
    }
    copy(n, wd, d);
    dla_mat_copy(static_cast<uint32_t>(n), static_cast<uint32_t>(n), wq, static_cast<uint32_t>(n), q,
                 static_cast<uint32_t>(ldq));
    return LA_OK;
}
