/*
 * Counts the rows of one worker that the GLM kernel uses but whose response the model's family
 * skips or recodes. eng_count_refused_rows walks the worker's store once with eng_rows_begin and
 * eng_rows_next. For each row, refused_response asks the kernel's own screen whether the row is
 * used, then classifies the response with eng_glm_response. Only models that eng_model_may_refuse
 * admits are walked.
 */
#include "engine/models/refused_rows.h"

#include "engine/models/glm_response.h"
#include "engine/models/kernel_rows.h"
#include "engine/models/weight_unit.h"
#include "engine/records/model_state.h"
#include "engine/records/row_pass.h"
#include "engine/records/worker_slot.h"
#include "qxvela/codes.h"

namespace {

// The row as the kernel sees it: used, and its response not taken as given.
bool refused_response(const WorkerSlot* slot, const ModelState* model, double to_own, const double* response) {
    double f = 0.0, w = 0.0;
    // Rows the screen does not mark as used are never counted, whatever their response; f and w
    // take outputs this count does not need.
    if (eng_kernel_screen_row(model, slot, to_own, &f, &w) != RowScreen::use) return false;
    const GlmResponse r = eng_glm_response(model->family, *response);
    return r == GLM_RESPONSE_SKIPPED || r == GLM_RESPONSE_RECODED;
}

}  // namespace

bool eng_model_may_refuse(const ModelState* model) {
    // Location-scale and proportional-hazards models count nothing, whatever their family field
    // holds.
    if (!model || model->location_scale || model->proportional_hazards) return false;
    switch (model->family) {
    case FAMILY_POISSON:
    case FAMILY_NEGATIVE_BINOMIAL:
    case FAMILY_GAMMA:
    case FAMILY_INVERSE_GAUSSIAN:
    case FAMILY_BINOMIAL:
    case FAMILY_BINOMIAL_TRIALS: return true;
    default: return false;
    }
}

int64_t eng_count_refused_rows(WorkerSlot* slot, const ModelState* model) {
    // Returns 0 before any pass when slot->exclusion is unset.
    if (!eng_model_may_refuse(model) || !slot->exclusion) return 0;
    // A mediator model's rows are judged on the mediator response column.
    const double* response = model->is_mediator ? slot->mediator_response : slot->outcome_response;
    // Computed once and passed to the screen for every row.
    const double to_own = eng_weight_to_own(model);
    int64_t count = 0;
    RowPass pass;
    eng_rows_begin(slot, &pass);
    while (eng_rows_next(slot, &pass)) count += refused_response(slot, model, to_own, response) ? 1 : 0;
    return count;
}
