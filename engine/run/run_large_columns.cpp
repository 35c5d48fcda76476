// A design column whose values are so large that the sums of the fit's
// passes overflow. The cross-products that judge the columns take each row
// with the start's working weights; the fit's Hessian takes the same
// products with the working weights over the model's dispersion (a normal
// model's variance in the response's own unit), which is far below 1 for a
// response its design fits well, so the shared sweep may pass a column that
// the fit's first Hessian cannot sum: MASS::Cars93's horsepower near 1e153
// as a normal mediator, a design column of a normal outcome whose variance
// is 0.3 in its unit, had its sums of squares at 7.8e307 and the Hessian's
// at 2.3 times that, where the merge of the workers' sums overflowed (or a
// worker's own sum, which read as a likelihood not finite at the start).
// The run refuses such a column before any fit, naming it.
#include <cfloat>
#include <cmath>

#include "engine/models/response_unit.h"
#include "engine/records/instance.h"
#include "engine/records/message_writer.h"
#include "engine/records/model_state.h"
#include "engine/records/worker_slot.h"
#include "engine/run/run_steps.h"
#include "platform/host_calls.h"
#include "platform/scalar_helpers.h"
#include "qxvela/codes.h"

namespace {

constexpr char16_t kTooLarge[] =
    u"The values of the %hs column %lld are too large for double precision: the sums of squares and products of the "
    u"%hs model's rows, with the weights its fit gives them, would overflow, so no model was fitted. Rescaling %hs, "
    u"to other units for example, lets it be fitted.";

// The room the fit's passes take beyond the start's dispersion: the
// dispersion at the maximum (a normal variance (n - p) / n of the start's,
// less on the way there off the canonical link), and sums of terms of
// either sign, whose partial sums on the workers may exceed the whole.
constexpr double kPassRoom = 16.0;

// The factor by which the fit's Hessian weights exceed the start's working
// weights: 1 over the dispersion for a normal, gamma or inverse Gaussian
// model with a free scale, taken as the start's Pearson sum (the swept
// response's residual, in the response's own unit) over the rows, and at
// most that of the least spread the fit allows (a response its design fits
// exactly); 1 for the others, whose weights the start's are.
double dispersion_factor(const ModelState* m, double residual, double rows) {
    const bool divides = m->family == FAMILY_NORMAL || m->family == FAMILY_GAMMA ||
                         m->family == FAMILY_INVERSE_GAUSSIAN;
    if (!divides || !m->has_scale || !eng_scale_is_free(m) || m->location_scale) return 1.0;
    const double most = 1.0 / (ENG_SPREAD_FLOOR * ENG_SPREAD_FLOOR);
    if (!eng_usable(residual) || !(residual * most > rows)) return most;
    return std::fmax(rows / residual, 1.0);
}

}  // namespace

int32_t eng_run_check_large_columns(Instance* instance, const double* sums, double residual) {
    const ModelState* model = instance->outcome_model;
    if (!model || !sums || model->location_scale || model->proportional_hazards) return 0;
    const double rows = eng_run_crossproducts_rows(instance);
    const double bound = DBL_MAX / (kPassRoom * dispersion_factor(model, residual, rows));
    // The first estimable column in the design's order, as the search for
    // sums that overflow names one.
    int32_t column = -1;
    for (int32_t j = 0; j < model->columns && column < 0; ++j)
        if (model->aliasing[j] == '1' && eng_usable(sums[j]) && sums[j] > bound) column = j;
    if (column < 0) return 0;
    const DataDescriptor& d = instance->descriptor;
    const int64_t position = int64_t{d.first_covariate} + column;
    const bool interaction = position == d.interaction;
    eng_write_message(instance, QX_SEV_ERROR, ENG_ERR_DESIGN_VALUES_TOO_LARGE, "outcome", position);
    eng_journal_print_text(instance->journal, QX_SEV_PLAIN, kTooLarge, interaction ? "interaction" : "design", position,
                           "outcome", interaction ? "the exposure or the mediator column" : "the column");
    return 1;
}
