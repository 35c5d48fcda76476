// The floating-point control and status register (MXCSR). Threads that run
// library code are in the trapping mode: invalid-operation, divide-by-zero and
// overflow unmasked, the rest masked, round to nearest. BLAS runs with every
// exception masked: the vector kernels switch to the quiet mode around their
// BLAS calls and raise afterwards the first of overflow, divide-by-zero and
// invalid operation that the call flagged; the dense linear algebra masks
// every exception around each BLAS call of O(n^2) work or more and raises
// nothing afterwards (a kernel may flag an overflow that none of its results
// carries; a real one leaves its infinity in the result).
#pragma once

#include <cstdint>
#include <xmmintrin.h>

constexpr uint32_t QX_MXCSR_TRAPPING = 0x1900u;
constexpr uint32_t QX_MXCSR_QUIET = 0x1F80u;
constexpr uint32_t QX_MXCSR_MASKS = 0x1F80u;   // the six exception mask bits
constexpr uint32_t QX_MXCSR_FLAGS = 0x003Fu;   // the six sticky exception flags
constexpr uint32_t QX_MXCSR_FLAG_INVALID = 0x01u;
constexpr uint32_t QX_MXCSR_FLAG_DENORMAL = 0x02u;
constexpr uint32_t QX_MXCSR_FLAG_DIVZERO = 0x04u;
constexpr uint32_t QX_MXCSR_FLAG_OVERFLOW = 0x08u;
constexpr uint32_t QX_MXCSR_FLAG_UNDERFLOW = 0x10u;
constexpr uint32_t QX_MXCSR_FLAG_PRECISION = 0x20u;

inline uint32_t qx_mxcsr_read() { return _mm_getcsr(); }
inline void qx_mxcsr_write(uint32_t v) { _mm_setcsr(v); }

// Unmask the three trapping exceptions, keeping rounding and sticky flags as
// they are (clearing flags first is the caller's decision).
inline uint32_t qx_mxcsr_trapping_of(uint32_t v) { return (v & ~QX_MXCSR_MASKS) | QX_MXCSR_TRAPPING; }
