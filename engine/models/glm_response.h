// How a GLM family takes a row's response: the rule the likelihood kernel
// applies and the run counts by, so that what the host is told is what the
// fit did.
#pragma once

#include <cstdint>

#include "platform/scalar_helpers.h"
#include "qxvela/codes.h"

enum GlmResponse : int32_t {
    GLM_RESPONSE_TAKEN = 0,    // used as it is
    GLM_RESPONSE_MISSING = 1,  // not a usable number: the row is skipped as missing
    GLM_RESPONSE_SKIPPED = 2,  // outside the family's range: the row is skipped
    GLM_RESPONSE_RECODED = 3,  // a binomial response other than 0 or 1: counts as a success
};

inline GlmResponse eng_glm_response(int32_t family, double y) {
    if (!eng_usable(y)) return GLM_RESPONSE_MISSING;
    switch (family) {
    case FAMILY_POISSON:
    case FAMILY_NEGATIVE_BINOMIAL: return y < 0.0 ? GLM_RESPONSE_SKIPPED : GLM_RESPONSE_TAKEN;
    case FAMILY_GAMMA:
    case FAMILY_INVERSE_GAUSSIAN: return y <= 0.0 ? GLM_RESPONSE_SKIPPED : GLM_RESPONSE_TAKEN;
    case FAMILY_BINOMIAL:
    case FAMILY_BINOMIAL_TRIALS:
        return (eng_exactly_zero(y) || eng_equals(y, 1.0)) ? GLM_RESPONSE_TAKEN : GLM_RESPONSE_RECODED;
    default: return GLM_RESPONSE_TAKEN;
    }
}

// The kernel skips the row.
inline bool eng_glm_response_skipped(int32_t family, double y) {
    const GlmResponse r = eng_glm_response(family, y);
    return r == GLM_RESPONSE_MISSING || r == GLM_RESPONSE_SKIPPED;
}
