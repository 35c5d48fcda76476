#include "tools/qxmed/mediator_formulas.h"

#include "qxvela/codes.h"
#include "tools/qxmed/model_names.h"

MediatorFormulas formulas_for(const ModelNode& mediator) {
    if (mediator.family == FAMILY_BINOMIAL) return {"binary", LINK_LOGIT};
    return {"normal", LINK_IDENTITY};
}

bool formulas_follow_mediator_model(const ModelNode& mediator, bool ratio_scale) {
    const MediatorFormulas f = formulas_for(mediator);
    if (resolved_link(mediator.family, mediator.link) != f.link) return false;
    if (mediator.family == FAMILY_BINOMIAL || mediator.family == FAMILY_NORMAL) return true;
    // The additive formulas take the mediator only through its counterfactual
    // mean, which the identity link gives as the linear predictor whatever
    // the family. The ratio formulas also take the normal mediator's
    // variance (the scale, as the library reads it), which another family's
    // model does not describe.
    return !ratio_scale;
}
