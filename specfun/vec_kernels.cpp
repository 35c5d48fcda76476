// Sum, scaled sum and scaling of double vectors. In-place sums of three or
// more elements go to BLAS inside the floating-point bracket; everything else
// is computed inline in the thread's own mode, where an overflowing or invalid
// element traps at that element.
#include <cstring>

#include "specfun/fp_bracket.h"
#include "specfun/specfun.h"

namespace {
// Below this the BLAS call and the two mode switches cost more than they save.
constexpr int32_t kBlasFrom = 3;
}  // namespace

void sf_vec_add(double* z, const double* x, const double* y, int32_t n) {
    if (n <= 0) return;
    if (z == x && n >= kBlasFrom) {
        sf_daxpy_bracketed(n, 1.0, y, z);
        return;
    }
    for (int32_t i = 0; i < n; ++i) z[i] = x[i] + y[i];
}

void sf_vec_axpy(double* z, const double* x, const double* y, int32_t n, double a) {
    if (n <= 0) return;
    if (z == x) {
        if (a == 0.0) return;  // quiet test: a NaN multiplier is not 0
        if (n >= kBlasFrom) {
            sf_daxpy_bracketed(n, a, y, z);
            return;
        }
        for (int32_t i = 0; i < n; ++i) z[i] = y[i] * a + z[i];
        return;
    }
    if (a == 0.0) {
        // y is not read; memmove because overlap of z and x is not excluded.
        std::memmove(z, x, static_cast<size_t>(n) * sizeof(double));
        return;
    }
    for (int32_t i = 0; i < n; ++i) z[i] = y[i] * a + x[i];
}

void sf_vec_scale(double* z, const double* x, int32_t n, double a) {
    for (int32_t i = 0; i < n; ++i) z[i] = a * x[i];
}
