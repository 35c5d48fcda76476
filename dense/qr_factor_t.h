// Blocked QR factorisation that keeps the triangular factor of its blocks.
#pragma once

// QR of the m x n matrix a in blocks of nb columns: R on and above the
// diagonal, the reflectors below it. Each block's T (leading dimension nb)
// goes to the same t array, so on return t holds the last block's factor;
// only its upper triangle is written. Columns beyond min(m, n) receive Q'.
// work: nb * n doubles always suffice.
void dla_qr_factor_t(int m, int n, int nb, double* a, int lda, double* t, double* work);
