// Rows whose response the model's family cannot take as given. The GLM
// kernel skips a count below 0 and a gamma or inverse Gaussian response not
// above 0, and takes any binomial response other than 0 as a success, each
// quietly and in every evaluation alike. The two models may therefore be
// fitted on different rows; the run counts such rows with the kernel's own
// row rule and tells the host, by a journal warning and the failed-rows
// report, once per model.
#include "engine/frame/instance.h"
#include "engine/frame/message_writer.h"
#include "engine/models/glm_response.h"
#include "engine/models/kernel_rows.h"
#include "engine/models/model_state.h"
#include "engine/run/run_steps.h"
#include "engine/workers/row_distribution.h"
#include "engine/workers/worker_slot.h"
#include "qxvela/codes.h"

namespace {

// Families with responses outside their range.
bool family_may_refuse(int32_t family) {
    switch (family) {
    case FAMILY_POISSON:
    case FAMILY_NEGATIVE_BINOMIAL:
    case FAMILY_GAMMA:
    case FAMILY_INVERSE_GAUSSIAN:
    case FAMILY_BINOMIAL:
    case FAMILY_BINOMIAL_TRIALS: return true;
    default: return false;
    }
}

// The row as the kernel sees it: used, and its response not taken as given.
bool refused_response(const WorkerSlot* slot, const ModelState* model, const double* response) {
    double f = 0.0, w = 0.0;
    if (eng_kernel_screen_row(model, slot, &f, &w) != RowScreen::use) return false;
    const GlmResponse r = eng_glm_response(model->family, *response);
    return r == GLM_RESPONSE_SKIPPED || r == GLM_RESPONSE_RECODED;
}

}  // namespace

int64_t eng_run_count_refused_responses(Instance* instance, ModelState* model) {
    if (model->location_scale || model->proportional_hazards || !family_may_refuse(model->family)) return 0;
    int64_t count = 0;
    for (int32_t i = 0; i < instance->worker_count; ++i) {
        WorkerSlot* slot = &instance->workers[i];
        if (!slot->active || !slot->exclusion) continue;
        const double* response = model->is_mediator ? slot->mediator_response : slot->outcome_response;
        RowPass pass;
        eng_rows_begin(slot, &pass);
        while (eng_rows_next(slot, &pass)) count += refused_response(slot, model, response) ? 1 : 0;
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
