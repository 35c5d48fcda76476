#include "dense/sym_eigen_subset.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "dense/qr_apply_q.h"
#include "dense/sym_eigen.h"
#include "dense/sym_lower_norm.h"
#include "dense/sym_tridiagonalize.h"
#include "dense/sym_tridiagonalize_2stage.h"
#include "dense/tridiag_bisect.h"
#include "dense/tridiag_inverse_iteration.h"
#include "dense/tridiag_ql_vectors.h"
#include "qxvela/blas.h"
#include "qxvela/codes.h"

namespace {

constexpr int kTwoStageAbove = 2000;

// Matrices whose largest entry exceeds this are scaled down to it (2^255,
// near the inverse fourth root of the smallest normal, as LAPACK's DSYEVX
// does). Bisection squares the off-diagonal, which can exceed the largest
// entry n-fold, and inverse iteration scales its iterate by about
// n ||T||^2: from the square root of the largest double, as the plain
// driver scales, both overflow.
constexpr double kCeiling = 0x1p255;

inline double* column(double* z, int ldz, int j) { return z + static_cast<ptrdiff_t>(j) * ldz; }

void swap_columns(int n, double* z, int ldz, int i, int j) {
    double* zi = column(z, ldz, i);
    double* zj = column(z, ldz, j);
    for (int r = 0; r < n; ++r) {
        const double t = zi[r];
        zi[r] = zj[r];
        zj[r] = t;
    }
}

// k of the m1 + m2 candidates of largest magnitude without vectors: a merge
// from both ends of the ascending candidates, written back in ascending
// magnitude.
void keep_largest_merge(int k, int count, double* w, double* scratch) {
    int lo = 0, hi = count - 1, taken = 0;
    while (taken < k) {
        const double alo = std::fabs(w[lo]), ahi = std::fabs(w[hi]);
        if (alo > ahi) {
            scratch[taken++] = w[lo++];
        } else if (ahi > alo) {
            scratch[taken++] = w[hi--];
        } else {
            scratch[taken++] = w[lo++];
            if (taken < k) scratch[taken++] = w[hi--];
        }
    }
    for (int i = 0; i < k; ++i) w[i] = scratch[k - 1 - i];
}

// With vectors: k times the unflagged candidate of largest magnitude (the
// first of equal ones) is flagged; the flagged ones move down in their
// order with their block numbers, which are then put in ascending order,
// stably, so that each block's values stand together and ascending.
void keep_largest_flagged(int k, int count, double* w, int* iblock, int* flag) {
    for (int i = 0; i < count; ++i) flag[i] = 0;
    for (int t = 0; t < k; ++t) {
        int best = -1;
        for (int i = 0; i < count; ++i)
            if (flag[i] == 0 && (best < 0 || std::fabs(w[i]) > std::fabs(w[best]))) best = i;
        flag[best] = 1;
    }
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        if (flag[i] == 0) continue;
        w[kept] = w[i];
        iblock[kept] = iblock[i];
        ++kept;
    }
    for (int i = 1; i < k; ++i) {
        const double wv = w[i];
        const int bv = iblock[i];
        int j = i - 1;
        while (j >= 0 && iblock[j] > bv) {
            w[j + 1] = w[j];
            iblock[j + 1] = iblock[j];
            --j;
        }
        w[j + 1] = wv;
        iblock[j + 1] = bv;
    }
}

// Selection sort of the eigenpairs by value, or by magnitude; each column of
// z moves at most once.
void sort_pairs(bool by_magnitude, int n, int m, double* w, double* z, int ldz) {
    auto key = [&](double x) { return by_magnitude ? std::fabs(x) : x; };
    for (int p = 0; p + 1 < m; ++p) {
        int best = p;
        for (int j = p + 1; j < m; ++j)
            if (key(w[j]) < key(w[best])) best = j;
        if (best == p) continue;
        const double t = w[p];
        w[p] = w[best];
        w[best] = t;
        swap_columns(n, z, ldz, p, best);
    }
}

// The wanted eigenvalues of T by bisection, grouped by block with vectors
// (block numbers at iwork, block ends at iwork + n), and for range 'L' the
// selection of the k of largest magnitude from the two ends of the
// spectrum. Returns LA_OK or LA_NOT_ALL_FOUND.
int select_by_bisection(bool vectors, char range, int n, double vl, double vu, int il, int iu, const double* d,
                        const double* e, int* m, int* nsplit, double* w, double* work, int* iwork) {
    const char order = vectors ? 'B' : 'E';
    double* scratch = work + 3 * static_cast<ptrdiff_t>(n);
    int* iblock = iwork;
    int* isplit = iwork + n;
    int* iscratch = iwork + 2 * static_cast<ptrdiff_t>(n);
    int k = 0;
    char brange = range;
    int bil = il, biu = iu;
    if (range == 'L') {
        k = iu > (n - 1) / 2 ? n : iu;
        brange = 'I';
        bil = 1;
        biu = k;
    }
    int r = dla_tridiag_bisect(brange, order, n, vl, vu, bil, biu, d, e, m, nsplit, w, iblock, isplit, scratch,
                               iscratch);
    if (r != LA_OK) return r;

    if (range == 'L' && k < n) {
        const int m1 = *m;
        if (m1 != k) return LA_NOT_ALL_FOUND;
        // Before it discards its surplus, a search may hold every eigenvalue
        // of an interval (up to n with ties), so the second one cannot write
        // behind the first in w and iblock. The first's k results wait in
        // the last n doubles of work (free during the bisection), block
        // numbers as doubles, and the second search writes from the front.
        double* held = work + 7 * static_cast<ptrdiff_t>(n);
        for (int i = 0; i < k; ++i) {
            held[i] = w[i];
            held[k + i] = iblock[i];
        }
        int m2 = 0;
        r = dla_tridiag_bisect_index('I', order, n, vl, vu, n - k + 1, n, d, e, &m2, nsplit, w, iblock, isplit,
                                     scratch, iscratch);
        if (r != LA_OK) return r;
        // Both searches must have found k values, or the selection below
        // would read past them.
        if (m2 != k) return LA_NOT_ALL_FOUND;
        for (int i = k - 1; i >= 0; --i) {
            w[k + i] = w[i];
            iblock[k + i] = iblock[i];
        }
        for (int i = 0; i < k; ++i) {
            w[i] = held[i];
            iblock[i] = static_cast<int>(held[k + i]);
        }
        const int count = m1 + m2;
        bool done = false;
        if (*nsplit == 1) {
            if (std::fabs(w[m1]) > std::fabs(w[0])) {
                for (int i = 0; i < k; ++i) w[i] = w[count - k + i];
                done = true;
            } else if (std::fabs(w[m1 - 1]) > std::fabs(w[count - 1])) {
                done = true;
            }
        }
        if (!done) {
            if (vectors) {
                keep_largest_flagged(k, count, w, iblock, iscratch);
            } else {
                keep_largest_merge(k, count, w, scratch);
            }
        }
        *m = k;
    }

    return LA_OK;
}

// Every eigenpair of T by the QL/QR iteration, on copies of d and e: w
// ascending, z the eigenvectors of T. False when the iteration did not
// converge (w and z then hold its leftovers). scratch: 3n - 2 doubles.
bool every_pair_by_ql(int n, const double* d, const double* e, double* w, double* z, int ldz, double* scratch) {
    double* ecopy = scratch;
    for (int i = 0; i < n; ++i) w[i] = d[i];
    for (int i = 0; i + 1 < n; ++i) ecopy[i] = e[i];
    return dla_tridiag_ql_vectors(n, w, ecopy, z, ldz, scratch + n) == 0;
}

}  // namespace

size_t dla_sym_eigen_subset_work(char jobz, int n, int m) {
    const size_t nn = static_cast<size_t>(n);
    size_t need = 8 * nn;
    const int nb = dla_tridiagonalize_panel_width(n);
    if (jobz == 'N' && n > kTwoStageAbove) {
        const size_t nb2 = static_cast<size_t>(dla_sym_eigen_band_width(n));
        need = std::max(need, 3 * nn + nn * (3 * nb2 + 1));
    } else if (n - 1 >= nb) {
        need = std::max(need, 3 * nn + nn * static_cast<size_t>(nb));
    }
    if (jobz == 'V') {
        const size_t nbq = static_cast<size_t>(dla_qr_apply_q_block(n - 1));
        const size_t mm = static_cast<size_t>(m);
        need = std::max(need, n - 1 < static_cast<int>(nbq) ? nn + mm : nn + nbq * (mm + nbq));
    }
    return need;
}

int dla_sym_eigen_subset(char jobz, char range, int n, double* a, int lda, double vl, double vu, int il, int iu,
                         int* m, double* w, double* z, int ldz, double* work, int* iwork) {
    const bool vectors = jobz == 'V';
    if (n < 1 || (range == 'L' && iu < 1)) {
        *m = 0;
        return LA_OK;
    }
    // A NaN or an infinity would trap in the first comparison (or give
    // garbage in the masked mode): report it and find nothing.
    const double anrm = dla_sym_lower_max_abs(n, a, lda);
    if (anrm < 0.0) {
        *m = 0;
        return LA_NO_CONVERGENCE;
    }
    if (n == 1) {
        if (range == 'V' && (vl >= a[0] || vu < a[0])) {
            *m = 0;
            return LA_OK;
        }
        *m = 1;
        w[0] = a[0];
        if (vectors) z[0] = 1.0;
        return LA_OK;
    }
    const double sigma = dla_sym_lower_scale_into_range(n, a, lda, anrm, kCeiling);
    // The interval must be scaled with the matrix, or it selects the
    // eigenvalues of another interval.
    if (sigma != 0.0) {
        vl *= sigma;
        vu *= sigma;
    }

    double* tau = work;
    double* d = work + n;
    double* e = work + 2 * static_cast<ptrdiff_t>(n);
    double* scratch = work + 3 * static_cast<ptrdiff_t>(n);
    if (jobz == 'N' && n > kTwoStageAbove) {
        dla_sym_tridiagonalize_2stage(n, a, lda, dla_sym_eigen_band_width(n), d, e, scratch);
    } else {
        dla_sym_tridiagonalize(n, a, lda, d, e, tau, scratch);
    }

    // Every eigenpair: by the QL/QR iteration, as LAPACK's DSYEVX does.
    // Inverse iteration cannot be relied on there: a whole spectrum of
    // numerically equal eigenvalues is one cluster whose vectors it must
    // separate by reorthogonalisation alone. When the iteration does not
    // converge, bisection and inverse iteration take over.
    const bool every = range == 'L' ? iu > (n - 1) / 2 : iu - il + 1 == n && (range != 'I' || il == 1);
    bool by_ql = false;
    if (vectors && every) by_ql = every_pair_by_ql(n, d, e, w, z, ldz, scratch);
    int nsplit = 0;
    if (by_ql) {
        *m = n;
    } else {
        const int r = select_by_bisection(vectors, range, n, vl, vu, il, iu, d, e, m, &nsplit, w, work, iwork);
        if (r != LA_OK) return r;
        if (vectors) {
            int nfail = 0;
            dla_tridiag_inverse_iteration(n, d, e, *m, w, iwork, iwork + n, z, ldz, scratch,
                                          iwork + 3 * static_cast<ptrdiff_t>(n), iwork + 2 * static_cast<ptrdiff_t>(n),
                                          &nfail);
            if (nfail != 0) return LA_NO_CONVERGENCE;
        }
    }
    if (vectors) {
        // Rows 1..n-1 of z times the Q of the reduction.
        dla_qr_apply_q('L', 'N', n - 1, *m, n - 1, a + 1, lda, tau, z + 1, ldz, work + n);
    }
    if (sigma > 0.0) qx_blas::dscal(*m, 1.0 / sigma, w, 1);
    if (vectors) {
        // The QL/QR iteration leaves them ascending.
        if (range == 'L') {
            if (by_ql || !(nsplit == 1 && w[0] >= 0.0)) sort_pairs(true, n, *m, w, z, ldz);
        } else if (!by_ql && nsplit != 1) {
            sort_pairs(false, n, *m, w, z, ldz);
        }
    }
    return LA_OK;
}
