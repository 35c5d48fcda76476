// The effect stage of a run: every evaluation setting into its own result.
// A setting whose evaluation traps is marked and counted, and the loop goes
// on with the next one; one whose standard errors the doubles could not all
// hold is reported with them. A mediator family the formulas do not cover is
// noted in the journal.
#include "effects/effect_types.h"
#include "effects/evaluation.h"
#include "effects/setting_coefficients.h"
#include "engine/models/own_unit_fit.h"
#include "engine/records/evaluation_result.h"
#include "engine/records/instance.h"
#include "engine/records/message_writer.h"
#include "engine/records/model_state.h"
#include "engine/run/run_refusal.h"
#include "engine/run/run_steps.h"
#include "platform/host_calls.h"
#include "platform/pool_memory.h"
#include "qxvela/codes.h"

namespace {

// The effect formulas know a normal and a binary mediator; any other family
// is taken as normal, and the journal says so once per run.
void note_mediator_as_normal(Instance* instance) {
    const int32_t family = instance->mediator_model->family;
    if (family == FAMILY_NORMAL || eff_is_binary_mediator(family)) return;
    eng_write_message(instance, QX_SEV_NOTE, EFF_NOTE_MEDIATOR_AS_NORMAL);
}

// A key column that the data leave aliased (every exposure or every
// mediator column of the outcome model, or every exposure column of the
// mediator model) leaves no effect to estimate; each setting then fails
// its evaluation, and the journal says why, once per run.
void note_aliased_keys(Instance* instance) {
    const DataDescriptor& d = instance->descriptor;
    KeyParameters keys{};
    if (eff_find_key_parameters(instance->outcome_model, instance->mediator_model, instance->evaluation_covariates,
                                d.exposure_count, d.mediator_count, d.interaction >= 0, &keys) != 0)
        return;
    static constexpr char16_t kAliased[] =
        u"Every %hs column of the %hs model is aliased (a combination of the columns before it in these data), "
        u"so no effect can be estimated.";
    const auto note = [&](const char* column, const char* model) {
        eng_journal_print_text(instance->journal, QX_SEV_WARNING, kAliased, column, model);
    };
    if (keys.outcome_exposure < 0) note("exposure", "outcome");
    if (keys.outcome_mediator < 0) note("mediator", "outcome");
    if (keys.mediator_exposure < 0 && keys.outcome_exposure >= 0) note("exposure", "mediator");
}

// Standard errors need both covariances, checked and positive definite, and
// held in the data's units where the effects take them.
bool standard_errors_wanted(const Instance* instance) {
    const ModelState* outcome = instance->outcome_model;
    const ModelState* mediator = instance->mediator_model;
    return !(outcome->covariance_failed || outcome->not_positive_definite || mediator->covariance_failed ||
             mediator->not_positive_definite || eng_run_effects_take_beyond(instance, outcome) ||
             eng_run_effects_take_beyond(instance, mediator));
}

// The positions of an evaluated setting whose standard errors the doubles
// could not hold, in one report: set s, position p at bit 16 s + p (52 bits
// at most, exact in a double).
void report_standard_errors_beyond(InstanceHandle* handle, const EvaluationResult* result, int32_t setting) {
    if (result->status != 0) return;
    uint64_t bits = 0;
    for (int32_t set = 0; set < EFFECT_SET_COUNT; ++set)
        bits |= uint64_t{result->se_beyond_doubles[set]} << (16 * set);
    if (bits != 0)
        eng_run_report_status(handle, 0, RUN_STANDARD_ERRORS_BEYOND_DOUBLES, static_cast<double>(setting),
                              static_cast<double>(bits));
}

}  // namespace

bool eng_run_effects_take_beyond(const Instance* instance, const ModelState* model) {
    if (model->beyond_doubles & ENG_BEYOND_COEFFICIENT_COVARIANCE) return true;
    // The outcome's scale takes no part in any formula; the mediator's is
    // the normal mediator's variance in the ratio formulas alone, whose
    // kernel is the only one to read its row of the covariance (the others
    // leave it out of their sandwiches, so its infinities meet no product).
    // They take it at the rows' mean weight, from the row kept with the
    // weights in their own unit where the weights have one.
    return model == instance->mediator_model && (model->beyond_doubles & ENG_BEYOND_SCALE_AT_MEAN_WEIGHT) &&
           eff_formulas_take_mediator_scale(instance->outcome_model, model);
}

void eng_run_release_results(Instance* instance) {
    if (instance->results) {
        for (int32_t i = 0; i < instance->results_count; ++i) eng_release_evaluation_result(instance->pool, &instance->results[i]);
    }
    eng_pool_free(instance->pool, instance->results);
    instance->results_count = 0;
}

int32_t eng_run_effects(InstanceHandle* handle) {
    Instance* instance = handle->instance;
    const int32_t with_se = standard_errors_wanted(instance) ? 1 : 0;
    if (!with_se) eng_run_report_status(handle, 0, RUN_EFFECTS_AFTER_PROBLEM, 0.0, 0.0);

    eng_run_release_results(instance);
    const int32_t count = instance->evaluation_count;
    if (count <= 0) return 0;
    note_mediator_as_normal(instance);
    note_aliased_keys(instance);
    instance->results = eng_pool_new<EvaluationResult>(instance->pool, static_cast<uint64_t>(count));
    if (!instance->results)
        return eng_out_of_memory(instance, u"The run could not have the results of %lld evaluation settings (%lld "
                                           u"bytes).",
                                 int64_t{count}, static_cast<int64_t>(sizeof(EvaluationResult)) * count);
    instance->results_count = count;

    const int32_t k = instance->evaluation_covariates;
    int32_t trapped = 0;
    for (int32_t i = 0; i < count; ++i) {
        const double* row = instance->evaluation_rows + static_cast<int64_t>(i) * (k + EVAL_FIRST_COVARIATE);
        EvaluationResult* result = &instance->results[i];
        const int32_t status =
            eff_evaluate_row(instance, result, nullptr, row[EVAL_REFERENCE_LEVEL], row[EVAL_EXPOSURE_LEVEL],
                             row[EVAL_MEDIATOR_LEVEL], k > 0 ? row + EVAL_FIRST_COVARIATE : nullptr, k, with_se);
        if (status == 1) return 1;
        result->status = status == EVAL_TRAPPED ? 1 : 0;
        trapped += result->status;
        report_standard_errors_beyond(handle, result, i);
    }
    if (trapped > 0) eng_run_report_failed_rows(handle, trapped);
    return 0;
}
