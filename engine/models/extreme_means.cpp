/*
 * Decides whether a model's means are binomial probabilities, keys a count of extreme means by the
 * model's address and parameter bits, stores a count with that key in the worker slot, and makes a
 * count with a pass of its own. The pass screens each row by the kernel's rule, skips responses
 * the family does not take, then forms the linear predictor and mean and tests the mean against
 * the extreme bounds.
 */
#include "engine/models/extreme_means.h"

#include <bit>

#include "engine/models/glm_response.h"
#include "engine/models/kernel_rows.h"
#include "engine/models/weight_unit.h"
#include "engine/records/model_state.h"
#include "engine/records/row_pass.h"
#include "engine/records/worker_slot.h"
#include "qxvela/codes.h"
#include "qxvela/missing.h"

bool eng_model_has_probabilities(const ModelState* model) {
    if (!model || model->location_scale || model->proportional_hazards) return false;
    return model->family == FAMILY_BINOMIAL || model->family == FAMILY_BINOMIAL_TRIALS;
}

uint64_t eng_extreme_means_key(const ModelState* model) {
    // FNV-1a over the model's address, its parameter count and the bits of
    // its parameters: equal parameters give equal keys.
    uint64_t key = 0xcbf29ce484222325ull;
    // Feeds the word's eight bytes low byte first, each XORed into the key and then multiplied by
    // the FNV prime.
    const auto mix = [&key](uint64_t word) {
        for (int b = 0; b < 64; b += 8) key = (key ^ ((word >> b) & 0xFF)) * 0x100000001b3ull;
    };
    mix(reinterpret_cast<uintptr_t>(model));
    mix(static_cast<uint64_t>(model->param_count));
    // Mixes bits, not values, so estimates of 0.0 and -0.0 give different keys.
    for (int32_t i = 0; i < model->param_count; ++i) mix(std::bit_cast<uint64_t>(model->estimates[i]));
    return key;
}

bool eng_counts_extreme_means(const WorkerSlot* slot, const ModelState* model) {
    return slot->eval_kind == JOB_HESSIAN && !slot->replicate_frequencies && eng_model_has_probabilities(model);
}

void eng_record_extreme_means(WorkerSlot* slot, const ModelState* model, int64_t extreme, int64_t used) {
    slot->extreme_means = extreme;
    slot->extreme_means_rows = used;
    // The key is taken at record time, so it names the parameters the model holds when the count
    // is stored.
    slot->extreme_means_key = eng_extreme_means_key(model);
}

void eng_count_extreme_means(WorkerSlot* slot, const ModelState* model, int64_t* extreme, int64_t* used) {
    *extreme = 0;
    *used = 0;
    // Without an exclusion column, or with design columns but no covariates, both counts stay 0.
    if (!eng_model_has_probabilities(model) || !slot->exclusion) return;
    if (model->columns > 0 && !slot->covariates) return;
    const double* response = model->is_mediator ? slot->mediator_response : slot->outcome_response;
    const bool all_estimable = eng_kernel_all_estimable(model);
    const double to_own = eng_weight_to_own(model);
    RowPass pass;
    eng_rows_begin(slot, &pass);
    while (eng_rows_next(slot, &pass)) {
        double f = 0.0, w = 0.0;
        if (eng_kernel_screen_row(model, slot, to_own, &f, &w) != RowScreen::use) continue;
        if (eng_glm_response_skipped(model->family, *response)) continue;
        const double eta = eng_kernel_linear_predictor(model, slot->covariates, *slot->offset, all_estimable);
        // A row whose predictor or mean is missing counts in neither total.
        if (qx_is_missing(eta)) continue;
        // The fit's last evaluation took these rows at these estimates, so
        // the mean has a value here as it had there.
        const double mu = model->link_methods.inverse_link(eta);
        if (qx_is_missing(mu)) continue;
        ++*used;
        if (eng_extreme_probability(mu)) ++*extreme;
    }
}
