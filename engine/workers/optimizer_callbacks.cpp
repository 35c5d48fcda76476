/*
 * Runs one job on the workers for a caller that holds only the optimiser. The instance comes from
 * the options' owner, then the job is dispatched, its results merged, and for a likelihood job the
 * optimiser's point and evaluation count updated. A missing objective afterwards decides the
 * answer.
 */
#include "engine/workers/optimizer_callbacks.h"

#include "engine/records/instance.h"
#include "engine/records/model_state.h"
#include "engine/workers/job_dispatch.h"
#include "qxvela/codes.h"
#include "qxvela/missing.h"

int32_t eng_run_job_for_optimizer(QxOptimizer* optimizer, int32_t job) {
    Instance* instance = (optimizer && optimizer->options) ? static_cast<Instance*>(optimizer->options->owner) : nullptr;
    if (!instance || !instance->current_model) return 1;
    int32_t fold = 0;
    // A failed preparation or post returns before the merge, so the model and the optimiser keep
    // their earlier values.
    if (eng_dispatch_job(instance, job, &fold) != 0) return 1;
    (void)eng_merge_job_results(instance, job, fold);
    if (job == JOB_OBJECTIVE || job == JOB_GRADIENT || job == JOB_HESSIAN) eng_report_evaluation(instance, optimizer);
    // The merge's status is dropped here. For a likelihood job a non-zero fold makes the merged
    // objective missing, and that is what this test reports.
    return qx_is_missing(instance->current_model->objective) ? 1 : 0;
}

extern "C" int32_t eng_objective_parallel(QxOptimizer* optimizer) {
    return eng_run_job_for_optimizer(optimizer, JOB_OBJECTIVE);
}

extern "C" int32_t eng_gradient_parallel(QxOptimizer* optimizer) {
    return eng_run_job_for_optimizer(optimizer, JOB_GRADIENT);
}

extern "C" int32_t eng_hessian_parallel(QxOptimizer* optimizer) {
    return eng_run_job_for_optimizer(optimizer, JOB_HESSIAN);
}
