// Trust-region iterations on the projected quadratic model: the exact
// subproblem solution in the eigenbasis of the scaled free Hessian, so that
// indefinite Hessians give directions of negative curvature.
#pragma once

#include "host/optimizer_model.h"

namespace qxhost {

struct TrustState {
    double radius;
    bool started;
};

// One accepted step from x (or failure / the evaluation limit). Expects the
// free set, scaling and free gradient of model_at_x at the current x.
SearchResult trust_region_iteration(OptimizerObject* o, const OptSettings& s, TrustState* t, int32_t* failure);

}  // namespace qxhost
