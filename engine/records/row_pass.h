// The pass over a worker's rows that every kernel, the cross-products and
// the replicate job make, reading the rows its record store holds.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "engine/records/worker_slot.h"

// One pass over a worker's rows:
//
//   RowPass pass;
//   eng_rows_begin(slot, &pass);
//   while (eng_rows_next(slot, &pass)) { ... read the row through the role pointers ... }
//
// Each row is copied into WorkerSlot.row_buffer before it is seen;
// WorkerSlot.row_position is the index of that row in the worker's store.
struct RowPass {
    const uint8_t* window;  // the store's row window
    int64_t stride;         // bytes from one row to the next in the window
    int64_t left;           // rows of the current block not yet seen
    uint8_t loaded;         // a row of the block is in the row buffer
    uint8_t blocks_taken;   // an in-memory store has one block
    uint8_t ended;
};
void eng_rows_begin(WorkerSlot* slot, RowPass* pass);
// Moves the window to the next block: 1, or 0 at the end of the pass.
int32_t eng_rows_next_block(WorkerSlot* slot, RowPass* pass);

// The frequency of the row in the row buffer: the replicate's while a
// bootstrap worker runs its replicates, else the frequency column (1 without
// one). Every likelihood kernel takes a row's frequency from here.
inline double eng_row_frequency(const WorkerSlot* slot) {
    return slot->replicate_frequencies ? slot->replicate_frequencies[slot->row_position] : *slot->frequency;
}

// A row into the row buffer, two doubles per move: the kernel reads single
// values of it at once, which must not wait for the stores of a wider block
// copy to drain (a load that a single store cannot supply stalls).
inline void eng_copy_row(double* to, const uint8_t* from, int64_t bytes) {
    if (bytes <= 0) return;
    if (bytes % 8 != 0) {
        std::memcpy(to, from, static_cast<size_t>(bytes));
        return;
    }
    const int64_t n = bytes / 8;
    int64_t k = 0;
    for (; k + 2 <= n; k += 2) _mm_storeu_pd(to + k, _mm_loadu_pd(reinterpret_cast<const double*>(from) + k));
    if (k < n) std::memcpy(to + k, from + 8 * k, 8);
}

// 1 with the next row in the row buffer, 0 at the end of the pass; a row
// whose entry in `frequencies` (one per store row; none: every row is seen)
// is exactly 0 is passed over without being copied. The frequencies serve
// the kernels that leave such a row out anyway: a bootstrap replicate draws
// no unit of about a third of the rows. Inline: every kernel calls it once
// per row.
inline int32_t eng_rows_next_drawn(WorkerSlot* slot, RowPass* pass, const double* frequencies) {
    for (;;) {
        if (pass->loaded) {
            slot->row_cursor += pass->stride;
            ++slot->row_position;
            pass->loaded = 0;
        }
        if (pass->left == 0 && eng_rows_next_block(slot, pass) == 0) return 0;
        --pass->left;
        pass->loaded = 1;
        if (!frequencies || !(frequencies[slot->row_position] == 0.0)) break;
    }
    eng_copy_row(slot->row_buffer, slot->row_cursor, slot->row_bytes);
    return 1;
}

inline int32_t eng_rows_next(WorkerSlot* slot, RowPass* pass) { return eng_rows_next_drawn(slot, pass, nullptr); }
