// The minimiser: projected Newton-Raphson with ridging and a safeguarded
// backtracking line search (or trust-region steps), convergence tests on the
// Newton decrement and the free gradient, then up to two unridged polishing
// steps so that the reported decrement sits at rounding level.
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

// The objective's size, which the decrement is measured against.
double objective_size(double f) { return std::fmax(std::fabs(f), 1.0); }

bool evaluations_exhausted(const OptimizerObject* o, const OptSettings& s) {
    return o->iteration.evaluations >= s.max_evaluations;
}

bool converged_at_x(const ModelAtX& m, double f, const OptSettings& s, int32_t* status) {
    if (m.pd && m.decrement <= s.decrement_tol * objective_size(f)) {
        *status = QXH_OPT_CONVERGED_DECREMENT;
        return true;
    }
    if (m.gmax <= s.abs_gradient_tol) {
        *status = QXH_OPT_CONVERGED_GRADIENT;
        return true;
    }
    return false;
}

// Backtracking along P[x + alpha d]. The first trial asks for f+g+H (a full
// Newton step is usually accepted, which saves an evaluation); later trials
// ask for f alone, and the accepted point then for f+g+H.
SearchResult line_search(OptimizerObject* o, const OptSettings& s) {
    const int p = o->p;
    double slope0 = 0.0;
    for (int i = 0; i < p; ++i) slope0 += o->g[i] * o->d[i];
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
            const double dxi = o->xt[i] - o->x[i];
            slope += o->g[i] * dxi;
            moved = moved || dxi != 0.0;
        }
        if (!moved) return SEARCH_FAILED;
        bool ok = (red == 0) ? eval_full(o, o->xt.data()) : eval_objective(o, o->xt.data());
        if (ok && o->ft <= o->f + kArmijo * std::fmin(slope, 0.0)) {
            if (o->trial_full || eval_full(o, o->xt.data())) {
                accept_trial(o);
                return SEARCH_ACCEPTED;
            }
            ok = false;
        }
        if (!ok) {
            alpha *= 0.5;
        } else {
            // Minimum of the quadratic through f, the slope and the trial value,
            // kept within [0.1, 0.5] of the current step.
            const double denom = 2.0 * (o->ft - o->f - slope);
            double next = denom > 0.0 ? -slope * alpha / denom : 0.1 * alpha;
            alpha = std::fmin(std::fmax(next, 0.1 * alpha), 0.5 * alpha);
        }
    }
    return SEARCH_FAILED;
}

// One Newton iteration from x: ridge until the free Hessian factors, search,
// and on failure ridge harder once more.
SearchResult newton_iteration(OptimizerObject* o, const OptSettings& s, int32_t* status) {
    double lambda = ridged_factor(o, s, 0.0);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (lambda < 0.0) {
            *status = QXH_OPT_HESSIAN_UNUSABLE;
            return SEARCH_FAILED;
        }
        newton_direction(o);
        const SearchResult r = line_search(o, s);
        if (r != SEARCH_FAILED) return r;
        lambda = ridged_factor(o, s, std::fmax(10.0 * lambda, s.ridge0));
    }
    *status = QXH_OPT_NO_PROGRESS;
    return SEARCH_FAILED;
}

// Unridged Newton steps at a converged point while the decrement is above
// rounding level relative to the objective. A step is kept when the objective
// does not rise beyond rounding, or when it does but the decrement at the new
// point is smaller: a sum over many rows has rounding noise far above a few
// units of |f|, and the smaller decrement marks the point nearer the
// stationary one. Either way x is then the point evaluated last.
void polish(OptimizerObject* o, const OptSettings& s) {
    for (int k = 0; k < 2; ++k) {
        const ModelAtX m = model_at_x(o, s);
        if (!m.pd || o->nfree == 0 || m.decrement <= kPolishFloor * objective_size(o->f)) return;
        if (evaluations_exhausted(o, s)) return;
        newton_direction(o);
        project_step(o, 1.0);
        if (!eval_full(o, o->xt.data())) return;
        const double f_before = o->f;
        const bool rose = !(o->ft <= o->f + 4.0 * kEps * std::fabs(o->f));
        accept_trial(o);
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

// Leaves the best point evaluated last with f+g+H (so the callbacks' records
// and the Hessian held describe x, and a covariance request needs no new
// evaluation), then sets the measures, the flag and the final success code.
// The gradient measure is the Newton decrement relative to the objective's
// size, so that it does not grow with the number of rows summed.
int32_t finish(OptimizerObject* o, const OptSettings& s, int32_t status) {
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
    o->iteration.relative_measure = m.gmax;
    if (!is_success(status)) return status;
    if (!m.pd) return QXH_OPT_NOT_POSITIVE_DEFINITE;
    if (any_bound_active(o)) return QXH_OPT_BOUND_ACTIVE;
    return status;
}

bool start_is_missing(double v) { return !is_finite_bits(v); }

}  // namespace

int32_t run_minimiser(OptimizerObject* o) {
    const OptSettings s = resolve_settings(o->options);
    const int p = o->p;
    o->flags.flag = 0;
    o->iteration.gradient_measure = 0.0;
    o->iteration.relative_measure = 0.0;
    o->have_solution = false;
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
        int32_t failure = QXH_OPT_NO_PROGRESS;
        const SearchResult r = (s.technique == QXH_OPT_TRUST_REGION) ? trust_region_iteration(o, s, &trust, &failure)
                                                                     : newton_iteration(o, s, &failure);
        if (r == SEARCH_LIMIT) return finish(o, s, QXH_OPT_EVALUATION_LIMIT);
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
