// Whether a supernodal factor's records can describe a factor at all: the
// sizes, the supernode, row-list and value-block bounds that every factor
// routine indexes by, and the pointers and indices inside the arrays that a
// routine follows. Each routine asks before it reads an array through them,
// and only about the fields it reads, at a cost linear in what it reads
// anyway; the arrays' lengths themselves are the caller's to keep, as the
// record's own fields promise them (lead_rows holds lead_colptr[n-ns]
// entries, matrix_rows matrix_colptr[ns], l_rows l_row_start[N], u_cols
// u_col_start[N], l_values l_value_start[N]).
#pragma once

#include "sparse/supernodal_factor.h"

// 0 <= ns <= n and N >= 0, compared before any difference is formed.
bool spk_factor_sizes_usable(const SupernodalFactor* f);

// 0 <= e <= n - ns, for a record whose sizes are usable.
bool spk_factor_list_columns_usable(const SupernodalFactor* f);

// The columns and L row lists of supernodes 0 .. end-1 (end <= N), for a
// record whose sizes are usable: every boundary f[0..end] within 0 .. ns and
// none below the one before, every row list starting at or after 0 and in
// order, and a supernode of positive width with at least as many rows as
// columns (its row list starts with its own columns). A loader task asks
// only about the supernodes up to the end of its range, which it reaches
// anyway through its cursors.
bool spk_factor_structure_usable(const SupernodalFactor* f, int32_t end);

// Which U blocks a routine reads besides the L blocks.
enum class SpkUBlocks { kNone, kShared, kOwn };

// The value blocks of supernodes 0 .. end-1, for a record whose structure
// is usable that far: every L block starting at or after 0, in order and
// with room for its R_s * w_s values; with U blocks, a nonempty one starting
// at or after 0 with its last position within the 64-bit range, and own U
// column lists starting at or after 0, in order and each short enough for
// its 32-bit column count.
bool spk_factor_blocks_usable(const SupernodalFactor* f, SpkUBlocks u, int32_t end);

// Sizes, structure and value blocks of every supernode, and supernodes that
// cover the supernodal part (f[0] = 0, f[N] = ns): what a routine that reads
// the whole factor asks first. Such a routine has an output for every
// column (a list, a pivot flag), which a column outside every supernode
// would leave unwritten.
bool spk_factor_record_usable(const SupernodalFactor* f, SpkUBlocks u);

// With own U column lists, whose totals come from the stored counts: the
// supernode entries that the per-index lists keep (spk_factor_kept) fit
// them, those below the diagonal of the L blocks within stored_count_l and
// those above it in the diagonal and U blocks within stored_count_u, so
// that the lists write no more than the totals promise. A count above what
// is kept is an upper bound and fits; one that is no finite number fits
// nothing. For a record whose blocks are usable; reads every value of the
// blocks once.
bool spk_factor_stored_counts_usable(const SupernodalFactor* f);

// The leading block's column pointers lead_colptr[0 .. n-ns], for a record
// whose sizes are usable: the first at or after 0 and none below the one
// before, so that every leading column lies within the entries the last one
// promises.
bool spk_factor_lead_pointers_usable(const SupernodalFactor* f, const FactorCscRecord* b);

// Every row of the leading block within 0 .. n-1 and every leading column
// holding its diagonal, for a record whose leading pointers are usable: the
// per-index lists follow a row in the supernodal part through the composed
// interchanges, and the entry totals count one diagonal for each column.
bool spk_factor_lead_rows_usable(const SupernodalFactor* f, const FactorCscRecord* b);

// Every row of every supernode's L row list and, with own U column lists,
// every U column within the local indices 0 .. ns-1, for a record whose
// structure and blocks are usable.
bool spk_factor_local_indices_usable(const SupernodalFactor* f, SpkUBlocks u);

// What a loader task over supernodes first .. end-1 follows besides the
// structure and blocks up to end (which must be usable): the loaded matrix's
// column pointers of every column of its supernodes, at or after 0, none
// below the one before and none beyond matrix_colptr[ns]; the row lists, L
// blocks and own U lists up to end within those of the whole factor; and
// every U list position up to end small enough for the 32-bit cursors of the
// work space.
bool spk_factor_load_range_usable(const SupernodalFactor* f, const FactorCscRecord* b, SpkUBlocks u, int32_t first,
                                  int32_t end);
