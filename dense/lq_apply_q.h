// Consumers of an LQ factorisation as dla_lq_factor leaves it: Q = H(k-1) ...
// H(0) applied to a general matrix (after LAPACK's DORMLQ and DORML2), and the
// minimum-norm solution of an underdetermined system (the m < n branch of
// DGELS after DGELQF).
#pragma once

// c (m x n) := Q c (side 'L', trans 'N'), Q' c ('L', 'T'), c Q (any other
// side, 'N') or c Q' (other side, 'T'); k <= m on the left, k <= n on the
// right. Fewer than 64 reflectors (nb = 64 up to 320 of them, else 96) go one
// at a time, otherwise block by block. A(i, i) is set to 1 while reflector i
// is applied and put back bit for bit; a caller must not share a with another
// thread during the call. work: n (left) or m (right) doubles one at a time;
// ldwork * nb + nb * nb blocked, ldwork = n (left) or m (right).
void dla_lq_apply_q(char side, char trans, int m, int n, int k, double* a, int lda, const double* tau, double* c,
                    int ldc, double* work);

// X = Q' [L^-1 B; 0] for the full-row-rank m x n system A X = B, m <= n,
// from its factorisation in a and tau; B is n x nrhs (ldb >= n), its rows
// m..n-1 are ignored on entry. Returns LA_OK, or LA_SINGULAR with A and B
// untouched when L has an exactly zero diagonal element. work: that of
// dla_lq_apply_q on the left with nrhs columns.
int dla_lq_min_norm_solve(int m, int n, double* a, int lda, const double* tau, int nrhs, double* b, int ldb,
                          double* work);
