// Q' c for a block reflector Q = I - V T V' of one to four column-wise
// reflectors (after LAPACK's DLARFB with side 'L', trans 'T', forward,
// column-wise), with the inner products V' c formed in one pass over each
// column of c.
#pragma once

// c (m x n) := (I - V T' V') c for 1 <= k <= 4, k <= m. V's unit diagonal and
// the zeros above it are set for the duration of the call and the stored
// values put back bit for bit, so V may hold R there; a caller must not share
// V with another thread during the call. Only the upper triangle of T is
// read. work receives W = T' V' c (k x n, leading dimension k).
void dla_narrow_block_reflector_apply(int m, int n, int k, double* v, int ldv, const double* t, int ldt, double* c,
                                      int ldc, double* work);
