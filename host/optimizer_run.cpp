// The minimiser: projected Newton-Raphson with ridging and a safeguarded
// backtracking line search (or trust-region steps), convergence tests on the
// Newton decrement and the free gradient, then up to two unridged polishing
// steps so that the reported decrement sits at rounding level.
//
// Every evaluation the minimiser asks for is f+g+H, and no point is
// evaluated twice: a trial the line search rejects still places the next
// one, and the last polishing step, when quadratic convergence puts its end
// far below the polishing floor, is taken without an evaluation of its own
// (a covariance request evaluates that point when it comes).
//
// Runs in the quiet floating-point mode (the caller's mode is restored around
// each callback) and keeps all its state in the object: no owning locals live
// across a callback call, so a long jump out of a callback leaves nothing
// behind that Release cannot free.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "host/optimizer.h"
#include "host/optimizer_linalg.h"
#include "host/optimizer_model.h"
#include "host/optimizer_object.h"
#include "host/optimizer_trust.h"

namespace qxhost {
namespace {

constexpr double kEps = DBL_EPSILON;
constexpr double kArmijo = 1e-4;
constexpr int kMaxReductions = 40;
// Decrements below this times max(|f|, 1) need no polishing. The objective
// and the information both grow with the rows, so the relative decrement is
// about the squared distance to the optimum in the parameters' units: 1e-26
// leaves them within about 1e-13, while the rounding of sums over 10^6 rows
// leaves a relative decrement near 1e-27.
constexpr double kPolishFloor = 1e-26;
constexpr double kRoundingDecrement = 1e3 * DBL_EPSILON;
// A polishing step is taken without an evaluation when the decrement it is
// predicted to leave is below this share of the floor. Newton's quadratic
// convergence takes a relative decrement D to about C D^2: C is estimated
// from the step before (at least 1), and taken as 10 without one.
constexpr double kUnevaluatedShare = 0.1;
constexpr double kUnknownContraction = 10.0;
// Far above the decrement predicted after such a step: a relative decrement
// beyond this where one was predicted below the floor means the prediction
// failed.
constexpr double kUnexpectedDecrement = 1e-16;

// The objective's size, which the decrement is measured against.
double objective_size(double f) { return std::fmax(std::fabs(f), 1.0); }

// The relative measure: the largest free gradient element in coordinates
// where every free parameter's curvature equals the objective's size,
// |g_i| (max(|f|, 1) / |H_ii|)^1/2. For parameters in the data's ordinary
// units the two are alike and the measure is about the gradient itself;
// unlike the gradient, it does not follow the units of a parameter (the
// coefficient of a covariate in cents has 100 times the gradient of one in
// units, at the same relative distance from the optimum).
double relative_gradient(const ModelAtX& m, double f) { return m.scaled_gmax * std::sqrt(objective_size(f)); }

bool evaluations_exhausted(const OptimizerObject* o, const OptSettings& s) {
    return o->iteration.evaluations >= s.max_evaluations;
}

// The gradient test takes the relative measure, not the largest gradient
// element itself: a gradient follows the units of its parameters, so that
// coefficients of a response in units of 1e9 have gradients below any
// fixed tolerance at their start, far from the optimum.
bool converged_at_x(const ModelAtX& m, double f, const OptSettings& s, int32_t* status) {
    if (m.pd && m.decrement <= s.decrement_tol * objective_size(f)) {
        *status = QXH_OPT_CONVERGED_DECREMENT;
        return true;
    }
    if (relative_gradient(m, f) <= s.gradient_tol) {
        *status = QXH_OPT_CONVERGED_GRADIENT;
        return true;
    }
    return false;
}

// The next step length after a rejected trial at alpha: the minimum of the
// cubic through f, the slopes at both ends and the trial value when the
// trial's gradient is in hand, else of the quadratic through f, the slope
// and the trial value; kept within [0.1, 0.5] of the current step. `slope`
// is the change the first-order model predicts for the trial.
double next_step(const OptimizerObject* o, double alpha, double slope) {
    const double rise = o->ft - o->f;
    const double denom = 2.0 * (rise - slope);
    double t = denom > 0.0 ? -slope / denom : 0.1;
    if (o->trial_full) {
        double slope1 = 0.0;
        for (int i = 0; i < o->p; ++i) {
            slope1 += o->gt[i] * search_slope(o, i, o->xt[i]) * coordinate_change(o, i);
        }
        const double d1 = slope + slope1 - 3.0 * rise;
        const double disc = d1 * d1 - slope * slope1;
        if (disc >= 0.0) {
            const double d2 = std::sqrt(disc);
            const double cubic = 1.0 - (slope1 + d2 - d1) / (slope1 - slope + 2.0 * d2);
            if (is_finite_bits(cubic)) t = cubic;
        }
    }
    return alpha * std::fmin(std::fmax(t, 0.1), 0.5);
}

// Backtracking along the search path P[x + alpha d]. Every trial asks for
// f+g+H: a full Newton step is usually accepted, so the accepted point needs
// no evaluation of its own, and a rejected trial's gradient places the next
// trial. `newton` tells whether the step taken was the whole step.
SearchResult line_search(OptimizerObject* o, const OptSettings& s, bool* newton) {
    const int p = o->p;
    *newton = false;
    double slope0 = 0.0;
    for (int i = 0; i < p; ++i) slope0 += o->gw[i] * o->d[i];
    if (!(slope0 < 0.0)) return SEARCH_FAILED;
    if (s.max_step > 0.0) {
        double sn = 0.0;
        for (int a = 0; a < o->nfree; ++a) {
            const double di = o->d[o->free_index[a]];
            sn += o->dscale[a] * di * di;
        }
        sn = std::sqrt(sn);
        if (sn > s.max_step)
            for (int i = 0; i < p; ++i) o->d[i] *= s.max_step / sn;
    }
    double alpha = 1.0;
    for (int red = 0; red <= kMaxReductions; ++red) {
        if (evaluations_exhausted(o, s)) return SEARCH_LIMIT;
        project_step(o, alpha);
        double slope = 0.0;
        bool moved = false;
        for (int i = 0; i < p; ++i) {
            slope += o->gw[i] * coordinate_change(o, i);
            moved = moved || o->xt[i] != o->x[i];
        }
        if (!moved) return SEARCH_FAILED;
        if (!eval_full(o, o->xt.data())) {
            alpha *= 0.5;
            continue;
        }
        if (o->ft <= o->f + kArmijo * std::fmin(slope, 0.0)) {
            *newton = red == 0;
            accept_trial(o);
            return SEARCH_ACCEPTED;
        }
        alpha = next_step(o, alpha, slope);
    }
    return SEARCH_FAILED;
}

// One Newton iteration from x: ridge until the free Hessian factors, search,
// and on failure ridge harder once more. The step is taken in the search
// coordinates where their model is convex; where it is not, ridging would
// have to stand in for the curvature the search coordinates reshape, and
// the step is that of x. `newton` tells whether the step was the whole
// unridged Newton step.
SearchResult newton_iteration(OptimizerObject* o, const OptSettings& s, int32_t* status, bool* newton) {
    if (o->any_on_log && !model_at_x(o, s, true).pd) model_at_x(o, s);
    double lambda = ridged_factor(o, s, 0.0);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (lambda < 0.0) {
            *status = QXH_OPT_HESSIAN_UNUSABLE;
            return SEARCH_FAILED;
        }
        newton_direction(o);
        const SearchResult r = line_search(o, s, newton);
        *newton = *newton && lambda == 0.0;
        if (r != SEARCH_FAILED) return r;
        lambda = ridged_factor(o, s, std::fmax(10.0 * lambda, s.ridge0));
    }
    *status = QXH_OPT_NO_PROGRESS;
    return SEARCH_FAILED;
}

// Whether the Newton step from x, whose relative decrement is `relative`,
// lands far enough below the polishing floor to be taken unevaluated; the
// contraction C used goes to *contraction.
bool lands_below_floor(const OptimizerObject* o, double relative, double* contraction) {
    double c = kUnknownContraction;
    if (o->newton_base > 0.0) c = std::fmax(relative / (o->newton_base * o->newton_base), 1.0);
    *contraction = c;
    if (!(c * relative * relative <= kUnevaluatedShare * kPolishFloor)) return false;
    // A step ending on a bound is evaluated: what holds the parameter there
    // is the gradient at the new point.
    for (int i = 0; i < o->p; ++i)
        if (o->xt[i] <= o->lo[i] || o->xt[i] >= o->hi[i]) return false;
    return true;
}

// Unridged Newton steps at a converged point while the decrement is above
// rounding level relative to the objective. A step is kept when the objective
// does not rise beyond rounding, or when it does but the decrement at the new
// point is smaller: a sum over many rows has rounding noise far above a few
// units of |f|, and the smaller decrement marks the point nearer the
// stationary one. Either way x is then the point evaluated last, except
// after a step taken unevaluated: x is then that step's end, and f, g and H
// are still those of the point it left.
void polish(OptimizerObject* o, const OptSettings& s) {
    for (int k = 0; k < 2; ++k) {
        const ModelAtX m = model_at_x(o, s);
        const double size = objective_size(o->f);
        if (!m.pd || o->nfree == 0 || m.decrement <= kPolishFloor * size) return;
        if (evaluations_exhausted(o, s)) return;
        newton_direction(o);
        project_step(o, 1.0);
        const double relative = m.decrement / size;
        double c = 0.0;
        if (lands_below_floor(o, relative, &c)) {
            // The decrement falls to C D^2, the gradient with its square
            // root.
            o->x = o->xt;
            o->at_x = false;
            o->step_unevaluated = true;
            o->predicted_measure = c * relative * relative;
            o->predicted_gradient = relative_gradient(m, o->f) * std::sqrt(c * relative);
            return;
        }
        if (!eval_full(o, o->xt.data())) return;
        const double f_before = o->f;
        const bool rose = !(o->ft <= o->f + 4.0 * kEps * std::fabs(o->f));
        accept_trial(o);
        o->newton_base = m.decrement / size;
        if (!rose) continue;
        const ModelAtX at_trial = model_at_x(o, s);
        if (at_trial.pd && at_trial.decrement < m.decrement) continue;
        // Back to the point before the step; the callbacks last saw the trial.
        o->x.swap(o->xt);
        o->g.swap(o->gt);
        o->h.swap(o->ht);
        o->f = f_before;
        o->at_x = false;
        return;
    }
}

bool change_test_holds(const OptimizerObject* o, const OptSettings& s, double f_old, int32_t* code) {
    const double df = std::fabs(f_old - o->f);
    if (s.rel_change_tol > 0.0 && df <= s.rel_change_tol * std::fmax(std::fabs(f_old), 1.0)) {
        *code = QXH_OPT_CONVERGED_REL_CHANGE;
        return true;
    }
    if (s.abs_change_tol > 0.0 && df <= s.abs_change_tol) {
        *code = QXH_OPT_CONVERGED_ABS_CHANGE;
        return true;
    }
    if (s.rel_step_tol > 0.0) {
        double step = 0.0;
        for (int i = 0; i < o->p; ++i)
            step = std::fmax(step, std::fabs(o->x[i] - o->xt[i]) / std::fmax(std::fabs(o->x[i]), 1.0));
        if (step <= s.rel_step_tol) {
            *code = QXH_OPT_CONVERGED_STEP;
            return true;
        }
    }
    return false;
}

bool is_success(int32_t status) {
    return (status >= 0 && status <= 10) || (status >= 101 && status <= 108);
}

// The end of a run whose last polishing step was not evaluated: x goes into
// the start vector, where the caller reads the estimates, and the measures
// are those predicted there. Such a step follows convergence and ends inside
// the bounds, so the status stands.
int32_t finish_unevaluated(OptimizerObject* o, int32_t status) {
    std::memcpy(o->options.start, o->x.data(), sizeof(double) * static_cast<size_t>(o->p));
    o->have_solution = true;
    o->iteration.gradient_measure = o->predicted_measure;
    o->iteration.relative_measure = o->predicted_gradient;
    return status;
}

// Leaves the best point evaluated last with f+g+H (so the callbacks' records
// and the Hessian held describe x, and a covariance request needs no new
// evaluation), then sets the measures, the flag and the final success code.
// The gradient measure is the Newton decrement relative to the objective's
// size, so that it does not grow with the number of rows summed.
int32_t finish(OptimizerObject* o, const OptSettings& s, int32_t status) {
    if (o->step_unevaluated) return finish_unevaluated(o, status);
    if (!o->at_x) {
        // Evaluated from xt, so that accepting the trial keeps x where it is.
        o->xt = o->x;
        if (!eval_full(o, o->xt.data())) return is_success(status) ? QXH_OPT_NO_PROGRESS : status;
        accept_trial(o);
    }
    o->have_solution = true;
    const ModelAtX m = model_at_x(o, s);
    double measure = m.decrement;
    if (!m.pd) {
        const double lambda = ridged_factor(o, s, 0.0);
        measure = lambda < 0.0 ? DBL_MAX : chol_quadratic(o->fac.data(), o->nfree, o->tmp.data(), o->tmp2.data());
        o->flags.flag = 1;
    }
    o->iteration.gradient_measure = measure == DBL_MAX ? measure : measure / objective_size(o->f);
    o->iteration.relative_measure = relative_gradient(m, o->f);
    if (!is_success(status)) return status;
    if (!m.pd) return QXH_OPT_NOT_POSITIVE_DEFINITE;
    if (any_bound_active(o)) return QXH_OPT_BOUND_ACTIVE;
    return status;
}

bool start_is_missing(double v) { return !is_finite_bits(v); }

}  // namespace

bool evaluate_unevaluated_end(OptimizerObject* o) {
    if (!eval_full(o, o->options.start)) return false;
    o->g.swap(o->gt);
    o->h.swap(o->ht);
    o->f = o->ft;
    o->at_x = true;
    o->trial_full = false;
    o->step_unevaluated = false;
    const OptSettings s = resolve_settings(o->options);
    const ModelAtX m = model_at_x(o, s);
    const double measure = m.pd ? m.decrement / objective_size(o->f) : DBL_MAX;
    if (!(measure <= kUnexpectedDecrement)) {
        o->flags.flag = 1;
        o->iteration.gradient_measure = measure;
    }
    return true;
}

int32_t run_minimiser(OptimizerObject* o) {
    const OptSettings s = resolve_settings(o->options);
    const int p = o->p;
    o->flags.flag = 0;
    o->iteration.gradient_measure = 0.0;
    o->iteration.relative_measure = 0.0;
    o->have_solution = false;
    o->step_unevaluated = false;
    o->newton_base = -1.0;
    if (p < 0 || !o->callbacks.objective_gradient_hessian) return QXH_OPT_BAD_OPTIONS;
    if (p > 0 && !o->options.start) return QXH_OPT_BAD_OPTIONS;
    if (p == 0) {
        if (!eval_full(o, nullptr)) return QXH_OPT_START_INFEASIBLE;
        accept_trial(o);
        o->have_solution = true;
        return QXH_OPT_NO_PARAMETERS;
    }
    const double* lower = o->options.lower;
    const double* upper = o->options.upper;
    for (int i = 0; i < p; ++i) {
        // The largest finite double, an infinity or a missing value: no bound.
        const double l = lower ? lower[i] : -INFINITY, u = upper ? upper[i] : INFINITY;
        o->lo[i] = (is_finite_bits(l) && l > -DBL_MAX) ? l : -INFINITY;
        o->hi[i] = (is_finite_bits(u) && u < DBL_MAX) ? u : INFINITY;
        if (o->lo[i] > o->hi[i]) return QXH_OPT_BAD_OPTIONS;
    }
    choose_log_parameters(o, s);
    for (int i = 0; i < p; ++i) {
        const double v = o->options.start[i];
        if (start_is_missing(v)) return QXH_OPT_MISSING_START;
        o->xt[i] = std::fmin(std::fmax(v, o->lo[i]), o->hi[i]);
    }
    if (!eval_full(o, o->xt.data())) return QXH_OPT_START_INFEASIBLE;
    accept_trial(o);

    int32_t status = QXH_OPT_ITERATION_LIMIT;
    ModelAtX m = model_at_x(o, s);
    if (converged_at_x(m, o->f, s, &status)) {
        status = QXH_OPT_START_OPTIMAL;
        polish(o, s);
        return finish(o, s, status);
    }
    TrustState trust{};
    for (int iter = 1; iter <= s.max_iterations; ++iter) {
        ++o->iteration.counter;
        if (evaluations_exhausted(o, s)) return finish(o, s, QXH_OPT_EVALUATION_LIMIT);
        const double f_old = o->f;
        const double base = m.pd ? m.decrement / objective_size(o->f) : -1.0;
        int32_t failure = QXH_OPT_NO_PROGRESS;
        bool newton = false;
        const SearchResult r = (s.technique == QXH_OPT_TRUST_REGION) ? trust_region_iteration(o, s, &trust, &failure)
                                                                     : newton_iteration(o, s, &failure, &newton);
        if (r == SEARCH_LIMIT) return finish(o, s, QXH_OPT_EVALUATION_LIMIT);
        o->newton_base = (r == SEARCH_ACCEPTED && newton) ? base : -1.0;
        m = model_at_x(o, s);
        if (r == SEARCH_FAILED) {
            if (converged_at_x(m, o->f, s, &status)) break;
            // No descent left that rounding lets the objective show: a
            // decrement this small is converged whatever epsilon asked for.
            if (m.pd && m.decrement <= kRoundingDecrement * objective_size(o->f)) {
                status = QXH_OPT_CONVERGED_DECREMENT;
                break;
            }
            return finish(o, s, failure);
        }
        if (converged_at_x(m, o->f, s, &status)) break;
        int32_t code = 0;
        if (change_test_holds(o, s, f_old, &code)) {
            const bool nearly = m.pd && m.decrement <= 1e4 * s.decrement_tol * objective_size(o->f);
            if (!nearly) return finish(o, s, QXH_OPT_FALSE_CONVERGENCE);
            status = code;
            break;
        }
        if (iter == s.max_iterations) return finish(o, s, QXH_OPT_ITERATION_LIMIT);
    }
    polish(o, s);
    return finish(o, s, status);
}

}  // namespace qxhost
