// The bootstrap gate after the effect stage. The replicate driver is not
// part of the library yet: a run that asks for replicates reports the
// bootstrap as skipped, so the host never takes the missing intervals for
// computed ones.
#include "engine/frame/instance.h"
#include "engine/models/model_state.h"
#include "engine/run/run_steps.h"
#include "qxvela/codes.h"

namespace {

// Stands in for the bootstrap driver until it is built.
int32_t eng_run_bootstrap_pending(InstanceHandle* handle) {
    eng_run_report_status(handle, 0, RUN_BOOTSTRAP_SKIPPED, 0.0, 0.0);
    return 0;
}

}  // namespace

int32_t eng_run_bootstrap_gate(InstanceHandle* handle) {
    Instance* instance = handle->instance;
    if (!instance->params || instance->params->bootstrap.replicates <= 0) return 0;
    if (instance->outcome_model->any_problem || instance->mediator_model->any_problem) {
        eng_run_report_status(handle, 0, RUN_BOOTSTRAP_SKIPPED, 0.0, 0.0);
        return 0;
    }
    return eng_run_bootstrap_pending(handle);
}
