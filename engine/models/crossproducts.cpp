// The weighted cross-products of the starting values, one row at a time.
#include "engine/models/crossproducts.h"

#include <cmath>
#include <cstring>

#include "engine/models/kernel_accumulate.h"
#include "engine/models/kernel_rows.h"
#include "engine/models/kernel_table.h"
#include "engine/records/job_buffers.h"
#include "engine/records/model_state.h"
#include "engine/records/row_pass.h"
#include "engine/records/worker_slot.h"
#include "platform/scalar_helpers.h"
#include "qxvela/packed.h"

namespace {

bool exactly_zero(const double* value) { return value && eng_exactly_zero(*value); }

}  // namespace

int32_t eng_crossproducts_stage_row(WorkerSlot* slot, ModelState* model, double frequency, KernelBlock* block) {
    if (!exactly_zero(slot->exclusion)) return 0;
    if (slot->censor_status && !exactly_zero(slot->censor_status)) return 0;
    const double weight = *slot->weight;
    // The kernels refuse a weight or frequency that is not a usable number;
    // such a row must not shape the start either.
    if (!eng_usable(weight) || !eng_usable(frequency)) return 0;
    if (weight < ENG_KERNEL_WEIGHT_FLOOR || !(frequency > 0.0)) return 0;
    const int32_t c = model->columns;
    const double* x = slot->covariates;
    if (!eng_all_usable(x, c)) return 0;

    const double* response = model->is_mediator ? slot->mediator_response : slot->outcome_response;
    double zw[2];
    const double eta = eng_worker_irls_step(slot, model, response, &zw[0], &zw[1]);
    if (!eng_usable(eta) || !eng_all_usable(zw, 2)) return 0;

    // The design block takes t*x*x', the last row t*z*x and its diagonal
    // element z*(t*z): the response is the one extra parameter.
    const double t = weight * zw[1] * frequency;
    const double tz = t * zw[0];
    KernelRow row = eng_kernel_block_row(block);
    if (c > 0) std::memcpy(row.x, x, sizeof(double) * static_cast<size_t>(c));
    *row.a = 0.0;
    *row.b = t;
    double* response_terms = eng_kernel_extra(row, 0);
    response_terms[0] = 0.0;
    response_terms[1] = tz;
    response_terms[2] = zw[0] * tz;
    return 1;
}

int32_t eng_accumulate_crossproducts(WorkerSlot* slot, const double* replicate_frequencies) {
    ModelState* model = slot->current_model;
    if (!model) return 1;
    const int64_t need = qx_packed_size(int64_t{model->columns} + 1);
    if (eng_zeroed_buffer(slot->work_pool, slot->crossproducts, slot->crossproducts_capacity, need) != 0) return 1;
    if (!slot->crossproducts) return 0;
    double area[KERNEL_BLOCK_AREA];
    KernelBlock block;
    if (eng_kernel_block_open(&block, area, slot->work_pool, model->columns, 1, nullptr, slot->crossproducts) != 0)
        return 1;
    RowPass pass;
    eng_rows_begin(slot, &pass);
    while (eng_rows_next_drawn(slot, &pass, replicate_frequencies)) {
        double f = *slot->frequency;
        if (replicate_frequencies) {
            // Every store row owns an entry, used or not.
            f = replicate_frequencies[slot->row_position];
            if (!eng_usable(f) || f < 1.0) continue;
        }
        eng_crossproducts_stage_row(slot, model, f, &block);
    }
    eng_kernel_block_close(&block);
    return 0;
}
