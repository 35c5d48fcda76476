// Block reflectors stored row-wise, as an LQ factorisation leaves them:
// H = H(0) H(1) ... H(k-1) = I - V' T V with row j of V holding v_j (unit
// element at column j implied; V(j, 0..j) never read) and T upper triangular.
#pragma once

// side 'L': c := H c (trans other than 'T') or H' c (trans 'T'); any other
// side: c := c H (trans other than 'T') or c H' ('T'). V is k x m from the
// left, k x n from the right. Trailing zero columns of V and the zero border
// of c are trimmed before any product. work: lastc * k doubles, at most n * k
// from the left and m * k from the right.
void dla_row_block_reflector_apply(char side, char trans, int m, int n, int k, const double* v, int ldv,
                                   const double* t, int ldt, double* c, int ldc, double* work);

// Upper triangle of T for 1 <= k <= n row-wise reflectors of length n, by
// recursive splitting; the strictly lower part of T is neither read nor written.
void dla_row_block_reflector_t_recursive(int n, int k, const double* v, int ldv, const double* tau, double* t,
                                         int ldt);

// The base case for 1 <= k <= 4 (k <= n), written out.
void dla_row_block_reflector_t_small(int n, int k, const double* v, int ldv, const double* tau, double* t,
                                     int ldt);

// Coupling block T12 = -T11 (V1 V2') T22 of a split into k1 + k2 row-wise
// reflectors of length n, written to T(0..k1-1, k1..k1+k2-1); T11 and T22
// must be in place.
void dla_row_block_reflector_t_coupling(int n, int k1, int k2, const double* v, int ldv, double* t, int ldt);
