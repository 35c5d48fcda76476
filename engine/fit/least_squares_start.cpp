#include "engine/fit/least_squares_start.h"

#include <cstring>

#include "engine/models/crossproducts.h"
#include "engine/models/irls_step.h"
#include "engine/models/kernel_accumulate.h"
#include "engine/models/sweep.h"
#include "engine/records/model_state.h"
#include "engine/records/row_pass.h"
#include "engine/records/worker_slot.h"
#include "platform/scalar_helpers.h"
#include "qxvela/codes.h"
#include "qxvela/missing.h"
#include "qxvela/packed.h"

namespace {

// The rows the model's likelihood uses, with their frequency total: those of
// the cross-products that its fit on controls alone keeps.
double accumulate(WorkerSlot* slot, ModelState* model, const double* frequencies, KernelBlock* block) {
    double total = 0.0;
    RowPass pass;
    eng_rows_begin(slot, &pass);
    eng_irls_pass_begin(slot, model);
    while (eng_rows_next_drawn(slot, &pass, frequencies)) {
        if (model->controls_only && !eng_exactly_zero(*slot->outcome_response)) continue;
        // The likelihood leaves out a response that is not a usable number.
        if (!eng_usable(*(model->is_mediator ? slot->mediator_response : slot->outcome_response))) continue;
        const double f = frequencies ? frequencies[slot->row_position] : *slot->frequency;
        if (eng_crossproducts_stage_row(slot, model, f, block)) total += f;
    }
    eng_irls_pass_end(slot);
    return total;
}

}  // namespace

bool eng_least_squares_model(const ModelState* m) {
    const bool scale_free = eng_scale_is_free(m);
    return !m->location_scale && !m->proportional_hazards && m->family == FAMILY_NORMAL &&
           m->link == LINK_IDENTITY && !m->has_shape && (!m->has_scale || scale_free);
}

int32_t eng_least_squares_start(WorkerSlot* slot, ModelState* model, const double* frequencies, SweepHandle* sweep,
                                double* matrix, char* status) {
    if (!eng_least_squares_model(model) || !sweep || !matrix || !status) return 1;
    const int32_t c = model->columns;
    std::memset(matrix, 0, sizeof(double) * static_cast<size_t>(qx_packed_size(int64_t{c} + 1)));
    double area[KERNEL_BLOCK_AREA];
    KernelBlock block;
    if (eng_kernel_block_open(&block, area, slot->work_pool, c, 1, nullptr, matrix) != 0) return 1;
    const double total = accumulate(slot, model, frequencies, &block);
    eng_kernel_block_close(&block);

    if (eng_sweep_reuse(sweep, c + 1, matrix, status, 0) != 0) return 1;
    // Columns judged without the weights pivot as long as the weighted sums
    // hold them; otherwise the sweep keeps the tolerance it was made with.
    if (model->weights_judged_apart) eng_sweep_set_tolerance(sweep, eng_sweep_held_tolerance(model));
    for (int32_t k = 0; k < c; ++k) {
        if (model->aliasing[k] != '1') continue;
        if (eng_sweep_pivot(sweep, k) != 0 || status[k] != '1') return 1;
    }
    const double* response_row = matrix + qx_packed_index(c, 0);
    double scale = 0.0;
    if (model->has_scale) {
        if (!(total > 0.0)) return 1;
        scale = response_row[c] / total;
        if (!eng_positive(scale)) return 1;
    }
    int32_t at = 0;
    for (int32_t k = 0; k < c; ++k)
        if (model->aliasing[k] == '1') model->estimates[at++] = response_row[k];
    if (model->has_scale) model->estimates[at] = scale;
    return 0;
}
