// Dense column kernels of the sparse library: a column-scaled packed copy,
// and a dense matrix times a sparse vector given by a list of columns.
#pragma once

// out[i + j*m] = a[i + j*lda] * s[j] for i < m, j < n (out packed, leading
// dimension m); columns in groups of four, then one at a time. Nothing for
// lda < m.
void spk_dense_scale_columns(int m, int n, const double* a, int lda, const double* s, double* out);

// y (m) = sum over t < nk of x[list[t]] * A(:, list[t]), added in list order
// (the first column as a scaled copy, the rest by DAXPY); x is indexed by the
// column number. nk <= 0 clears y; lda < m writes nothing.
void spk_dense_combine_columns(int m, const double* a, int lda, int nk, const int* list, const double* x, double* y);
