// The workers' own copies of the rows: each worker's record store, its row
// buffer with the role pointers, and the split of the main store's rows into
// contiguous shares. The pass over a worker's rows is in
// engine/records/row_pass.h.
#pragma once

#include <cstdint>

#include "engine/records/worker_slot.h"

struct Instance;

// The worker's "WORKPOOL" with a zero-filled ResumeBlock in it, when the slot
// has no pool. 0, or 1 when the pool or the block cannot be had.
int32_t eng_ensure_worker_pool(WorkerSlot* slot);
// The worker's "ContextJnl", when the slot has none. 0, or 1.
int32_t eng_ensure_worker_journal(Instance* instance, WorkerSlot* slot);

// Rows a worker's store is opened for: in split mode the share
// s = ceil(rows / workers), the last worker the remainder (never negative);
// otherwise every row. At least one worker is assumed.
int64_t eng_worker_capacity(int64_t rows, int32_t workers, uint8_t is_last, uint8_t split);

// Opens the worker's store for its rows (split 1: its share; 0: every row
// of the main store), renews the row buffer, the role pointers and the
// scratch. A store already open in the requested mode keeps its rows unless
// reopen is set. 0, or 1 when the store or a buffer cannot be had.
int32_t eng_open_worker_rows(Instance* instance, WorkerSlot* slot, uint8_t is_last, uint8_t split, uint8_t reopen);

// What kept a worker from its rows, for the reason a run gives
// (eng_report_rows_failure).
enum RowsFailureKind : int32_t {
    ROWS_FAILURE_NONE = 0,
    ROWS_NO_WORK_POOL = 1,      // the "WORKPOOL" or its resumption block
    ROWS_NO_JOURNAL = 2,        // the "ContextJnl"
    ROWS_NO_STORE = 3,          // the store component made no store
    ROWS_STORE_NOT_OPENED = 4,  // the store could not be opened for its rows
    ROWS_NO_BUFFERS = 5,        // the row buffer or the kernels' scratch
    ROWS_ROW_REFUSED = 6,       // the store refused a row
    ROWS_NO_WINDOW = 7,         // the main store shows no window to read rows from
};
struct RowsFailure {
    int32_t kind;         // RowsFailureKind
    int32_t worker;       // slot index
    int32_t host_status;  // ROWS_ROW_REFUSED: the append's status
    int64_t row;          // ROWS_ROW_REFUSED: the row's index in the main store
    int64_t rows;         // rows the store was opened for
    int64_t bytes;        // what the failed request asked for (0: not known)
    int64_t held;         // ROWS_ROW_REFUSED: rows the store held
};

// Refills the worker's store from the main store: mode 1 every row, mode 0
// the worker's own share (worker 0 only). 0; 1 when the store or a buffer
// cannot be had; -1 when the store refuses a row (the worker is then left
// without a store). *why, when given, says what failed.
int32_t eng_reload_worker_rows(Instance* instance, WorkerSlot* slot, int32_t mode, RowsFailure* why = nullptr);

// The reason of a failure to give the workers their rows, in the instance
// journal: an error by the status code the failure amounts to and a line
// naming the worker, what it could not have and what that asked for.
// Returns the run's status for it: QX_OUT_OF_MEMORY when a worker's pool,
// journal, store, buffers or a row's room in its store could not be had; 2
// when a store refused a row for another reason or the main store shows no
// window.
int32_t eng_report_rows_failure(Instance* instance, const RowsFailure& why);
// Whether the failure is a shortage of memory (the status above would be
// QX_OUT_OF_MEMORY), not a fault of a store.
bool eng_rows_failure_is_shortage(const RowsFailure& why);

// Hands every row of the main store, in order, to visit (the row's bytes as
// the store holds them) until visit returns non-zero, which is returned; 0
// after the last row (or without a store); ENG_NO_ROW_WINDOW when the store
// holds rows but shows no window to read them from.
constexpr int32_t ENG_NO_ROW_WINDOW = -1;
int32_t eng_visit_main_rows(Instance* instance, int32_t (*visit)(void* context, const uint8_t* row), void* context);

// A run's distribution of the rows over the Instance.worker_count workers:
// the main store's window check is made again, every worker's store is
// reopened for its share of the rows the main store holds, the rows are
// copied in slot order and each worker's window is judged. Sets
// WorkerSlot.active for each worker that was opened. 0, or the status of
// eng_report_rows_failure, whose reason is then in the instance journal.
int32_t eng_distribute_rows(Instance* instance);
