// An elementary reflector H = I - tau v v' of small order applied without
// BLAS or work array (after LAPACK's DLARFX, with DLARF's trimming of the
// trailing zeros of v).
#pragma once

// side "L..." (first character): c := H c with v of m entries; any other
// side: c := c H with v of n entries. v(0) is read as stored. Trailing exact
// zeros of v are dropped first; orders 1 to 4 are written out, longer
// reflectors take the same formulas in a loop (sum = v'x left to right, then
// x(i) -= tau v(i) sum), so every order gives the true product. tau is not
// tested.
void dla_small_reflector_apply(const char* side, int m, int n, const double* v, double tau, double* c, int ldc);
