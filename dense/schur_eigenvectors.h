// Right eigenvectors of a real upper quasi-triangular matrix in standardised
// Schur form (after LAPACK's DTREVC3 with side 'R', howmny 'A' or 'B').
#pragma once

#include <cstdint>

// t: n x n, leading dimension ldt; only its upper triangle and subdiagonal
// are read. A real eigenvalue at k gives column k of vr; a pair at (k-1, k)
// gives re in column k-1 and im in column k for wr + i wi. Real vectors are
// scaled to a largest magnitude of 1, pairs to a largest |re| + |im| of 1.
// backtransform 1: vr holds Q (ldv x n) on entry and Q times the eigenvectors
// on exit, in blocks of 96 through one product each; work: 192 ldv doubles
// followed by 96 32-bit integers. Any other value: vr receives the
// eigenvectors of T, zero below the rows their blocks reach; work: 2 ldv
// doubles. A solution component that would overflow the update of the
// right-hand side is scaled down first (as DTREVC3 does), so no step
// overflows; without such growth the results are those of the plain
// recurrences.
void dla_schur_right_eigenvectors(int ldv, int n, const double* t, int64_t ldt, int backtransform, double* vr,
                                  double* work);
