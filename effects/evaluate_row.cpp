#include "effects/evaluation.h"
#include "effects/guarded_call.h"
#include "effects/kernel_call.h"
#include "effects/kernel_support.h"
#include "effects/quiet_products.h"
#include "effects/setting_coefficients.h"
#include "engine/records/instance.h"
#include "engine/records/model_state.h"
#include "platform/pool_memory.h"
#include "platform/scalar_helpers.h"
#include "qxvela/codes.h"
#include "qxvela/missing.h"
#include "qxvela/packed.h"

namespace {

// Everything the guarded part reads and writes; it lives in the caller's
// frame, so nothing the trap may interrupt is a local of the guarded frame.
struct Evaluation {
    KernelCall call;
    EvaluationResult* result;
    int32_t ratio_scale;
    double* effect_cov;       // packed order 11
    double* ratio_cov;        // packed order 4, ratio scale
    double* proportion_cov;   // packed order 9, 10 on the ratio scale
    // The scales of the rows of effect_cov and ratio_cov, which stay scaled
    // (covariance_scale.h); 1 for every row of ordinary size.
    double effect_scales[EFFECT_COUNT];
    double ratio_scales[RATIO_COUNT];
    KernelWorkSlots slots;
    QxPool* pool;
    // The mediator model whose mean weight the variance and its row of the
    // mediator block (at variance_row, with standard errors) are taken to;
    // none when the variance is given at it.
    const ModelState* weighted_mediator;
    double* mediator_block;
    int32_t variance_row;
    // The variance's row of the mediator block holds the scale's covariances
    // with the weights in their own unit (ModelState.scale_covariance_own).
    uint8_t variance_row_own;
};

void fill_missing(double* a, int32_t n) {
    if (a)
        for (int32_t i = 0; i < n; ++i) a[i] = MISSING_INVALID;
}

// A standard error marked beyond the doubles where its value is a number
// (a value that is none says why it has no standard error itself).
void mark_beyond(EvaluationResult* r, int32_t set, int32_t position, double value, bool beyond) {
    if (beyond && eng_usable(value)) r->se_beyond_doubles[set] |= static_cast<uint16_t>(1u << position);
}

// A zero total: its shares are missing. The excess set, which otherwise
// repeats the decomposition up to rounding through those shares, takes the
// decomposition itself, its limit.
void write_no_shares(EvaluationResult* r, int32_t ratio_scale, int32_t with_se) {
    fill_missing(r->proportions, PROPORTION_SET_WIDTH);
    if (with_se) fill_missing(r->proportions_se, PROPORTION_SET_WIDTH);
    if (!ratio_scale) return;
    for (int32_t i = 0; i < EXCESS_SET_WIDTH; ++i) {
        r->excess[i] = r->effects[i];
        if (with_se) r->excess_se[i] = r->effects_se[i];
    }
    if (with_se)
        r->se_beyond_doubles[EXCESS_SET] =
            static_cast<uint16_t>(r->se_beyond_doubles[DECOMPOSITION_SET] & ((1u << EXCESS_SET_WIDTH) - 1));
}

// The mediator's variance at the mean weight of its model's rows, and with
// standard errors its row and column of the mediator block by the same
// factor, a constant of the delta method (its variance by the factor
// squared). Only the continuous ratio kernel reads them. Guarded: the
// factor of a mean weight far out of range traps.
void to_mean_weight(Evaluation* ev) {
    if (!ev->weighted_mediator || ev->call.code != COMPUTE_RATIO_CONTINUOUS) return;
    const double factor = eff_mean_weight_factor(ev->weighted_mediator);
    if (factor != 1.0) ev->call.mediator_variance *= factor;
    double* block = ev->mediator_block;
    if (!block) return;
    // A row kept with the weights in their own unit takes the mean weight
    // measured in it: the same numbers, where the data's units of the
    // weights may not hold them.
    const double row_factor = ev->variance_row_own ? eff_own_mean_weight_factor(ev->weighted_mediator) : factor;
    if (row_factor == 1.0) return;
    const int32_t v = ev->variance_row;
    for (int32_t s = 0; s < v; ++s) block[qx_packed_index(v, s)] *= row_factor;
    block[qx_packed_index(v, v)] = block[qx_packed_index(v, v)] * row_factor * row_factor;
}

// The effects' and the ratios' standard errors from the kernel's
// variances, which its products leave beyond the doubles as infinities.
void effect_standard_errors(Evaluation* ev) {
    EvaluationResult* r = ev->result;
    for (int32_t i = 0; i < EFFECT_COUNT; ++i) {
        const double variance = ev->effect_cov[qx_packed_index(i, i)];
        const double scale = ev->effect_scales[i];
        r->effects_se[i] = eff_scaled_effect_se(variance, scale, r->effects[i]);
        mark_beyond(r, DECOMPOSITION_SET, i, r->effects[i], eff_variance_beyond_doubles(variance, scale));
    }
    if (!ev->ratio_scale) return;
    for (int32_t j = 0; j < RATIO_COUNT; ++j) {
        const double variance = ev->ratio_cov[qx_packed_index(j, j)];
        const double scale = ev->ratio_scales[j];
        r->ratios_se[j] = eff_scaled_effect_se(variance, scale, r->ratios[j]);
        mark_beyond(r, RATIO_SET, j, r->ratios[j], eff_variance_beyond_doubles(variance, scale));
    }
}

// The proportions' delta-method covariances and standard errors, and the
// excess set's, in the quiet mode (quiet_products.h): an effect's variance
// beyond the doubles, or a share's that passes them, leaves infinities or
// NaNs that cost those standard errors alone. inv is 1 over the total.
void share_standard_errors(Evaluation* ev, double inv) {
    EvaluationResult* r = ev->result;
    const double* v = ev->effect_cov;
    const double* scales = ev->effect_scales;
    double* q = ev->proportion_cov;
    const uint32_t caller = eff_quiet_enter();
    for (int32_t i = 0; i < PROPORTION_SET_WIDTH; ++i) {
        const double g = -(r->proportions[i] * inv);  // derivative of p_i by the total
        // The scales of rows i and 10 go with inv and g, whose products with
        // them are of the size of the proportion; row 9 of the proportions'
        // covariance keeps the scale of row 9.
        const double a = inv * scales[i];
        const double b = g * scales[EFFECT_TOTAL];
        q[qx_packed_index(i, i)] = a * a * v[qx_packed_index(i, i)] +
                                   b * (2.0 * a * v[qx_packed_index(10, i)] + b * v[qx_packed_index(10, 10)]);
        if (ev->ratio_scale)
            q[qx_packed_index(9, i)] = a * v[qx_packed_index(9, i)] + b * v[qx_packed_index(10, 9)];
    }
    if (ev->ratio_scale) q[qx_packed_index(9, 9)] = v[qx_packed_index(9, 9)];
    double ignored = 0.0;
    for (int32_t i = 0; i < PROPORTION_SET_WIDTH; ++i) {
        eff_pick_statistic(&ignored, &r->proportions_se[i], static_cast<uint32_t>(i), r->proportions, q);
        mark_beyond(r, PROPORTION_SET, i, r->proportions[i],
                    eff_variance_beyond_doubles(q[qx_packed_index(i, i)], 1.0));
    }
    if (ev->ratio_scale) {
        for (int32_t i = 0; i < PROPORTION_SET_WIDTH; ++i) {
            bool beyond = false;
            eff_pick_statistic_scaled(&ignored, &r->excess_se[i], STATISTIC_EXCESS_FIRST + static_cast<uint32_t>(i),
                                      r->proportions, q, scales[EFFECT_TOTAL_RATIO], &beyond);
            mark_beyond(r, EXCESS_SET, i, r->excess[i], beyond);
        }
        r->excess_se[EFFECT_TOTAL_RATIO] = r->effects_se[EFFECT_TOTAL_RATIO];
        mark_beyond(r, EXCESS_SET, EFFECT_TOTAL_RATIO, r->excess[EFFECT_TOTAL_RATIO],
                    (r->se_beyond_doubles[DECOMPOSITION_SET] >> EFFECT_TOTAL_RATIO) & 1u);
    }
    eff_quiet_leave(caller);
}

// Steps after the set-up: the kernel, standard errors, proportions with
// their delta-method variances, and the excess set.
int32_t derive_sets(void* context) {
    Evaluation* ev = static_cast<Evaluation*>(context);
    EvaluationResult* r = ev->result;
    const int32_t with_se = ev->call.with_se;
    to_mean_weight(ev);
    if (eff_dispatch_kernel(ev->call, &ev->slots, ev->pool) != 0) return 1;
    const double* e = r->effects;
    if (with_se) effect_standard_errors(ev);
    if (ev->ratio_scale) r->proportions[EFFECT_TOTAL_RATIO] = e[EFFECT_TOTAL_RATIO];

    // A total of exactly 0 (a* = a, or components that cancel) leaves every
    // effect its value and standard error; only the shares of that total,
    // 0/0, are unknown, and the setting is no failure.
    if (eng_exactly_zero(e[EFFECT_TOTAL])) {
        write_no_shares(r, ev->ratio_scale, with_se);
        return 0;
    }
    const double inv = 1.0 / e[EFFECT_TOTAL];
    for (int32_t i = 0; i < PROPORTION_SET_WIDTH; ++i) r->proportions[i] = e[i] * inv;
    if (ev->ratio_scale) {
        for (int32_t i = 0; i < PROPORTION_SET_WIDTH; ++i)
            eff_pick_statistic(&r->excess[i], nullptr, STATISTIC_EXCESS_FIRST + static_cast<uint32_t>(i),
                               r->proportions, nullptr);
        r->excess[EFFECT_TOTAL_RATIO] = e[EFFECT_TOTAL_RATIO];
    }
    if (with_se) share_standard_errors(ev, inv);
    return 0;
}

// No estimable exposure or mediator coefficient: every value is missing.
void write_missing(EvaluationResult* r, int32_t ratio_scale, int32_t with_se) {
    fill_missing(r->effects, DECOMPOSITION_SET_WIDTH);
    fill_missing(r->proportions, ratio_scale ? PROPORTION_SET_RATIO_WIDTH : PROPORTION_SET_WIDTH);
    if (with_se) {
        fill_missing(r->effects_se, DECOMPOSITION_SET_WIDTH);
        fill_missing(r->proportions_se, PROPORTION_SET_WIDTH);
    }
    if (!ratio_scale) return;
    fill_missing(r->excess, EXCESS_SET_WIDTH);
    fill_missing(r->ratios, RATIO_SET_WIDTH);
    if (with_se) {
        fill_missing(r->excess_se, EXCESS_SET_WIDTH);
        fill_missing(r->ratios_se, RATIO_SET_WIDTH);
    }
}

constexpr KeyParameters kNoKeys = {-1, -1, -1, -1, -1};

// A setting that cannot be evaluated: every value of its sets missing, and
// EVAL_TRAPPED (1 on exhausted memory).
int32_t not_evaluated(EvaluationResult* result, QxPool* pool, int32_t ratio_scale, int32_t with_se) {
    if (eff_alloc_effect_sets(result, pool, ratio_scale, with_se)) return 1;
    write_missing(result, ratio_scale, with_se);
    return EVAL_TRAPPED;
}

// The models' key parameters. 0 with the keys; 1 when the models' columns
// cannot hold the setting; a setting not evaluated when the exposure or
// mediator coefficient is not estimable.
int32_t find_keys(const Instance* instance, EvaluationResult* result, int32_t k, int32_t ratio_scale,
                  int32_t with_se, KeyParameters* keys) {
    const DataDescriptor& d = instance->descriptor;
    if (eff_find_key_parameters(instance->outcome_model, instance->mediator_model, k, d.exposure_count,
                                d.mediator_count, d.interaction >= 0, keys))
        return 1;
    if (keys->outcome_exposure >= 0 && keys->outcome_mediator >= 0 && keys->mediator_exposure >= 0) return 0;
    return not_evaluated(result, instance->pool, ratio_scale, with_se);
}

// Covariates whose outcome column is aliased drop out; the kept values move
// to the front of `kept`. Returns their count.
int32_t keep_covariates(const ModelState* outcome, const double* covariates, int32_t k, double* kept) {
    int32_t n = 0;
    for (int32_t i = 0; i < k; ++i)
        if (outcome->aliasing[i + 1] != '0') kept[n++] = covariates[i];
    return n;
}

// The coefficients of the fitted models, the kept covariates' mediator
// coefficients into beta_c.
void take_fitted_coefficients(KernelCall& c, const ModelState* outcome, const ModelState* mediator,
                              const KeyParameters& keys, int32_t k, double* beta_c) {
    const double* b = mediator->estimates;
    const double* t = outcome->estimates;
    const int32_t intercept = eff_parameter_index(mediator, 0);
    c.mediator_intercept = intercept >= 0 ? b[intercept] : 0.0;
    for (int32_t i = 0, j = 0; i < k; ++i) {
        if (outcome->aliasing[i + 1] == '0') continue;
        const int32_t at = eff_parameter_index(mediator, i + 1);
        beta_c[j++] = at >= 0 ? b[at] : 0.0;
    }
    c.mediator_covariates = beta_c;
    c.mediator_exposure = b[keys.mediator_exposure];
    c.mediator_variance = eff_mediator_variance(mediator, &keys);
    c.outcome_exposure = t[keys.outcome_exposure];
    c.outcome_mediator = t[keys.outcome_mediator];
    c.outcome_interaction = keys.outcome_interaction >= 0 ? t[keys.outcome_interaction] : 0.0;
}

// The coefficients given, one bootstrap replicate's. True when the variance
// is given at its rows' mean weight, a replicate's own.
bool take_given_coefficients(KernelCall& c, const ModelState* mediator, const EffectCoefficients& given,
                             int32_t kept) {
    c.mediator_intercept = *given.mediator_intercept;
    c.mediator_exposure = *given.mediator_exposure;
    c.mediator_covariates = kept > 0 ? given.mediator_covariates : nullptr;
    // Only a model whose variance the formulas take has a value per replicate.
    const bool given_variance = eff_mediator_takes_variance(mediator) && given.mediator_variance;
    c.mediator_variance = given_variance ? *given.mediator_variance : eff_mediator_variance(mediator, &kNoKeys);
    c.outcome_exposure = *given.outcome_exposure;
    c.outcome_mediator = *given.outcome_mediator;
    c.outcome_interaction = given.outcome_interaction ? *given.outcome_interaction : 0.0;
    return given_variance;
}

// Sizes of the covariance scratch, in the order the blocks sit in it: the
// effect, ratio and proportion covariances, then the picked outcome and
// mediator blocks. The kernels read the outcome block at row g (after the
// intercept and the kept covariates) and the mediator block from row 0
// (beta0, beta_c, beta1 and, for the continuous ratio kernel, sigma^2).
struct CovarianceLayout {
    int32_t g;
    int64_t sizes[5];
    int64_t total() const { return sizes[0] + sizes[1] + sizes[2] + sizes[3] + sizes[4]; }
};

CovarianceLayout covariance_layout(int32_t ratio_scale, int32_t has_intercept, int32_t kept) {
    CovarianceLayout l;
    l.g = ratio_scale ? has_intercept + kept : kept + 1;
    const int32_t proportions = ratio_scale ? PROPORTION_SET_RATIO_WIDTH : PROPORTION_SET_WIDTH;
    l.sizes[0] = EFFECT_COV_SIZE;
    l.sizes[1] = ratio_scale ? RATIO_COV_SIZE : 0;
    l.sizes[2] = qx_packed_size(proportions);
    l.sizes[3] = qx_packed_size(l.g + 3);
    l.sizes[4] = qx_packed_size(kept + 3);
    return l;
}

// Points the evaluation and its call at their blocks in the scratch and
// picks the models' covariance blocks row by row through index (k + 4
// entries).
void pick_covariances(Evaluation* ev, const CovarianceLayout& l, double* scratch, int32_t* index,
                      const ModelState* outcome, const ModelState* mediator, const KeyParameters& keys, int32_t k,
                      int32_t kept) {
    double* at = scratch;
    ev->effect_cov = at;
    at += l.sizes[0];
    ev->ratio_cov = ev->ratio_scale ? at : nullptr;
    at += l.sizes[1];
    ev->proportion_cov = at;
    at += l.sizes[2];
    double* outcome_block = at;
    at += l.sizes[3];
    double* mediator_block = at;

    const int32_t g = l.g;
    for (int32_t r = 0; r < g; ++r) index[r] = -1;
    index[g] = keys.outcome_exposure;
    index[g + 1] = keys.outcome_mediator;
    index[g + 2] = keys.outcome_interaction;
    eff_pick_covariance(outcome_block, g + 3, outcome->covariance, index);
    index[0] = eff_parameter_index(mediator, 0);
    for (int32_t i = 0, j = 1; i < k; ++i)
        if (outcome->aliasing[i + 1] != '0') index[j++] = eff_parameter_index(mediator, i + 1);
    index[kept + 1] = keys.mediator_exposure;
    index[kept + 2] = keys.mediator_variance;  // none: a zero row and column
    eff_pick_covariance(mediator_block, kept + 3, mediator->covariance, index);
    ev->mediator_block = mediator_block;
    ev->variance_row = kept + 2;
    // The formulas take the scale at the rows' mean weight: its row from the
    // one kept with the weights in their own unit, where there is one.
    const double* own = mediator->scale_covariance_own;
    if (own && ev->weighted_mediator && keys.mediator_variance >= 0) {
        const int32_t v = kept + 2;
        for (int32_t s = 0; s <= v; ++s) mediator_block[qx_packed_index(v, s)] = index[s] >= 0 ? own[index[s]] : 0.0;
        ev->variance_row_own = 1;
    }

    KernelCall& c = ev->call;
    c.effects_cov = ev->effect_cov;
    c.ratios_cov = ev->ratio_cov;
    c.effects_scale = ev->effect_scales;
    c.ratios_scale = ev->ratio_scale ? ev->ratio_scales : nullptr;
    c.outcome_cov = outcome_block;
    c.mediator_cov = mediator_block;
}

}  // namespace

int32_t eff_evaluate_row(Instance* instance, EvaluationResult* result, const EffectCoefficients* coefficients,
                         double reference_level, double exposure_level, double mediator_level,
                         const double* covariates, int32_t k, int32_t with_se) {
    if (!instance || !result || !instance->pool || !instance->outcome_model || !instance->mediator_model) return 1;
    QxPool* pool = instance->pool;
    const ModelState* outcome = instance->outcome_model;
    const ModelState* mediator = instance->mediator_model;
    const int32_t ratio_scale = eff_is_ratio_scale(outcome->family, outcome->log_response);
    const int32_t has_intercept = outcome->family == FAMILY_PROPORTIONAL_HAZARDS ? 0 : 1;
    with_se = with_se ? 1 : 0;
    eff_default_levels(&exposure_level, &reference_level, &mediator_level);
    if (k < 0 || (k > 0 && !covariates) || !outcome->aliasing || outcome->columns < int64_t{k} + 1) return 1;

    // The fitted models' key parameters, needed for their coefficients and
    // for the covariance blocks.
    KeyParameters keys = kNoKeys;
    const bool from_models = coefficients == nullptr;
    if (from_models || with_se) {
        const int32_t found = find_keys(instance, result, k, ratio_scale, with_se, &keys);
        if (found != 0) return found;
    }

    // The scratch goes with this frame on every way out. Up to the guarded
    // part the steps copy values and count, and the guarded part resumes
    // inside eff_run_guarded, so no trap leaves this frame while it holds
    // them. kept_values: the kept covariate values, then their mediator
    // coefficients; index: parameter rows of a picked covariance block.
    PoolBlock<int32_t> index;
    PoolBlock<double> kept_values;
    const bool have_index = index.allocate(pool, int64_t{k} + 4);
    const bool have_values = kept_values.allocate(pool, 2 * int64_t{k});
    if (!have_index || !have_values) return 1;
    const int32_t kept = k > 0 ? keep_covariates(outcome, covariates, k, kept_values.get()) : 0;
    // Judged by bits: an additive kernel would carry a NaN into its effects
    // as if they were a result, a ratio kernel trap on it.
    if (!eng_all_usable(kept_values.get(), kept)) return not_evaluated(result, pool, ratio_scale, with_se);

    Evaluation ev = {};
    for (double& scale : ev.effect_scales) scale = 1.0;
    for (double& scale : ev.ratio_scales) scale = 1.0;
    ev.result = result;
    ev.ratio_scale = ratio_scale;
    ev.pool = pool;
    KernelCall& c = ev.call;
    c.code = eff_kernel_code(ratio_scale, eff_is_binary_mediator(mediator->family));
    c.has_intercept = has_intercept;
    c.covariate_count = kept;
    c.with_se = with_se;
    c.covariates = kept > 0 ? kept_values.get() : nullptr;
    c.exposure_level = exposure_level;
    c.reference_level = reference_level;
    c.mediator_level = mediator_level;
    ev.weighted_mediator = mediator;
    if (from_models) {
        take_fitted_coefficients(c, outcome, mediator, keys, k, kept > 0 ? kept_values.get() + k : nullptr);
    } else if (take_given_coefficients(c, mediator, *coefficients, kept)) {
        ev.weighted_mediator = nullptr;
    }

    if (eff_alloc_effect_sets(result, pool, ratio_scale, with_se)) return 1;
    c.effects = result->effects;
    c.ratios = ratio_scale ? result->ratios : nullptr;
    PoolBlock<double> covariances;
    if (with_se) {
        const CovarianceLayout layout = covariance_layout(ratio_scale, has_intercept, kept);
        if (!covariances.allocate(pool, layout.total())) return 1;
        pick_covariances(&ev, layout, covariances.get(), index.get(), outcome, mediator, keys, k, kept);
    }

    const int32_t status = eff_run_guarded(derive_sets, &ev);
    eff_release_work_slots(&ev.slots, pool);
    return status;
}
