// The weighted cross-products of the starting values, one row at a time.
#include "engine/models/crossproducts.h"

#include <cmath>
#include <cstring>

#include "engine/models/censored.h"
#include "engine/models/glm_response.h"
#include "engine/models/irls_step.h"
#include "engine/models/kernel_accumulate.h"
#include "engine/models/kernel_rows.h"
#include "engine/models/kernel_table.h"
#include "engine/models/probability_link.h"
#include "engine/models/weight_unit.h"
#include "engine/records/job_buffers.h"
#include "engine/records/model_state.h"
#include "engine/records/row_pass.h"
#include "engine/records/worker_slot.h"
#include "platform/pool_memory.h"
#include "platform/scalar_helpers.h"
#include "qxvela/codes.h"
#include "qxvela/fpmode.h"
#include "qxvela/missing.h"
#include "qxvela/packed.h"

namespace {

bool exactly_zero(const double* value) { return value && eng_exactly_zero(*value); }

// An interval's midpoint on the model's scale: the geometric mean of its
// bounds for a log-time model, their mean otherwise; an interval without a
// finite upper bound is censored on the right at its lower one. Bounds the
// likelihood refuses were refused before any fit.
double interval_midpoint(const WorkerSlot* slot, const ModelState* m, double lower) {
    const double upper = slot->upper_bound ? *slot->upper_bound : MISSING_INVALID;
    if (!eng_usable(upper) || !eng_usable(lower) || !(upper > lower)) return lower;
    if (m->log_response) return lower > 0.0 ? std::sqrt(lower) * std::sqrt(upper) : lower;
    return 0.5 * lower + 0.5 * upper;
}

// The response the row's start takes, or MISSING_INVALID when the model's
// cross-products leave the row out. Which columns are estimable is a matter
// of the design over the rows the likelihood uses, whatever their
// censoring: a location-scale outcome takes the statuses 0, -1, -2 and -3
// (truncated toward zero), a proportional-hazards outcome every status that
// is a number. Their working response is the row's time, a censoring time
// taken as an event time and an interval's midpoint as its time (the start
// of common survival software). The outcome's exact-rows byte keeps status
// 0 alone (its start from the uncensored rows). Other outcomes take the
// rows whose status is exactly 0; the mediator model's likelihood takes
// every row, whatever the outcome's status.
double start_response(const WorkerSlot* slot, const ModelState* m) {
    if (m->is_mediator) return *slot->mediator_response;
    const double y = *slot->outcome_response;
    if (!slot->censor_status) return y;
    const double s = *slot->censor_status;
    if (!m->location_scale && !m->proportional_hazards) return eng_exactly_zero(s) ? y : MISSING_INVALID;
    const int32_t code = eng_censoring_code(s);
    if (code == CENSOR_EXACT) return y;
    if (m->crossproducts_exact) return MISSING_INVALID;
    if (m->proportional_hazards) return eng_is_nan(s) ? MISSING_INVALID : y;
    if (code == CENSOR_RIGHT || code == CENSOR_LEFT) return y;
    return code == CENSOR_INTERVAL ? interval_midpoint(slot, m, y) : MISSING_INVALID;
}

// What the row in the row buffer adds: its c design values x, the product t
// of its weight, working weight and frequency, and its working response z.
struct RowTerms {
    const double* x;
    double t;
    double z;
};

enum class RowUse { skipped, unstarted, below_floor, used };

// Rows a generalized linear likelihood passes over whatever its parameters:
// a response its family does not take (a gamma response not above 0), and
// for a model fitted on controls alone a row whose outcome is not 0. Such a
// row is never one the start leaves out of the likelihood's rows.
bool likelihood_passes_over(const WorkerSlot* slot, const ModelState* model, double response) {
    if (!eng_glm_model(model)) return false;
    if (model->controls_only && !exactly_zero(slot->outcome_response)) return true;
    return eng_glm_response_skipped(model->family, response);
}

// Whether the row adds to the cross-products (eng_crossproducts_stage_row);
// when the likelihood uses the row but the start cannot take its response,
// below_floor when the start's mean there lies below the model's epsilon
// (a value too small for the family's starting variance), unstarted when
// the link cannot start from it. The design alone (ModelState.crossproducts_design) takes every
// row the likelihood uses with working weight 1 and working response 0,
// whatever the response. With `outside`, a row the likelihood uses sets it
// when no mean on the model's probability link reaches its response
// (engine/models/probability_link.h); it is left as it was otherwise.
RowUse row_use(WorkerSlot* slot, ModelState* model, double frequency, RowTerms* out, bool* outside = nullptr) {
    if (!exactly_zero(slot->exclusion)) return RowUse::skipped;
    const double response = start_response(slot, model);
    if (!eng_usable(response)) return RowUse::skipped;
    // The partial likelihood reads no weight, and the location-scale one
    // counts a missing weight as 1; otherwise the kernels refuse a weight or
    // frequency that is not a usable number, and such a row must not shape
    // the start either.
    // The kernels take the weight in the weights' own unit (engine/models/
    // weight_unit.h), and so does the start: its sums, and the sweep's
    // pivots, are then the same whatever the weights' units.
    double weight = *slot->weight;
    if (!model->is_mediator && model->proportional_hazards) weight = 1.0;
    if (!model->is_mediator && model->location_scale && eng_is_nan(weight)) weight = 1.0;
    // A row of frequency 0 is no row of the data: its weight, which the
    // weights' unit and spread leave out, is not read.
    if (!eng_usable(weight) || !eng_usable(frequency) || !(frequency > 0.0)) return RowUse::skipped;
    weight *= slot->irls_unit.model == model ? slot->irls_unit.weight_to_own : eng_weight_to_own(model);
    if (weight < ENG_KERNEL_WEIGHT_FLOOR) return RowUse::skipped;
    // The judgement of the columns takes the same rows at their working
    // weights alone: positive weights and frequencies do not change which
    // columns the rows estimate.
    if (model->crossproducts_unweighted) weight = frequency = 1.0;
    const double* x = slot->covariates;
    if (!eng_all_usable(x, model->columns)) return RowUse::skipped;

    double zw[2] = {0.0, 1.0};
    if (model->crossproducts_design) {
        if (likelihood_passes_over(slot, model, response)) return RowUse::skipped;
    } else {
        const double eta = eng_worker_irls_step(slot, model, &response, &zw[0], &zw[1]);
        if (!eng_usable(eta) || !eng_all_usable(zw, 2)) {
            if (likelihood_passes_over(slot, model, response)) return RowUse::skipped;
            if (outside) *outside = eng_response_outside_link(model, response);
            return eng_irls_start_below_floor(model, response) ? RowUse::below_floor : RowUse::unstarted;
        }
    }
    // The response's own test first: it is inside in almost every row.
    if (outside)
        *outside = eng_response_outside_link(model, response) && !likelihood_passes_over(slot, model, response);
    out->x = x;
    out->t = weight * zw[1] * frequency;
    out->z = zw[0];
    return RowUse::used;
}

bool row_terms(WorkerSlot* slot, ModelState* model, double frequency, RowTerms* out) {
    return row_use(slot, model, frequency, out) == RowUse::used;
}

// Stages the row's terms in the block.
void stage_terms(const RowTerms& terms, int32_t c, KernelBlock* block) {
    // The design block takes t*x*x', the last row t*z*x and its diagonal
    // element z*(t*z): the response is the one extra parameter.
    const double tz = terms.t * terms.z;
    KernelRow row = eng_kernel_block_row(block);
    if (c > 0) std::memcpy(row.x, terms.x, sizeof(double) * static_cast<size_t>(c));
    *row.a = 0.0;
    *row.b = terms.t;
    double* response_terms = eng_kernel_extra(row, 0);
    response_terms[0] = 0.0;
    response_terms[1] = tz;
    response_terms[2] = terms.z * tz;
}

}  // namespace

int32_t eng_crossproducts_stage_row(WorkerSlot* slot, ModelState* model, double frequency, KernelBlock* block) {
    RowTerms terms;
    if (!row_terms(slot, model, frequency, &terms)) return 0;
    stage_terms(terms, model->columns, block);
    return 1;
}

bool eng_crossproducts_overflow(WorkerSlot* slot, double* sums, int64_t* row, int32_t* column) {
    ModelState* model = slot->current_model;
    if (!model || !sums) return false;
    const int32_t c = model->columns;
    // Each column's sum of squared terms, the response's last: no sum of
    // products exceeds the larger of its two columns' (their weights are
    // positive), so the first of these to leave the range names the column.
    const uint32_t mode = qx_mxcsr_read();
    qx_mxcsr_write(QX_MXCSR_QUIET);
    bool found = false;
    RowPass pass;
    eng_rows_begin(slot, &pass);
    eng_irls_pass_begin(slot, model);
    while (!found && eng_rows_next(slot, &pass)) {
        RowTerms terms;
        if (!row_terms(slot, model, *slot->frequency, &terms)) continue;
        for (int32_t j = 0; j <= c && !found; ++j) {
            const double v = j < c ? terms.x[j] : terms.z;
            // Through memory, so that every sum is formed in the quiet mode.
            volatile double sum = sums[j] + (terms.t * v) * v;
            sums[j] = sum;
            if (!eng_usable(sums[j])) {
                *row = slot->row_position;
                *column = j;
                found = true;
            }
        }
    }
    eng_irls_pass_end(slot);
    qx_mxcsr_write(mode);
    return found;
}

void eng_crossproducts_largest_values(WorkerSlot* slot, const char* asked, double* largest) {
    ModelState* model = slot->current_model;
    if (!model || !asked || !largest) return;
    const int32_t c = model->columns;
    const uint32_t mode = qx_mxcsr_read();
    qx_mxcsr_write(QX_MXCSR_QUIET);
    RowPass pass;
    eng_rows_begin(slot, &pass);
    eng_irls_pass_begin(slot, model);
    while (eng_rows_next(slot, &pass)) {
        RowTerms terms;
        if (!row_terms(slot, model, *slot->frequency, &terms)) continue;
        // The row's design values are all usable numbers (the rule).
        for (int32_t j = 0; j < c; ++j) {
            const double v = std::fabs(terms.x[j]);
            if (asked[j] && v > largest[j]) largest[j] = v;
        }
    }
    eng_irls_pass_end(slot);
    qx_mxcsr_write(mode);
}

int32_t eng_accumulate_crossproducts(WorkerSlot* slot, const double* replicate_frequencies) {
    ModelState* model = slot->current_model;
    slot->crossproducts_rows = 0;
    slot->crossproducts_unstarted = 0;
    slot->crossproducts_below_floor = 0;
    slot->crossproducts_outside_range = 0;
    if (!model) return 1;
    // Counted for the run's judgement of its start, never in a replicate.
    const bool probability = !replicate_frequencies && eng_probability_link(model);
    const int64_t need = qx_packed_size(int64_t{model->columns} + 1);
    if (eng_zeroed_buffer(slot->work_pool, slot->crossproducts, slot->crossproducts_capacity, need) != 0)
        return eng_kernel_no_memory(slot, need);
    if (!slot->crossproducts) return 0;
    double area[KERNEL_BLOCK_AREA];
    KernelBlock block;
    if (eng_kernel_block_open(&block, area, slot->work_pool, model->columns, 1, nullptr, slot->crossproducts) != 0)
        return eng_kernel_no_memory(slot, block.stride);
    RowPass pass;
    eng_rows_begin(slot, &pass);
    eng_irls_pass_begin(slot, model);
    while (eng_rows_next_drawn(slot, &pass, replicate_frequencies)) {
        double f = *slot->frequency;
        if (replicate_frequencies) {
            // Every store row owns an entry, used or not.
            f = replicate_frequencies[slot->row_position];
            if (!eng_usable(f) || f < 1.0) continue;
        }
        RowTerms terms;
        bool outside = false;
        const RowUse use = row_use(slot, model, f, &terms, probability ? &outside : nullptr);
        if (use == RowUse::unstarted) ++slot->crossproducts_unstarted;
        if (use == RowUse::below_floor) ++slot->crossproducts_below_floor;
        if (outside) ++slot->crossproducts_outside_range;
        if (use != RowUse::used) continue;
        ++slot->crossproducts_rows;
        stage_terms(terms, model->columns, &block);
    }
    eng_irls_pass_end(slot);
    eng_kernel_block_close(&block);
    return 0;
}
