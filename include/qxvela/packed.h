// PackedSymmetricMatrix: the lower triangle of a symmetric matrix, row by row.
// Every covariance, Hessian and cross-products matrix of the analysis is kept so.
#pragma once

#include <cstdint>

// Position of element (i, j), j <= i.
constexpr int64_t qx_packed_index(int64_t i, int64_t j) { return i * (i + 1) / 2 + j; }

// Position of element (i, j) in either order.
constexpr int64_t qx_packed_index_sym(int64_t i, int64_t j) {
    return i >= j ? qx_packed_index(i, j) : qx_packed_index(j, i);
}

// Number of doubles of a packed matrix of order n.
constexpr int64_t qx_packed_size(int64_t n) { return n * (n + 1) / 2; }
