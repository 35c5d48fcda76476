// A worker's pool, journal and record store, and the row buffer with the
// role pointers through which the kernels read a row.
#include "engine/workers/row_distribution.h"

#include "engine/records/data_store.h"
#include "engine/records/instance.h"
#include "engine/records/row_store.h"
#include "engine/records/worker_slot.h"
#include "platform/pool_memory.h"
#include "platform/services.h"
#include "qxvela/codes.h"

namespace {

// Names the host is given when it makes the worker's pool and journal; the header refers to them
// by these names.
constexpr char kWorkPoolName[] = "WORKPOOL";
constexpr char kWorkerJournalName[] = "ContextJnl";

// A role column of the row, or the slot's default when the column is absent.
const double* role(const WorkerSlot* slot, int32_t column, const double* fallback) {
    // A negative column marks a role the data lacks. Otherwise the pointer is an address inside
    // row_buffer (column 3 gives row_buffer + 3), so it must be set again whenever the buffer is
    // renewed.
    return column < 0 ? fallback : slot->row_buffer + column;
}

void set_role_pointers(const DataDescriptor& d, WorkerSlot* slot) {
    // The defaults live in the slot and are written first, so a missing weight or frequency column
    // reads 1.0 and the offset, which has no column here, always reads 0.0.
    slot->default_weight = 1.0;
    slot->default_frequency = 1.0;
    slot->default_offset = 0.0;
    slot->outcome_response = role(slot, d.outcome_response, nullptr);
    slot->mediator_response = role(slot, d.mediator_response, nullptr);
    slot->covariates = role(slot, d.first_covariate, nullptr);
    slot->weight = role(slot, d.weight, &slot->default_weight);
    slot->frequency = role(slot, d.frequency, &slot->default_frequency);
    slot->offset = &slot->default_offset;
    slot->exclusion = role(slot, d.exclusion, nullptr);
    slot->censor_status = role(slot, d.censoring, nullptr);
    slot->upper_bound = role(slot, d.upper_bound, nullptr);
    slot->no_frequency_column = d.frequency < 0 ? 1 : 0;
}

// The row buffer, the role pointers and the kernels' per-row scratch, which
// serves either model: it holds the larger design.
int32_t renew_row_buffers(Instance* instance, WorkerSlot* slot) {
    QxPool* pool = slot->work_pool;
    if (!pool) return 1;
    const DataDescriptor& d = instance->descriptor;
    eng_pool_free(pool, slot->row_buffer);
    // row_bytes is values_per_row * 8, so the buffer holds one double per value: 5 values give 40
    // bytes and 5 doubles.
    if (slot->row_bytes > 0) {
        slot->row_buffer = eng_pool_new<double>(pool, static_cast<uint64_t>(slot->row_bytes) / sizeof(double));
        if (!slot->row_buffer) return 1;
    }
    set_role_pointers(d, slot);
    eng_pool_free(pool, slot->covariate_scratch);
    // One scratch array serves both models, so it is sized by the larger column count: 7 outcome
    // and 4 mediator columns give 7 doubles.
    const int32_t scratch = d.outcome_columns > d.mediator_columns ? d.outcome_columns : d.mediator_columns;
    if (scratch > 0) {
        slot->covariate_scratch = eng_pool_new<double>(pool, static_cast<uint64_t>(scratch));
        if (!slot->covariate_scratch) return 1;
    }
    return 0;
}

}  // namespace

int32_t eng_ensure_worker_pool(WorkerSlot* slot) {
    // An existing pool returns at once, so the ResumeBlock is made once per pool;
    // release_run_state clears both pointers together.
    if (slot->work_pool) return 0;
    QxServices* services = eng_services_of(slot->instance);
    if (!services || !services->qxPoolCreate) return 1;
    QxPoolAttrs attrs{};
    attrs.flags = QX_POOL_FLAGS_WORKPOOL;
    slot->work_pool = services->qxPoolCreate(services, &attrs, nullptr, kWorkPoolName);
    if (!slot->work_pool) return 1;
    slot->resume_block = eng_pool_new<ResumeBlock>(slot->work_pool);
    return slot->resume_block ? 0 : 1;
}

int32_t eng_ensure_worker_journal(Instance* instance, WorkerSlot* slot) {
    if (slot->journal) return 0;
    QxServices* services = eng_services_of(instance);
    if (!services || !services->qxJournalCreate) return 1;
    QxJournalAttrs attrs{};
    attrs.capacity = QX_JOURNAL_CAPACITY;
    attrs.instance = 0;
    attrs.locale = instance->locale;
    slot->journal = services->qxJournalCreate(services, &attrs, nullptr, kWorkerJournalName);
    return slot->journal ? 0 : 1;
}

int64_t eng_worker_capacity(int64_t rows, int32_t workers, uint8_t is_last, uint8_t split) {
    if (!split) return rows;
    // Fewer than one worker counts as one. For example, 10 rows over 4 workers give share 3, so
    // workers 0 to 2 take 3 each and the last 10 - 9 = 1; 2 rows over 4 workers give the last 2 -
    // 3 = -1, clamped to 0.
    const int64_t n = workers < 1 ? 1 : workers;
    const int64_t share = rows / n + (rows % n != 0 ? 1 : 0);
    if (!is_last) return share;
    const int64_t rest = rows - (n - 1) * share;
    return rest < 0 ? 0 : rest;
}

int32_t eng_open_worker_rows(Instance* instance, WorkerSlot* slot, uint8_t is_last, uint8_t split, uint8_t reopen) {
    const uint8_t mode = split != 0 ? 1 : 0;
    slot->largest_tie_group = instance->largest_tie_group;
    if (!slot->store) {
        QxComponent* component = instance->store_component;
        if (component && component->qxStoreCreate) slot->store = component->qxStoreCreate(component, 0);
    }
    // An open store is kept only when it was opened in the same mode and no reopen is asked;
    // otherwise it is reopened with a capacity from the main store's current row count, 0 without
    // a data store.
    const bool keep = slot->store_handle && slot->split == mode && !reopen;
    if (!keep) {
        eng_worker_store_close(slot);
        const DataStore* data = eng_open_data_store(instance);
        const int64_t rows = data ? data->rows : 0;
        slot->capacity = eng_worker_capacity(rows, instance->worker_count, is_last, mode);
        // share starts equal to capacity; copy_main_rows sets it to 0 and then counts the rows
        // each worker actually received.
        slot->share = slot->capacity;
        slot->row_bytes = static_cast<int64_t>(instance->descriptor.values_per_row) * 8;
        QxStoreMethods* methods = slot->store ? slot->store->methods : nullptr;
        if (!methods || !methods->qxStoreOpen) return 1;
        QxStoreSpec spec{};
        spec.row_bytes = slot->row_bytes;
        spec.capacity_rows = slot->capacity;
        spec.one = 1;
        slot->store_handle = methods->qxStoreOpen(slot->store, &spec);
        if (!slot->store_handle) return 1;
        slot->in_memory = 1;
    }
    slot->split = mode;
    return renew_row_buffers(instance, slot);
}
