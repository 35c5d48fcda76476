// Internals shared by the sparse kernels: element offsets in 64 bits, the
// beta switch, block clears, the counting-sort transpose and the byte limit
// of a pool request.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "qxvela/host_abi.h"

// Offset of element (i, j) of a dense matrix with leading dimension ld,
// formed in 64 bits so that no 32-bit product can wrap.
constexpr size_t spk_at(uint64_t i, uint64_t j, uint64_t ld) { return static_cast<size_t>(i + j * ld); }

// beta is a switch, never a multiplier: equal to 0.0 (either sign) discards
// the old contents, anything else (NaN included) adds to them.
inline bool spk_discards(double beta) { return beta == 0.0; }

// count doubles := 0.0, by one block clear when the run is long.
inline void spk_clear(double* y, size_t count) {
    if (count > 12) {
        std::memset(y, 0, count * sizeof(double));
    } else {
        for (size_t i = 0; i < count; ++i) y[i] = 0.0;
    }
}

// Pool requests are limited to 2^31 - 1 bytes; the size is judged in double
// precision so that no integer product can wrap first.
constexpr double kSpkMaxBlockBytes = 2147483647.0;
inline bool spk_block_too_large(double bytes) { return bytes > kSpkMaxBlockBytes; }

// A new compressed-column result in one pool block: nnz values first, the
// nnz row indices right behind them (the rest of the block, if any, is the
// caller's). False when the pool refuses.
struct SpkResultBlock {
    double* values = nullptr;
    int* rows = nullptr;
};
inline bool spk_result_block(QxPool* pool, int64_t nnz, double bytes, SpkResultBlock* out) {
    void* block = pool->qxPoolAlloc(pool, static_cast<uint64_t>(bytes), 0);
    if (block == nullptr) return false;
    out->values = static_cast<double*>(block);
    out->rows = reinterpret_cast<int*>(out->values + nnz);
    return true;
}

// The counting-sort transpose of the m x n matrix (ap, ai): cp (m + 1) and ci
// receive the pattern of A', each result column listing its source columns in
// ascending order; emit(q, k, i, j) stores whatever goes with the entry at
// source position k (row i, column j) into result position q. Only positions
// ap[0] .. ap[n]-1 are counted and scattered, so the result is complete (no
// unwritten slots) whatever ap[0] holds. cp doubles as the counter array.
template <class Emit>
void spk_counting_transpose(int m, int n, const int* ap, const int* ai, int* cp, int* ci, Emit&& emit) {
    if (m > 0) std::memset(cp, 0, static_cast<size_t>(m) * sizeof(int));
    const int first = n > 0 ? ap[0] : 0;
    const int last = n > 0 ? ap[n] : 0;
    for (int k = first; k < last; ++k) ++cp[ai[k]];
    int total = 0;
    for (int i = 0; i < m; ++i) {
        const int c = cp[i];
        cp[i] = total;
        total += c;
    }
    cp[m] = total;
    for (int j = 0; j < n; ++j) {
        for (int k = ap[j]; k < ap[j + 1]; ++k) {
            const int i = ai[k];
            const int q = cp[i];
            ci[q] = j;
            emit(q, k, i, j);
            cp[i] = q + 1;
        }
    }
    for (int i = m - 1; i >= 1; --i) cp[i] = cp[i - 1];
    if (m > 0) cp[0] = 0;
}
