// Orthonormal bases of dense vectors for block eigensolvers: extension of a
// basis column by column with random replacement of dependent columns, and
// orthonormalisation of a block against a basis.
#pragma once

// Columns j0..j1 of Q (n x (j1+1), leading dimension n) made orthonormal to
// the columns before them, one at a time by classical Gram-Schmidt with a
// second pass when the first lost too much of the norm; a dependent column is
// replaced by uniform (-1, 1) numbers from iseed (dla_random_uniform_vector's
// generator, the seed advanced in place), at most ten times. work: j1
// doubles. LA_OK, or LA_RESTART_LIMIT when a position ran out of candidates
// (also, with nothing touched, for n <= 0 or j0 < 0 with j1 >= j0).
int spk_basis_extend_random(int j0, int j1, double* q, int* iseed, int n, double* work);

// The k columns of Y (n x k, leading dimension ldy) orthonormalised against
// the orthonormal V (n x m) and each other in three sweeps per column; a
// column whose norm falls below 5.55e-16 is dropped and the later columns
// move left. Returns the number kept (k itself for k <= 0; 0, with nothing
// touched, for n <= 0, ldy < n or m < 0).
// work: max(m, k - 1) doubles.
int spk_block_orthonormalize(int k, double* y, int ldy, int m, const double* v, int n, double* work);
