// Machine constants of the dense linear algebra. Each is the double nearest to
// its decimal literal, converted as written; they are deliberately not the
// exact powers of two that DLAMCH would give, and the thresholds that use them
// are tuned to these values. LA_UNIT_ROUNDOFF and LA_SPLIT_FACTOR alone are
// exact powers of two from DLAMCH.
#pragma once

#include <bit>
#include <cstdint>

// 2^-53 plus two units in the last place: scaling floor of the eigen driver
// and of a tridiagonal block.
constexpr double LA_EPS = 1.110223024625157e-16;
// 2^-54 plus two units: relative split test of the tridiagonal solvers.
constexpr double LA_HALF_EPS = 5.551115123125785e-17;
// LA_HALF_EPS squared: negligible squared off-diagonal inside the QL/QR sweep.
constexpr double LA_HALF_EPS_SQ = 3.08148791101958e-33;
// 2^-52 plus two units: one unit in the last place of 1.
constexpr double LA_ULP = 2.220446049250314e-16;
constexpr double LA_ULP_SQ = 4.930380657631328e-32;
// Square root of the largest double: scaling ceiling.
constexpr double LA_RMAX = 1.3407807929942596e154;
// Norms at or below this are treated as zero by the reflector generator.
constexpr double LA_TINY = 5.01042090002243e-293;
// 1 / LA_TINY.
constexpr double LA_HUGE = 1.9958403095347207e292;

// The unit roundoff 2^-53, exactly: the secular roots of the
// divide-and-conquer merge stop by it, as LAPACK's do. With half of it
// (LA_HALF_EPS) a root between two adjacent doubles can never meet its
// stopping test.
constexpr double LA_UNIT_ROUNDOFF = 0x1p-53;
// LAPACK's relative unit in the last place squared, 2^-104, exactly: the
// bisection splits a tridiagonal matrix where e(j)^2 falls below it times
// |d(j) d(j+1)|. With LA_EPS^2, a quarter of it, couplings at the rounding
// level of the reduction survive, and inverse iteration then meets blocks of
// numerically equal eigenvalues that it cannot separate.
constexpr double LA_SPLIT_FACTOR = 0x1p-104;

// Literals that enter single routines.
constexpr double LA_DEFLATE_FACTOR = 4.440892098500628e-16;  // eight times LA_HALF_EPS
constexpr double LA_HUGE_BELOW = 1.9958403095347203e292;     // one unit below LA_HUGE
constexpr double LA_SQRT_HALF = 0.7071067811865475;          // 1/sqrt(2), as LAPACK rounds it
constexpr double LA_SQRT2 = 1.4142135623730951;
// Scaling ceiling of a tridiagonal block in the QL/QR solvers: a third of
// LA_RMAX leaves headroom for the squares and products of neighbouring
// entries the sweeps form; a block scaled to LA_RMAX itself can hold an entry
// that rounded just above it, whose square overflows.
constexpr double LA_BLOCK_CEILING = LA_RMAX / 3.0;
// Smallest normal double: absolute floor of the negligible-coupling test of
// the QL/QR sweep with vectors, so that the test stays relative at any scale.
constexpr double LA_SMALLEST_NORMAL = 2.2250738585072014e-308;

static_assert(std::bit_cast<uint64_t>(LA_EPS) == 0x3CA0000000000002u);
static_assert(std::bit_cast<uint64_t>(LA_HALF_EPS) == 0x3C90000000000002u);
static_assert(std::bit_cast<uint64_t>(LA_HALF_EPS_SQ) == 0x3930000000000004u);
static_assert(std::bit_cast<uint64_t>(LA_ULP) == 0x3CB0000000000002u);
static_assert(std::bit_cast<uint64_t>(LA_TINY) == 0x033FFFFFFFFFFFFDu);
static_assert(std::bit_cast<uint64_t>(LA_HUGE) == 0x7CA0000000000002u);
static_assert(std::bit_cast<uint64_t>(LA_RMAX) == 0x5FEFFFFFFFFFFFFFu);
static_assert(std::bit_cast<uint64_t>(LA_SQRT_HALF) == 0x3FE6A09E667F3BCCu);
static_assert(std::bit_cast<uint64_t>(LA_SMALLEST_NORMAL) == 0x0010000000000000u);
static_assert(LA_HALF_EPS_SQ == LA_HALF_EPS * LA_HALF_EPS);
static_assert(LA_ULP_SQ == LA_ULP * LA_ULP);
static_assert(LA_HUGE == 1.0 / LA_TINY);
static_assert(std::bit_cast<uint64_t>(LA_HUGE_BELOW) + 1 == std::bit_cast<uint64_t>(LA_HUGE));
static_assert(LA_DEFLATE_FACTOR == 8.0 * LA_HALF_EPS);
static_assert(LA_SPLIT_FACTOR == 4.0 * LA_UNIT_ROUNDOFF * LA_UNIT_ROUNDOFF);
