// The records of a supernodal factor (the leading block in compressed
// columns, the trailing ns columns in dense blocks grouped by supernode), the
// loader task and the work records of a factorisation, with the routines that
// count, unpack, measure and load such a factor. The records are built by the
// caller; every array belongs to the caller.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qxvela/host_abi.h"

struct SupernodalFactor {
    int32_t order;              // n
    int32_t supernodal_order;   // ns, the trailing columns held in supernodes
    int32_t aux_value;          // handed back unchanged by spk_factor_to_column_lists
    int32_t list_columns;       // e: leading columns whose entries all go into the lists
    int32_t supernode_count;    // N
    int32_t tiled;              // nonzero: value blocks tiled with tile_size (plain when tile_size < 1)
    int32_t tile_size;
    int32_t reserved_1c;
    double stored_count_l;      // used by spk_factor_nonzero_counts without a shared pattern
    double stored_count_u;
    double pattern_marker;      // exactly 1.0: U blocks share the L row structure
    double replacement_pivot;   // a supernodal pivot of this magnitude is unusable
    int32_t* column_permutation;              // n
    int32_t* supernodal_inverse_permutation;  // ns, written by spk_factor_to_column_lists
    int32_t* aux_columns;                     // n, copied out unchanged
    int32_t* pivot_swaps;                     // ns, positions within the supernode
    int32_t* supernode_first_column;          // N + 1
    int32_t* column_supernode;                // ns
    int64_t* l_row_start;                     // N + 1
    int64_t* u_col_start;                     // N + 1, own U structure only
    int32_t* l_rows;
    int32_t* u_cols;
    int64_t* l_value_start;                   // N + 1
    int64_t* u_value_start;                   // N
    double* l_values;
    double* u_values;
};
static_assert(offsetof(SupernodalFactor, tile_size) == 24);
static_assert(offsetof(SupernodalFactor, stored_count_l) == 32);
static_assert(offsetof(SupernodalFactor, replacement_pivot) == 56);
static_assert(offsetof(SupernodalFactor, column_permutation) == 64);
static_assert(offsetof(SupernodalFactor, l_row_start) == 112);
static_assert(offsetof(SupernodalFactor, u_values) == 168);
static_assert(sizeof(SupernodalFactor) == 176);

struct FactorCscRecord {
    int32_t* lead_colptr;   // n - ns + 1
    int32_t* lead_rows;     // global rows; each leading column holds its diagonal
    double* lead_values;
    int32_t* matrix_colptr;  // ns + 1: the matrix loaded into the supernodal blocks
    int32_t* matrix_rows;    // local rows
    double* matrix_values;
    int32_t* scratch;        // ns + the largest supernode width
};
static_assert(offsetof(FactorCscRecord, matrix_colptr) == 24);
static_assert(sizeof(FactorCscRecord) == 56);

struct FactorLoadTask {
    int32_t first_supernode;
    int32_t end_supernode;
    SupernodalFactor* factor;
    FactorCscRecord* matrices;
    int32_t* load_work;  // ns + N integers, private to the task
};
static_assert(offsetof(FactorLoadTask, factor) == 8);
static_assert(offsetof(FactorLoadTask, load_work) == 24);
static_assert(sizeof(FactorLoadTask) == 32);

// The fields a factorisation's work state starts with; the factorisation
// that fills the rest is not part of the library.
struct FactorWorkState {
    int32_t order;
    int32_t zero_a;
    int32_t zero_b;
    int32_t one;
    int64_t zero_word;
    int32_t* arrays[5];      // n integers each, at block + 8n+16, 12n+16, ..., 24n+16
    int32_t* pointer_array;  // n + 1 integers at block + 4n+12
    int64_t zero_words[5];
    int32_t zero_c;
    int32_t reserved_74;
    int64_t late_words[8];
};
static_assert(offsetof(FactorWorkState, zero_word) == 16);
static_assert(offsetof(FactorWorkState, arrays) == 24);
static_assert(offsetof(FactorWorkState, pointer_array) == 64);
static_assert(offsetof(FactorWorkState, zero_words) == 72);
static_assert(offsetof(FactorWorkState, zero_c) == 112);
static_assert(offsetof(FactorWorkState, late_words) == 120);
static_assert(sizeof(FactorWorkState) == 184);

struct FactorWorkControl {
    void* int_area;     // the shared block
    void* block;        // as the pool returned it: release with qxPoolFree (null until allocated)
    void* double_area;  // block + int_area_bytes
    void* int_mark;     // block + ((24n + 47) rounded down to 32); never read by the library
    int64_t int_area_bytes;
    int64_t double_area_bytes;
};
static_assert(offsetof(FactorWorkControl, int_area_bytes) == 32);
static_assert(sizeof(FactorWorkControl) == 48);

// total_1: entries strictly below the diagonal; total_2: list slots in use by
// spk_factor_to_column_lists, when a = lead_colptr[n-ns] + matrix_colptr[ns]
// and no entry is dropped, and upper bounds of both when some are (with own
// U column lists the stored counts stand for the supernodes' entries, and
// the lists hold to them). Counts are formed in 64 bits.
//
// Every factor routine first checks the record fields it reads (0 <= ns <= n,
// N >= 0, 0 <= e <= n - ns where e is read, supernode boundaries within
// 0 .. ns and never going back, running from 0 to ns for the lists and the
// log-determinant, which give every column an output, row lists and value
// blocks at or after 0 and in order, an L block with at least as many rows
// as columns and room for them) and the pointers and indices it follows
// (column pointers at or after 0 and in order, rows within their index
// space), and refuses a record that cannot describe a factor before reading
// an array through it: the log-determinant returns LA_NO_MEMORY, the
// loaders -1, the others write nothing. The lengths of the arrays themselves are the caller's to keep, as
// long as the record's own fields promise: lead_rows lead_colptr[n-ns]
// entries, matrix_rows matrix_colptr[ns], l_rows l_row_start[N], u_cols
// u_col_start[N], l_values l_value_start[N].
void spk_factor_nonzero_counts(const SupernodalFactor* f, const FactorCscRecord* b, int32_t a, double* total_1,
                               double* total_2);

// Unpacks the factor into per-index lists (pivot reciprocal first, five spare
// slots after each list) and the strictly lower part in compressed columns;
// composes the supernodes' interchanges (inverse into
// supernodal_inverse_permutation, the permuted column order into
// permutation_out). Callers size the outputs with spk_factor_nonzero_counts
// first: every count is a 32-bit integer. Supernodal pivots are always
// written, so no counted slot is left unwritten. A record that the totals
// would not describe is refused like a bad size: a leading column without
// its diagonal (the totals count one in each), a leading row outside
// 0 .. n-1, a row of an L row list or an own U column outside 0 .. ns-1, an
// interchange outside its supernode, supernodes that leave a column of the
// supernodal part outside all of them (it would get no list), and, with own
// U column lists, stored counts below the entries the lists keep (those
// strictly below the diagonal of the L blocks against stored_count_l, those
// strictly above it in the diagonal and U blocks against stored_count_u;
// a count that is no finite number included). Counts above what is kept
// are upper bounds: the outputs are then longer than what is written.
void spk_factor_to_column_lists(SupernodalFactor* f, const FactorCscRecord* b, int32_t* list_start,
                                int32_t* list_count, int32_t* list_index, double* list_value, int32_t* lower_colptr,
                                int32_t* lower_rows, double* lower_values, int32_t* aux_value_out,
                                int32_t* list_columns_out, int32_t* permutation_out, int32_t* aux_columns_out);

// Sum of log |pivot| over the usable pivots and their count; flags (n bytes,
// optional) get 1 for a usable pivot and 0 otherwise; a leading column
// without a diagonal is skipped and its flag left as it was. LA_OK, or
// LA_OVERFLOW with the outputs unwritten when the running sum reaches
// LA_RMAX after a supernode (plain) or panel (tiled), or LA_NO_MEMORY with
// nothing written for a record that cannot describe a factor (supernodes
// that leave a column of the supernodal part outside all of them included:
// its pivot would be neither judged nor flagged).
int32_t spk_factor_log_determinant(const SupernodalFactor* f, const FactorCscRecord* b, int32_t* count_out,
                                   uint8_t* flags, double* sum_out);

// Clear the L blocks of the task's supernodes and scatter the matrix into L
// blocks and the U blocks of earlier supernodes (own U column lists, or the L
// row lists with the shared pattern). U blocks are not cleared: clear
// u_values before loading. Entries outside the factor's structure are
// skipped (rows outside 0 .. ns-1 or outside the supernode said to hold them,
// listed rows outside 0 .. ns-1 are never mapped); returns their number (0
// when the matrix fits the structure), or -1 with nothing written for a
// supernode range outside 0 .. N or a record that cannot describe a factor
// that far (the matrix's column pointers of the range's columns included,
// and U lists whose positions pass the 32-bit cursors).
int64_t spk_factor_load(FactorLoadTask* task);
int64_t spk_factor_load_symmetric_pattern(FactorLoadTask* task);

// Allocates the work state, the control record and the shared block of
// D + 16m + 512 bytes (D = (104n + 455) rounded down to 32) from *pool.
// LA_OK or LA_NO_MEMORY (also for n < 0 or 16m + 512 < 0); the records are
// the caller's even after a failure, and control->block is null unless the
// shared block was allocated.
int32_t spk_factor_workspace_create(QxPool** pool, int32_t n, int32_t m, FactorWorkState** state_out,
                                    FactorWorkControl** control_out);
