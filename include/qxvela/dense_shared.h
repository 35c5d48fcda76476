// The dense routines the sparse kernels share with the dense linear algebra
// (the only ones that cross between the two).
#pragma once

#include <cstdint>

// b(j, i) = a(i, j): the n x m matrix b receives the transpose of the m x n
// matrix a. Element offsets are formed in 64 bits.
void dla_mat_copy_transposed(uint32_t m, uint32_t n, const double* a, uint32_t lda, double* b, uint32_t ldb);

// x(0..n-1) uniform on (-1, 1) from the four-part seed iseed (base-4096
// digits of a 48-bit state, the last odd), advanced in place; the generator
// of LAPACK's DLARNV with distribution 2. n <= 0 changes nothing.
void dla_random_uniform_vector(int n, int* iseed, double* x);
