// The run's report of the rows whose response a model's family does not take
// as given (engine/models/refused_rows.h): a journal warning and the
// failed-rows report, once per model.
#include "engine/models/refused_rows.h"
#include "engine/records/instance.h"
#include "engine/records/message_writer.h"
#include "engine/records/model_state.h"
#include "engine/records/worker_slot.h"
#include "engine/run/run_steps.h"
#include "engine/workers/job_dispatch.h"
#include "qxvela/codes.h"

int64_t eng_run_count_refused_responses(Instance* instance, ModelState* model) {
    if (!eng_model_may_refuse(model)) return 0;
    int64_t count = 0;
    // Each worker counts its own rows on its own thread when the model is the
    // one the workers evaluate; otherwise this thread reads every store.
    int32_t fold = 0;
    if (model == instance->current_model && eng_workers_running(instance) &&
        eng_dispatch_job(instance, JOB_COUNT_REFUSED, &fold) == 0 && fold == 0) {
        for (int32_t i = 0; i < instance->worker_count; ++i)
            if (instance->workers[i].active) count += instance->workers[i].refused_rows;
        return count;
    }
    for (int32_t i = 0; i < instance->worker_count; ++i) {
        WorkerSlot* slot = &instance->workers[i];
        if (slot->active) count += eng_count_refused_rows(slot, model);
    }
    return count;
}

void eng_run_report_refused_responses(InstanceHandle* handle, ModelState* model) {
    Instance* instance = handle->instance;
    const int64_t count = eng_run_count_refused_responses(instance, model);
    if (count == 0) return;
    eng_write_message(instance, QX_SEV_WARNING, ENG_WARN_RESPONSES_NOT_TAKEN, model->is_mediator ? "mediator" : "outcome",
                      count);
    eng_run_report_failed_rows(handle, count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count));
}
