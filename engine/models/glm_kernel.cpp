#include "engine/models/glm_kernel.h"

#include <cmath>

#include "engine/models/extreme_means.h"
#include "engine/models/glm_response.h"
#include "engine/models/kernel_accumulate.h"
#include "engine/models/kernel_rows.h"
#include "engine/models/link_functions.h"
#include "engine/models/own_unit_fit.h"
#include "engine/models/response_unit.h"
#include "engine/models/weight_unit.h"
#include "engine/records/model_state.h"
#include "engine/records/row_pass.h"
#include "engine/records/worker_slot.h"
#include "platform/pool_memory.h"
#include "platform/scalar_helpers.h"
#include "qxvela/codes.h"
#include "qxvela/fpmode.h"
#include "qxvela/missing.h"

namespace {

// What one evaluation needs, fixed before the row loop.
struct GlmPass {
    const ModelState* model;
    int32_t kind;
    int32_t columns;        // c
    int32_t coefficients;   // q
    uint8_t estimate_scale;
    uint8_t canonical;
    uint8_t fit_sums;          // the Pearson and deviance sums are wanted
    uint8_t all_estimable;     // no design column is aliased
    double canonical_divisor;  // g
    double canonical_sign;     // -1 for the gamma family
    const double* response;
    // The family functions see the row in the response's own unit
    // (engine/models/response_unit.h), in which a model whose response has
    // units is fitted (engine/models/own_unit_fit.h): its coefficients and
    // an estimated scale are already those of the response measured in it,
    // so its mean is too; the response is taken into it by to_own, a fixed
    // scale by scale_to_own (to_own to the scale's power), exactly, as powers
    // of two (1 without units). The objective and the derivatives are then
    // those of the optimiser's parameters.
    double to_own;
    double scale_to_own;
    // The rows' weights in their own unit (engine/models/weight_unit.h): 1
    // over that unit, exact. A fixed scale, a value for a row of weight 1 in
    // the data's units of the weights, is taken into it too.
    double weight_to_own;
    int32_t sums_back;         // the binary exponent of 1 / scale_to_own: the Pearson and deviance sums, which
                               // estimate the scale
    const double* design;      // the row's first design value
    int64_t design_at;         // its double in the row, or -1 when it is not the row's
    JobResult* result;
    KernelBlock* block;        // the derivative terms of the used rows
    // A binomial model's Hessian pass in the run's own fits, in batches: [0]
    // the rows whose mean is numerically 0 or 1, [1] the rows whose terms
    // were taken (engine/models/extreme_means.h). None otherwise; a pass of
    // rows one at a time (the identity link) leaves the count to a pass of
    // its own.
    int64_t* extremes;
};

// The scale the family functions see, in the response's own unit and the
// weights': the estimate when it is a free parameter (the optimiser's, in
// those units), the node's fixed value for a family with a scale, else 1
// (both in the data's units, taken into the own ones).
double glm_scale(const ModelState* m, uint8_t estimate_scale, int32_t q, double scale_to_own) {
    if (estimate_scale) return m->estimates[q];
    const bool fixed = !eng_scale_is_free(m);
    if (fixed && m->family_methods.d_scale && eng_usable(m->fixed_scale)) {
        double own = 0.0;
        eng_times_power_of_two(m->fixed_scale * scale_to_own,
                               -eng_scale_weight_power(m) * eng_weight_unit_exponent(m), &own);
        return own;
    }
    return scale_to_own;
}

// A Pearson or deviance sum in the data's units, an infinity where it
// leaves the doubles there (a normal response near 1e153 has a sum of
// squares beyond them); a missing one stays so.
void back_to_data(double& sum, int32_t exponent) {
    if (!qx_is_missing(sum)) eng_times_power_of_two(sum, exponent, &sum);
}

void add_sum(double& sum, double f, double term) {
    if (qx_is_missing(sum)) return;
    sum = qx_is_missing(term) ? MISSING_INVALID : sum + f * term;
}

// The row's derivative factors: a = d loglik / d eta, b = d2 loglik / d eta2
// and s = d2 loglik / d eta d scale; y and mu are the row's response and
// mean, obs the row, all in the response's own unit.
void derivative_factors(const GlmPass& g, GlmObservation* obs, double y, double mu, double* a, double* b,
                        double* s) {
    const ModelState* m = g.model;
    const LinkMethods& link = m->link_methods;
    const FamilyMethods& fam = m->family_methods;
    const double m1 = link.dmu_deta(mu);
    if (g.canonical) {
        // The binomial term counts any non-zero response as a success, so
        // its score uses that indicator too.
        if (m->family == FAMILY_BINOMIAL || m->family == FAMILY_BINOMIAL_TRIALS) y = eng_exactly_zero(y) ? 0.0 : 1.0;
        *a = g.canonical_sign * (y - mu) * obs->weight / g.canonical_divisor;
        *b = -g.canonical_sign * obs->weight * m1 / g.canonical_divisor;
    } else {
        double u1 = fam.d_mu(obs);
        double u2 = fam.d2_mu(obs);
        double m2 = link.d2mu_deta2(mu);
        *a = -m1 * u1;
        *b = -(m1 * m1 * u2 + u1 * m2);
    }
    *s = g.estimate_scale ? -m1 * fam.d2_mu_scale(obs) : 0.0;
}

// Stages the row's derivative terms, each multiplied by the row's frequency;
// the block adds them to the gradient and the Hessian.
void stage_derivatives(const GlmPass& g, GlmObservation* obs, const double* x, double f, double a, double b,
                       double s) {
    KernelRow row = eng_kernel_block_row(g.block);
    eng_kernel_compact_design(g.model, x, row.x, g.all_estimable);
    *row.a = f * a;
    *row.b = f * b;
    if (g.estimate_scale) {
        double* scale = eng_kernel_extra(row, 0);
        scale[1] = f * s;
        scale[0] = -(f * g.model->family_methods.d_scale(obs));
        if (g.kind == JOB_HESSIAN) scale[2] = -(f * g.model->family_methods.d2_scale(obs));
    }
}

// Rows are read in batches: the screen and the response of up to kBatchRows
// rows first, then the batch's linear predictors and means together, then
// each row's terms in row order. A row's mean ends a long chain (the
// exponential and a division behind the sums of its linear predictor) that
// the terms wait for; computed side by side, the chains of different rows
// overlap.
constexpr int32_t kBatchRows = 64;

struct GlmBatch {
    int32_t rows;           // rows read
    uint8_t screen_failed;  // the row after the last one read failed its screen
    // Each row's design values where the store shows them: the same values
    // as the row buffer's copy, and still there while the batch lasts, as
    // a batch never goes past the store's block of rows.
    const double* design[kBatchRows];
    double y[kBatchRows], f[kBatchRows], w[kBatchRows], offset[kBatchRows];
    double eta[kBatchRows], mu[kBatchRows];
};

// The screen and the response of the row in the row buffer: RowScreen::use
// with its frequency, weight and response, skip, or fail (the evaluation
// fails).
RowScreen read_row(const GlmPass& g, const WorkerSlot* slot, double* f, double* w, double* y) {
    const RowScreen screen = eng_kernel_screen_row(g.model, slot, g.weight_to_own, f, w);
    if (screen != RowScreen::use) return screen;
    *y = *g.response;
    // Responses the family cannot take whatever the parameters are skipped
    // in every evaluation alike (the run counts them for the host).
    return eng_glm_response_skipped(g.model->family, *y) ? RowScreen::skip : RowScreen::use;
}

// Reads rows until the batch is full, the store's block of rows is used up
// (the next block is asked for only once the rows before it are done, as
// when rows go one at a time) or a row fails its screen, which ends the
// pass after the rows before it. False when the pass has no more rows.
bool read_batch(const GlmPass& g, WorkerSlot* slot, RowPass* pass, GlmBatch* b) {
    b->rows = 0;
    b->screen_failed = 0;
    while (b->rows < kBatchRows) {
        if (!eng_rows_next_drawn(slot, pass, slot->replicate_frequencies)) return false;
        const int32_t i = b->rows;
        const RowScreen screen = read_row(g, slot, &b->f[i], &b->w[i], &b->y[i]);
        if (screen == RowScreen::fail) {
            b->screen_failed = 1;
            return false;
        }
        if (screen == RowScreen::use) {
            b->design[i] =
                g.design_at >= 0 ? reinterpret_cast<const double*>(slot->row_cursor) + g.design_at : g.design;
            b->offset[i] = *slot->offset;
            ++b->rows;
        }
        if (pass->left == 0) return true;
    }
    return true;
}

constexpr uint32_t kTrappedFlags = QX_MXCSR_FLAG_OVERFLOW | QX_MXCSR_FLAG_DIVZERO | QX_MXCSR_FLAG_INVALID;

// The batch's linear predictors and means, computed in the quiet mode. True
// when nothing was raised that traps: the values are then those the rows
// would have computed one at a time, which raise nothing either. Otherwise
// the rows compute them again one at a time in the thread's own mode, so
// that what traps, traps at its own row and after the rows before it. A
// linear predictor that is not a number, or infinite, is never handed to the
// inverse link here (sf_exp raises for a NaN in any mode).
bool batch_means(const GlmPass& g, GlmBatch* b) {
    const ModelState* m = g.model;
    // The caller's rounding and denormal controls, every exception masked.
    const uint32_t caller = qx_mxcsr_read();
    qx_mxcsr_write((caller | QX_MXCSR_MASKS) & ~QX_MXCSR_FLAGS);
    // The linear predictors first; a missing one takes 0 in `lanes` and its
    // mean is left unused.
    double lanes[kBatchRows];
    bool finite = true;
    for (int32_t i = 0; i < b->rows; ++i) {
        const double eta = eng_kernel_linear_predictor(m, b->design[i], b->offset[i], g.all_estimable);
        b->eta[i] = eta;
        lanes[i] = qx_is_missing(eta) ? 0.0 : eta;
        finite = finite && eng_usable(lanes[i]);
    }
    // The logit's exponentials side by side as well.
    if (finite && m->link == LINK_LOGIT) {
        eng_inverse_logit_lanes(lanes, b->mu, b->rows);
    } else if (finite) {
        for (int32_t i = 0; i < b->rows; ++i)
            if (!qx_is_missing(b->eta[i])) b->mu[i] = m->link_methods.inverse_link(lanes[i]);
    }
    const uint32_t raised = qx_mxcsr_read() & QX_MXCSR_FLAGS;
    const bool clean = finite && (raised & kTrappedFlags) == 0;
    // The other flags (inexact, underflow, denormal) stay raised, as the
    // rows would have left them.
    qx_mxcsr_write(clean ? caller | raised : caller);
    return clean;
}

// What follows a row's mean: ENG_KERNEL_OK or ENG_KERNEL_FAILED.
int32_t glm_terms(const GlmPass& g, WorkerSlot* slot, GlmObservation* obs, const double* x, double y, double f,
                  double w, double mu) {
    if (qx_is_missing(mu)) return ENG_KERNEL_FAILED;
    y *= g.to_own;
    obs->mean = mu;
    obs->response = y;
    obs->inverse_weight = 1.0 / w;
    obs->weight = w;

    const FamilyMethods& fam = g.model->family_methods;
    const double term = fam.neg_loglik(obs);
    // The data are usable, so a missing term means the mean or the scale
    // left the family's range: the parameters have no likelihood here.
    if (qx_is_missing(term)) return ENG_KERNEL_FAILED;
    double pearson = 0.0, deviance = 0.0;
    if (g.fit_sums) {
        pearson = fam.pearson(obs);
        deviance = fam.deviance(obs);
    }

    double a = 0.0, b = 0.0, s = 0.0;
    if (g.kind != JOB_OBJECTIVE) derivative_factors(g, obs, y, mu, &a, &b, &s);
    slot->kernel_scratch.derivative_factors[0] = a;
    slot->kernel_scratch.derivative_factors[1] = b;
    slot->kernel_scratch.derivative_factors[2] = s;

    JobResult* r = g.result;
    r->objective_sum += f * -term;
    r->unit_weight += f;
    r->weight_sum += f * w;
    if (g.fit_sums) {
        add_sum(r->pearson_sum, f, pearson);
        add_sum(r->deviance_sum, f, deviance);
    }
    if (g.kind != JOB_OBJECTIVE) stage_derivatives(g, obs, x, f, a, b, s);
    return ENG_KERNEL_OK;
}

// The batch's rows in row order: ENG_KERNEL_OK or ENG_KERNEL_FAILED at the
// first row that fails. Counting, the rows whose terms were taken and those
// of them whose mean is numerically 0 or 1 go into g.extremes; the pass
// picks the form once, so that a pass that does not count pays nothing per
// row.
template <bool kCount>
int32_t batch_terms(const GlmPass& g, WorkerSlot* slot, GlmObservation* obs, GlmBatch* b) {
    if (b->rows == 0) return ENG_KERNEL_OK;
    const bool ahead = batch_means(g, b);
    const ModelState* m = g.model;
    [[maybe_unused]] int64_t extreme = 0, taken = 0;
    for (int32_t i = 0; i < b->rows; ++i) {
        const double* x = b->design[i];
        const double eta = ahead ? b->eta[i] : eng_kernel_linear_predictor(m, x, b->offset[i], g.all_estimable);
        slot->kernel_scratch.linear_predictor = eta;
        if (qx_is_missing(eta)) continue;
        const double mu = ahead ? b->mu[i] : m->link_methods.inverse_link(eta);
        const int32_t status = glm_terms(g, slot, obs, x, b->y[i], b->f[i], b->w[i], mu);
        if (status != ENG_KERNEL_OK) return status;
        if constexpr (kCount) {
            extreme += eng_extreme_probability(mu) ? 1 : 0;
            ++taken;
        }
    }
    if constexpr (kCount) {
        g.extremes[0] += extreme;
        g.extremes[1] += taken;
    }
    return ENG_KERNEL_OK;
}

// The rows one at a time: ENG_KERNEL_OK or ENG_KERNEL_FAILED at the first
// row that fails.
int32_t row_pass(const GlmPass& g, WorkerSlot* slot, GlmObservation* obs) {
    const ModelState* m = g.model;
    RowPass pass;
    eng_rows_begin(slot, &pass);
    while (eng_rows_next_drawn(slot, &pass, slot->replicate_frequencies)) {
        double f = 0.0, w = 0.0, y = 0.0;
        const RowScreen screen = read_row(g, slot, &f, &w, &y);
        if (screen != RowScreen::use) {
            if (screen == RowScreen::fail) return ENG_KERNEL_FAILED;
            continue;
        }
        const double eta = eng_kernel_linear_predictor(m, g.design, *slot->offset, g.all_estimable);
        slot->kernel_scratch.linear_predictor = eta;
        if (qx_is_missing(eta)) continue;
        const int32_t status = glm_terms(g, slot, obs, g.design, y, f, w, m->link_methods.inverse_link(eta));
        if (status != ENG_KERNEL_OK) return status;
    }
    return ENG_KERNEL_OK;
}

// The rows in batches (see GlmBatch), with the same outcome.
int32_t batch_pass(const GlmPass& g, WorkerSlot* slot, GlmObservation* obs) {
    GlmBatch batch;
    RowPass pass;
    eng_rows_begin(slot, &pass);
    bool more = true;
    while (more) {
        more = read_batch(g, slot, &pass, &batch);
        const int32_t status =
            g.extremes ? batch_terms<true>(g, slot, obs, &batch) : batch_terms<false>(g, slot, obs, &batch);
        if (status != ENG_KERNEL_OK) return status;
        if (batch.screen_failed) return ENG_KERNEL_FAILED;
    }
    return ENG_KERNEL_OK;
}

}  // namespace

int32_t eng_accumulate_glm(WorkerSlot* slot) {
    // Without design values of the worker's own, the pass has a substitute.
    if (!eng_kernel_call_usable(slot, false)) return ENG_KERNEL_FAILED;
    const ModelState* m = slot->current_model;
    const int32_t kind = slot->eval_kind;

    GlmPass g{};
    g.model = m;
    g.kind = kind;
    g.columns = m->columns;
    g.all_estimable = eng_kernel_all_estimable(m) ? 1 : 0;
    const bool scale_free = eng_scale_is_free(m);
    g.estimate_scale = (m->has_scale && scale_free) ? 1 : 0;
    g.coefficients = g.estimate_scale ? m->param_count - 1 : m->param_count;
    g.canonical = m->canonical_link;
    g.fit_sums = slot->coefficients_only ? 0 : 1;
    g.response = m->is_mediator ? slot->mediator_response : slot->outcome_response;
    g.result = slot->job_result;

    GlmObservation obs{};
    g.to_own = 1.0 / eng_own_unit(m);
    g.scale_to_own = eng_scale_to_own_units(m);
    g.weight_to_own = eng_weight_to_own(m);
    g.sums_back = eng_scale_unit_power(m) * eng_binary_exponent(eng_own_unit(m));
    const double scale = glm_scale(m, g.estimate_scale, g.coefficients, g.scale_to_own);
    obs.scale = scale;
    obs.epsilon = m->epsilon;
    g.canonical_divisor = m->family == FAMILY_GAMMA ? 1.0 / scale : scale;
    g.canonical_sign = m->family == FAMILY_GAMMA ? -1.0 : 1.0;

    // Work buffers come before the row loop, which allocates nothing.
    QxPool* pool = slot->work_pool;
    double* design_substitute = nullptr;
    g.design = slot->covariates;
    if (!g.design) {
        design_substitute = pool ? eng_pool_new<double>(pool, static_cast<uint64_t>(g.columns) + 1) : nullptr;
        if (!design_substitute) return eng_kernel_no_memory(slot, int64_t{g.columns} + 1);
        g.design = design_substitute;
    }
    double area[KERNEL_BLOCK_AREA];
    KernelBlock block{};
    g.block = &block;
    if (kind != JOB_OBJECTIVE) {
        JobResult* r = g.result;
        double* hessian = kind == JOB_HESSIAN ? r->hessian : nullptr;
        if (eng_kernel_block_open(&block, area, pool, g.coefficients, g.estimate_scale, r->gradient, hessian) != 0) {
            eng_pool_free(pool, design_substitute);
            return eng_kernel_no_memory(slot, block.stride);
        }
    }

    // Where the design values sit in a row, when they are the row's.
    const uintptr_t row = reinterpret_cast<uintptr_t>(slot->row_buffer);
    const uintptr_t design = reinterpret_cast<uintptr_t>(g.design);
    const bool in_row = slot->row_buffer && design >= row && design - row < static_cast<uintptr_t>(slot->row_bytes);
    g.design_at = in_row ? static_cast<int64_t>((design - row) / sizeof(double)) : -1;

    // The identity link's mean is its linear predictor: with nothing to
    // overlap, its rows go one at a time.
    int64_t extremes[2] = {0, 0};
    const bool one_at_a_time = m->link == LINK_IDENTITY;
    if (!one_at_a_time && eng_counts_extreme_means(slot, m)) g.extremes = extremes;
    const int32_t status = one_at_a_time ? row_pass(g, slot, &obs) : batch_pass(g, slot, &obs);
    if (g.extremes && status == ENG_KERNEL_OK) eng_record_extreme_means(slot, m, extremes[0], extremes[1]);

    if (kind != JOB_OBJECTIVE) eng_kernel_block_close(&block);
    eng_pool_free(pool, design_substitute);
    // The pass's Pearson and deviance terms were summed in the response's own
    // unit (the sums start at 0 with each evaluation); a power of two brings
    // the sums back to the data's exactly, as it would each term.
    if (g.fit_sums && g.sums_back != 0) {
        back_to_data(g.result->pearson_sum, g.sums_back);
        back_to_data(g.result->deviance_sum, g.sums_back);
    }
    return status;
}

int32_t eng_accumulate_rows(WorkerSlot* slot) {
    const ModelState* m = slot->current_model;
    if (!m) return ENG_KERNEL_FAILED;
    // The partial likelihood's answer is passed on, so that a failed or
    // short-of-memory evaluation is not taken for a value.
    if (m->proportional_hazards) return eng_accumulate_partial_likelihood(slot);
    if (m->location_scale) return eng_accumulate_location_scale(slot);
    return eng_accumulate_glm(slot);
}
