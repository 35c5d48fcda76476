// One model as the engine fits it: the outcome or mediator model of a run, or
// a bootstrap worker's private copy of either. The owner allocates it
// zero-filled; every field is 0 until something writes it.
//
// Parameter vector order (estimates, std_errors, gradient, Hessian): the
// coefficients of the estimable design columns (aliasing '1') in column
// order, then the scale when it is estimated, then the shape.
#pragma once

#include <cstdint>

#include "platform/scalar_helpers.h"
#include "qxvela/codes.h"
#include "qxvela/components_abi.h"
#include "qxvela/records.h"

// One row as the GLM kernel hands it to every family function. The kernel
// writes mean, response, inverse_weight and weight per row, scale and
// epsilon once per evaluation; the scratch belongs to the family functions,
// which pass values among themselves within one row.
struct GlmObservation {
    double mean;            // mu, the inverse link of the row's linear predictor
    double response;        // y
    double scale;           // S: the scale parameter (estimated or fixed), else 1
    double inverse_weight;  // 1/w
    double weight;          // w, a dispersion weight: the variance scales with 1/w
    double unused;          // never written or read
    double epsilon;         // the model's epsilon; no family function reads it
    double s1, s2, s3, s4, s5;
};
static_assert(sizeof(GlmObservation) == 12 * sizeof(double));

using FamilyFunction = double (*)(GlmObservation* obs);
using LinkFunction = double (*)(double x);

// The family's per-row terms; MISSING_INVALID where a term is undefined.
// The scale slots are bound only for families with a scale parameter.
struct FamilyMethods {
    FamilyFunction neg_loglik;   // the row's negative log-likelihood, constants dropped
    FamilyFunction pearson;
    FamilyFunction deviance;
    FamilyFunction d_mu;
    FamilyFunction d2_mu;
    FamilyFunction d_scale;
    FamilyFunction d2_scale;
    FamilyFunction d2_mu_scale;
};

// The derivative slots take mu, not eta. The link slot is bound only for
// probit, cloglog and loglog; the others are computed in place where needed.
struct LinkMethods {
    LinkFunction link;
    LinkFunction inverse_link;
    LinkFunction dmu_deta;
    LinkFunction d2mu_deta2;
};

// Records of the censored response distributions; their code defines them.
struct GammaShapeTerms;
struct CensoredDerivatives;

// (censoring code, standardized pair (z, h), shape terms, output) -> 0 done,
// 1 failure.
struct CensoredMethods {
    int32_t (*objective)(int32_t code, const double* pair, const GammaShapeTerms* shape, double* term);
    int32_t (*derivatives)(int32_t code, const double* pair, const GammaShapeTerms* shape,
                           CensoredDerivatives* out);
};

struct ModelState {
    void* owner;                   // the Instance (run model) or the WorkerSlot (worker copy)
    ModelNode* node;
    int32_t family;
    int32_t link;                  // LINK_DEFAULT replaced by the family's default link
    void* limits;                  // the optimiser limits block inside the node (at limit_first)
    double* estimates;             // start values, then the optimiser's point, then the fit
    double* std_errors;
    double* covariance;            // packed symmetric, order param_count
    int32_t estimable_count;       // estimable design columns (the sweep)
    uint8_t has_scale;             // 1: the scale is a free parameter
    uint8_t has_shape;             // 1: the generalized gamma's shape
    double objective;              // negative log-likelihood at the last evaluation; missing on failure
    // The Pearson and deviance sums, with the weights in their own unit
    // (the starts take them as the fit does); missing when a term was
    // missing.
    double pearson_sum;
    double deviance_sum;
    double response_mean;          // frequency-weighted
    double response_variance;      // frequency-weighted
    double fixed_scale;            // -1: estimated; else the scale's fixed value
    double objective_factor;       // -1: turns the workers' log-likelihood sums into the objective
    int32_t optimizer_status;
    double* lower_bounds;          // block of 2 * array_length doubles, lower bounds first
    double* upper_bounds;          // second half of the same block
    double* final_gradient;        // the optimiser's gradient at the fit, copied after success
    double epsilon;                // convergence epsilon, start-value clamp, sweep tolerance
    uint8_t succeeded;
    // What of a fit carried over from the response's own unit left the
    // doubles in the data's units (ENG_BEYOND_*, engine/models/own_unit_fit.h);
    // 0 for any other fit.
    uint8_t beyond_doubles;
    // Weights or frequencies come with the rows, and which columns are
    // estimable is judged without them (engine/models/sweep.h): a row far
    // heavier than the others fills each column's weighted sum of squares,
    // and what the other rows tell of a column would fall under the sweep's
    // tolerance once the heavy row's part is taken out. A sweep of weighted
    // sums then pivots the columns judged estimable as long as the sums hold
    // them (eng_sweep_held_tolerance). Set with the run's models, copied to
    // a worker's.
    uint8_t weights_judged_apart;
    // The cross-products take every row they use at its working weight
    // alone, its weight and frequency as 1: the judgement above.
    uint8_t crossproducts_unweighted;
    QxOptimizer* optimizer;        // the current fit's optimiser, none between fits
    uint8_t is_mediator;
    uint8_t controls_only;         // fit only rows whose outcome response is 0
    uint8_t location_scale;        // censored location-scale model (outcome only)
    uint8_t proportional_hazards;  // outcome only
    uint8_t log_response;          // outcome only; 0 for censored normal and logistic
    uint8_t fit_failed;
    uint8_t relative_check;
    uint8_t gradient_check;
    uint8_t covariance_failed;
    uint8_t optimizer_flag;
    uint8_t covariance_checked;
    uint8_t not_positive_definite;
    uint8_t any_problem;
    uint8_t canonical_link;        // 1: the bound link is the family's canonical link
    uint8_t crossproducts_exact;   // the cross-products take the exact rows alone (a survival start)
    uint8_t crossproducts_design;  // the cross-products take the design alone: every row the likelihood
                                   // uses, at working weight 1 and working response 0
    int32_t columns;               // c: design columns of this model
    int32_t columns_plus_one;      // c + 1
    int32_t design_columns;        // c: design values a kernel reads per row
    int32_t param_count;           // p
    int64_t columns_packed;        // c(c+1)/2
    int64_t crossproducts_packed;  // (c+1)(c+2)/2
    int64_t param_packed;          // p(p+1)/2
    double start_shift;            // 0.25: shift of a 0-or-1 response in the start mean
    char* aliasing;                // c characters '1' estimable / '0' aliased, then a zero byte
    FamilyMethods family_methods;
    LinkMethods link_methods;
    CensoredMethods censored_methods;
    // Capacity of the parameter arrays: estimates and std_errors hold
    // array_length + 1 doubles, the bounds block 2 * array_length, and the
    // aliasing string at least columns + 2 bytes. Never below param_count.
    int32_t array_length;
    int32_t aliasing_length;
    // The response's own unit, a power of two (engine/models/response_unit.h):
    // the likelihood kernels evaluate the objective, the start its floors,
    // in the response measured in it; 1 for a model whose response has no
    // units to follow. Set with the run's models, copied to a worker's.
    double response_unit;
    // What the optimiser minimises: the objective of the response measured
    // in its own unit, which differs from ModelState.objective by a constant
    // of the rows (0 without a unit), so that its size and rounding, which
    // the optimiser's tests read, are the same in any units of the data.
    // Missing when the objective is.
    double fit_objective;
    // The mean weight of the rows a generalized linear model's likelihood
    // uses, sum f*w / sum f over them (f the frequency, a replicate's in a
    // bootstrap copy), from its last complete evaluation; 1 without weights
    // and until a first evaluation. A row's variance is the scale over its
    // weight, so the scale is the one of a row of weight 1: the mediator's
    // formulas take the scale of a row of this mean weight instead, which
    // no common factor of the weights changes.
    double mean_weight;
    // The weights' own unit, a power of four (engine/models/weight_unit.h):
    // the kernels take every row's weight in it, and the optimiser's scale
    // is that of a row of weight 1 in it until the fit is carried back; 1
    // without weights and for a model that reads none. Set with the run's
    // models, copied to a worker's.
    double weight_unit;
    // The scale's row of the covariance, its own variance last, with the
    // weights in their own unit (the response in the data's units), once the
    // fit is carried over: p doubles after the covariance's packed elements,
    // in the covariance's block. The formulas that take a mediator's scale
    // take it at the rows' mean weight, where no unit of the weights moves
    // its covariances; in the data's units of the weights those can leave
    // the doubles (the variance of a normal variance follows the weights'
    // unit squared). Null for a model whose scale the weights' unit does not
    // move, and without a covariance.
    double* scale_covariance_own;
    // How heavy the rows are beside the weights' unit: the mean of frequency
    // times weight, the weight in its own unit, over the rows the outcome's
    // cross-products take (each at its working weight), measured when the
    // columns are judged without the weights (weights_judged_apart); 1
    // otherwise. The objective sums each row's log-likelihood times these,
    // so rows far heavier than the others make its size that many times
    // what the typical rows' terms give (eng_fit_epsilon). Copied to a
    // worker's.
    double row_weight_mean;
};
static_assert(sizeof(ModelState) == 416);

// The model's scale is a free parameter (fixed_scale -1), not a fixed value.
// Any NaN, the missing value among them, is a fixed one; the bit test first
// keeps even a signalling NaN from the comparison.
inline bool eng_scale_is_free(const ModelState* m) { return eng_equals(m->fixed_scale, -1.0); }

// A generalized linear model: a family from normal to negative binomial,
// neither location-scale nor proportional hazards.
inline bool eng_glm_model(const ModelState* m) {
    return !m->location_scale && !m->proportional_hazards && m->family >= FAMILY_NORMAL &&
           m->family <= FAMILY_NEGATIVE_BINOMIAL;
}

// After a complete evaluation of a generalized linear model, with its
// JobResult's unit_weight (the frequencies) and weight_sum (of the weights
// in their own unit, ModelState.weight_unit): the mean weight of the rows
// it used, in the data's units. Sums that are no positive numbers (no row)
// leave the value as it was.
inline void eng_take_mean_weight(ModelState* m, double frequencies, double weighted) {
    if (!eng_glm_model(m) || !eng_positive(frequencies) || !eng_positive(weighted)) return;
    // With frequencies of one sign the quotient lies among the weights in
    // their unit, and the unit's power of two takes it back exactly; the
    // test keeps any other out of overflow.
    if (frequencies >= 1.0 || weighted <= frequencies * 1e300) {
        const double unit = eng_positive(m->weight_unit) ? m->weight_unit : 1.0;
        m->mean_weight = (weighted / frequencies) * unit;
    }
}
