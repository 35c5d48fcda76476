// Why the cross-products of the estimability check failed, when a worker's
// pass or the merge of the workers' sums trapped: the job itself only
// answers that it failed.
#include "engine/models/crossproducts.h"
#include "engine/records/instance.h"
#include "engine/records/message_writer.h"
#include "engine/records/model_state.h"
#include "engine/records/worker_slot.h"
#include "engine/run/run_steps.h"
#include "platform/host_calls.h"
#include "platform/pool_memory.h"
#include "qxvela/codes.h"

namespace {

constexpr char16_t kTooLarge[] =
    u"The values of the %hs column %lld are too large for double precision: the sums of squares and products "
    u"of the %hs model's rows overflow at row %lld. Rescaling the column may help.";
constexpr char16_t kTrapped[] =
    u"A floating-point exception (an overflow, a division by zero or an invalid operation) stopped the sums of "
    u"squares and products of the %hs model's rows: values too large or too small for double precision; "
    u"rescaling the columns may help.";

}  // namespace

void eng_run_report_trapped_crossproducts(Instance* instance) {
    const ModelState* model = instance->current_model;
    if (!model) return;
    bool trapped = false;
    for (int32_t i = 0; i < instance->worker_count; ++i)
        trapped = trapped || (instance->workers[i].active && instance->workers[i].error_flag);
    if (!trapped) return;
    const DataDescriptor& d = instance->descriptor;
    const char* which = model->is_mediator ? "mediator" : "outcome";
    // The sums of the data in order, carried over the workers' contiguous
    // shares in slot order: a worker's own sums, or the merge of several,
    // leave the range where these do.
    double* sums = eng_pool_new<double>(instance->pool, static_cast<uint64_t>(model->columns) + 1);
    int64_t first_row = 0;
    for (int32_t i = 0; i < instance->worker_count && sums; ++i) {
        WorkerSlot* slot = &instance->workers[i];
        if (!slot->active) continue;
        int64_t row = 0;
        int32_t column = 0;
        if (eng_crossproducts_overflow(slot, sums, &row, &column)) {
            eng_pool_free(instance->pool, sums);
            const bool response = column == model->columns;
            const int64_t response_column = model->is_mediator ? d.mediator_response : d.outcome_response;
            eng_write_message(instance, QX_SEV_ERROR, QX_FAILED);
            const char* name = response ? (model->is_mediator ? "mediator response" : "outcome response") : "design";
            eng_journal_print_text(instance->journal, QX_SEV_PLAIN, kTooLarge, name,
                                   response ? response_column : int64_t{d.first_covariate} + column, which,
                                   first_row + row + 1);
            return;
        }
        first_row += slot->share;
    }
    eng_pool_free(instance->pool, sums);
    eng_write_message(instance, QX_SEV_ERROR, QX_FAILED);
    eng_journal_print_text(instance->journal, QX_SEV_PLAIN, kTrapped, which);
}
