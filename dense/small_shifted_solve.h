// (A - w I) X = scale B for a 1 x 1 or 2 x 2 block A and a real or complex
// shift w (after LAPACK's DLALN2 with ltrans false, ca 1, d1 = d2 = 1, in a
// reduced form): the back-substitution step of the Schur-form eigenvectors.
#pragma once

// na 1: the 1 x 1 system, else 2 x 2, whose two diagonal entries are both
// taken from a(0, 0) -- exact for the standardised blocks of a real Schur
// form, and a(1, 1) is never read. realshift 1: w = wr, b and x one column;
// else w = wr + i wi, columns 0 (real) and 1 (imaginary). Pivots below smin
// are raised to it; *scale (always written) keeps x from overflowing in the
// 1 x 1 case and when every coefficient is below smin.
void dla_small_shifted_solve(int na, int realshift, double smin, const double* a, int lda, const double* b, int ldb,
                             double wr, double wi, double* x, int ldx, double* scale);
