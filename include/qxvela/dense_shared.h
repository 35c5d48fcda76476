// The dense routines the sparse kernels share with the dense linear algebra
// (the only ones that cross between the two).
#pragma once

#include <cstdint>

// b(j, i) = a(i, j): the n x m matrix b receives the transpose of the m x n
// matrix a. Element offsets are formed in 64 bits.
void dla_mat_copy_transposed(uint32_t m, uint32_t n, const double* a, uint32_t lda, double* b, uint32_t ldb);
