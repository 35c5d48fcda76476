#include "tools/qxmed/report_warnings.h"

#include <cmath>

#include <fmt/core.h>

#include "host/optimizer.h"
#include "qxvela/codes.h"
#include "tools/qxmed/mediator_formulas.h"
#include "tools/qxmed/model_names.h"

namespace {

// The fit holds the generalized gamma's shape at least at 1e-8 (a shape of
// 0 is the log-normal) and the negative binomial dispersion at 0.
constexpr double SHAPE_LOWER_BOUND = 1e-8;
constexpr const char* HELD_SHAPE =
    "the shape is held at its lower bound: a log-normal, or a negative shape, fits these data better";
constexpr const char* HELD_DISPERSION =
    "the dispersion is held at its lower bound 0: the counts vary no more than a Poisson model's, which fits these "
    "data as well";

// The natural-effect formulas of a logistic and of a proportional-hazards
// outcome take the odds or the hazard for the risk, which holds for a rare
// outcome; above this share of events the approximation may be poor.
constexpr double RARE_OUTCOME_SHARE = 0.10;

// Replicates whose fits fail are left out of the bootstrap's statistics,
// which then describe the resamples that have estimates; when more than this
// share of them fail, those may differ from the data (a rare outcome, for
// one, fails more often in the resamples with fewest events).
constexpr double BOOTSTRAP_FAILURE_SHARE = 0.05;

// The share of the rows used, each counted with its frequency when the data
// have a frequency column, that are events: a binary outcome's 1s, a
// survival outcome's event times; 0 for other outcomes.
double event_share(const AnalysisInput& in) {
    if (!(in.total_frequency > 0.0)) return 0.0;
    if (in.outcome.family == FAMILY_BINOMIAL) return in.outcome_sum / in.total_frequency;
    if (in.survival) return in.survival_events / in.total_frequency;
    return 0.0;
}

}  // namespace

bool reported(const AnalysisResult& res, int32_t stage, int32_t code) {
    for (const RunReport& r : res.reports)
        if (r.stage == stage && r.code == code) return true;
    return false;
}

std::optional<HeldParameter> held_parameter(const ModelNode& node, const ModelFit& fit, const AnalysisResult& res,
                                            int32_t stage) {
    if (!fit.present || !fit.fitted || !fit.has_scale || fit.estimates.empty()) return std::nullopt;
    const double last = fit.estimates.back();
    if (!std::isfinite(last)) return std::nullopt;
    if (node.family == FAMILY_GENERALIZED_GAMMA && fit.estimates.size() >= 2 && last <= SHAPE_LOWER_BOUND)
        return HeldParameter{"shape", "shape", HELD_SHAPE};
    if (node.family == FAMILY_NEGATIVE_BINOMIAL && last <= 0.0)
        return HeldParameter{"scale", "dispersion", HELD_DISPERSION};
    // The library's flag of a scale held at its lower bound carries the bound.
    for (const RunReport& r : res.reports) {
        if (r.stage != stage || r.code != RUN_OPTIMIZER_FLAG || !(r.value > 0.0)) continue;
        const std::string name = scale_name(node.family);
        return HeldParameter{"scale", name,
                             fmt::format("the {0} is held at its lower bound {1:.3g}, that of a spread 1e-12 times "
                                         "the size of the response's values: the likelihood has no maximum above "
                                         "it, as when the design fits the response exactly, and the estimates are "
                                         "those of a {0} held there",
                                         name, r.value)};
    }
    return std::nullopt;
}

std::string fit_problems(const AnalysisResult& res, int32_t stage, bool flag_explained) {
    std::vector<std::string> problems, consequences;
    const auto has = [&](int32_t code) { return reported(res, stage, code); };
    const bool doubtful = (has(RUN_OPTIMIZER_FLAG) && !flag_explained) || has(RUN_GRADIENT_CHECK) ||
                          has(RUN_RELATIVE_CHECK);
    if (has(RUN_OPTIMIZER_FLAG) && !flag_explained) problems.push_back("the optimiser flagged its solution");
    for (const RunReport& r : res.reports)
        if (r.stage == stage && r.code == RUN_GRADIENT_CHECK)
            problems.push_back(fmt::format("the gradient at the solution is large ({:.3g})", r.value));
    if (has(RUN_RELATIVE_CHECK)) problems.push_back("the relative convergence check failed");
    if (has(RUN_COVARIANCE_FAILED)) problems.push_back("there is no covariance matrix of the estimates");
    if (has(RUN_NOT_POSITIVE_DEFINITE))
        problems.push_back("the covariance matrix of the estimates is not positive definite");
    if (has(RUN_COVARIANCE_UNCHECKED)) problems.push_back("the covariance matrix of the estimates was not checked");
    // Covariances beyond the doubles in the data's units: the run says
    // whether the effects' standard errors take them (the outcome's and the
    // mediator's of their coefficients, the mediator's of its scale where the
    // formulas take its variance).
    bool effects_without_errors = false;
    for (const RunReport& r : res.reports) {
        if (r.stage != stage || r.code != RUN_COVARIANCE_BEYOND_DOUBLES) continue;
        const int32_t what = static_cast<int32_t>(r.value);
        const char* of = what == 1   ? "of the coefficients"
                         : what == 2 ? "of the scale"
                                     : "of the coefficients and of the scale";
        problems.push_back(fmt::format("variances or covariances {} lie beyond double precision in the data's units, "
                                       "where the covariance matrix of the estimates holds infinities or numbers "
                                       "short of their digits for them",
                                       of));
        effects_without_errors = r.value2 != 0.0;
    }
    if (problems.empty()) return {};
    if (doubtful)
        consequences.push_back("the estimates may not be the likelihood's maximum, and the effects computed from them "
                               "may be wrong");
    if (has(RUN_COVARIANCE_FAILED)) consequences.push_back("no standard errors, here or for the effects");
    if (has(RUN_NOT_POSITIVE_DEFINITE)) consequences.push_back("no z or p, and the effects have no standard errors");
    if (has(RUN_COVARIANCE_BEYOND_DOUBLES))
        consequences.push_back(effects_without_errors
                                   ? "the standard errors, taken in the own units of the response and the weights, are exact, but the "
                                     "effects have no standard errors"
                                   : "the standard errors, taken in the own units of the response and the weights, are exact, and so are "
                                     "the effects', which do not take these");
    std::string text;
    for (size_t i = 0; i < problems.size(); ++i)
        text += (i == 0 ? "" : i + 1 == problems.size() ? " and " : ", ") + problems[i];
    for (size_t i = 0; i < consequences.size(); ++i) text += (i == 0 ? ": " : "; ") + consequences[i];
    return text;
}

std::string fit_failure(const AnalysisResult& res, const ModelNode& node) {
    const std::string failed = "the fit failed";
    if (!res.last_fit_known) return failed;
    // Separation is a cause only a binary response can have: the line names
    // it for such a model alone.
    const bool binary = node.family == FAMILY_BINOMIAL || node.family == FAMILY_BINOMIAL_TRIALS;
    switch (res.last_fit_status) {
    case QXH_OPT_ITERATION_LIMIT: return failed + ": the optimiser reached its iteration limit before converging";
    case QXH_OPT_EVALUATION_LIMIT:
        return failed + ": the optimiser reached its limit of likelihood evaluations before converging";
    case QXH_OPT_START_INFEASIBLE: return failed + ": the likelihood is not finite at the starting values";
    case QXH_OPT_NO_PROGRESS:
        return failed + ": the optimiser stopped short of a maximum, where no step raised the likelihood further; "
                        "the likelihood may have none" +
               (binary ? " (with a binary response, a column that separates its 1s from its 0s lets the estimates "
                         "grow without bound)"
                       : "");
    case QXH_OPT_HESSIAN_UNUSABLE:
        return failed + ": the second derivatives of the likelihood were not usable where the optimiser stopped";
    case QXH_OPT_MISSING_START: return failed + ": there were no starting values";
    case QXH_OPT_NO_MEMORY: return failed + ": memory ran out in the optimiser";
    default: return fmt::format("{}: the optimiser stopped with status {}", failed, res.last_fit_status);
    }
}

std::vector<std::string> level_warnings(const Setting& s, const AnalysisInput& in,
                                        const std::vector<std::string>& covariates, const std::string& exposure,
                                        const std::string& mediator) {
    std::vector<std::string> out;
    const auto check = [&](const std::string& level, double v, const ColumnRange& range, const std::string& column) {
        if (!range.seen || (v >= range.low && v <= range.high)) return;
        out.push_back(fmt::format("{} = {:g} lies outside the values of {} in the rows used ({:g} to {:g}): the effects "
                                  "there are an extrapolation of the models",
                                  level, v, column, range.low, range.high));
    };
    check("a0", s.a0, in.exposure_range, exposure);
    check("a1", s.a1, in.exposure_range, exposure);
    if (in.mediator.family == FAMILY_BINOMIAL) {
        if (s.m != 0.0 && s.m != 1.0)
            out.push_back(fmt::format("m = {:g} is neither 0 nor 1, the values of the binary mediator {}", s.m,
                                      mediator));
    } else {
        check("m", s.m, in.mediator_range, mediator);
    }
    for (size_t c = 0; c < s.covariates.size() && c < in.covariate_ranges.size() && c < covariates.size(); ++c)
        check(covariates[c], s.covariates[c], in.covariate_ranges[c], covariates[c]);
    return out;
}

std::string rare_outcome_warning(const EffectMeasure& m, const AnalysisInput& in) {
    const bool logistic =
        in.outcome.family == FAMILY_BINOMIAL && resolved_link(in.outcome.family, in.outcome.link) == LINK_LOGIT;
    if (!logistic && in.outcome.family != FAMILY_PROPORTIONAL_HAZARDS) return {};
    const double share = event_share(in);
    if (!(share > RARE_OUTCOME_SHARE)) return {};
    // Only the CDE ratio, at a fixed mediator level, is the model's own
    // ratio; everything else averages over the mediator or divides by a
    // baseline that does.
    // With frequencies the share is one of the observations the rows stand
    // for, not of the rows themselves.
    const char* rows = in.frequency_source >= 0 ? "the rows used, each counted with its frequency," : "the rows used";
    return fmt::format("the outcome is not rare: {:.1f}% of {} are events, and the formulas of the natural effects "
                       "hold for a rare outcome: every effect and proportion but the CDE {} rests on that "
                       "approximation and may be off",
                       100.0 * share, rows, m.ratio_name);
}

std::string bootstrap_failures(const BootstrapRun& c) {
    const int32_t failed = c.drawn - c.succeeded;
    if (c.drawn <= 0 || !(failed > BOOTSTRAP_FAILURE_SHARE * c.drawn)) return {};
    std::vector<std::string> reasons;
    if (c.fit_failures > 0) reasons.push_back(fmt::format("{} fits that failed", c.fit_failures));
    if (c.aliasing_failures > 0)
        reasons.push_back(fmt::format("{} with the exposure, mediator or interaction aliased", c.aliasing_failures));
    // The rejections add up to the failures: what the three counters leave
    // are the replicates rejected because covariate columns alone became
    // inestimable in them.
    const int32_t covariates_alone = failed - c.fit_failures - c.aliasing_failures - c.other_failures;
    if (covariates_alone > 0)
        reasons.push_back(fmt::format("{} with covariate columns alone newly aliased", covariates_alone));
    if (c.other_failures > 0) reasons.push_back(fmt::format("{} for other reasons", c.other_failures));
    std::string why;
    for (size_t i = 0; i < reasons.size(); ++i) why += (i == 0 ? "" : ", ") + reasons[i];
    if (c.succeeded <= 0)
        return fmt::format("{} of {} replicates failed{}: the bootstrap has no standard errors or limits", failed,
                           c.drawn, why.empty() ? "" : " (" + why + ")");
    return fmt::format("{} of {} replicates failed{}: the bootstrap's standard errors and limits describe only the {} "
                       "resamples whose estimates exist, which may differ from the data (a rare outcome, for one, "
                       "fails more often in the resamples with fewest events)",
                       failed, c.drawn, why.empty() ? "" : " (" + why + ")", c.succeeded);
}

std::string bootstrap_skipped_because(const AnalysisResult& res) {
    if (res.bootstrap.requested <= 0) return {};
    if (reported(res, 0, RUN_BOOTSTRAP_SKIPPED)) return "a model has a problem (see its warning)";
    for (const RunReport& r : res.reports)
        if (r.code == RUN_FIT_FAILED)
            return r.stage == 1 ? "the outcome model's fit failed" : "the mediator model's fit failed";
    return {};
}

std::string mediator_formulas_warning(const ModelNode& mediator, const EffectMeasure& m) {
    if (formulas_follow_mediator_model(mediator, m.ratio)) return {};
    const MediatorFormulas f = formulas_for(mediator);
    const int32_t link = resolved_link(mediator.family, mediator.link);
    return fmt::format("these effects use the formulas of a {} mediator with the {} link, but the mediator model is {} "
                       "with the {} link: they are not the effects of the fitted models and can be far off, even in "
                       "sign",
                       f.mediator, link_name(f.link), family_name(mediator.family), link_name(link));
}

std::string mediator_link_note(const ModelNode& mediator) {
    // Another family than these is said by the library's own note.
    if (mediator.family != FAMILY_NORMAL && mediator.family != FAMILY_BINOMIAL) return {};
    const MediatorFormulas f = formulas_for(mediator);
    const int32_t link = resolved_link(mediator.family, mediator.link);
    if (link == f.link) return {};
    return fmt::format("the mediator model has the {} link, but the effects use the formulas of a {} mediator with "
                       "the {} link: they do not follow this model",
                       link_name(link), f.mediator, link_name(f.link));
}
