// Compressed-column structure utilities: transposes (optionally scaling the
// values by a row or column vector), the 1-norm, the pattern of A + A'
// without its diagonal and a rectangular submatrix. Matrices are three arrays:
// column pointers (n + 1), 0-based row indices and values; rows within a
// column may come in any order and repeat (each entry counts on its own).
// Every transpose lists the rows of each result column in ascending order.
// A negative size writes nothing.
#pragma once

#include "qxvela/host_abi.h"

// (cp, ci, cx) := A' for the m x n matrix A: cp has m + 1 entries, ci and cx
// room for ap[n] - ap[0]. copy nonzero copies the values bit for bit (side and
// s are not read, s may be null); otherwise side exactly 'R' gives
// (A diag(s))' with s of n entries and any other side (diag(s) A)' with s of
// m entries.
void spk_csc_transpose(int m, int n, const int* ap, const int* ai, const double* ax, int copy, char side,
                       const double* s, int* cp, int* ci, double* cx);

// The pattern of A' (cp: m + 1 entries, ci: ap[n] - ap[0]).
void spk_csc_pattern_transpose(int m, int n, const int* ap, const int* ai, int* cp, int* ci);

// The largest column sum of absolute values (LAPACK's DLANGE '1'); each column
// is summed in storage order. A NaN column sum makes the result NaN. n <= 0
// gives 0.0.
double spk_csc_norm1(int n, const int* ap, const double* ax);

// (cp, ci) := the pattern of A + A' without the diagonal, for the n x n
// matrix A: column j lists the rows of A's column j (first occurrences) and
// then the remaining columns of A's row j ascending. ci needs room for
// 2 * ap[n]; tp (n + 1), ti (ap[n]) and mark (n) are work arrays.
void spk_csc_symmetric_pattern(int n, const int* ap, const int* ai, int* cp, int* ci, int* tp, int* ti, int* mark);

// The block of rows r0..r1-1 by columns c0..c1-1 (ranges clamped to the
// matrix) copied into one new pool block: values first, row indices behind
// them; *cx_out is the block's start (give it back with qxPoolFree), cp gets
// c1 - c0 + 1 pointers. Returns LA_OK, LA_EMPTY for an empty or out-of-range
// request or an empty result, LA_NO_MEMORY when the block would pass
// 2^31 - 1 bytes or the pool refuses; on a failure nothing is allocated or
// written.
int spk_csc_submatrix(int m, int n, int r0, int r1, int c0, int c1, const int* ap, const int* ai, const double* ax,
                      QxPool* pool, int* cp, int** ci_out, double** cx_out);
