/*
 * Finds eigenvalues of the symmetric tridiagonal T (diagonal d, off-diagonal e) by Sturm-count
 * bisection, over a value interval, an index range or the whole spectrum. T is first split into
 * blocks wherever an off-diagonal is negligible. Each block's widened Gershgorin interval, clipped
 * to the wanted interval, is refined by the bisection kernel, and each result is tagged with its
 * block number. For an index range, a preliminary search finds value ends whose counts bracket
 * il..iu, and surplus values beyond either end are discarded afterwards. Values stay grouped by
 * block unless order 'E' asks for a single sort.
 */
#include "dense/tridiag_bisect.h"

#include <cmath>

#include "dense/la_constants.h"
#include "dense/tridiag_bisect_kernel.h"
#include "qxvela/codes.h"

namespace {

// Dividing a natural-log ratio by ln 2 gives the number of halvings.
constexpr double kLn2 = 0.6931471805599453;
// Multiplier on the rounding allowance by which every Gershgorin bound is widened.
constexpr double kFudge = 2.1;

// Splits T, stores e^2 (0 at the splits) in e2 and the block ends; returns
// pivmin.
double split(int n, const double* d, const double* e, double* e2, int* isplit, int* nsplit) {
    int count = 1;
    double pivmax = 1.0;
    for (int j = 0; j + 1 < n; ++j) {
        const double sq = e[j] * e[j];
        // A split is made where e(j)^2 falls below LA_SPLIT_FACTOR |d(j) d(j+1)| + LA_TINY; isplit
        // records j + 1, one past the last row of the block just closed.
        if (std::fabs(d[j + 1] * d[j]) * LA_SPLIT_FACTOR + LA_TINY > sq) {
            isplit[count - 1] = j + 1;
            ++count;
            e2[j] = 0.0;
        } else {
            e2[j] = sq;
            pivmax = std::fmax(pivmax, sq);
        }
    }
    isplit[count - 1] = n;
    *nsplit = count;
    // pivmin is LA_TINY times the largest kept e^2, or LA_TINY when none exceeds 1; it is the
    // pivot floor passed to every kernel call.
    return LA_TINY * pivmax;
}

// Where the index search leaves its two ends.
struct IndexEnds {
    // wl and wu are the outer search ends, with nwl and nwu the eigenvalue counts there; wlu is
    // the upper end of the lower interval and wul the lower end of the upper one, the bounds used
    // to discard surplus values.
    double wl, wlu, wu, wul;
    int nwl, nwu;
};

// Binary search for the points where the count reaches il - 1 and iu.
// Returns false when the counts found are out of range.
bool index_search(int n, const double* d, double* e2, double pivmin, int il, int iu, double* work, int* iwork,
                  IndexEnds* ends) {
    double gl = d[0], gu = d[0], tmp1 = 0.0;
    for (int j = 0; j + 1 < n; ++j) {
        // Taking square roots of e2 counts the split off-diagonals as zero.
        const double tmp2 = std::sqrt(e2[j]);
        gu = std::fmax(gu, (tmp1 + tmp2) + d[j]);
        gl = std::fmin(gl, (d[j] - tmp1) - tmp2);
        tmp1 = tmp2;
    }
    gu = std::fmax(gu, tmp1 + d[n - 1]);
    gl = std::fmin(gl, d[n - 1] - tmp1);
    const double tnorm = std::fmax(std::fabs(gl), std::fabs(gu));
    const double neps = n * LA_EPS;
    // Both ends are widened, the lower one by an extra pivmin.
    gl = gl - kFudge * (2.0 * pivmin + neps * tnorm);
    gu = gu + kFudge * (neps * tnorm + pivmin);
    double* ab = work + n;
    double* c = work + n + 4;
    ab[0] = gl;
    ab[1] = gu;
    ab[2] = gl;
    ab[3] = gu;
    iwork[0] = -1;
    iwork[1] = n + 1;
    iwork[2] = -1;
    iwork[3] = n + 1;
    c[0] = gl;
    c[1] = gu;
    // These are the kernel's targets: the first interval seeks the point where the count reaches
    // il - 1, the second the point where it reaches iu.
    iwork[4] = il - 1;
    iwork[5] = iu;
    // This is the number of halvings that shrink a width of tnorm + pivmin to pivmin, plus two;
    // for example, tnorm = 1 and pivmin = 2^-20 give int(20.000001 + 2) = 22.
    const int itmax = static_cast<int>((std::log(tnorm + pivmin) - std::log(pivmin)) / kLn2 + 2.0);
    int iout = 0, iinfo = 0;
    dla_tridiag_bisect_kernel(3, itmax, n, 2, 2, LA_TINY, LA_ULP, pivmin, d, e2, iwork + 4, ab, c, &iout, iwork,
                              &iinfo);
    // The kernel may leave the two intervals in either order, so the one that sought il - 1 is
    // recognised by whether iwork[5] still holds iu.
    const int a = iwork[5] == iu ? 0 : 1;  // the interval that searched for il - 1
    const int b = 1 - a;
    ends->wl = ab[2 * a];
    ends->wlu = ab[2 * a + 1];
    ends->nwl = iwork[2 * a];
    ends->wu = ab[2 * b + 1];
    ends->wul = ab[2 * b];
    ends->nwu = iwork[2 * b + 1];
    // A lower count outside 0..n, or an upper count outside 1..n, means the search never bracketed
    // its target.
    return !(ends->nwl < 0 || ends->nwl > n || ends->nwu < 1 || ends->nwu > n);
}

// Gershgorin interval of the block of `in` rows from row b, widened.
void block_interval(int b, int in, const double* d, const double* e, double pivmin, double* gl_out,
                    double* gu_out) {
    double gl = d[b], gu = d[b], tmp1 = 0.0;
    const int last = b + in - 1;
    for (int j = b; j < last; ++j) {
        const double tmp2 = std::fabs(e[j]);
        gu = std::fmax(gu, (tmp1 + tmp2) + d[j]);
        gl = std::fmin(gl, (d[j] - tmp1) - tmp2);
        tmp1 = tmp2;
    }
    gu = std::fmax(gu, tmp1 + d[last]);
    gl = std::fmin(gl, d[last] - tmp1);
    const double bnorm = std::fmax(std::fabs(gl), std::fabs(gu));
    // The bounds are widened by 2.1 times (in LA_EPS bnorm + pivmin), the allowance scaled to this
    // block alone.
    const double delta = ((in * LA_EPS) * bnorm + pivmin) * kFudge;
    *gl_out = gl - delta;
    *gu_out = gu + delta;
}

// Selection sort into ascending order that carries each value's block number along; each pass
// makes at most one swap, with the strictly smallest later value.
void sort_with_blocks(int m, double* w, int* iblock) {
    for (int p = 0; p + 1 < m; ++p) {
        int ie = -1;
        double tmp = w[p];
        for (int j = p + 1; j < m; ++j) {
            if (w[j] < tmp) {
                ie = j;
                tmp = w[j];
            }
        }
        if (ie < 0) continue;
        w[ie] = w[p];
        w[p] = tmp;
        const int k = iblock[ie];
        iblock[ie] = iblock[p];
        iblock[p] = k;
    }
}

int bisect(bool by_index, char order, int n, double vl, double vu, int il, int iu, const double* d,
           const double* e, int* m_out, int* nsplit, double* w, int* iblock, int* isplit, double* work, int* iwork) {
    double* e2 = work;
    const double pivmin = split(n, d, e, e2, isplit, nsplit);
    IndexEnds ends{vl, 0.0, vu, 0.0, 0, 0};
    if (by_index && !index_search(n, d, e2, pivmin, il, iu, work, iwork, &ends)) return LA_NOT_ALL_FOUND;
    const double wl = ends.wl, wu = ends.wu;
    // This holds whenever iu - il + 1 = n, whatever the range, and it then skips every interval
    // test.
    const bool whole = iu - il + 1 == n;

    int m = 0, nwl = 0, nwu = 0;
    for (int k = 0; k < *nsplit; ++k) {
        const int b = k == 0 ? 0 : isplit[k - 1];
        const int in = isplit[k] - b;
        // A one-row block has the eigenvalue d(b); it is counted at wl and at wu against d(b) -
        // pivmin and kept when it lies in (wl, wu].
        if (in == 1) {
            const double x = d[b] - pivmin;
            if (whole || wl >= x) ++nwl;
            if (whole || wu >= x) ++nwu;
            if (whole || (wl < x && wu >= x)) {
                w[m] = d[b];
                iblock[m] = k;
                ++m;
            }
            continue;
        }
        double gl, gu;
        block_interval(b, in, d, e, pivmin, &gl, &gu);
        // Clipping the block interval to (wl, wu] leaves it empty when the block lies wholly above
        // wu or the interval is degenerate.
        if (!whole) {
            // A block whose upper bound is wl itself lies wholly at or below
            // wl and counts in both; skipped below as an empty interval, it
            // would go uncounted and an index range come back short.
            if (wl >= gu) {
                nwl += in;
                nwu += in;
                continue;
            }
            gl = std::fmax(gl, wl);
            gu = std::fmin(gu, wu);
            if (gl >= gu) continue;
        }
        *m_out = m;
        double* ab = work + n;
        ab[0] = gl;
        ab[1] = gu;
        int im = 0, iinfo = 0;
        // Job 1 stores the Sturm counts at gl and gu in iwork[0] and iwork[1] and sets im to the
        // number of eigenvalues between them.
        dla_tridiag_bisect_kernel(1, 0, in, in, 1, LA_TINY, LA_ULP, pivmin, d + b, e2 + b, nullptr, ab, nullptr, &im,
                                  iwork, &iinfo);
        nwl += iwork[0];
        nwu += iwork[1];
        // A block eigenvalue whose count index is c goes to w[c + iwoff], just behind the m values
        // already found; for example, with m = 3 and a count of 2 at gl, iwoff = 1 and index 2
        // lands in w[3].
        const int iwoff = m - iwork[0];
        const int itmax = static_cast<int>((std::log((pivmin - gl) + gu) - std::log(pivmin)) / kLn2 + 2.0);
        int iout = 0;
        dla_tridiag_bisect_kernel(2, itmax, in, in, 1, LA_TINY, LA_ULP, pivmin, d + b, e2 + b, nullptr, ab,
                                  work + n + 2 * in, &iout, iwork, &iinfo);
        // A positive iinfo means some intervals had not converged within itmax steps.
        if (iinfo > 0) return LA_NOT_ALL_FOUND;
        for (int j = 0; j < iout; ++j) {
            // Each converged interval's midpoint stands for every eigenvalue counted inside it, so
            // clustered values are written repeatedly.
            const double mid = 0.5 * (ab[2 * j] + ab[2 * j + 1]);
            for (int je = iwork[2 * j] + iwoff; je < iwork[2 * j + 1] + iwoff; ++je) {
                w[je] = mid;
                iblock[je] = k;
            }
        }
        m += im;
    }

    if (by_index) {
        // This is how many values were taken below the il-th; for example, il = 5 and nwl = 3 give
        // 1, to be dropped from among those at or below wlu.
        int idiscl = il - 1 - nwl;
        int idiscu = nwu - iu;
        if (idiscl > 0 || idiscu > 0) {
            if (m == 0) {
                *m_out = 0;
                return LA_NOT_ALL_FOUND;
            }
            int kept = 0;
            // The scan runs in w's block order and drops a surplus value at each end until its
            // quota runs out.
            for (int je = 0; je < m; ++je) {
                if (idiscl > 0 && w[je] <= ends.wlu) {
                    --idiscl;
                } else if (idiscu > 0 && w[je] >= ends.wul) {
                    --idiscu;
                } else {
                    w[kept] = w[je];
                    iblock[kept] = iblock[je];
                    ++kept;
                }
            }
            m = kept;
            // Surplus left over means too few values lay near the ends to discard.
            if (idiscl > 0 || idiscu > 0) {
                *m_out = m;
                return LA_NOT_ALL_FOUND;
            }
        }
    }
    *m_out = m;
    // Too few found: the caller asked for a definite number.
    if ((by_index && m != iu - il + 1) || (whole && m != n)) return LA_NOT_ALL_FOUND;
    // With a single block nothing is sorted here.
    if (order == 'E' && *nsplit > 1) sort_with_blocks(m, w, iblock);
    return LA_OK;
}

// Order 1: the eigenvalue is d(0), taken unless a value interval excludes it.
int order_one(bool test_interval, double vl, double vu, const double* d, int* m, int* nsplit, double* w,
              int* iblock, int* isplit) {
    *nsplit = 1;
    isplit[0] = 1;
    // The interval is half-open, (vl, vu], so d(0) = vl is excluded and d(0) = vu is kept.
    if (test_interval && (vl >= d[0] || vu < d[0])) {
        *m = 0;
        return LA_OK;
    }
    w[0] = d[0];
    iblock[0] = 0;
    *m = 1;
    return LA_OK;
}

}  // namespace

int dla_tridiag_bisect(char range, char order, int n, double vl, double vu, int il, int iu, const double* d,
                       const double* e, int* m, int* nsplit, double* w, int* iblock, int* isplit, double* work,
                       int* iwork) {
    if (n < 1) {
        *m = 0;
        *nsplit = 0;
        return LA_OK;
    }
    if (n == 1) return order_one(range == 'V', vl, vu, d, m, nsplit, w, iblock, isplit);
    // Only range 'I' searches by index; every other range takes the value interval, or the whole
    // spectrum when iu - il + 1 = n.
    return bisect(range == 'I', order, n, vl, vu, il, iu, d, e, m, nsplit, w, iblock, isplit, work, iwork);
}

int dla_tridiag_bisect_index(char range, char order, int n, double vl, double vu, int il, int iu, const double* d,
                             const double* e, int* m, int* nsplit, double* w, int* iblock, int* isplit, double* work,
                             int* iwork) {
    (void)range;
    if (n < 1) {
        *m = 0;
        *nsplit = 0;
        return LA_OK;
    }
    if (n == 1) return order_one(false, vl, vu, d, m, nsplit, w, iblock, isplit);
    return bisect(true, order, n, 0.0, 0.0, il, iu, d, e, m, nsplit, w, iblock, isplit, work, iwork);
}
