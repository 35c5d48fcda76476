// Level-2 and level-3 BLAS calls of the dense routines run with every
// floating-point exception masked. Some OpenBLAS kernels raise an exception
// that their results do not carry: one matrix-vector kernel flags overflow
// whenever an entry of x exceeds the square root of the largest double,
// though every product and sum it returns is finite. With traps off, as the
// reference algorithms run, that flag is harmless; in the trapping mode of a
// library thread it would stop the caller's process. A real overflow still
// leaves its infinity in the result, where the routine's own arithmetic
// meets it as the reference's would.
#pragma once

#include <cstdint>

#include "qxvela/blas.h"
#include "qxvela/fpmode.h"

// Calls blas(args...) with every exception masked, then gives back the
// caller's masks, keeping the flags the call set (a caller in the quiet mode
// sees what an unbracketed call would have left). Level-1 calls, whose kernels
// compute only the operations they name, run in the caller's mode.
template <class Blas, class... Args>
inline void dla_blas_quiet(Blas* blas, Args... args) {
    const uint32_t caller = qx_mxcsr_read();
    qx_mxcsr_write(caller | QX_MXCSR_MASKS);
    blas(args...);
    qx_mxcsr_write((qx_mxcsr_read() & ~QX_MXCSR_MASKS) | (caller & QX_MXCSR_MASKS));
}
