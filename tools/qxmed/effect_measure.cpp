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

// What the linear predictor of an additive-scale model is.
std::string difference_name(int32_t family, int32_t link) {
    if (is_survival_family(family)) return "differences in the time";
    switch (link) {
    case LINK_IDENTITY: return "differences in the mean";
    case LINK_LOG: return "differences in the log of the mean (logarithms of mean ratios)";
    case LINK_RECIPROCAL: return "differences in 1/mean";
    case LINK_INVERSE_SQUARE: return "differences in 1/mean^2";
    default: return fmt::format("differences in the {} of the mean", link_name(link));
    }
}

}  // namespace

EffectMeasure effect_measure(int32_t family, int32_t link) {
    EffectMeasure m;
    const int32_t used = resolved_link(family, link);
    m.ratio = ratio_family(family);
    if (!m.ratio) {
        m.differences = difference_name(family, used);
        return m;
    }
    if (family == FAMILY_BINOMIAL) {
        m.ratio_name = used == LINK_LOG ? "risk ratio" : "odds ratio";
    } else if (family == FAMILY_PROPORTIONAL_HAZARDS) {
        m.ratio_name = "hazard ratio";
        m.direction = "a hazard ratio above 1 means a higher hazard at a1 than at a0: a shorter time to the event";
    } else if (is_log_time_family(family)) {
        m.ratio_name = "time ratio";
        m.direction = "a time ratio above 1 means a longer time to the event (longer survival) at a1 than at a0";
    } else {
        m.ratio_name = "rate ratio";
    }
    m.ratios_name = m.ratio_name + "s";
    return m;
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
