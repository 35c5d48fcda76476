#include "effects/evaluation.h"
#include "qxvela/codes.h"

int32_t eff_is_ratio_scale(int32_t f, int32_t log_response) {
    switch (f) {
    case FAMILY_POISSON:
    case FAMILY_BINOMIAL:
    case FAMILY_BINOMIAL_TRIALS:
    case FAMILY_NEGATIVE_BINOMIAL:
    case FAMILY_PROPORTIONAL_HAZARDS:
        return 1;
    // Time ratios of a model of the log response; the censored normal and
    // logistic responses are additive whatever the byte says.
    case FAMILY_EXPONENTIAL:
    case FAMILY_GENERALIZED_GAMMA:
    case FAMILY_WEIBULL:
        return log_response ? 1 : 0;
    default:
        return 0;
    }
}

int32_t eff_is_binary_mediator(int32_t f) { return (f == FAMILY_BINOMIAL || f == FAMILY_BINOMIAL_TRIALS) ? 1 : 0; }
