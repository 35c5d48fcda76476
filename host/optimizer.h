// "qxpalu": the host's optimiser. A projected Newton-Raphson minimiser with
// ridging and a safeguarded line search (technique 0, the default; it
// searches a parameter with a positive lower bound and no upper bound, such
// as a scale, on the log scale downwards), or a trust region on the same
// quadratic model (technique 1), over box bounds, driven entirely through
// the callbacks the caller installs.
#pragma once

#include <cstdint>

#include "qxvela/components_abi.h"

// Run statuses. The caller counts 0-10, 101-108 and -12 as success.
enum QxhostOptStatus : int32_t {
    QXH_OPT_CONVERGED_DECREMENT = 0,   // Newton decrement below epsilon * max(|f|, 1)
    QXH_OPT_CONVERGED_GRADIENT = 1,    // largest free gradient element below its tolerance
    QXH_OPT_CONVERGED_REL_CHANGE = 2,  // relative objective change
    QXH_OPT_CONVERGED_ABS_CHANGE = 3,  // absolute objective change
    QXH_OPT_CONVERGED_STEP = 4,        // relative step
    QXH_OPT_NO_PARAMETERS = 5,         // p = 0: one evaluation
    QXH_OPT_START_OPTIMAL = 6,         // converged at the start
    QXH_OPT_NOT_POSITIVE_DEFINITE = 101,  // converged, final Hessian not positive definite (flag set)
    QXH_OPT_BOUND_ACTIVE = 102,        // converged with a parameter on a bound
    QXH_OPT_FALSE_CONVERGENCE = 103,   // a change test held far from a stationary point
    QXH_OPT_ITERATION_LIMIT = 11,
    QXH_OPT_EVALUATION_LIMIT = 12,
    QXH_OPT_START_INFEASIBLE = 13,     // objective missing or not finite at the start
    QXH_OPT_NO_PROGRESS = 14,
    QXH_OPT_HESSIAN_UNUSABLE = 15,
    QXH_OPT_BAD_OPTIONS = -1,
    QXH_OPT_MISSING_START = -2,
    QXH_OPT_NO_MEMORY = -3,
};

// Techniques (the 8-byte option at 0xf0, read as an integer).
enum QxhostOptTechnique : int64_t {
    QXH_OPT_NEWTON = 0,
    QXH_OPT_TRUST_REGION = 1,
};

// A new optimiser with every record in place, or null.
QxOptimizer* qxhost_optimizer_create();

// The status of the last optimiser run made on the calling thread, into
// *status; false when the thread has made none. A tool that runs the
// library's fits on its own thread learns from it why a fit failed, which
// the library's reports do not say.
bool qxhost_last_optimizer_run(int32_t* status);
