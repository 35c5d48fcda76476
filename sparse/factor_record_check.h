// Whether a supernodal factor's records can describe a factor at all: the
// sizes and the supernode, row-list and value-block bounds that every factor
// routine indexes by. Each routine asks before it reads an array through
// them, and only about the fields it reads; the arrays' lengths themselves
// are the caller's to keep.
#pragma once

#include "sparse/supernodal_factor.h"

// 0 <= ns <= n and N >= 0, compared before any difference is formed.
bool spk_factor_sizes_usable(const SupernodalFactor* f);

// 0 <= e <= n - ns, for a record whose sizes are usable.
bool spk_factor_list_columns_usable(const SupernodalFactor* f);

// The columns and L row lists of supernodes 0 .. end-1 (end <= N), for a
// record whose sizes are usable: every boundary f[0..end] within 0 .. ns,
// every row list starting at or after 0 and in order, and a supernode of
// positive width with at least as many rows as columns (its row list starts
// with its own columns). A loader task asks only about the supernodes up to
// the end of its range, which it reaches anyway through its cursors.
bool spk_factor_structure_usable(const SupernodalFactor* f, int32_t end);

// Which U blocks a routine reads besides the L blocks.
enum class SpkUBlocks { kNone, kShared, kOwn };

// The value blocks of supernodes 0 .. end-1, for a record whose structure
// is usable that far: every L block starting at or after 0, in order and
// with room for its R_s * w_s values; with U blocks, a nonempty one starting
// at or after 0, and own U column lists starting at or after 0 and in order.
bool spk_factor_blocks_usable(const SupernodalFactor* f, SpkUBlocks u, int32_t end);

// Sizes, structure and value blocks of every supernode: what a routine that
// reads the whole factor asks first.
bool spk_factor_record_usable(const SupernodalFactor* f, SpkUBlocks u);
