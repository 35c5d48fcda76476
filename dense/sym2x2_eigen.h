// Eigensystem of a 2 x 2 symmetric matrix [[a, b], [b, c]] (after LAPACK's
// DLAE2 and DLAEV2).
#pragma once

// Eigenvalues: rt1 has the larger magnitude.
void dla_sym2x2_eigenvalues(double a, double b, double c, double* rt1, double* rt2);

// Eigenvalues as above and the rotation (cs1, sn1) whose vector
// (cs1, sn1) belongs to rt1, so that
// [cs1 sn1; -sn1 cs1] [[a, b], [b, c]] [cs1 -sn1; sn1 cs1] = diag(rt1, rt2).
void dla_sym2x2_eigensystem(double a, double b, double c, double* rt1, double* rt2, double* cs1, double* sn1);
