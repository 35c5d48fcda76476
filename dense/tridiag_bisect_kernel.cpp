/*
 * Counts eigenvalues below a point with Sturm sequences and uses those counts to bisect intervals
 * for the kernel's three jobs. Job 1 only counts at both ends of each interval. Jobs 2 and 3 run
 * passes that count at each live midpoint c(i), then shrink or split the interval. After each
 * pass, converged intervals are swapped to the front, so the live range kf..kl-1 shrinks. ab, nab
 * and (for job 3) nval are permuted together so their entries stay matched.
 */
#include "dense/tridiag_bisect_kernel.h"

#include <cmath>

#include "dense/la_constants.h"

namespace {

// Job 1's count at x: pivots smaller than pivmin in magnitude become -pivmin.
int count_job1(int n, const double* d, const double* e2, double pivmin, double x) {
    // Each pivot of the LDL' factorization of T - xI is d(j) - x minus e2(j-1) over the previous
    // pivot; by Sylvester's law of inertia, the nonpositive pivots count the eigenvalues below x.
    double t = d[0] - x;
    if (std::fabs(t) < pivmin) t = -pivmin;
    int count = t <= 0.0 ? 1 : 0;
    for (int j = 1; j < n; ++j) {
        t = (d[j] - x) - e2[j - 1] / t;
        if (std::fabs(t) < pivmin) t = -pivmin;
        if (t <= 0.0) ++count;
    }
    return count;
}

// Jobs 2 and 3: a pivot at or below pivmin counts and is pushed to -pivmin
// or below.
int count_refine(int n, const double* d, const double* e2, double pivmin, double x) {
    double t = d[0] - x;
    int count = 0;
    if (t <= pivmin) {
        count = 1;
        // Forcing a small or negative pivot to -pivmin or below keeps the next division finite and
        // keeps the sign that was just counted.
        t = t < -pivmin ? t : -pivmin;
    }
    for (int j = 1; j < n; ++j) {
        t = (d[j] - x) - e2[j - 1] / t;
        if (t <= pivmin) {
            ++count;
            t = t < -pivmin ? t : -pivmin;
        }
    }
    return count;
}

void swap_intervals(int a, int b, double* ab, int* nab, int* nval) {
    for (int s = 0; s < 2; ++s) {
        const double t = ab[2 * a + s];
        ab[2 * a + s] = ab[2 * b + s];
        ab[2 * b + s] = t;
        const int k = nab[2 * a + s];
        nab[2 * a + s] = nab[2 * b + s];
        nab[2 * b + s] = k;
    }
    if (nval != nullptr) {
        const int k = nval[a];
        nval[a] = nval[b];
        nval[b] = k;
    }
}

bool converged(double lo, double hi, int nlo, int nhi, double pivmin) {
    const double width = std::fabs(hi - lo);
    const double rel = LA_ULP * std::fmax(std::fabs(hi), std::fabs(lo));
    // The tolerance is the largest of LA_TINY, pivmin and LA_ULP times the larger end; an interval
    // also counts as converged when its end counts show it holds no eigenvalue.
    const double tol = std::fmax(LA_TINY, std::fmax(pivmin, rel));
    return tol > width || nlo >= nhi;
}

}  // namespace

void dla_tridiag_bisect_kernel(int ijob, int nitmax, int n, int mmax, int minp, double abstol, double reltol,
                               double pivmin, const double* d, const double* e2, int* nval, double* ab, double* c,
                               int* mout, int* nab, int* info) {
    (void)abstol;
    (void)reltol;
    if (ijob == 1) {
        *info = 0;
        if (minp <= 0) {
            *mout = 0;
            return;
        }
        int total = 0;
        for (int i = 0; i < minp; ++i) {
            nab[2 * i] = count_job1(n, d, e2, pivmin, ab[2 * i]);
            nab[2 * i + 1] = count_job1(n, d, e2, pivmin, ab[2 * i + 1]);
            total += nab[2 * i + 1] - nab[2 * i];
        }
        *mout = total;
        return;
    }
    if (ijob == 2)
        for (int i = 0; i < minp; ++i) c[i] = 0.5 * (ab[2 * i] + ab[2 * i + 1]);
    // Intervals before kf are converged; kf..kl-1 are still being refined.
    int kf = 0, kl = minp;
    for (int pass = 0; pass < nitmax; ++pass) {
        int klnew = kl;
        for (int i = kf; i < kl; ++i) {
            const double x = c[i];
            int k = count_refine(n, d, e2, pivmin, x);
            if (ijob == 2) {
                const int lo = nab[2 * i], hi = nab[2 * i + 1];
                // Clamping to [lo, hi] keeps the counts monotone when rounding makes the
                // midpoint's count stray outside those of the ends.
                k = k > lo ? k : lo;
                k = k < hi ? k : hi;
                if (k == hi) {
                    ab[2 * i + 1] = x;
                } else if (k == lo) {
                    ab[2 * i] = x;
                } else {
                    // A split needs a free slot; with all mmax slots used, the job stops and ab
                    // and nab stay partly refined.
                    if (klnew >= mmax) {
                        *info = mmax + 1;
                        return;
                    }
                    // The upper half becomes a new interval.
                    ab[2 * klnew] = x;
                    ab[2 * klnew + 1] = ab[2 * i + 1];
                    nab[2 * klnew] = k;
                    nab[2 * klnew + 1] = hi;
                    ab[2 * i + 1] = x;
                    nab[2 * i + 1] = k;
                    ++klnew;
                }
            } else {
                // The end is moved toward the target count; for example, with nval 5 and k = 3 the
                // lower end moves to x with count 3, and when k equals the target both ends
                // collapse to x.
                if (k <= nval[i]) {
                    ab[2 * i] = x;
                    nab[2 * i] = k;
                }
                if (k >= nval[i]) {
                    ab[2 * i + 1] = x;
                    nab[2 * i + 1] = k;
                }
            }
        }
        kl = klnew;
        for (int i = kf; i < kl; ++i) {
            if (!converged(ab[2 * i], ab[2 * i + 1], nab[2 * i], nab[2 * i + 1], pivmin)) continue;
            if (i > kf) swap_intervals(i, kf, ab, nab, ijob == 3 ? nval : nullptr);
            ++kf;
        }
        if (kf >= kl) break;
        for (int i = kf; i < kl; ++i) c[i] = 0.5 * (ab[2 * i] + ab[2 * i + 1]);
    }
    *info = kl - kf;
    *mout = kl;
}
