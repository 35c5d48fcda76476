/*
 * Handles the host's direct call of an effect kernel. It packs the arguments into a KernelCall,
 * rejects an unusable call, and runs the kernel through eff_run_guarded with empty work slots. The
 * slots are released after the guarded run whether the kernel finished or was stopped by a trap,
 * since a trapped kernel leaves its blocks there.
 */
#include "effects/compute_effects.h"

#include "effects/guarded_call.h"
#include "effects/kernel_call.h"
#include "engine/records/instance.h"
#include "platform/scalar_helpers.h"
#include "qxvela/codes.h"

namespace {

// Ratio codes also need the ratios array. A positive covariate count needs both covariate arrays.
// With standard errors, every covariance array is needed, and ratios_cov only for ratio codes.
bool valid_call(const KernelCall& c) {
    const bool ratio = c.code == COMPUTE_RATIO_BINARY || c.code == COMPUTE_RATIO_CONTINUOUS;
    const bool additive = c.code == COMPUTE_ADDITIVE_CONTINUOUS || c.code == COMPUTE_ADDITIVE_BINARY;
    if (!ratio && !additive) return false;
    if (!c.effects || (ratio && !c.ratios)) return false;
    if (c.covariate_count < 0) return false;
    if (c.covariate_count > 0 && (!c.covariates || !c.mediator_covariates)) return false;
    // A covariate has no default: a value that is not a usable number (a NaN
    // of any pattern, an infinity, judged by bits) is no setting.
    if (!eng_all_usable(c.covariates, c.covariate_count)) return false;
    if (c.with_se) {
        if (!c.effects_cov || !c.outcome_cov || !c.mediator_cov) return false;
        if (ratio && !c.ratios_cov) return false;
    }
    return true;
}

// Bundles the call, slots and pool so that run_kernel can pass through the single void* context
// that eff_run_guarded takes.
struct KernelRun {
    const KernelCall* call;
    KernelWorkSlots* slots;
    QxPool* pool;
};

int32_t run_kernel(void* context) {
    auto* run = static_cast<KernelRun*>(context);
    return eff_dispatch_kernel(*run->call, run->slots, run->pool);
}

}  // namespace

extern "C" int32_t eff_compute_effects(InstanceHandle* handle, int32_t code, double* effects, double* ratios,
                                       double* ratios_cov, double* effects_cov, const double* outcome_cov,
                                       const double* mediator_cov, double mediator_intercept,
                                       double mediator_exposure, const double* mediator_covariates,
                                       double mediator_variance, double outcome_exposure, double outcome_mediator,
                                       double outcome_interaction, int32_t has_intercept, int32_t covariate_count,
                                       double exposure_level, double reference_level, double mediator_level,
                                       const double* covariates, int32_t with_se) {
    Instance* instance = eng_instance_of(handle);
    // A handle with no instance or no pool is rejected before any output is touched.
    if (!instance || !instance->pool) return qx_status(QX_BAD_ARGUMENT);
    const KernelCall call =
        eff_kernel_call(code, effects, ratios, ratios_cov, effects_cov, outcome_cov, mediator_cov, mediator_intercept,
                        mediator_exposure, mediator_covariates, mediator_variance, outcome_exposure, outcome_mediator,
                        outcome_interaction, has_intercept, covariate_count, exposure_level, reference_level,
                        mediator_level, covariates, with_se);
    if (!valid_call(call)) return qx_status(QX_BAD_ARGUMENT);

    // The kernel records the blocks it takes here, so they can still be released after a trap
    // abandons it.
    KernelWorkSlots slots = {};
    KernelRun run = {&call, &slots, instance->pool};
    const int32_t result = eff_run_guarded(run_kernel, &run);
    // Release runs after every outcome of the guarded call, including a trap, and the kernel's
    // status is returned unchanged.
    eff_release_work_slots(&slots, instance->pool);
    return result;
}

// Fails to compile if the definition drifts from the ComputeEffectsFn typedef.
static_assert(__is_same(decltype(&eff_compute_effects), ComputeEffectsFn));
