#include "sparse/basis.h"

#include <cmath>
#include <cstring>

#include "qxvela/blas.h"
#include "qxvela/codes.h"
#include "qxvela/dense_shared.h"
#include "sparse/spk_internal.h"

namespace {

constexpr double kCancellationLimit = 1.053671212772351e-08;  // sqrt(LA_EPS)
constexpr double kDependenceLimit = 1.110223024625157e-16;    // LA_EPS
constexpr double kAcceptedFraction = 0.7071067811865475;      // 1 / sqrt(2)
constexpr int kDrawsPerColumn = 10;
constexpr double kDropNorm = 5.551115123125785e-16;
constexpr int kSweeps = 3;
constexpr double kSquareLimit = 1.3407807929942596e154;  // LA_RMAX: its square is the largest double

// q := q - B (B' q) for the n x cols block B (coefficients left in c).
void project_off(int n, int cols, const double* b, int ldb, double* q, double* c) {
    if (cols <= 0) return;
    qx_blas::dgemv("T", n, cols, 1.0, b, ldb, q, 1, 0.0, c, 1);
    qx_blas::dgemv("N", n, cols, -1.0, b, ldb, c, 1, 1.0, q, 1);
}

enum class Verdict { accept, reject, again };

// The norm tests after a pass: est against the norm the pass started from.
Verdict judge(double est, double nrm, bool may_repeat) {
    if (std::islessequal(est, nrm * kDependenceLimit)) return Verdict::reject;
    if (std::isgreater(est, nrm * kAcceptedFraction)) return Verdict::accept;
    return may_repeat ? Verdict::again : Verdict::reject;
}

// One column of the basis: LA_OK with it accepted and normalised, or
// LA_RESTART_LIMIT.
int extend_column(int j, double* qm, int* iseed, int n, double* work) {
    double* q = qm + spk_at(0, j, n);
    int draws = 0, pass = 0;
    double nrm = 0.0;
    for (;;) {
        ++pass;
        if (pass == 1) nrm = qx_blas::dnrm2(n, q, 1);
        project_off(n, j, qm, n, q, work);
        const double s = j > 0 ? qx_blas::ddot(j, work, 1, work, 1) : 0.0;
        // The update from the norm alone is not trusted after cancellation,
        // on a second pass, or for a norm whose square would overflow (an
        // infinite estimate would accept the column and scale it to zero).
        const bool squarable = std::isless(nrm, kSquareLimit) && std::isfinite(s);
        double est = 0.0;
        if (squarable) {
            const double left = nrm * nrm - s;
            if (std::isgreater(left, 0.0)) est = std::sqrt(left);
        }
        const bool trusted = squarable && pass == 1 && !std::isless(est, nrm * kCancellationLimit);
        if (!trusted) est = qx_blas::dnrm2(n, q, 1);
        const Verdict v = judge(est, nrm, trusted || pass < 2);
        if (v == Verdict::accept) {
            qx_blas::dscal(n, 1.0 / est, q, 1);
            return LA_OK;
        }
        if (v == Verdict::again) {
            nrm = est;
            continue;
        }
        if (draws == kDrawsPerColumn) return LA_RESTART_LIMIT;
        dla_random_uniform_vector(n, iseed, q);
        ++draws;
        pass = 0;
    }
}

}  // namespace

int spk_basis_extend_random(int j0, int j1, double* q, int* iseed, int n, double* work) {
    if (j1 < j0) return LA_OK;
    // Columns before the first, or of no rows, cannot be made: nothing is
    // touched.
    if (n <= 0 || j0 < 0) return LA_RESTART_LIMIT;
    for (int j = j0; j <= j1; ++j) {
        const int rc = extend_column(j, q, iseed, n, work);
        if (rc != LA_OK) return rc;
    }
    return LA_OK;
}

int spk_block_orthonormalize(int k, double* y, int ldy, int m, const double* v, int n, double* work) {
    if (k <= 0) return k;
    // No rows, a leading dimension shorter than a column or a basis of fewer
    // than no columns: nothing is touched and no column kept.
    if (n <= 0 || ldy < n || m < 0) return 0;
    int j = 0;
    while (j < k) {
        bool dropped = false;
        for (int sweep = 0; sweep < kSweeps; ++sweep) {
            double* q = y + spk_at(0, j, ldy);
            project_off(n, m, v, n, q, work);
            project_off(n, j, y, ldy, q, work);
            const double nrm = qx_blas::dnrm2(n, q, 1);
            if (std::isless(nrm, kDropNorm)) {
                // The later columns move left in one overlapping move.
                --k;
                if (j < k)
                    std::memmove(q, q + ldy, static_cast<size_t>(k - j) * static_cast<size_t>(ldy) * sizeof(double));
                dropped = true;
                break;
            }
            qx_blas::dscal(n, 1.0 / nrm, q, 1);
        }
        if (!dropped) ++j;
    }
    return k;
}
