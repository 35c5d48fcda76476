// Trust-region steps (More and Sorensen's subproblem, solved through the
// eigen-decomposition of the scaled free Hessian B = S H_FF S, S = D^-1/2).
#include "host/optimizer_trust.h"

#include <cfloat>
#include <cmath>

#include "host/optimizer.h"
#include "host/optimizer_linalg.h"

namespace qxhost {
namespace {

constexpr int kMaxShrinks = 40;

// ||d(mu)|| with d(mu) = -sum c_i / (lambda_i + mu) q_i.
double step_norm(const double* ev, const double* c, int n, double mu) {
    double s = 0.0;
    for (int i = 0; i < n; ++i) {
        const double t = c[i] / (ev[i] + mu);
        s += t * t;
    }
    return std::sqrt(s);
}

// Scaled step of the subproblem min c^T y + y^T diag(ev) y / 2, |y| <= r, in
// eigen-coordinates, written into y; returns its norm.
double solve_subproblem(const double* ev, const double* c, int n, double r, double* y) {
    double lmin = ev[0], lmax = std::fabs(ev[0]), gnorm = 0.0;
    int imin = 0;
    for (int i = 0; i < n; ++i) {
        if (ev[i] < lmin) lmin = ev[i], imin = i;
        lmax = std::fmax(lmax, std::fabs(ev[i]));
        gnorm += c[i] * c[i];
    }
    gnorm = std::sqrt(gnorm);
    double mu = 0.0;
    const double lo0 = std::fmax(0.0, -lmin);
    if (!(lmin > 0.0) || step_norm(ev, c, n, 0.0) > r) {
        // Hard case: no weight on the lowest eigenvector and the step at the
        // pole stays inside: move along that eigenvector to the boundary.
        const double tiny = 1e-14 * std::fmax(lmax, 1.0);
        double inside = 0.0, weight = 0.0;
        for (int i = 0; i < n; ++i) {
            if (ev[i] - lmin <= tiny) {
                weight += c[i] * c[i];
            } else {
                const double t = c[i] / (ev[i] - lmin);
                inside += t * t;
            }
        }
        if (lmin <= 0.0 && weight <= (1e-28 * gnorm * gnorm + 1e-300) && inside < r * r) {
            for (int i = 0; i < n; ++i) y[i] = (ev[i] - lmin <= tiny) ? 0.0 : -c[i] / (ev[i] - lmin);
            y[imin] = std::sqrt(r * r - inside);
            return r;
        }
        double lo = lo0, hi = lo0 + gnorm / r + lmax + 1.0;
        mu = lo0 + 1e-10 * std::fmax(lmax, 1.0);
        for (int it = 0; it < 200; ++it) {
            if (!(mu > lo && mu < hi)) mu = 0.5 * (lo + hi);
            const double nrm = step_norm(ev, c, n, mu);
            if (std::fabs(nrm - r) <= 1e-12 * r) break;
            if (nrm > r) lo = mu; else hi = mu;
            // Newton on 1/||d(mu)|| - 1/r, which is nearly linear in mu.
            double s3 = 0.0;
            for (int i = 0; i < n; ++i) {
                const double t = ev[i] + mu;
                s3 += c[i] * c[i] / (t * t * t);
            }
            const double phi = 1.0 / nrm - 1.0 / r, dphi = s3 / (nrm * nrm * nrm);
            mu = (dphi > 0.0) ? mu - phi / dphi : 0.5 * (lo + hi);
            if (hi - lo <= 1e-15 * hi) break;
        }
    }
    double norm = 0.0;
    for (int i = 0; i < n; ++i) {
        y[i] = -c[i] / (ev[i] + mu);
        norm += y[i] * y[i];
    }
    return std::sqrt(norm);
}

}  // namespace

SearchResult trust_region_iteration(OptimizerObject* o, const OptSettings& s, TrustState* t, int32_t* failure) {
    const int nf = o->nfree, p = o->p;
    *failure = QXH_OPT_NO_PROGRESS;
    if (nf == 0) return SEARCH_FAILED;
    // B = S H_FF S and the scaled gradient.
    for (int a = 0; a < nf; ++a) {
        const int i = o->free_index[a];
        const double sa = 1.0 / std::sqrt(o->dscale[a]);
        o->w[a] = sa * o->g[i];
        for (int b = 0; b < nf; ++b)
            o->fac[a * nf + b] = sa * o->h[i * p + o->free_index[b]] / std::sqrt(o->dscale[b]);
    }
    if (!jacobi_eigen(o->fac.data(), nf, o->ev.data(), o->vecs.data())) {
        *failure = QXH_OPT_HESSIAN_UNUSABLE;
        return SEARCH_FAILED;
    }
    for (int k = 0; k < nf; ++k) {
        double c = 0.0;
        for (int a = 0; a < nf; ++a) c += o->vecs[a * nf + k] * o->w[a];
        o->coef[k] = c;
    }
    if (!t->started) {
        double xs = 0.0;
        for (int a = 0; a < nf; ++a) {
            const double xi = o->x[o->free_index[a]];
            xs += o->dscale[a] * xi * xi;
        }
        t->radius = s.max_step > 0.0 ? s.max_step : std::fmax(std::sqrt(xs), 1.0);
        t->started = true;
    }
    for (int shrink = 0; shrink < kMaxShrinks; ++shrink) {
        if (o->iteration.evaluations >= s.max_evaluations) return SEARCH_LIMIT;
        const double ynorm = solve_subproblem(o->ev.data(), o->coef.data(), nf, t->radius, o->tmp2.data());
        for (int i = 0; i < p; ++i) o->d[i] = 0.0;
        for (int a = 0; a < nf; ++a) {
            double v = 0.0;
            for (int k = 0; k < nf; ++k) v += o->vecs[a * nf + k] * o->tmp2[k];
            o->d[o->free_index[a]] = v / std::sqrt(o->dscale[a]);
        }
        project_step(o, 1.0);
        // Predicted decrease of the quadratic model for the projected step.
        double lin = 0.0, quad = 0.0;
        for (int i = 0; i < p; ++i) {
            const double di = o->xt[i] - o->x[i];
            lin += o->g[i] * di;
            double hi = 0.0;
            for (int j = 0; j < p; ++j) hi += o->h[i * p + j] * (o->xt[j] - o->x[j]);
            quad += di * hi;
        }
        const double predicted = -(lin + 0.5 * quad);
        if (!(predicted > 0.0)) return SEARCH_FAILED;
        const bool ok = eval_full(o, o->xt.data());
        const double rho = ok ? (o->f - o->ft) / predicted : -1.0;
        if (ok && rho > 1e-4) {
            if (rho > 0.75 && ynorm >= 0.99 * t->radius) t->radius *= 2.0;
            else if (rho < 0.25) t->radius = 0.25 * ynorm;
            accept_trial(o);
            return SEARCH_ACCEPTED;
        }
        t->radius = 0.25 * ynorm;
    }
    return SEARCH_FAILED;
}

}  // namespace qxhost
