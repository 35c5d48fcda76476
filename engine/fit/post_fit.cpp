// The post-fit checks: success, convergence measures, covariance, standard
// errors and positive definiteness, recorded in the model's status bytes.
#include "engine/fit/post_fit.h"

#include <cmath>
#include <cstring>

#include "dense/sym_eigen.h"
#include "engine/fit/optimizer_setup.h"
#include "engine/models/response_unit.h"
#include "engine/records/instance.h"
#include "engine/records/model_state.h"
#include "engine/records/variance_rule.h"
#include "platform/pool_memory.h"
#include "platform/scalar_helpers.h"
#include "qxvela/missing.h"
#include "qxvela/packed.h"

namespace {

constexpr int32_t kCovarianceRequest = 8;
constexpr int32_t kCovarianceFromHessian = 2;
constexpr int32_t kCovarianceFinal = 1;
constexpr int32_t kFlagRecordMode = 2;
constexpr double kDifferenceStep = 1e-6;
// Eigensolver work per order.
constexpr int64_t kEigenWorkPerOrder = 288;

void check_measures(const Instance* instance, ModelState* m, const QxOptimizer* o) {
    if (!o->iteration) return;
    const double g = o->iteration->gradient_measure;
    // The measures come from the host's optimiser and the total from its
    // summary: their bits decide before anything compares them.
    // Rows far heavier than the others leave the gradient at the solution
    // the rounding of their terms, beside an objective they do not fill to
    // that measure (a heavy row that the fit sets at its mean adds little).
    m->gradient_check = !eng_is_nan(g) && g > ENG_GRADIENT_CHECK_LIMIT * eng_heavy_rows_factor(m) ? 1 : 0;
    const double total = instance->total_frequency;
    if (eng_usable(total) && !eng_exactly_zero(total)) {
        const double r = o->iteration->relative_measure;
        m->relative_check = eng_usable(r) && std::isgreater(r / total, ENG_RELATIVE_CHECK_LIMIT) ? 1 : 0;
    }
}

// A copy of the optimiser's final gradient; only its absence matters here.
void copy_solution(QxPool* pool, ModelState* m, const QxOptimizer* o, int32_t p) {
    eng_pool_free(pool, m->final_gradient);
    if (p == 0) return;
    m->final_gradient = eng_pool_new<double>(pool, static_cast<uint64_t>(p));
    if (!m->final_gradient) {
        m->covariance_failed = 1;
        return;
    }
    if (o->point && o->point->gradient)
        std::memcpy(m->final_gradient, o->point->gradient, sizeof(double) * static_cast<size_t>(p));
}

int32_t call_covariance(QxOptimizer* o) {
    return o->methods && o->methods->qxOptimizerCovariance ? o->methods->qxOptimizerCovariance(o)
                                                           : qx_status(QX_FAILED);
}

// Asks for the covariance twice: first from the Hessian (copied into the
// model), then in the optimiser's final mode. Either failing sets
// covariance_failed.
void request_covariance(QxPool* pool, ModelState* m, QxOptimizer* o, int32_t p) {
    if (eng_request_hessian_covariance(o) == 0) {
        eng_pool_free(pool, m->covariance);
        m->scale_covariance_own = nullptr;
        const int64_t packed = qx_packed_size(p);
        if (packed > 0) {
            // Room after the packed elements for the scale's row with the
            // weights in their own unit (ModelState.scale_covariance_own).
            m->covariance = eng_pool_new<double>(pool, static_cast<uint64_t>(packed + p));
            if (!m->covariance || !o->hessian || !o->hessian->packed)
                m->covariance_failed = 1;
            else
                std::memcpy(m->covariance, o->hessian->packed, sizeof(double) * static_cast<size_t>(packed));
        }
    } else {
        m->covariance_failed = 1;
    }
    o->covariance_mode = kCovarianceFinal;
    if (call_covariance(o) != 0) m->covariance_failed = 1;
}

// A parameter at its lower bound with the objective still falling below
// it: the maximum lies beyond the bound, so the solution is the bound's,
// not the likelihood's. Without a gradient the bound is taken as holding.
bool held_at_lower_bound(const ModelState* m, int32_t at) {
    if (at < 0 || at >= m->param_count || !m->lower_bounds) return false;
    const double lower = m->lower_bounds[at], x = m->estimates[at];
    if (eng_is_nan(x) || !(x <= lower)) return false;
    const double g = m->final_gradient ? m->final_gradient[at] : 0.0;
    return !m->final_gradient || eng_is_nan(g) || !(g < 0.0);
}

// The estimate whose variance is the diagonal element i, the size its
// standard error is judged against; none is 0, beside which only a
// variance of exactly 0 is negligible.
double estimate_at(const ModelState* m, int32_t i) { return m->estimates ? m->estimates[i] : 0.0; }

// A generalized gamma whose shape ended on its lower bound: the maximum lies
// at a shape the fit does not allow (log-normal or negative-shape data).
bool shape_held_by_bound(const ModelState* m) { return m->has_shape && held_at_lower_bound(m, m->param_count - 1); }

// The covariance scaled to unit diagonal, R = D^-1/2 C D^-1/2 with D its
// diagonal, into the lower triangle of the column-major `matrix` (order n,
// leading dimension n); `sd` (n doubles) takes the square roots of the
// diagonal. R's eigenvalues decide positive definiteness: those of C itself
// follow the units of the estimates (a coefficient of a column in cents has
// a variance near 1e-19), R's do not, and R is positive definite exactly
// when C is. False, R left unformed, when C cannot be positive definite: a
// variance that is not above 0, or a covariance at least the product of its
// two standard deviations in size (a correlation of 1 or more, where R's
// smallest eigenvalue is at most 0, and past which the quotient could
// overflow). The elements are finite numbers.
bool unit_diagonal(const double* cov, int64_t n, double* sd, double* matrix) {
    for (int64_t i = 0; i < n; ++i) {
        const double v = cov[qx_packed_index(i, i)];
        if (!(v > 0.0)) return false;
        sd[i] = std::sqrt(v);
    }
    // sd lies between 2.2e-162 (the root of the smallest subnormal) and
    // 1.4e154, so every product is a finite number above 0, a subnormal one
    // only beside a variance that is itself subnormal.
    for (int64_t j = 0; j < n; ++j) {
        matrix[j + j * n] = 1.0;
        for (int64_t i = j + 1; i < n; ++i) {
            const double bound = sd[i] * sd[j];
            const double c = cov[qx_packed_index(i, j)];
            if (!(std::fabs(c) < bound)) return false;
            matrix[i + j * n] = c / bound;
        }
    }
    return true;
}

}  // namespace

double eng_scale_held_bound(const ModelState* m) {
    if (!m->has_scale || !m->succeeded) return 0.0;
    const int32_t at = m->param_count - 1 - (m->has_shape ? 1 : 0);
    if (!held_at_lower_bound(m, at)) return 0.0;
    // The negative binomial's dispersion at 0 is the Poisson model, a fit.
    const double lower = m->lower_bounds[at];
    return lower > 0.0 ? lower : 0.0;
}

int32_t eng_request_hessian_covariance(QxOptimizer* o) {
    if (o->options) o->options->covariance_request = kCovarianceRequest;
    o->covariance_mode = kCovarianceFromHessian;
    if (o->flags) {
        if (!o->callbacks || !o->callbacks->objective_gradient_hessian) o->flags->step = kDifferenceStep;
        o->flags->mode = kFlagRecordMode;
    }
    return call_covariance(o);
}

double eng_standard_error(double v, double estimate) {
    if (eng_is_nan(v)) return MISSING_INVALID;
    if (eng_negligible_variance(v, estimate)) return 0.0;
    if (v < 0.0) return MISSING_INVALID;
    return std::sqrt(v);
}

void eng_check_positive_definite(QxPool* pool, const double* cov, int32_t p, uint8_t* checked,
                                 uint8_t* not_positive_definite) {
    *checked = 0;
    *not_positive_definite = 0;
    if (p == 0) {
        // An empty matrix is vacuously positive definite.
        *checked = 1;
        return;
    }
    const int64_t packed = qx_packed_size(p);
    for (int64_t i = 0; i < packed; ++i) {
        if (!eng_usable(cov[i])) {
            *checked = 1;
            *not_positive_definite = 1;
            return;
        }
    }
    const int64_t n = p;
    double* work = eng_pool_new<double>(pool, static_cast<uint64_t>(n * (n + 1 + kEigenWorkPerOrder)));
    if (!work) return;
    double* eigenvalues = work;
    double* matrix = work + n;
    if (!unit_diagonal(cov, n, eigenvalues, matrix)) {
        *checked = 1;
        *not_positive_definite = 1;
    } else if (dla_sym_eigen('N', p, matrix, p, eigenvalues, matrix + n * n, nullptr) == 0) {
        *checked = 1;
        *not_positive_definite = eigenvalues[0] <= ENG_SMALLEST_EIGENVALUE ? 1 : 0;
    }
    eng_pool_free(pool, work);
}

int32_t eng_finish_fit(Instance* instance, ModelState* m) {
    QxOptimizer* o = m->optimizer;
    const int32_t p = m->param_count;
    QxPool* pool = instance->pool;
    if (!o || !eng_optimizer_succeeded(m->optimizer_status)) {
        m->fit_failed = 1;
        // Unknown, not zero: a host must not read a failed fit's errors as exact.
        for (int32_t i = 0; i < p; ++i) m->std_errors[i] = MISSING_INVALID;
    } else {
        check_measures(instance, m, o);
        copy_solution(pool, m, o, p);
        request_covariance(pool, m, o, p);
        const bool scale_held = eng_scale_held_bound(m) > 0.0;
        m->optimizer_flag = (o->flags && o->flags->flag) || shape_held_by_bound(m) || scale_held ? 1 : 0;
        // A scale held at the floor of a spread 1e-12 times the response's
        // unit (response_unit.h) holds it only where the fitted values
        // reproduce the response within that spread, the objective still
        // falling below the floor. The coefficients' gradient there is the
        // rounding of the residuals over the held scale (near 1e9 for
        // residuals near 1e-15 and a normal variance of 4e-24), which no
        // step can lower: the measures describe that rounding, not a fit
        // short of its solution, and the flag says where the fit ends.
        if (scale_held && eng_unit_scale_floor(m) > 0.0) m->gradient_check = m->relative_check = 0;
        for (int32_t i = 0; i < p; ++i)
            m->std_errors[i] = m->covariance_failed ? MISSING_INVALID
                                                    : eng_standard_error(m->covariance[qx_packed_index(i, i)],
                                                                         estimate_at(m, i));
        if (!m->covariance_failed) {
            bool zero_variance = false;
            for (int32_t i = 0; i < p; ++i) zero_variance = zero_variance || eng_exactly_zero(m->std_errors[i]);
            if (zero_variance) {
                m->covariance_checked = 1;
                m->not_positive_definite = 1;
            } else {
                eng_check_positive_definite(pool, m->covariance, p, &m->covariance_checked,
                                            &m->not_positive_definite);
            }
        }
    }
    m->any_problem = m->fit_failed || m->not_positive_definite || m->optimizer_flag ? 1 : 0;
    return 0;
}
