// Multiplication by the orthogonal factor Q of a QR factorisation held as k
// reflectors below the diagonal (after LAPACK's DORMQR).
#pragma once

// Block size of dla_qr_apply_q for k reflectors: 64 below 512, else 96.
int dla_qr_apply_q_block(int k);

// side 'L': c := op(Q) c; any other side: c := c op(Q), with op(Q) = Q' for
// trans 'T' and Q for any other character. Q = H(0) H(1) ... H(k-1), H(i) =
// I - tau(i) v v', v(i) = 1 and v(i+1..) in a(i+1.., i). c is m x n. Returns
// with c untouched when m, n or k is 0, or when k exceeds the order of Q (m
// from the left, n from the right) or lda is below it.
// Fewer than dla_qr_apply_q_block(k) reflectors are applied one at a time:
// a(i, i) is set to 1 meanwhile and restored, so a must be writable, and
// work holds n (left) or m (right) doubles. Otherwise in blocks of nb: work
// holds nb * n + nb * nb (left) or m * nb + nb * nb (right) doubles.
void dla_qr_apply_q(char side, char trans, int m, int n, int k, double* a, int lda, const double* tau, double* c,
                    int ldc, double* work);
