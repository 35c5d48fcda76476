// Format conversions and permutations of compressed-column matrices: to and
// from dense (leading dimension = row count), dense to the tiled block
// layout of a supernodal factor, linked lists and triplets to compressed
// columns, and permuted or renumbered copies. Results that are new blocks
// from a pool hold the values first and the row indices behind them; the
// values pointer is the block to give back with qxPoolFree. A negative
// column count writes nothing (a routine with a status returns LA_NO_MEMORY).
#pragma once

#include <cstdint>

#include "qxvela/host_abi.h"

// a (m x n) := the matrix, zeros elsewhere; a repeated row keeps its last value.
void spk_csc_to_dense(int m, int n, const uint32_t* ap, const int* ai, const double* ax, double* a);

// a (m x n, column-major) rearranged in place into tiles of c x c (panels of
// c columns, tiles of c rows, each tile column-major); work: m * min(c, n)
// doubles. c < 1 leaves a as it is.
void spk_dense_to_tiles(int m, int n, int c, double* a, double* work);

// The entries of a that are not zero (NaN included) into a new pool block;
// rows sorted within each column. LA_OK, LA_EMPTY (no rows, no columns or no
// entries; nothing requested) or LA_NO_MEMORY (above 2^31 - 1 bytes, or
// refused); on a failure nothing is written.
int spk_dense_to_csc(int m, int n, const double* a, QxPool* pool, int* cp, int** ci_out, double** cx_out);

// Column j's entries from the linked list head[j], next[e] (-1 ends a list)
// into a new pool block, list order kept. LA_OK or LA_NO_MEMORY (above
// 2^31 - 1 bytes, refused, or lists so long, a cycle included, that they
// would pass that size).
int spk_lists_to_csc(int n, const double* values, const int* rows, const int* next, const int* head, QxPool* pool,
                     int* cp, int** ci_out, double** cx_out);

// Stable counting sort of nz (column, row, value) triplets by column;
// duplicates stay separate entries.
void spk_triplets_to_csc(int n, int nz, const int* cols, const int* rows, const double* vals, int* cp, int* ci,
                         double* cx);

// Z(pinv[r], i) = A(r, q[i]), rows renumbered in storage order (not sorted).
void spk_csc_permute_pattern(int n, const int* ap, const int* ai, const int* pinv, const int* q, int* cp, int* ci);
void spk_csc_permute(int n, const int* ap, const int* ai, const double* ax, const int* pinv, const int* q, int* cp,
                     int* ci, double* cx);

// ai[k] := map[ai[k]] for every entry of the n columns.
void spk_csc_renumber_rows(int n, const uint32_t* ap, int* ai, const int* map);
