#include "sparse/sparse_products.h"

#include <cstdint>
#include <cstring>

#include "qxvela/codes.h"
#include "sparse/spk_internal.h"

namespace {

// The product scheme: column j of Z walks the entries (k, b) of column j of
// the right operand and, for each, column k of A; rows above the diagonal
// are skipped for the lower triangle.
struct Operands {
    const int* ap;
    const int* ai;
    const double* ax;
    const int* bp;
    const int* bi;
    const double* bx;
    bool lower;
};

int64_t count_pass(int m, int n, const Operands& o, int* mark, int64_t limit) {
    if (m > 0) std::memset(mark, 0xFF, static_cast<size_t>(m) * sizeof(int));
    int64_t nnz = 0;
    for (int j = 0; j < n; ++j) {
        for (int kb = o.bp[j]; kb < o.bp[j + 1]; ++kb) {
            const int k = o.bi[kb];
            for (int ka = o.ap[k]; ka < o.ap[k + 1]; ++ka) {
                const int r = o.ai[ka];
                if (o.lower && r < j) continue;
                if (mark[r] != j) {
                    mark[r] = j;
                    ++nnz;
                }
            }
        }
        if (nnz >= limit) return nnz;
    }
    return nnz;
}

void fill_pass(int m, int n, const Operands& o, int* zp, int* zi, double* zx, double* w, int* mark) {
    if (m > 0) std::memset(mark, 0xFF, static_cast<size_t>(m) * sizeof(int));
    int q = 0;
    for (int j = 0; j < n; ++j) {
        zp[j] = q;
        const int s = q;
        for (int kb = o.bp[j]; kb < o.bp[j + 1]; ++kb) {
            const int k = o.bi[kb];
            const double b = o.bx[kb];
            for (int ka = o.ap[k]; ka < o.ap[k + 1]; ++ka) {
                const int r = o.ai[ka];
                if (o.lower && r < j) continue;
                if (mark[r] == j) {
                    w[r] = o.ax[ka] * b + w[r];
                } else {
                    mark[r] = j;
                    zi[q++] = r;
                    w[r] = o.ax[ka] * b;
                }
            }
        }
        for (int t = s; t < q; ++t) zx[t] = w[zi[t]];
    }
    zp[n] = q;
}

// Requests the result block and points the outputs into it; on a refusal
// all three outputs are null.
bool result_block(QxPool* pool, int64_t nnz, double bytes, int** zp, int** zi, double** zx) {
    SpkResultBlock r;
    if (!spk_result_block(pool, nnz, bytes, &r)) {
        *zp = nullptr;
        *zi = nullptr;
        *zx = nullptr;
        return false;
    }
    *zx = r.values;
    *zi = r.rows;
    *zp = r.rows + nnz;
    return true;
}

inline double product_bytes(int64_t nnz, int cols) {
    return 4.0 * (static_cast<double>(cols) + 1.0) + 12.0 * static_cast<double>(nnz);
}

int product(int m, int n, const Operands& o, int** zp, int** zi, double** zx, double* w, int* mark, QxPool* pool) {
    const int64_t nnz = count_pass(m, n, o, mark, INT64_MAX);
    const double bytes = product_bytes(nnz, n);
    if (spk_block_too_large(bytes)) return LA_NO_MEMORY;
    if (!result_block(pool, nnz, bytes, zp, zi, zx)) return LA_NO_MEMORY;
    fill_pass(m, n, o, *zp, *zi, *zx, w, mark);
    return LA_OK;
}

}  // namespace

int spk_csc_times_csc(int m, int n, const int* ap, const int* ai, const double* ax, const int* bp, const int* bi,
                      const double* bx, int** zp, int** zi, double** zx, double* w, int* mark, QxPool* pool) {
    if (m < 0 || n < 0) return LA_NO_MEMORY;
    return product(m, n, {ap, ai, ax, bp, bi, bx, false}, zp, zi, zx, w, mark, pool);
}

int spk_csc_times_csc_lower(int n, const int* ap, const int* ai, const double* ax, const int* bp, const int* bi,
                            const double* bx, int** zp, int** zi, double** zx, double* w, int* mark, QxPool* pool) {
    if (n < 0) return LA_NO_MEMORY;
    return product(n, n, {ap, ai, ax, bp, bi, bx, true}, zp, zi, zx, w, mark, pool);
}

int spk_csc_times_transpose(int n, int m, const int* ap, const int* ai, const double* ax, int* nnz_out, int** zp,
                            int** zi, double** zx, double* w, int* mark, QxPool* pool) {
    if (n < 0 || m < 0) return LA_NO_MEMORY;
    const int nnza = n > 0 ? ap[n] : 0;
    if (nnza < 0) return LA_NO_MEMORY;
    const double temp_bytes = 12.0 * static_cast<double>(nnza) + 4.0 * (static_cast<double>(m) + 1.0);
    if (spk_block_too_large(temp_bytes)) return LA_NO_MEMORY;
    void* temp = pool->qxPoolAlloc(pool, static_cast<uint64_t>(temp_bytes), 0);
    if (!temp) return LA_NO_MEMORY;
    double* tx = static_cast<double*>(temp);
    int* tp = reinterpret_cast<int*>(tx + nnza);
    int* ti = tp + m + 1;
    spk_counting_transpose(m, n, ap, ai, tp, ti, [&](int q, int k, int, int) { tx[q] = ax[k]; });
    const Operands o{ap, ai, ax, tp, ti, tx, false};
    // The entry count must stay a 32-bit integer; the test after each column
    // stops before it can pass.
    const int64_t limit = 2147483647;
    const int64_t nnz = count_pass(m, m, o, mark, limit);
    int rc = LA_NO_MEMORY;
    if (nnz < limit) {
        *nnz_out = static_cast<int>(nnz);
        if (result_block(pool, nnz, product_bytes(nnz, m), zp, zi, zx)) {
            fill_pass(m, m, o, *zp, *zi, *zx, w, mark);
            rc = LA_OK;
        }
    }
    pool->qxPoolFree(pool, temp);
    return rc;
}

int spk_csc_add(int n, double alpha, double beta, const int* ap, const int* ai, const double* ax, const int* bp,
                const int* bi, const double* bx, QxPool* pool, int* zp, int** zi, double** zx, int* mark, double* w) {
    // Both counts in 64 bits: their 32-bit sum can wrap to a small size.
    if (n < 0) return LA_NO_MEMORY;
    const int64_t d = (n > 0 ? static_cast<int64_t>(ap[n]) + bp[n] : 0);
    if (d < 0 || spk_block_too_large(8.0 * static_cast<double>(d))) return LA_NO_MEMORY;
    void* values = pool->qxPoolAlloc(pool, static_cast<uint64_t>(8 * d), 0);
    void* rows = pool->qxPoolAlloc(pool, static_cast<uint64_t>(4 * d), 0);
    if (!values || !rows) {
        if (values) pool->qxPoolFree(pool, values);
        if (rows) pool->qxPoolFree(pool, rows);
        return LA_NO_MEMORY;
    }
    double* x = static_cast<double*>(values);
    int* r = static_cast<int*>(rows);
    int q = 0;
    for (int j = 0; j < n; ++j) {
        zp[j] = q;
        // A row repeated in A's column adds up in storage order and is
        // listed once, as in every other product.
        for (int k = ap[j]; k < ap[j + 1]; ++k) {
            const int row = ai[k];
            if (mark[row] == j) {
                w[row] = w[row] + ax[k] * alpha;
            } else {
                w[row] = ax[k] * alpha;
                mark[row] = j;
            }
        }
        for (int k = bp[j]; k < bp[j + 1]; ++k) {
            const int row = bi[k];
            const double f = bx[k] * beta;
            if (mark[row] < j) {
                r[q] = row;
                x[q++] = f;
            } else {
                mark[row] = -1;
                w[row] = w[row] + f;
                if (w[row] != 0.0) {
                    r[q] = row;
                    x[q++] = w[row];
                }
            }
        }
        // A's rows not merged with B's, once each. Every marker of the
        // column is -1 again afterwards (B's loop cleared the merged ones),
        // so the next call (or column) finds none left from this one.
        for (int k = ap[j]; k < ap[j + 1]; ++k) {
            if (mark[ai[k]] != j) continue;
            r[q] = ai[k];
            x[q++] = w[ai[k]];
            mark[ai[k]] = -1;
        }
    }
    zp[n] = q;
    if (q != d && q != 0) {
        if (void* shrunk = pool->qxPoolRealloc(pool, values, static_cast<uint64_t>(8 * q), 0)) values = shrunk;
        if (void* shrunk = pool->qxPoolRealloc(pool, rows, static_cast<uint64_t>(4 * q), 0)) rows = shrunk;
    }
    *zx = static_cast<double*>(values);
    *zi = static_cast<int*>(rows);
    return LA_OK;
}
