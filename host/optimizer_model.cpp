// The local quadratic model at the current point.
#include "host/optimizer_model.h"

#include <cmath>

#include "host/optimizer.h"
#include "host/optimizer_linalg.h"

namespace qxhost {

bool at_lower(const OptimizerObject* o, int i) { return o->x[i] <= o->lo[i]; }
bool at_upper(const OptimizerObject* o, int i) { return o->x[i] >= o->hi[i]; }

bool any_bound_active(const OptimizerObject* o) {
    for (int i = 0; i < o->p; ++i)
        if (at_lower(o, i) || at_upper(o, i)) return true;
    return false;
}

static void find_free(OptimizerObject* o) {
    int nf = 0;
    for (int i = 0; i < o->p; ++i) {
        const double gi = o->gw[i];
        const bool held = (at_lower(o, i) && gi > 0.0) || (at_upper(o, i) && gi < 0.0);
        if (!held) o->free_index[nf++] = i;
    }
    o->nfree = nf;
}

// D = diag(|H_ii|) over the free set, so that the scaled Hessian has a unit
// diagonal whatever the parameters' units. A zero diagonal (no curvature at
// all along a parameter) takes 1e-12 of the largest, or 1 when every free
// diagonal is zero.
static void find_scaling(OptimizerObject* o) {
    const int nf = o->nfree, p = o->p;
    double maxdiag = 0.0;
    for (int a = 0; a < nf; ++a) {
        const int i = o->free_index[a];
        maxdiag = std::fmax(maxdiag, std::fabs(o->hw[i * p + i]));
    }
    for (int a = 0; a < nf; ++a) {
        const int i = o->free_index[a];
        const double hii = std::fabs(o->hw[i * p + i]);
        o->dscale[a] = hii > 0.0 ? hii : maxdiag > 0.0 ? 1e-12 * maxdiag : 1.0;
    }
}

// Factors B + lambda I with B = S H_FF S, S = D^-1/2: the pivot test then
// compares each pivot with its own diagonal element, so parameters in very
// different units do not look singular.
static bool factor_with(OptimizerObject* o, const OptSettings& s, double lambda) {
    const int nf = o->nfree, p = o->p;
    for (int a = 0; a < nf; ++a) {
        const int i = o->free_index[a];
        const double sa = 1.0 / std::sqrt(o->dscale[a]);
        for (int b = 0; b <= a; ++b)
            o->fac[a * nf + b] = sa * o->hw[i * p + o->free_index[b]] / std::sqrt(o->dscale[b]);
        o->fac[a * nf + a] += lambda;
    }
    return chol_factor(o->fac.data(), nf, s.singular_tol);
}

// The gradient and Hessian of the model: those of x, or in the search
// coordinates, where a parameter on the log scale moves as x e^t below its
// value and as x (1 + t) above it: dF/dt_i = x_i g_i and
// d2F/dt_i dt_j = x_i x_j h_ij, plus x_i g_i on the diagonal when g_i > 0
// (the step goes down, along e^t). Going up, that term would take
// curvature away and let a step of ln x run off to e^100; the linear side
// takes the Newton step of x itself.
static void model_derivatives(OptimizerObject* o, bool search) {
    const int p = o->p;
    o->searching = search && o->any_on_log;
    if (!o->searching) {
        o->gw = o->g;
        o->hw = o->h;
        return;
    }
    for (int i = 0; i < p; ++i) {
        const double si = o->on_log[i] ? o->x[i] : 1.0;
        o->gw[i] = si * o->g[i];
        for (int j = 0; j < p; ++j) {
            const double sj = o->on_log[j] ? o->x[j] : 1.0;
            o->hw[i * p + j] = si * sj * o->h[i * p + j];
        }
        if (o->on_log[i] && o->gw[i] > 0.0) o->hw[i * p + i] += o->gw[i];
    }
}

void choose_log_parameters(OptimizerObject* o, const OptSettings& s) {
    o->any_on_log = false;
    for (int i = 0; i < o->p; ++i) {
        o->on_log[i] = s.technique == QXH_OPT_NEWTON && o->lo[i] > 0.0 && std::isinf(o->hi[i]) ? 1 : 0;
        o->any_on_log = o->any_on_log || o->on_log[i];
    }
}

ModelAtX model_at_x(OptimizerObject* o, const OptSettings& s, bool search) {
    model_derivatives(o, search);
    find_free(o);
    find_scaling(o);
    ModelAtX m{true, 0.0, 0.0};
    for (int a = 0; a < o->nfree; ++a) {
        const int i = o->free_index[a];
        o->tmp[a] = o->gw[i] / std::sqrt(o->dscale[a]);
        m.scaled_gmax = std::fmax(m.scaled_gmax, std::fabs(o->tmp[a]));
    }
    if (o->nfree == 0) return m;
    m.pd = factor_with(o, s, 0.0);
    m.decrement = m.pd ? chol_quadratic(o->fac.data(), o->nfree, o->tmp.data(), o->tmp2.data()) : 0.0;
    return m;
}

double ridged_factor(OptimizerObject* o, const OptSettings& s, double lambda) {
    if (lambda <= 0.0 && factor_with(o, s, 0.0)) return 0.0;
    for (int k = 0; k < 30; ++k) {
        lambda = std::fmax(10.0 * lambda, s.ridge0);
        if (factor_with(o, s, lambda)) return lambda;
    }
    return -1.0;
}

void newton_direction(OptimizerObject* o) {
    const int nf = o->nfree;
    chol_solve(o->fac.data(), nf, o->tmp.data(), o->tmp2.data());
    for (int i = 0; i < o->p; ++i) o->d[i] = 0.0;
    for (int a = 0; a < nf; ++a) o->d[o->free_index[a]] = -o->tmp2[a] / std::sqrt(o->dscale[a]);
}

void project_step(OptimizerObject* o, double alpha) {
    for (int i = 0; i < o->p; ++i) {
        const double t = alpha * o->d[i];
        double v = o->x[i] + t;
        if (o->searching && o->on_log[i]) v = t < 0.0 ? o->x[i] * std::exp(t) : o->x[i] * (1.0 + t);
        o->xt[i] = std::fmin(std::fmax(v, o->lo[i]), o->hi[i]);
    }
}

double coordinate_change(const OptimizerObject* o, int i) {
    if (o->searching && o->on_log[i]) {
        const double r = o->xt[i] / o->x[i];
        return r < 1.0 ? std::log(r) : r - 1.0;
    }
    return o->xt[i] - o->x[i];
}

double search_slope(const OptimizerObject* o, int i, double at) {
    if (!(o->searching && o->on_log[i])) return 1.0;
    return at < o->x[i] ? at : o->x[i];
}

}  // namespace qxhost
