// The bootstrap gate after the effect stage: replicates are drawn only when
// both models were fitted without a problem.
#include "effects/bootstrap/bootstrap.h"
#include "engine/records/instance.h"
#include "engine/records/model_state.h"
#include "engine/run/run_steps.h"
#include "qxvela/codes.h"

int32_t eng_run_bootstrap_gate(InstanceHandle* handle) {
    Instance* instance = handle->instance;
    if (!instance->params || instance->params->bootstrap.replicates <= 0) return 0;
    if (instance->outcome_model->any_problem || instance->mediator_model->any_problem) {
        eng_run_report_status(handle, 0, RUN_BOOTSTRAP_SKIPPED, 0.0, 0.0);
        return 0;
    }
    return eff_run_bootstrap(handle);
}
