// The censored location-scale model's contribution of one worker's rows to
// the log-likelihood, its gradient and its packed Hessian in (beta, sigma,
// Q) (log-likelihood orientation; the dispatcher's factor -1 turns them
// into the objective).
//
// Each row's response y (ln(y / u) for a model of the log response, the
// time measured in its own unit u, engine/models/response_unit.h) is
// eta + sigma * W, W from the family's censored distribution; the row
// contributes -r o(w, h) with r = frequency * weight, w = (y - eta)/sigma and,
// for an interval [L, U] (status CENSOR_INTERVAL with its upper bound in
// the upper-bound column), w = ((L + U)/2 - eta)/sigma, h = (U - L)/(2 sigma).
// Exact rows add the Jacobian -ln sigma each, as their weight r counts.
//
// The coefficient and scale terms are summed as if sigma were 1 and
// rescaled once at the end; the shape's terms are summed in their own units.
#include <cmath>

#include "engine/models/censored.h"
#include "engine/models/glm_kernel.h"
#include "engine/models/kernel_accumulate.h"
#include "engine/models/kernel_rows.h"
#include "engine/models/response_unit.h"
#include "engine/models/weight_unit.h"
#include "engine/records/model_state.h"
#include "engine/records/row_pass.h"
#include "engine/records/worker_slot.h"
#include "platform/scalar_helpers.h"
#include "qxvela/codes.h"
#include "qxvela/missing.h"
#include "specfun/specfun.h"

namespace {

// What one evaluation needs, fixed before the row loop.
struct ScalePass {
    const ModelState* model;
    int32_t kind;
    int32_t q;                 // coefficients
    uint8_t estimate_scale;    // sigma is parameter q
    uint8_t has_shape;         // Q is the last parameter
    uint8_t all_estimable;     // no design column is aliased
    double sigma;
    const double* design;
    GammaShapeTerms shape;
    KernelBlock* block;
    JobResult* result;
    double exact_weight;       // m: the summed weight of the exact rows
    // sigma in the response's own unit, for the Jacobian of the exact rows:
    // the objective is that of the response measured in it, whatever the
    // data's units (engine/models/response_unit.h).
    double own_sigma;
    // A model of the log time takes ln(t / u), t measured in the time's own
    // unit u: the intercept it fits is that unit's (engine/models/
    // response_unit.h). 1 / u, exact; 1 for a model of the response itself.
    double time_to_own;
    // The weights are taken in their own unit (engine/models/weight_unit.h):
    // 1 over that unit, exact.
    double weight_to_own;
};

// The row's censoring code (eng_censoring_code); a row without a status
// column is exact.
int32_t censoring_code(const WorkerSlot* slot) {
    return slot->censor_status ? eng_censoring_code(*slot->censor_status) : CENSOR_EXACT;
}

// The response on the model's scale; MISSING_INVALID where it has none.
double model_response(const ScalePass& g, double y) {
    if (!g.model->log_response) return y;
    return y > 0.0 ? std::log(y * g.time_to_own) : MISSING_INVALID;
}

// Stages the row's derivative terms, each already multiplied by r.
void stage_row(const ScalePass& g, const CensoredDerivatives& d, double w, double h) {
    KernelRow row = eng_kernel_block_row(g.block);
    eng_kernel_compact_design(g.model, g.design, row.x, g.all_estimable);
    *row.a = d.dw;
    *row.b = -d.dww;
    int32_t extra = 0;
    if (g.estimate_scale) {
        // d/dsigma of -r o, times sigma: r (o_w w + o_h h); its second
        // derivative times sigma^2 before the final pass's own terms.
        const double t = d.dww * w + d.dwh * h;
        double* e = eng_kernel_extra(row, extra++);
        e[0] = d.dw * w + d.dh * h;
        e[1] = -t;
        e[2] = -(t * w + h * (d.dwh * w + d.dhh * h));
    }
    if (g.has_shape) {
        double* e = eng_kernel_extra(row, extra);
        e[0] = -d.dq;
        e[1] = d.dwq / g.sigma;
        if (g.estimate_scale) {
            e[2] = (d.dwq * w + d.dhq * h) / g.sigma;
            e[3] = -d.dqq;
        } else {
            e[2] = -d.dqq;
        }
    }
}

int32_t scale_row(ScalePass& g, WorkerSlot* slot) {
    const ModelState* m = g.model;
    double f = 0.0, wt = 0.0;
    // A missing weight counts as 1: the row is unweighted.
    const RowScreen screen = eng_kernel_screen_row(m, slot, g.weight_to_own, &f, &wt, true);
    if (screen != RowScreen::use) return screen == RowScreen::skip ? ENG_KERNEL_OK : ENG_KERNEL_FAILED;

    // A row without a status or a response is left out (the run counts the
    // former); a status or a response the model cannot take was refused
    // before the fit, and fails the evaluation should it reach it.
    int32_t code = censoring_code(slot);
    if (code == ENG_NO_STATUS) return ENG_KERNEL_OK;
    if (code == ENG_BAD_STATUS) return ENG_KERNEL_FAILED;
    const double y = *slot->outcome_response;
    if (!eng_usable(y)) return ENG_KERNEL_OK;
    double centre = model_response(g, y);
    if (qx_is_missing(centre)) return ENG_KERNEL_FAILED;
    double half = 0.0;
    if (code == CENSOR_INTERVAL) {
        if (!slot->upper_bound) return ENG_KERNEL_FAILED;
        const double u = *slot->upper_bound;
        // No finite upper bound: censored on the right at the lower one.
        if (eng_upper_bound_open(u)) {
            code = CENSOR_RIGHT;
        } else {
            if (!(u > y)) return ENG_KERNEL_FAILED;
            const double top = model_response(g, u);
            half = 0.5 * (top - centre);
            centre = 0.5 * (top + centre);
        }
    }

    const double eta = eng_kernel_linear_predictor(m, g.design, *slot->offset, g.all_estimable);
    slot->kernel_scratch.linear_predictor = eta;
    if (qx_is_missing(eta)) return ENG_KERNEL_OK;
    const double pair[2] = {(centre - eta) / g.sigma, half / g.sigma};
    if (!std::isfinite(pair[0]) || !std::isfinite(pair[1])) return ENG_KERNEL_FAILED;

    CensoredDerivatives d{};
    double o = 0.0;
    if (m->censored_methods.derivatives(code, pair, &g.shape, &d) != 0) return ENG_KERNEL_DERIVATIVES_FAILED;
    if (m->censored_methods.objective(code, pair, &g.shape, &o) != 0) return ENG_KERNEL_FAILED;
    if (!std::isfinite(o)) return ENG_KERNEL_FAILED;

    const double r = f * wt;
    if (code == CENSOR_EXACT) g.exact_weight += r;
    g.result->objective_sum += -(r * o);
    if (g.kind == JOB_OBJECTIVE) return ENG_KERNEL_OK;
    const CensoredDerivatives rd = {r * d.dw,  r * d.dww, r * d.dh,  r * d.dwh, r * d.dhh,
                                    r * d.dq,  r * d.dwq, r * d.dhq, r * d.dqq};
    stage_row(g, rd, pair[0], pair[1]);
    return ENG_KERNEL_OK;
}

// The Jacobian of the exact rows and the rescaling of the coefficient and
// scale terms, which were summed as if sigma were 1.
void finish(const ScalePass& g) {
    JobResult* r = g.result;
    const int32_t q = g.q;
    const double m = g.exact_weight;
    if (g.estimate_scale || g.own_sigma != 1.0) r->objective_sum -= m * std::log(g.own_sigma);
    r->unit_weight += m;
    if (g.kind == JOB_OBJECTIVE) return;
    if (g.estimate_scale) {
        r->gradient[q] -= m;
        if (g.kind == JOB_HESSIAN) {
            double* row = r->hessian + sf_packed_index(q, 0);
            for (int32_t j = 0; j < q; ++j) row[j] -= r->gradient[j];
            row[q] -= m + 2.0 * r->gradient[q];
        }
    }
    if (g.sigma == 1.0) return;
    const int32_t last = g.estimate_scale ? q : q - 1;
    const double s2 = g.sigma * g.sigma;
    for (int32_t j = 0; j <= last; ++j) r->gradient[j] /= g.sigma;
    if (g.kind != JOB_HESSIAN) return;
    const int64_t end = sf_packed_index(last, last) + 1;
    for (int64_t k = 0; k < end; ++k) r->hessian[k] /= s2;
}

}  // namespace

int32_t eng_accumulate_location_scale(WorkerSlot* slot) {
    if (!eng_kernel_call_usable(slot, true)) return ENG_KERNEL_FAILED;
    const ModelState* m = slot->current_model;
    const int32_t kind = slot->eval_kind;
    if (!m->censored_methods.objective || !m->censored_methods.derivatives) return ENG_KERNEL_FAILED;

    ScalePass g{};
    g.model = m;
    g.all_estimable = eng_kernel_all_estimable(m) ? 1 : 0;
    g.kind = kind;
    g.result = slot->job_result;
    g.design = slot->covariates;
    // A fixed scale is a value, not a parameter: the index rule counts only
    // the parameters that exist, the shape last.
    const bool scale_free = eng_scale_is_free(m);
    g.estimate_scale = (m->has_scale && scale_free) ? 1 : 0;
    g.has_shape = m->has_shape;
    g.q = m->param_count - g.estimate_scale - g.has_shape;
    if (g.q < 0) return ENG_KERNEL_FAILED;
    g.sigma = g.estimate_scale ? m->estimates[g.q] : (scale_free ? 1.0 : m->fixed_scale);
    if (!eng_positive(g.sigma)) return ENG_KERNEL_FAILED;
    g.own_sigma = g.sigma * eng_scale_to_own_units(m);
    g.time_to_own = eng_log_time_model(m) ? 1.0 / eng_own_unit(m) : 1.0;
    g.weight_to_own = eng_weight_to_own(m);
    if (g.has_shape) eng_gengamma_shape_terms(&m->estimates[m->param_count - 1], &g.shape);

    double area[KERNEL_BLOCK_AREA];
    KernelBlock block{};
    g.block = &block;
    if (kind != JOB_OBJECTIVE) {
        double* hessian = kind == JOB_HESSIAN ? g.result->hessian : nullptr;
        if (eng_kernel_block_open(&block, area, slot->work_pool, g.q, g.estimate_scale + g.has_shape,
                                  g.result->gradient, hessian) != 0)
            return eng_kernel_no_memory(slot, block.stride);
    }

    const int32_t status = eng_kernel_each_row(slot, [&] { return scale_row(g, slot); });

    if (kind != JOB_OBJECTIVE) eng_kernel_block_close(&block);
    if (status == ENG_KERNEL_OK) finish(g);
    return status;
}
