/*
 * Builds and applies Householder reflectors. dla_reflector_generate_strided turns a vector into
 * beta followed by the tail of v, and returns tau. dla_reflector_apply and
 * dla_symmetric_reflector_apply read v as stored at its pointer. dla_safe_hypot and the generator
 * share scaled_length, which always divides by the larger magnitude.
 */
#include "dense/reflectors.h"

#include <cmath>
#include <cstddef>

#include "dense/blas_quiet.h"
#include "dense/la_constants.h"
#include "dense/zero_border.h"
#include "qxvela/blas.h"

namespace {

// a * sqrt((b/a)^2 + 1) for 0 < b <= a, in exactly that order of operations.
inline double scaled_length(double a, double b) {
    double q = b / a;
    return a * std::sqrt(q * q + 1.0);
}

}  // namespace

double dla_safe_hypot(double x, double y) {
    // Quiet tests first: an ordered comparison with a NaN would trap.
    if (std::isnan(y)) return y;
    if (std::isnan(x)) return x;
    double a = std::fabs(x);
    double b = std::fabs(y);
    double lo = a < b ? a : b;
    double hi = a > b ? a : b;
    // Returning an infinite hi directly avoids Inf/Inf; for (Inf, Inf) that quotient would be NaN.
    if (lo == 0.0 || std::isinf(hi)) return hi;
    // Example: (3, 4) gives hi 4, lo 3, q 0.75, and 4 * sqrt(1.5625) = 5.
    return scaled_length(hi, lo);
}

void dla_reflector_generate_strided(int n, double* x, int incx, double* tau) {
    if (n <= 1) {
        *tau = 0.0;
        return;
    }
    double* rest = x + incx;
    double xnorm = qx_blas::dnrm2(n - 1, rest, incx);
    // tau = 0 makes H the identity, so x is not scaled.
    if (xnorm <= LA_TINY) {
        *tau = 0.0;
        return;
    }
    double alpha = x[0];
    double absa = std::fabs(alpha);
    // The larger magnitude is the divisor, so q <= 1 and q * q cannot overflow. h is the length of
    // (alpha, xnorm).
    double h = xnorm > absa ? scaled_length(xnorm, absa) : scaled_length(absa, xnorm);
    // -0.0 counts as non-negative, so beta is -h for it; a NaN alpha gives +h.
    double beta = alpha >= 0.0 ? -h : h;
    *tau = (beta - alpha) / beta;
    qx_blas::dscal(n - 1, 1.0 / (alpha - beta), rest, incx);
    x[0] = beta;
}

void dla_reflector_generate(int n, double* x, double* tau) { dla_reflector_generate_strided(n, x, 1, tau); }

void dla_reflector_apply(const char* side, int m, int n, const double* v, int incv, double tau, double* c,
                         int ldc, double* work) {
    bool left = side[0] == 'L';
    int lastv = left ? m : n;
    while (lastv > 0 && v[static_cast<ptrdiff_t>(lastv - 1) * incv] == 0.0) --lastv;
    if (lastv == 0) return;
    if (left) {
        int lastc = dla_last_nonzero_column(lastv, n, c, ldc);
        if (lastc == 0) return;
        // work = C' v must be complete before dger overwrites c with c - tau v work'.
        dla_blas_quiet(qx_blas::dgemv, "T", lastv, lastc, 1.0, c, ldc, v, incv, 0.0, work, 1);
        dla_blas_quiet(qx_blas::dger, lastv, lastc, -tau, v, incv, work, 1, c, ldc);
    } else {
        int lastc = dla_last_nonzero_row(m, lastv, c, ldc);
        if (lastc == 0) return;
        dla_blas_quiet(qx_blas::dgemv, "N", lastc, lastv, 1.0, c, ldc, v, incv, 0.0, work, 1);
        dla_blas_quiet(qx_blas::dger, lastc, lastv, -tau, work, 1, v, incv, c, ldc);
    }
}

void dla_symmetric_reflector_apply(int n, const double* v, double tau, double* c, int ldc, double* work) {
    // Forms w = tau C v, shifts it by -tau/2 (w'v) v, and finally takes C - v w' - w v'.
    dla_blas_quiet(qx_blas::dsymv, "L", n, tau, c, ldc, v, 1, 0.0, work, 1);
    double alpha = (-0.5 * tau) * qx_blas::ddot(n, work, 1, v, 1);
    qx_blas::daxpy(n, alpha, v, 1, work, 1);
    dla_blas_quiet(qx_blas::dsyr2, "L", n, -1.0, v, 1, work, 1, c, ldc);
}
