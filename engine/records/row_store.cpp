/*
 * Passes the engine's store calls through the store's method table, and does nothing when the
 * store or that method is absent: queries and block loads then yield 0, and an append yields 1.
 * eng_judge_worker_window sets in_memory, which eng_rows_next_block reads to pick one block of
 * share rows or paged blocks. Destroy closes the handle first and clears the slot's store pointer
 * whether or not a destroy method ran.
 */
#include "engine/records/row_store.h"

#include "engine/records/worker_slot.h"
#include "qxvela/codes.h"

namespace {

QxStoreMethods* methods_of(QxStore* store) { return store ? store->methods : nullptr; }

}  // namespace

int64_t eng_store_query(QxStore* store, QxStoreHandle handle, int32_t what) {
    QxStoreMethods* m = methods_of(store);
    int64_t value = 0;
    // value stays 0 when there is no query method or the store writes nothing.
    if (m && m->qxStoreQuery) m->qxStoreQuery(store, handle, what, &value, 0);
    return value;
}

int64_t eng_store_next_block(QxStore* store, QxStoreHandle handle, int64_t first) {
    QxStoreMethods* m = methods_of(store);
    return (m && m->qxStoreNextBlock) ? m->qxStoreNextBlock(store, handle, first) : 0;
}

void eng_worker_store_close(WorkerSlot* slot) {
    QxStoreMethods* m = methods_of(slot->store);
    if (slot->store_handle && m && m->qxStoreClose) m->qxStoreClose(slot->store, slot->store_handle);
    slot->store_handle = nullptr;
}

void eng_worker_store_destroy(WorkerSlot* slot) {
    eng_worker_store_close(slot);
    QxStoreMethods* m = methods_of(slot->store);
    // Destroy receives the address of the slot's pointer; the pointer is nulled afterwards in
    // every case.
    if (m && m->qxStoreDestroy) m->qxStoreDestroy(&slot->store);
    slot->store = nullptr;
}

int32_t eng_worker_store_append(WorkerSlot* slot, const void* row) {
    QxStoreMethods* m = methods_of(slot->store);
    // A closed handle counts as a refusal, so rows are appended only to an open store.
    if (!m || !m->qxStoreAppend || !slot->store_handle) return 1;
    return m->qxStoreAppend(slot->store, slot->store_handle, static_cast<const double*>(row));
}

void eng_judge_worker_window(WorkerSlot* slot) {
    const int64_t held = eng_store_query(slot->store, slot->store_handle, QX_STORE_ROW_COUNT);
    const int64_t window = eng_store_query(slot->store, slot->store_handle, QX_STORE_WINDOW_ROWS);
    // With 1000 rows held and a 400-row window, the store is flushed and paged; with 400 held, or
    // equal counts, it stays in memory.
    if (held > window) {
        QxStoreMethods* m = methods_of(slot->store);
        if (m && m->qxStoreFlush) m->qxStoreFlush(slot->store, slot->store_handle);
        slot->in_memory = 0;
    } else {
        slot->in_memory = 1;
    }
}
