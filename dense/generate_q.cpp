/*
 * Forms the explicit orthogonal factor from the Householder reflectors that a QR or LQ
 * factorisation stored in a. A Blocking plan, chosen from k alone, gives the block size nb and the
 * crossover nx. Reflectors kk..k-1 are expanded one at a time by the unblocked routines. The
 * earlier reflectors then go backwards in blocks of nb: each block builds its triangular factor T
 * in work, applies itself to the part already formed, and then expands its own columns (QR) or
 * rows (LQ). work holds T (ib x ib) first, and the scratch of the apply after it.
 */
#include "dense/generate_q.h"

#include <cstddef>
#include <cstring>

#include "dense/block_reflector.h"
#include "dense/block_reflector_factor.h"
#include "dense/reflectors.h"
#include "dense/row_block_reflector.h"
#include "qxvela/blas.h"

namespace {

inline double* at(double* a, int ld, int i, int j) { return a + i + static_cast<ptrdiff_t>(j) * ld; }

struct Blocking {
    int nb, nx;
    bool blocked;
    int ki, kk;  // first block start; reflectors kk..k-1 go one at a time
};

// ki is the start of the last block before the unblocked tail. For example, k=40, nb=16 and nx=16
// give ki=((40-16-1)/16)*16=16 and kk=32, so reflectors 32..39 go one at a time and the blocks
// start at 16 and then 0.
Blocking blocking(int k, int nb, int nx) {
    Blocking b{nb, nx, k > nx, 0, 0};
    if (b.blocked) {
        b.ki = ((k - nx - 1) / nb) * nb;
        b.kk = b.ki + nb < k ? b.ki + nb : k;
    }
    return b;
}

// The crossover is 16 up to k=1000, 32 up to 2048 and 64 beyond. The block size is 16 up to k=999
// and 32 from 1000 on.
Blocking qr_blocking(int k) {
    if (k <= 999) return blocking(k, 16, 16);
    if (k == 1000) return blocking(k, 32, 16);
    return blocking(k, 32, k <= 2048 ? 32 : 64);
}

Blocking lq_blocking(int k) {
    if (k <= 400) return blocking(k, 16, 16);
    if (k <= 1024) return blocking(k, 32, 32);
    return blocking(k, 96, 96);
}

void zero_block(int rows, int cols, double* a, int lda) {
    for (int j = 0; j < cols; ++j)
        for (int i = 0; i < rows; ++i) *at(a, lda, i, j) = 0.0;
}

// DORG2R on an M x N block with K reflectors.
void qr_generate_unblocked(int m, int n, int k, double* a, int lda, const double* tau, double* work) {
    // Columns k..n-1 start as identity columns, because no reflector has acted on them until the
    // backward loop reaches them.
    for (int j = k; j < n; ++j) {
        for (int l = 0; l < m; ++l) *at(a, lda, l, j) = 0.0;
        *at(a, lda, j, j) = 1.0;
    }
    // The reflectors run backwards, so H(i) meets only columns i+1..n-1, which are already formed.
    // Column i then becomes H(i) e_i: -tau v below the diagonal, 1 - tau on it and zeros above.
    for (int i = k - 1; i >= 0; --i) {
        double* aii = at(a, lda, i, i);
        if (i < n - 1) {
            *aii = 1.0;
            dla_reflector_apply("L", m - i, n - i - 1, aii, 1, tau[i], aii + lda, lda, work);
        }
        if (i < m - 1) qx_blas::dscal(m - i - 1, -tau[i], aii + 1, 1);
        *aii = 1.0 - tau[i];
        for (int l = 0; l < i; ++l) *at(a, lda, l, i) = 0.0;
    }
}

// DORGL2 on an M x N block with K reflectors.
void lq_generate_unblocked(int m, int n, int k, double* a, int lda, const double* tau, double* work) {
    // Rows k..m-1 become identity rows, and only when such rows exist.
    if (k < m && n > 0) {
        for (int j = 0; j < n; ++j) {
            for (int l = k; l < m; ++l) *at(a, lda, l, j) = 0.0;
            if (j >= k && j < m) *at(a, lda, j, j) = 1.0;
        }
    }
    for (int i = k - 1; i >= 0; --i) {
        double* aii = at(a, lda, i, i);
        if (i < n - 1) {
            if (i < m - 1) {
                *aii = 1.0;
                dla_reflector_apply("R", m - i - 1, n - i, aii, lda, tau[i], aii + 1, lda, work);
            }
            qx_blas::dscal(n - i - 1, -tau[i], aii + lda, lda);
        }
        *aii = 1.0 - tau[i];
        for (int l = 0; l < i; ++l) *at(a, lda, i, l) = 0.0;
    }
}

}  // namespace

// In the blocked case, rows 0..kk-1 of columns kk..n-1 are cleared first, because the unblocked
// pass writes only the trailing block at (kk, kk).
void dla_qr_generate_q(int m, int n, int k, double* a, int lda, const double* tau, double* work) {
    const Blocking b = qr_blocking(k);
    if (!b.blocked && n < 1) return;
    if (b.blocked && b.kk < n) zero_block(b.kk, n - b.kk, at(a, lda, 0, b.kk), lda);
    if (b.kk < n) qr_generate_unblocked(m - b.kk, n - b.kk, k - b.kk, at(a, lda, b.kk, b.kk), lda, tau + b.kk, work);
    if (!b.blocked) return;
    // Each block applies I - V T V' to the columns on its right, which earlier iterations formed.
    // It then expands its own ib columns and clears rows 0..i-1 above them.
    for (int i = b.ki; i >= 0; i -= b.nb) {
        const int ib = b.nb < k - i ? b.nb : k - i;
        double* aii = at(a, lda, i, i);
        if (i + ib < n) {
            dla_block_reflector_t_recursive(m - i, ib, aii, lda, tau + i, work, ib);
            dla_block_reflector_apply('L', 'N', m - i, n - i - ib, ib, aii, lda, work, ib, at(a, lda, i, i + ib), lda,
                                      work + ib * ib);
        }
        qr_generate_unblocked(m - i, ib, ib, aii, lda, tau + i, work);
        if (i > 0)
            for (int j = i; j < i + ib; ++j) std::memset(at(a, lda, 0, j), 0, static_cast<size_t>(i) * sizeof(double));
    }
}

// This mirrors the QR case with rows and columns exchanged. The block reflector acts from the
// right, with 'T', on the rows below block i, and zero_block clears the columns left of the
// block's rows.
void dla_lq_generate_q(int m, int n, int k, double* a, int lda, const double* tau, double* work) {
    const Blocking b = lq_blocking(k);
    if (!b.blocked && m < 1) return;
    if (b.blocked && b.kk < m) zero_block(m - b.kk, b.kk, at(a, lda, b.kk, 0), lda);
    if (b.kk < m) lq_generate_unblocked(m - b.kk, n - b.kk, k - b.kk, at(a, lda, b.kk, b.kk), lda, tau + b.kk, work);
    if (!b.blocked) return;
    for (int i = b.ki; i >= 0; i -= b.nb) {
        const int ib = b.nb < k - i ? b.nb : k - i;
        double* aii = at(a, lda, i, i);
        if (i + ib < m) {
            dla_row_block_reflector_t_recursive(n - i, ib, aii, lda, tau + i, work, ib);
            dla_row_block_reflector_apply('R', 'T', m - i - ib, n - i, ib, aii, lda, work, ib, at(a, lda, i + ib, i),
                                          lda, work + ib * ib);
        }
        lq_generate_unblocked(ib, n - i, ib, aii, lda, tau + i, work);
        zero_block(ib, i, at(a, lda, i, 0), lda);
    }
}
