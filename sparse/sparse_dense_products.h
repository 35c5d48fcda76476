// Products of a sparse matrix S and a dense matrix into a dense Y. The flag
// is a string of which only the first character is read: exactly 'N' takes
// the dense operand as it is, anything else its transpose (never S's). beta
// is a switch: equal to 0.0 (either sign) discards Y's old contents without
// reading them, anything else (NaN included) adds the product to them. Only
// the m x n elements of Y are touched, and none when ldy < m. Dot products are one running sum in
// storage order with the start value added last, so every path and grouping
// gives the same bits.
#pragma once

// Y (m x n) = S B (B k x n, flag 'N') or S B' (B n x k), S m x k by rows
// (sp: m + 1 row starts, si: column numbers). The transposed form copies
// blocks of 192 or 288 rows of B transposed into work (k * 288 doubles) when
// m >= 2000 and rows average 10 entries or more; a null work array takes the
// direct path instead.
void spk_csr_times_dense(const char* flag, unsigned m, unsigned n, unsigned k, const int* sp, const int* si,
                         const double* sx, const double* b, unsigned ldb, double beta, double* y, unsigned ldy,
                         double* work);

// The same with S by columns (sp: k + 1 column starts, si: row numbers), by
// scatter in the order of S's columns and their storage.
void spk_csc_times_dense(const char* flag, unsigned m, unsigned n, unsigned k, const int* sp, const int* si,
                         const double* sx, const double* b, unsigned ldb, double beta, double* y, unsigned ldy);

// Y (m x n) = A S (flag 'N', A m x p) or A' S (A p x m), S p x n by columns.
void spk_dense_times_csc(const char* flag, unsigned m, unsigned n, const double* a, unsigned lda, const int* sp,
                         const int* si, const double* sx, double beta, double* y, unsigned ldy);
