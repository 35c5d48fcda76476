// Sparse matrix-vector products. Pointers are absolute positions into the
// index and value arrays (the first need not be 0) and are compared
// unsigned; indices may repeat within a column, each entry counting on its
// own. beta is a switch: equal to 0.0 (either sign) overwrites y, anything
// else (NaN included) adds to it. A negative row count writes nothing.
#pragma once

#include <cstdint>

// y[i] := sum of v[k] * x[ix[k]] over row i, for the n rows of a compressed-row
// matrix with 64-bit row pointers; y is always overwritten.
void spk_csr64_matvec(int n, const uint64_t* p, const int* ix, const double* v, const double* x, double* y);

// y := S x (or y + S x) for the m x n compressed-column S, by scatter:
// y[r] := v[k] * x[j] + y[r]. Columns averaging more than 8 entries go one per
// pass; otherwise two per pass, the updates of the pair interleaved entry by
// entry over their common length, the longer column's rest after them, and an
// odd last column alone. The order decides the last bits of each y[r].
void spk_csc64_matvec(int m, int n, const uint64_t* p, const int* ix, const double* v, double beta, const double* x,
                      double* y);
void spk_csc_matvec(int m, int n, const uint32_t* p, const int* ix, const double* v, double beta, const double* x,
                    double* y);

// y[j] := d(j) (or d(j) + y[j]), d(j) the column's dot product with x formed
// from zero in storage order, the old y[j] added once after it.
void spk_csc_matvec_transposed(int n, const uint32_t* p, const int* ix, const double* v, double beta, const double* x,
                               double* y);

// y (m) := S (S' x), in blocks of 2048 columns (464 when p[n] / n is 200 or
// more), the intermediate never held whole. No columns gives y = 0.
void spk_csc_aat_matvec(int n, int m, const uint32_t* p, const int* ix, const double* v, const double* x, double* y);
