#include "tools/qxmed/effect_measure.h"

#include <fmt/core.h>

#include "qxvela/codes.h"
#include "tools/qxmed/model_names.h"
#include "tools/qxmed/user_error.h"

namespace {

// The families whose effects the library takes on the ratio scale: counts,
// binary outcomes and the survival models of the log time or the hazard.
bool ratio_family(int32_t family) {
    return family == FAMILY_POISSON || family == FAMILY_BINOMIAL || family == FAMILY_NEGATIVE_BINOMIAL ||
           family == FAMILY_PROPORTIONAL_HAZARDS || is_log_time_family(family);
}

// The quantity of the outcome whose ratios a ratio-scale model gives, as one
// and as several: e to the linear predictor is the odds, the risk, the rate
// (mean count), the hazard or, on the log of the time, the mean time up to a
// factor that every ratio cancels.
struct OutcomeQuantity {
    const char* one;
    const char* several;
};

// The link's scale of the mean, as a formula.
std::string link_scale(int32_t link) {
    switch (link) {
    case LINK_LOG: return "log(mean)";
    case LINK_RECIPROCAL: return "1/mean";
    case LINK_INVERSE_SQUARE: return "1/mean^2";
    default: return fmt::format("{}(mean)", link_name(link));
    }
}

// What the additive scale's effects are. The formulas are linear in the
// mediator: they take the linear predictor at the mediator's counterfactual
// mean, which is the link's value of a counterfactual mean only with the
// identity link. The CDE, at a fixed m, is exact on any link.
void additive_measure(int32_t family, int32_t link, EffectMeasure& m) {
    if (is_survival_family(family)) {
        m.differences = "differences in the time as the time column holds it (in log time when it holds log times)";
        return;
    }
    if (link == LINK_IDENTITY) {
        m.differences = "differences in the mean";
        return;
    }
    const std::string scale = link_scale(link);
    m.differences = fmt::format("differences in {}, the {} link's scale", scale, link_name(link));
    const std::string exact = link == LINK_LOG ? "the logarithm of a ratio of means at m"
                                               : fmt::format("a difference in {} at m", scale);
    const std::string inexact = link == LINK_LOG ? "logarithms of ratios of counterfactual means"
                                                 : fmt::format("differences in {} of counterfactual means", scale);
    m.definition = fmt::format("the formulas take the linear predictor at the mediator's counterfactual mean, as they "
                               "do for the identity link: the CDE is {}, the other effects are not in general {}",
                               exact, inexact);
}

}  // namespace

EffectMeasure effect_measure(int32_t family, int32_t link) {
    EffectMeasure m;
    const int32_t used = resolved_link(family, link);
    m.ratio = ratio_family(family);
    if (!m.ratio) {
        additive_measure(family, used, m);
        return m;
    }
    OutcomeQuantity quantity{"rate", "rates"};
    if (family == FAMILY_BINOMIAL) {
        const bool risk = used == LINK_LOG;
        m.ratio_name = risk ? "risk ratio" : "odds ratio";
        quantity = risk ? OutcomeQuantity{"risk", "risks"} : OutcomeQuantity{"odds", "odds"};
    } else if (family == FAMILY_PROPORTIONAL_HAZARDS) {
        m.ratio_name = "hazard ratio";
        m.direction = "a hazard ratio above 1 means a higher hazard at a1 than at a0: a shorter time to the event";
        quantity = {"hazard", "hazards"};
    } else if (is_log_time_family(family)) {
        m.ratio_name = "time ratio";
        m.direction = "a time ratio above 1 means a longer time to the event (longer survival) at a1 than at a0";
        quantity = {"mean time", "mean times"};
    } else {
        m.ratio_name = "rate ratio";
    }
    m.ratios_name = m.ratio_name + "s";
    // The excess relative risks of the decomposition: each the difference
    // of two counterfactual quantities over the baseline one, which only
    // the PNDE's and the total's ratios share.
    m.definition = fmt::format("the rows but the total ratio are excess relative risks, each the difference of two "
                               "counterfactual {} divided by the baseline {} (at a0, with the mediator as at a0): "
                               "CDE, PIE, INTmed and INTref add up to the total {} - 1; the PNDE and the total equal "
                               "their {} - 1, the other rows do not",
                               quantity.several, quantity.one, m.ratio_name, m.ratios_name);
    return m;
}

std::string effects_title(const EffectMeasure& m) {
    if (!m.ratio) return fmt::format("Effects ({})", m.differences);
    const bool vowel = !m.ratio_name.empty() && std::string("aeiou").find(m.ratio_name[0]) != std::string::npos;
    return fmt::format("Effects (excess relative risks on the {} scale; the total also as {} {})", m.ratio_name,
                       vowel ? "an" : "a", m.ratio_name);
}

void check_ratio_link(int32_t family, int32_t link) {
    if (!ratio_family(family) || is_survival_family(family)) return;
    const int32_t used = resolved_link(family, link);
    if (used == LINK_LOG || (family == FAMILY_BINOMIAL && used == LINK_LOGIT)) return;
    const char* takes = family == FAMILY_BINOMIAL ? "the logit link (odds ratios, the default) or the log link (risk "
                                                    "ratios)"
                                                  : "the log link (rate ratios, the default)";
    throw UserError(fmt::format("--outcome-link {}: the effects of a {} outcome are ratios, e to the power of "
                                "differences of its linear predictor, which are ratios of the outcome only with {}",
                                link_name(used), family_name(family), takes));
}
