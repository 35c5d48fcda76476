// JOB_CROSSPRODUCTS on a worker: the IRLS-weighted cross-products of its
// rows, packed: X'W'X in the leading block, X'W'z in the last row and z'W'z
// in the last diagonal element.
#include "engine/job_buffers.h"
#include "engine/job_dispatch.h"
#include "engine/job_dispatch_kernels.h"
#include "engine/model_state.h"
#include "engine/row_distribution.h"
#include "engine/scalar_helpers.h"
#include "engine/worker_slot.h"
#include "qxvela/missing.h"
#include "specfun/specfun.h"

namespace {

// Exactly 0.0, tested by bits first: a missing value must not reach a
// comparison.
bool exactly_zero(const double* value) { return !qx_is_missing(*value) && *value == 0.0; }

bool row_counts(const WorkerSlot* slot) {
    if (!slot->exclusion || !exactly_zero(slot->exclusion)) return false;
    return !slot->censor_status || exactly_zero(slot->censor_status);
}

}  // namespace

int32_t eng_worker_crossproducts(WorkerSlot* slot) {
    ModelState* m = slot->current_model;
    if (!m) return 1;
    const int32_t c = m->columns;
    const int64_t r = m->columns_plus_one;
    if (eng_zeroed_buffer(slot->work_pool, slot->crossproducts, slot->crossproducts_capacity, r * (r + 1) / 2) != 0) {
        return 1;
    }
    double* matrix = slot->crossproducts;
    if (!matrix) return 0;
    double* last_row = matrix + static_cast<int64_t>(c) * (c + 1) / 2;
    const double* response = m->is_mediator ? slot->mediator_response : slot->outcome_response;
    RowPass pass;
    eng_rows_begin(slot, &pass);
    while (eng_rows_next(slot, &pass)) {
        if (!row_counts(slot)) continue;
        double zw[2];
        const double eta = eng_worker_irls_step(slot, m, response, &zw[0], &zw[1]);
        if (qx_is_missing(eta) || eng_any_missing(zw, 2)) continue;
        const double w = *slot->weight * *slot->frequency * zw[1];
        const double zw_prime = zw[0] * w;
        sf_packed_rank1_update(slot->covariates, c, w, matrix);
        sf_vec_axpy(last_row, last_row, slot->covariates, c, zw_prime);
        last_row[c] += zw[0] * zw_prime;
    }
    return 0;
}
