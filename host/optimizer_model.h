// The local quadratic model of the objective at the current point x: the free
// set (parameters not held at a bound by the gradient), diagonal scaling, the
// (ridged) Cholesky factor of the free Hessian and the Newton decrement.
#pragma once

#include "host/optimizer_object.h"

namespace qxhost {

// What one iteration achieved: a new point, nothing, or the evaluation limit.
enum SearchResult { SEARCH_ACCEPTED, SEARCH_FAILED, SEARCH_LIMIT };

struct ModelAtX {
    bool pd;          // the free Hessian is positive definite (unridged factor succeeded)
    double decrement; // g_F^T H_F^{-1} g_F when pd
    // Largest |g_i| / D_i^1/2 over the free set: the gradient where every
    // free parameter has unit curvature, whatever its units.
    double scaled_gmax;
};

// Recomputes the free set, the scaling D and the unridged factor at x. The
// scaled free gradient D^-1/2 g_F stays in o->tmp, the factor of
// D^-1/2 H_FF D^-1/2 in o->fac. With `search`, the model is that of the
// search coordinates, in which a parameter on the log scale moves by t as
// x e^t downwards and x (1 + t) upwards (directions and steps then move t);
// without, it is that of x, which the convergence tests, the polish and the
// measures use.
ModelAtX model_at_x(OptimizerObject* o, const OptSettings& s, bool search = false);

// Marks the parameters searched on the log scale: those with a positive
// lower bound and no upper bound, for the Newton technique. A scale is
// usually far from quadratic in itself (the likelihood has terms in ln s and
// 1/s) and nearly quadratic in its logarithm, so Newton steps down on ln s
// do not overshoot to the bound.
void choose_log_parameters(OptimizerObject* o, const OptSettings& s);

// Factors D^-1/2 (H_FF + lambda D) D^-1/2 into o->fac; lambda grows from `lambda` (0 = try
// unridged first) up to 30 times. Returns the lambda used, or -1 on failure.
double ridged_factor(OptimizerObject* o, const OptSettings& s, double lambda);

// With o->fac holding a factor: the step d = -(factor)^{-1} g_F on the free
// set, zero elsewhere.
void newton_direction(OptimizerObject* o);

// xt = P[x + alpha d], the projection onto the box; in the search
// coordinates a parameter on the log scale moves to x e^t for t = alpha d
// below 0 and to x (1 + t) above.
void project_step(OptimizerObject* o, double alpha);

// The change from x to xt in the coordinates of the model at x (t with xt
// = x e^t or x (1 + t) for a parameter on the log scale in the search
// coordinates).
double coordinate_change(const OptimizerObject* o, int i);

// dx_i/dt_i where parameter i has the value `at`: 1 outside the search
// coordinates and for parameters not on the log scale.
double search_slope(const OptimizerObject* o, int i, double at);

// Lower/upper bound tests that treat the largest finite double as no bound.
bool at_lower(const OptimizerObject* o, int i);
bool at_upper(const OptimizerObject* o, int i);
bool any_bound_active(const OptimizerObject* o);

}  // namespace qxhost
