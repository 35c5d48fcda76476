// Which formulas the effects take for a mediator model, and whether they are
// that model's: the report's warning, its note on the link and its reading
// of the library's note all go by this one rule.
#pragma once

#include <cstdint>

#include "tools/qxmed/analysis_input.h"

// The formulas the effects use: those of a binary mediator with the logit
// link for a binomial model, of a normal mediator with the identity link for
// every other family.
struct MediatorFormulas {
    const char* mediator;  // "binary" or "normal"
    int32_t link;
};

MediatorFormulas formulas_for(const ModelNode& mediator);

// Whether those formulas give the effects of the fitted mediator model, on
// the ratio scale or the additive one: see the definition for why.
bool formulas_follow_mediator_model(const ModelNode& mediator, bool ratio_scale);
