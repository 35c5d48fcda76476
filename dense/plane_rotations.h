// Plane (Givens) rotations: generating one, and applying a sequence of them in
// adjacent planes to a matrix (after LAPACK's DLASR with a variable pivot).
#pragma once

// On entry f and g hold (f, g); on return f = r = sqrt(f^2 + g^2) >= 0,
// g = 0, c = f/r, s = g/r. When f and g are both zero only c = 1 and s = 0
// are written. Unlike DROTG there is no sign rule and no reconstruction value.
void dla_rotation_generate(double* f, double* g, double* c, double* s);

// side 'L' rotates rows k, k+1 of the m x n matrix a for k = 0..m-2; any
// other side rotates columns k, k+1 for k = 0..n-2. Rotation k maps (x, y) to
// (c[k] x + s[k] y, c[k] y - s[k] x). direct 'F' applies rotation 0 first,
// anything else the last one first. Every rotation is applied, identities
// included; otherwise each element sees the same operations as under DLASR.
void dla_rotation_sequence_apply(char side, char direct, int m, int n, const double* c, const double* s,
                                 double* a, int lda);
