// The run's reports of a model's rows after its fit: those whose response
// its family does not take as given (engine/models/refused_rows.h), a
// journal warning and the failed-rows report, and those whose fitted
// probability is numerically 0 or 1 (engine/models/extreme_means.h), a
// journal warning; once per model.
#include "engine/models/extreme_means.h"
#include "engine/models/refused_rows.h"
#include "engine/records/instance.h"
#include "engine/records/message_writer.h"
#include "engine/records/model_state.h"
#include "engine/records/worker_slot.h"
#include "engine/run/run_steps.h"
#include "engine/workers/job_dispatch.h"
#include "platform/host_calls.h"
#include "qxvela/codes.h"

namespace {

// Each worker counts its own rows on its own thread when the model is the
// one the workers evaluate: true when the counting job ran. Otherwise this
// thread reads every store.
bool counted_by_workers(Instance* instance, const ModelState* model, int32_t job) {
    int32_t fold = 0;
    return model == instance->current_model && eng_workers_running(instance) &&
           eng_dispatch_job(instance, job, &fold) == 0 && fold == 0;
}

constexpr char16_t kExtremeMeans[] =
    u"The %hs response (column %lld) has fitted probabilities numerically 0 or 1 (within %.2g of them) in %lld of "
    u"the %lld rows the %hs model uses. This happens where the model's columns separate the response's 1s from its "
    u"0s, or nearly: the likelihood then has no maximum at finite estimates, and the estimates of those columns, "
    u"their standard errors and tests, and the effects computed from them describe where the fit stopped rather "
    u"than the data.";

}  // namespace

int64_t eng_run_count_refused_responses(Instance* instance, ModelState* model) {
    if (!eng_model_may_refuse(model)) return 0;
    int64_t count = 0;
    const bool by_workers = counted_by_workers(instance, model, JOB_COUNT_REFUSED);
    for (int32_t i = 0; i < instance->worker_count; ++i) {
        WorkerSlot* slot = &instance->workers[i];
        if (slot->active) count += by_workers ? slot->refused_rows : eng_count_refused_rows(slot, model);
    }
    return count;
}

void eng_run_forget_extreme_means(Instance* instance) {
    for (int32_t i = 0; i < instance->worker_count; ++i) instance->workers[i].extreme_means_key = 0;
}

void eng_run_report_extreme_means(Instance* instance, ModelState* model) {
    if (!eng_model_has_probabilities(model) || model->fit_failed) return;
    // The fit's last Hessian pass at the estimates counted them on every
    // worker, or a pass of their own does.
    const uint64_t key = eng_extreme_means_key(model);
    bool counted = true;
    for (int32_t i = 0; i < instance->worker_count; ++i) {
        const WorkerSlot& slot = instance->workers[i];
        counted = counted && (!slot.active || slot.extreme_means_key == key);
    }
    const bool by_workers = !counted && counted_by_workers(instance, model, JOB_COUNT_EXTREME_MEANS);
    int64_t extreme = 0, used = 0;
    for (int32_t i = 0; i < instance->worker_count; ++i) {
        WorkerSlot* slot = &instance->workers[i];
        if (!slot->active) continue;
        if (!counted && !by_workers)
            eng_count_extreme_means(slot, model, &slot->extreme_means, &slot->extreme_means_rows);
        extreme += slot->extreme_means;
        used += slot->extreme_means_rows;
    }
    if (extreme == 0) return;
    const char* which = model->is_mediator ? "mediator" : "outcome";
    const DataDescriptor& d = instance->descriptor;
    const int64_t column = model->is_mediator ? d.mediator_response : d.outcome_response;
    eng_write_message(instance, QX_SEV_WARNING, ENG_WARN_FITTED_PROBABILITIES_EXTREME, which, extreme, used);
    eng_journal_print_text(instance->journal, QX_SEV_PLAIN, kExtremeMeans, which, column, ENG_EXTREME_PROBABILITY,
                           extreme, used, which);
}

void eng_run_report_refused_responses(InstanceHandle* handle, ModelState* model) {
    Instance* instance = handle->instance;
    const int64_t count = eng_run_count_refused_responses(instance, model);
    if (count == 0) return;
    eng_write_message(instance, QX_SEV_WARNING, ENG_WARN_RESPONSES_NOT_TAKEN, model->is_mediator ? "mediator" : "outcome",
                      count);
    eng_run_report_failed_rows(handle, count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count));
}
