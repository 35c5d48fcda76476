#include "sparse/sparse_dense_products.h"

#include "qxvela/dense_shared.h"
#include "sparse/spk_internal.h"

namespace {

// W dot products of the sparse entries kbeg..kend-1 (index c, value v) with
// W dense vectors, element c of vector q at base[c * cs + q * qs]: one pass
// over the entries, one running sum each, starting from zero.
template <int W>
inline void dot_group(int kbeg, int kend, const int* si, const double* sx, const double* base, size_t cs, size_t qs,
                      double d[W]) {
    for (int q = 0; q < W; ++q) d[q] = 0.0;
    for (int kk = kbeg; kk < kend; ++kk) {
        const double v = sx[kk];
        const double* bc = base + static_cast<size_t>(si[kk]) * cs;
        for (int q = 0; q < W; ++q) d[q] += v * bc[q * qs];
    }
}

// The start value enters last, after the whole sum.
inline void finish(double* yq, double d, bool discard) { *yq = discard ? d + 0.0 : d + *yq; }

void clear_columns(unsigned m, unsigned n, double* y, unsigned ldy) {
    for (unsigned j = 0; j < n; ++j) spk_clear(y + spk_at(0, j, ldy), m);
}

// Columns [j0, j1) of Y by rows of S, W at a time while W remain, then one at
// a time; element (c, j) of the dense operand at base[c * cs + j * qs].
template <int W>
void csr_gather(unsigned m, unsigned j0, unsigned j1, const int* sp, const int* si, const double* sx,
                const double* base, size_t cs, size_t qs, bool discard, double* y, unsigned ldy) {
    unsigned j = j0;
    for (; j + W <= j1; j += W) {
        for (unsigned r = 0; r < m; ++r) {
            double d[W];
            dot_group<W>(sp[r], sp[r + 1], si, sx, base + (j - j0) * qs, cs, qs, d);
            for (int q = 0; q < W; ++q) finish(y + spk_at(r, j + q, ldy), d[q], discard);
        }
    }
    for (; j < j1; ++j) {
        for (unsigned r = 0; r < m; ++r) {
            double d[1];
            dot_group<1>(sp[r], sp[r + 1], si, sx, base + (j - j0) * qs, cs, qs, d);
            finish(y + spk_at(r, j, ldy), d[0], discard);
        }
    }
}

}  // namespace

void spk_csr_times_dense(const char* flag, unsigned m, unsigned n, unsigned k, const int* sp, const int* si,
                         const double* sx, const double* b, unsigned ldb, double beta, double* y, unsigned ldy,
                         double* work) {
    const bool discard = spk_discards(beta);
    if (m == 0 || n == 0 || ldy < m) return;
    const int nnz = sp[m];
    if (nnz == 0) {
        if (discard) clear_columns(m, n, y, ldy);
        return;
    }
    if (flag[0] == 'N') {
        csr_gather<4>(m, 0, n, sp, si, sx, b, 1, ldb, discard, y, ldy);
        return;
    }
    const double per_row = static_cast<double>(nnz) / static_cast<double>(m);
    const bool blocked = per_row >= 10.0 && m >= 2000 && work != nullptr;
    if (!blocked) {
        csr_gather<8>(m, 0, n, sp, si, sx, b, ldb, 1, discard, y, ldy);
        return;
    }
    // Rows of B are strided; a transposed copy of a block of them makes the
    // reads contiguous and serves all m rows of S.
    const unsigned width = per_row < 30.0 ? 192 : 288;
    for (unsigned j0 = 0; j0 < n; j0 += width) {
        const unsigned nb = n - j0 < width ? n - j0 : width;
        dla_mat_copy_transposed(nb, k, b + j0, ldb, work, k);
        csr_gather<4>(m, j0, j0 + nb, sp, si, sx, work, 1, k, discard, y, ldy);
    }
}

namespace {

// Columns [j, j + W) of Y by scatter: each entry (r, v) of column s of S adds
// v * op(B)(s, j + q) to Y(r, j + q); op(B)(s, j) at b[s * ss + j * js].
template <int W>
void csc_scatter(unsigned k, unsigned j, const int* sp, const int* si, const double* sx, const double* b, size_t ss,
                 size_t js, double* y, unsigned ldy) {
    for (unsigned s = 0; s < k; ++s) {
        double f[W];
        for (int q = 0; q < W; ++q) f[q] = b[s * ss + (j + q) * js];
        for (int kk = sp[s]; kk < sp[s + 1]; ++kk) {
            const double v = sx[kk];
            double* yr = y + spk_at(si[kk], j, ldy);
            for (int q = 0; q < W; ++q) yr[q * static_cast<size_t>(ldy)] = v * f[q] + yr[q * static_cast<size_t>(ldy)];
        }
    }
}

}  // namespace

void spk_csc_times_dense(const char* flag, unsigned m, unsigned n, unsigned k, const int* sp, const int* si,
                         const double* sx, const double* b, unsigned ldb, double beta, double* y, unsigned ldy) {
    const bool discard = spk_discards(beta);
    if (m == 0 || n == 0 || ldy < m) return;
    if (sp[k] == 0) {
        if (discard) clear_columns(m, n, y, ldy);
        return;
    }
    const bool plain = flag[0] == 'N';
    const size_t ss = plain ? 1 : ldb, js = plain ? ldb : 1;
    unsigned j = 0;
    for (; j + 4 <= n; j += 4) {
        if (discard) clear_columns(m, 4, y + spk_at(0, j, ldy), ldy);
        csc_scatter<4>(k, j, sp, si, sx, b, ss, js, y, ldy);
    }
    for (; j < n; ++j) {
        if (discard) clear_columns(m, 1, y + spk_at(0, j, ldy), ldy);
        csc_scatter<1>(k, j, sp, si, sx, b, ss, js, y, ldy);
    }
}

void spk_dense_times_csc(const char* flag, unsigned m, unsigned n, const double* a, unsigned lda, const int* sp,
                         const int* si, const double* sx, double beta, double* y, unsigned ldy) {
    const bool discard = spk_discards(beta);
    if (m == 0 || n == 0 || ldy < m) return;
    if (sp[n] == 0) {
        if (discard) clear_columns(m, n, y, ldy);
        return;
    }
    if (flag[0] != 'N') {
        // Y(i, j) = start + A(:, i)' S(:, j): four rows of Y (four columns of
        // A) per pass over the column's entries.
        for (unsigned j = 0; j < n; ++j) {
            double* yj = y + spk_at(0, j, ldy);
            unsigned i = 0;
            for (; i + 4 <= m; i += 4) {
                double d[4];
                dot_group<4>(sp[j], sp[j + 1], si, sx, a + spk_at(0, i, lda), 1, lda, d);
                for (int q = 0; q < 4; ++q) finish(yj + i + q, d[q], discard);
            }
            for (; i < m; ++i) {
                double d[1];
                dot_group<1>(sp[j], sp[j + 1], si, sx, a + spk_at(0, i, lda), 1, lda, d);
                finish(yj + i, d[0], discard);
            }
        }
        return;
    }
    for (unsigned j = 0; j < n; ++j) {
        double* yj = y + spk_at(0, j, ldy);
        if (discard) spk_clear(yj, m);
        int kk = sp[j];
        const int end = sp[j + 1];
        for (; kk + 4 <= end; kk += 4) {
            const double* a0 = a + spk_at(0, si[kk], lda);
            const double* a1 = a + spk_at(0, si[kk + 1], lda);
            const double* a2 = a + spk_at(0, si[kk + 2], lda);
            const double* a3 = a + spk_at(0, si[kk + 3], lda);
            const double s0 = sx[kk], s1 = sx[kk + 1], s2 = sx[kk + 2], s3 = sx[kk + 3];
            for (unsigned r = 0; r < m; ++r) yj[r] = (((a0[r] * s0 + a1[r] * s1) + a2[r] * s2) + a3[r] * s3) + yj[r];
        }
        for (; kk < end; ++kk) {
            const double* ai = a + spk_at(0, si[kk], lda);
            const double s = sx[kk];
            for (unsigned r = 0; r < m; ++r) yj[r] = ai[r] * s + yj[r];
        }
    }
}
