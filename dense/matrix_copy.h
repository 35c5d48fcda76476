// Copy and fill kernels for column-major matrices. Sizes and leading
// dimensions are unsigned 32-bit; element offsets are formed in 64 bits, so a
// matrix may span more than 2^32 elements. Source and destination must not
// overlap; the copies move bit patterns (NaN payloads and signed zeros survive).
#pragma once

#include <cstddef>
#include <cstdint>

#include "qxvela/dense_shared.h"

// Offset of element (i, j) of a matrix with leading dimension ld.
constexpr size_t dla_elem_offset(uint32_t i, uint32_t j, uint32_t ld) {
    return static_cast<size_t>(i) + static_cast<size_t>(j) * ld;
}

// b(i, j) = a(i, j) for i < m, j < n (DLACPY, whole matrix).
void dla_mat_copy(uint32_t m, uint32_t n, const double* a, uint32_t lda, double* b, uint32_t ldb);
// dla_mat_copy_transposed, b(j, i) = a(i, j), is declared in qxvela/dense_shared.h.
// Lower triangle with the diagonal of an n x n matrix; the strict upper part of b is untouched.
void dla_mat_copy_lower(uint32_t n, const double* a, uint32_t lda, double* b, uint32_t ldb);
// Upper triangle with the diagonal; the strict lower part of b is untouched.
void dla_mat_copy_upper(uint32_t n, const double* a, uint32_t lda, double* b, uint32_t ldb);
// The n x n identity in the leading part of a.
void dla_mat_set_identity(uint32_t n, double* a, uint32_t lda);
// a(i, j) = 0 for i < m, j < n.
void dla_mat_zero(uint32_t m, uint32_t n, double* a, uint32_t lda);
// b(i, j) = b(i, j) - a(i, j) for i < m, j < n.
void dla_mat_subtract(uint32_t m, uint32_t n, const double* a, uint32_t lda, double* b, uint32_t ldb);
