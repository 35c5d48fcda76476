// The optimiser object behind the QxOptimizer prefix, shared by its
// operations. Everything a run needs lives here, sized by ApplyOptions, so a
// run holds no owning locals across callback calls and can be abandoned by a
// long jump at any callback; Release then frees it all.
#pragma once

#include <cstdint>
#include <vector>

#include "qxvela/components_abi.h"

namespace qxhost {

// Option values resolved for one run: missing, NaN or out-of-range entries
// replaced by their defaults.
struct OptSettings {
    int32_t max_iterations;
    int32_t max_evaluations;
    double gradient_tol;         // of the relative measure (relative_gradient)
    double abs_change_tol;       // 0 = off
    double rel_change_tol;       // 0 = off
    double rel_step_tol;         // 0 = off
    double max_step;             // 0 = none
    double singular_tol;
    double ridge0;
    double decrement_tol;        // relative Newton-decrement tolerance
    int64_t technique;
};

// The records every optimiser of ours offers at the documented offsets (the
// real one and the scripted mock), wired together by wire_records.
struct OptimizerRecords {
    QxOptimizer abi;                 // must stay first: the caller holds &abi
    QxOptimizerCallbacks callbacks;
    QxOptimizerOptions options;
    QxOptimizerPoint point;
    QxOptimizerIteration iteration;
    QxOptimizerFlags flags;
    QxOptimizerHessian hessian;
    double objective_sink;           // where iteration.objective_out points
    int32_t p = -1;                  // set by ApplyOptions; -1 before
    // Buffers the callbacks write (at least one double each, so that p = 0
    // still offers them).
    std::vector<double> gradient_buffer, hessian_buffer;
};

// Points the record pointers of the prefix at the records.
void wire_records(OptimizerRecords* r, QxOptimizerMethods* methods);
// Sizes the callback buffers for options.param_count; false on a bad count or
// exhausted memory (the buffers are then absent).
bool size_callback_buffers(OptimizerRecords* r);

struct OptimizerObject : OptimizerRecords {
    int32_t last_covariance = -1;    // status of the last computing covariance request
    int32_t run_status = 0;
    uint32_t caller_mxcsr = 0;       // the mode to give callbacks

    // Run workspace.
    std::vector<double> x, xt, d, dscale, tmp, tmp2, w, ev, coef;
    std::vector<double> lo, hi;      // bounds, with infinities where unbounded
    std::vector<double> g, gt;       // gradients at x and at the trial
    std::vector<double> h, ht;       // full Hessians at x and at the trial
    std::vector<double> fac, vecs;   // factor / eigenvector workspaces (p x p)
    // The gradient and Hessian the quadratic model is built from: those at x,
    // or, in the search coordinates, those of u = ln x for the parameters
    // searched on the log scale.
    std::vector<double> gw, hw;
    std::vector<uint8_t> on_log;     // searched on the log scale (a positive lower bound, no upper)
    std::vector<int32_t> free_index;
    double f = 0.0, ft = 0.0;
    int32_t nfree = 0;
    bool any_on_log = false;
    bool searching = false;          // the model at x is in the search coordinates
    bool at_x = false;               // the last callback call was f+g+H at x
    bool trial_full = false;         // the last callback call was a good f+g+H at xt
    bool have_solution = false;      // x, g, h hold the point a run ended at
    // x is the end of a Newton step that was not evaluated: f, g and h are
    // those of the point it left; the relative decrement and the relative
    // measure expected at x.
    bool step_unevaluated = false;
    double predicted_measure = 0.0, predicted_gradient = 0.0;
    // The relative decrement at the point the last accepted step left, when
    // that step was the whole unridged Newton step; negative otherwise.
    double newton_base = -1.0;
};

inline OptimizerObject* object_of(QxOptimizer* opt) { return reinterpret_cast<OptimizerObject*>(opt); }

void init_options(QxOptimizerOptions* o);
OptSettings resolve_settings(const QxOptimizerOptions& o);

// Evaluations; each writes the point into the start vector first and runs the
// callback in the caller's floating-point mode. True when the objective (and,
// for f+g+H, every gradient and Hessian element) exists and is finite; the
// results land in ft, gt, ht.
bool eval_full(OptimizerObject* o, const double* point);
bool eval_gradient(OptimizerObject* o, const double* point);
// Makes the trial the current point (swaps x/xt, g/gt, h/ht, f/ft).
void accept_trial(OptimizerObject* o);

int32_t run_minimiser(OptimizerObject* o);
// After a run that ended with an unevaluated step: evaluates x with f+g+H
// and makes it the point held. When its relative decrement is above
// rounding level, contrary to the prediction, the solution is flagged and
// the gradient measure takes the decrement found. False when the evaluation
// failed.
bool evaluate_unevaluated_end(OptimizerObject* o);
int32_t covariance_request(OptimizerObject* o);

}  // namespace qxhost
