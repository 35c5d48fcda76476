// The covariance of the estimates: the inverse of the objective's Hessian at
// the final point, packed lower triangle by rows into the Hessian buffer.
// Positive definite Hessians are inverted through Cholesky; an indefinite but
// clearly non-singular one through its eigen-decomposition, with the flag set,
// so that the caller's eigenvalue check sees the indefinite result; a
// (numerically) singular one is refused.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "host/optimizer.h"
#include "host/optimizer_linalg.h"
#include "host/optimizer_object.h"
#include "qxvela/packed.h"

namespace qxhost {
namespace {

constexpr int32_t kCovarianceFailed = 1;
constexpr double kSingularRatio = 1e-12;
constexpr double kDefaultStep = 1e-6;

bool same_point(const OptimizerObject* o) {
    return o->options.start && std::memcmp(o->options.start, o->x.data(), sizeof(double) * o->p) == 0;
}

// Central differences of the gradient callback, each step relative to the
// parameter's size; the gradient callback is then called at x again so that
// the records describe x.
bool difference_hessian(OptimizerObject* o) {
    const int p = o->p;
    const double step = (is_finite_bits(o->flags.step) && o->flags.step > 0.0) ? o->flags.step : kDefaultStep;
    if (!o->callbacks.objective_gradient) return false;
    std::memcpy(o->x.data(), o->options.start, sizeof(double) * p);
    for (int j = 0; j < p; ++j) {
        const double hj = step * std::fmax(std::fabs(o->x[j]), 1.0);
        std::memcpy(o->xt.data(), o->x.data(), sizeof(double) * p);
        o->xt[j] = o->x[j] + hj;
        if (!eval_gradient(o, o->xt.data())) return false;
        std::memcpy(o->tmp.data(), o->gt.data(), sizeof(double) * p);
        o->xt[j] = o->x[j] - hj;
        if (!eval_gradient(o, o->xt.data())) return false;
        for (int i = 0; i < p; ++i) o->ht[i * p + j] = (o->tmp[i] - o->gt[i]) / (2.0 * hj);
    }
    eval_gradient(o, o->x.data());
    for (int i = 0; i < p; ++i)
        for (int j = 0; j < i; ++j) {
            const double m = 0.5 * (o->ht[i * p + j] + o->ht[j * p + i]);
            o->ht[i * p + j] = m;
            o->ht[j * p + i] = m;
        }
    return true;
}

// fac = S^-1 H S^-1 with the scaling in dscale.
void equilibrated_copy(OptimizerObject* o) {
    const int p = o->p;
    for (int i = 0; i < p; ++i)
        for (int j = 0; j < p; ++j) o->fac[i * p + j] = o->dscale[i] * o->ht[i * p + j] * o->dscale[j];
}

}  // namespace

int32_t covariance_request(OptimizerObject* o) {
    const int p = o->p;
    if (p < 0) return kCovarianceFailed;
    if (p == 0) return 0;
    if (!o->options.start) return kCovarianceFailed;
    // The Hessian at the point the run ended at is in hand, or is had by
    // evaluating it when the run's last step was not; any other point needs
    // a fresh one.
    if (o->have_solution && o->step_unevaluated && same_point(o) && !evaluate_unevaluated_end(o))
        return kCovarianceFailed;
    if (o->have_solution && !o->step_unevaluated && same_point(o)) {
        std::memcpy(o->ht.data(), o->h.data(), sizeof(double) * p * p);
    } else if (o->callbacks.objective_gradient_hessian) {
        if (!eval_full(o, o->options.start)) return kCovarianceFailed;
    } else if (!difference_hessian(o)) {
        return kCovarianceFailed;
    }
    for (int k = 0; k < p * p; ++k)
        if (!is_finite_bits(o->ht[k])) return kCovarianceFailed;

    // Equilibrate, H = S B S with S = diag(|H_ii|^1/2), so that the tests
    // below do not depend on the units of the parameters.
    for (int i = 0; i < p; ++i) {
        const double hii = std::fabs(o->ht[i * p + i]);
        o->dscale[i] = hii > 0.0 ? 1.0 / std::sqrt(hii) : 1.0;
    }
    equilibrated_copy(o);
    if (chol_factor(o->fac.data(), p, kSingularRatio)) {
        chol_inverse(o->fac.data(), p, o->vecs.data(), o->tmp.data());
        for (int i = 0; i < p; ++i)
            for (int j = 0; j <= i; ++j)
                o->hessian_buffer[qx_packed_index(i, j)] = o->dscale[i] * o->vecs[i * p + j] * o->dscale[j];
        return 0;
    }
    equilibrated_copy(o);
    if (!jacobi_eigen(o->fac.data(), p, o->ev.data(), o->vecs.data())) return kCovarianceFailed;
    double largest = 0.0, smallest = DBL_MAX;
    for (int k = 0; k < p; ++k) {
        largest = std::fmax(largest, std::fabs(o->ev[k]));
        smallest = std::fmin(smallest, std::fabs(o->ev[k]));
    }
    if (!(smallest > kSingularRatio * largest)) return kCovarianceFailed;
    for (int i = 0; i < p; ++i)
        for (int j = 0; j <= i; ++j) {
            double v = 0.0;
            for (int k = 0; k < p; ++k) v += o->vecs[i * p + k] * o->vecs[j * p + k] / o->ev[k];
            o->hessian_buffer[qx_packed_index(i, j)] = o->dscale[i] * v * o->dscale[j];
        }
    o->flags.flag = 1;
    return 0;
}

}  // namespace qxhost
