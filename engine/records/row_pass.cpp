// The pass over a worker's rows that the kernels, the cross-products and the
// replicate job make.
#include "engine/records/row_pass.h"
#include "engine/records/row_store.h"
#include "engine/records/worker_slot.h"
#include "qxvela/codes.h"

// Reads the window and stride from the store once per pass and clears the counters; the first
// eng_rows_next_block call then opens the first block at row 0.
void eng_rows_begin(WorkerSlot* slot, RowPass* pass) {
    pass->window = reinterpret_cast<const uint8_t*>(eng_store_query(slot->store, slot->store_handle, QX_STORE_WINDOW));
    pass->stride = eng_store_query(slot->store, slot->store_handle, QX_STORE_STRIDE);
    pass->left = 0;
    pass->loaded = 0;
    pass->blocks_taken = 0;
    pass->ended = 0;
    slot->row_position = 0;
}

int32_t eng_rows_next_block(WorkerSlot* slot, RowPass* pass) {
    if (pass->ended) return 0;
    int64_t rows = 0;
    if (slot->in_memory) {
        // An in-memory store yields its whole share as one block on the first call and 0 on the
        // next, which ends the pass.
        rows = pass->blocks_taken ? 0 : slot->share;
    } else {
        // A paged store loads the block starting at row_position, the count of rows already
        // passed.
        rows = eng_store_next_block(slot->store, slot->store_handle, slot->row_position);
    }
    pass->blocks_taken = 1;
    // Once ended, later calls return 0 without asking the store again.
    if (rows < 1 || !pass->window) {
        pass->ended = 1;
        return 0;
    }
    pass->left = rows;
    slot->row_cursor = pass->window;
    return 1;
}
