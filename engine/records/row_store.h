// Calls on record stores as the row distribution and the row passes make
// them: every operation only when the store and that method exist.
#pragma once

#include <cstdint>

#include "qxvela/components_abi.h"

struct WorkerSlot;

// The store's answer to a query, 0 when it gives none.
int64_t eng_store_query(QxStore* store, QxStoreHandle handle, int32_t what);
// The next block of a paged store, starting at row first: the rows now in
// the window, 0 without the operation.
int64_t eng_store_next_block(QxStore* store, QxStoreHandle handle, int64_t first);

// Closes the worker's open handle, if any.
void eng_worker_store_close(WorkerSlot* slot);
// Closes the handle and destroys the store; the slot then has no store.
void eng_worker_store_destroy(WorkerSlot* slot);
// Appends one row to the worker's store: 0, or non-zero when there is no
// store or append, or the store refuses the row.
int32_t eng_worker_store_append(WorkerSlot* slot, const void* row);
// Decides whether the worker's rows are read in one pass over the window:
// a store that holds more rows than its window is flushed and paged.
void eng_judge_worker_window(WorkerSlot* slot);
