// Links that take a model's response as a probability: the logit, probit,
// cloglog and loglog links of a generalized linear model, and the log link
// of a binomial one (a risk). Their means lie only inside (0, 1) (a risk on
// the log link inside (0, 1]), and their starting values clamp the response
// into that range.
#pragma once

#include <cstdint>

#include "engine/records/model_state.h"
#include "platform/scalar_helpers.h"
#include "qxvela/codes.h"

inline bool eng_binomial_family(int32_t family) {
    return family == FAMILY_BINOMIAL || family == FAMILY_BINOMIAL_TRIALS;
}

inline bool eng_probability_link(const ModelState* m) {
    switch (m->link) {
    case LINK_LOGIT:
    case LINK_PROBIT:
    case LINK_CLOGLOG:
    case LINK_LOGLOG: return !m->location_scale && !m->proportional_hazards;
    case LINK_LOG: return eng_binomial_family(m->family) && !m->location_scale && !m->proportional_hazards;
    default: return false;
    }
}

// Whether no mean on the model's probability link can reach the response y
// (a usable number): for a binomial model a response that its likelihood
// counts as a success though it lies outside [0, 1] (0 and 1 are the
// failures and successes any binomial fit has, whose risks its means
// approach); for any other family a response at or beyond 0 or 1, which a
// mean inside (0, 1) may come near but never reach.
inline bool eng_response_outside_link(const ModelState* m, double y) {
    if (eng_binomial_family(m->family)) return y < 0.0 || y > 1.0;
    return !(y > 0.0 && y < 1.0);
}
