// The orthogonal factor written out over the reflectors of a factorisation
// (after LAPACK's DORGQR/DORG2R and DORGLQ/DORGL2): the trailing reflectors
// one at a time, then the leading ones backwards in blocks of nb. Block size
// and crossover depend on k alone; there is no workspace query.
#pragma once

// A (m x n, m >= n >= k >= 0) := the first n columns of H(0) ... H(k-1), from
// the reflectors below the diagonal of its first k columns.
// work: n doubles unblocked (k <= nx), nb * n blocked (nb 16 up to k = 999,
// 32 above).
void dla_qr_generate_q(int m, int n, int k, double* a, int lda, const double* tau, double* work);

// A (m x n, n >= m >= k >= 0) := the first m rows of H(k-1) ... H(0), from the
// reflectors right of the diagonal of its first k rows.
// work: m doubles unblocked, nb * m blocked (nb 16, 32 or 96).
void dla_lq_generate_q(int m, int n, int k, double* a, int lda, const double* tau, double* work);
