// Products and sums of compressed-column matrices into new compressed-column
// results from a pool. The products make one block of 12 nnz + 4 (c + 1)
// bytes (values, then row indices, then the c + 1 column pointers; the values
// pointer is the block to give back with qxPoolFree); rows of a result column
// stand in the order the computation first reaches them. w (doubles) and mark
// (ints) are work arrays of one entry per row of the result. LA_OK, or
// LA_NO_MEMORY with all three outputs null (a result above 2^31 - 1 bytes is
// refused before the pool is asked). A negative size, or a negative entry
// count where one sizes a block, is refused with LA_NO_MEMORY before any
// array is read or written and before the pool is asked.
#pragma once

#include "qxvela/host_abi.h"

// Z := A B, A m x (rows of B), B with n columns.
int spk_csc_times_csc(int m, int n, const int* ap, const int* ai, const double* ax, const int* bp, const int* bi,
                      const double* bx, int** zp, int** zi, double** zx, double* w, int* mark, QxPool* pool);

// The lower triangle, diagonal included, of A B for n x n operands.
int spk_csc_times_csc_lower(int n, const int* ap, const int* ai, const double* ax, const int* bp, const int* bi,
                            const double* bx, int** zp, int** zi, double** zx, double* w, int* mark, QxPool* pool);

// Z := A A' for A with m rows and n columns (ap[0] = 0), through a temporary
// transpose in the pool that is always given back; *nnz_out receives the
// entry count. The result may pass 2^31 - 1 bytes; its entry count may not.
int spk_csc_times_transpose(int n, int m, const int* ap, const int* ai, const double* ax, int* nnz_out, int** zp,
                            int** zi, double** zx, double* w, int* mark, QxPool* pool);

// Z := alpha A + beta B (n columns) into the caller's zp (n + 1) and two pool
// blocks (*zx and *zi, give both back), sized for both operands and shrunk to
// the result. A row repeated in a column of A adds up in storage order and
// is listed once; rows present in both are merged (A's sum, then B's first
// occurrence; later occurrences in B stay separate entries), and a merged sum
// of exactly zero is dropped. A column lists B's rows in B's order, then A's
// others in A's order. Every mark entry must be negative on entry; the
// routine leaves them all -1 again. 8 (nnz A + nnz B) above 2^31 - 1 is
// refused.
int spk_csc_add(int n, double alpha, double beta, const int* ap, const int* ai, const double* ax, const int* bp,
                const int* bi, const double* bx, QxPool* pool, int* zp, int** zi, double** zx, int* mark, double* w);
