// What the report says in words of what it cannot vouch for: fits that
// failed or may be wrong, parameters held at a bound, levels outside the
// data, failed bootstrap replicates and a bootstrap that did not run, and
// effect formulas that do not follow a model.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/qxmed/analysis_input.h"
#include "tools/qxmed/analysis_result.h"
#include "tools/qxmed/effect_measure.h"

// What the run reported for one model (stage 1 outcome, 2 mediator) or for
// the run (stage 0).
bool reported(const AnalysisResult& res, int32_t stage, int32_t code);

// A parameter that the fit holds at its lower bound has found no maximum
// inside: the generalized gamma's shape at 1e-8 (a shape of 0 is the
// log-normal), the negative binomial dispersion at 0 (the Poisson model), a
// scale at the bound the library reports with its flag (a response the
// design fits exactly, or nearly). A bound is no estimate a test or a Wald
// interval could be built on.
struct HeldParameter {
    std::string row;       // its row in the model's table
    std::string name;      // in words
    std::string at_bound;  // what the bound means
};

// The parameter of the model of `stage` (1 outcome, 2 mediator) held at its
// bound, or nothing.
std::optional<HeldParameter> held_parameter(const ModelNode& node, const ModelFit& fit, const AnalysisResult& res,
                                            int32_t stage);

// One warning of what the run found wrong with a fit and what follows for
// the numbers computed from it, or nothing. An optimiser's flag that a
// parameter held at its bound explains is said by that parameter's warning.
std::string fit_problems(const AnalysisResult& res, int32_t stage, bool flag_explained);

// Why the fit of the model `node` describes failed, from the status its
// optimiser ended with.
std::string fit_failure(const AnalysisResult& res, const ModelNode& node);

// The levels of a setting that the rows used do not hold: effects there rest
// on the models' form alone. A binary mediator has the levels 0 and 1 only.
std::vector<std::string> level_warnings(const Setting& s, const AnalysisInput& in,
                                        const std::vector<std::string>& covariates, const std::string& exposure,
                                        const std::string& mediator);

// A warning for every setting when the outcome is not rare and its formulas
// assume a rare one (a logistic or proportional-hazards outcome), or
// nothing.
std::string rare_outcome_warning(const EffectMeasure& m, const AnalysisInput& in);

// A warning for every setting when the effects are computed with formulas
// that are not those of the fitted mediator model on the outcome's scale
// (mediator_formulas.h), or nothing.
std::string mediator_formulas_warning(const ModelNode& mediator, const EffectMeasure& m);

// A warning when many of the bootstrap's replicates failed, or nothing.
std::string bootstrap_failures(const BootstrapRun& c);

// Why a bootstrap that was asked for drew nothing: a model with a problem,
// or a fit that failed and ended the run before the bootstrap's turn; empty
// when it ran.
std::string bootstrap_skipped_because(const AnalysisResult& res);

// A note when a normal or binomial mediator's link is not the one its
// formulas take, or nothing.
std::string mediator_link_note(const ModelNode& mediator);
