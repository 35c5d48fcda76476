#include "specfun/fp_bracket.h"

#include "platform/plat_raise.h"
#include "qxvela/blas.h"
#include "qxvela/codes.h"
#include "qxvela/fpmode.h"
#include "specfun/specfun.h"

uint32_t sf_bracket_enter() {
    const uint32_t caller = qx_mxcsr_read();
    qx_mxcsr_write(QX_MXCSR_QUIET);
    return caller;
}

void sf_bracket_leave(uint32_t caller) {
    const uint32_t flags = qx_mxcsr_read();
    if (flags & QX_MXCSR_FLAG_OVERFLOW) {
        plat_raise(EXCEPTION_FLT_OVERFLOW);
    } else if (flags & QX_MXCSR_FLAG_DIVZERO) {
        plat_raise(EXCEPTION_FLT_DIVIDE_BY_ZERO);
    } else if (flags & QX_MXCSR_FLAG_INVALID) {
        plat_raise(EXCEPTION_FLT_INVALID_OPERATION);
    }
    // The caller's masks, not a fixed mode: a caller in the quiet mode stays
    // quiet. In the trapping mode this is the trapping mode again.
    const uint32_t now = qx_mxcsr_read();
    qx_mxcsr_write((now & ~QX_MXCSR_MASKS) | (caller & QX_MXCSR_MASKS));
}

void sf_daxpy_bracketed(int32_t n, double a, const double* y, double* z) {
    const uint32_t caller = sf_bracket_enter();
    qx_blas::daxpy(n, a, y, 1, z, 1);
    sf_bracket_leave(caller);
}
