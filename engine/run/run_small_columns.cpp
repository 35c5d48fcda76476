// A design column whose values are so small that their squares lie at the
// bottom of the doubles. The sums of squares and products then hold 0 for
// it, or a subnormal number that has lost most of its digits, and the sweep
// takes the column for a combination of the columns before it (aliased),
// which the data do not say: dropped from both models, it changes every
// other estimate. Nor may a column's squares merely be normal numbers: the
// sweep takes a column whose part outside the columns before it is as
// little as its tolerance times the column's sum of squares, and that part
// is its pivot, whose reciprocal must be a double and which must keep its
// digits; so the sum of squares must stay at least the smallest normal
// double over the tolerance. Such a column cannot be fitted in its own
// units either (its curvature in the likelihood underflows as well), so
// the run refuses it before any fit, naming it; the same values in other
// units fit. Every pass whose sums a sweep then judges is checked: the
// outcome's, which serves both models, and those a mediator takes with its
// own working weights.
//
// Ordinary data pay c comparisons of the merged diagonal: the workers'
// rows are read only when a diagonal element lies below that bound, to
// tell a column of tiny values from a column of zeros (which stays
// aliased, as the data say) and from ordinary values that the rows'
// weights bring below the range (not a matter of the column's units).
#include <cfloat>
#include <cmath>

#include "engine/models/crossproducts.h"
#include "engine/models/sweep.h"
#include "engine/records/instance.h"
#include "engine/records/memory_reason.h"
#include "engine/records/message_writer.h"
#include "engine/records/model_state.h"
#include "engine/records/worker_slot.h"
#include "engine/run/run_steps.h"
#include "platform/host_calls.h"
#include "platform/pool_memory.h"
#include "platform/scalar_helpers.h"
#include "qxvela/codes.h"
#include "qxvela/packed.h"

namespace {

constexpr char16_t kTooSmall[] =
    u"The values of the %hs column %lld are too small for double precision: their squares lie so near the bottom "
    u"of the doubles that the sums of squares and products of the %hs model's rows cannot tell the column from a "
    u"combination of the columns before it, so %hs. Rescaling %hs, to other units for example, lets it be fitted.";

// A diagonal sum of the cross-products (a sum of positive terms, one per
// row the job took, never missing after a job that did not trap) below the
// smallest normal double times `need`: the sweep's pivot on the column may
// then be no normal number (its reciprocal overflows: MASS::cats' body
// weights near 1e-154 leave the interaction's pivot at 4.7e-309 of a sum
// of 1.3e-306), or the sum one of subnormal terms that lost their digits
// (144 squares near 1e-309 sum to 1.3e-307, a normal number).
bool below_normal(double diagonal, double need) { return eng_usable(diagonal) && diagonal < DBL_MIN * need; }

// The sweep's relative tolerance for the model, as the sweep takes it.
double sweep_tolerance(const ModelState* model) {
    return model->epsilon > 0.0 ? model->epsilon : SWEEP_DEFAULT_TOLERANCE;
}

}  // namespace

double eng_run_crossproducts_rows(const Instance* instance) {
    int64_t rows = 0;
    for (int32_t i = 0; i < instance->worker_count; ++i)
        if (instance->workers[i].active) rows += instance->workers[i].crossproducts_rows;
    return rows > 1 ? static_cast<double>(rows) : 1.0;
}

int32_t eng_run_check_small_columns(Instance* instance) {
    const ModelState* model = instance->current_model;
    const double* matrix = instance->worker_count > 0 ? instance->workers[0].crossproducts : nullptr;
    if (!model || !matrix) return 0;
    const int32_t c = model->columns;
    // The mean term of a sum below the normal range, or a sum whose smallest
    // pivot (the tolerance's share of it) would be.
    const double tolerance = sweep_tolerance(model);
    const double need = std::fmax(eng_run_crossproducts_rows(instance), 1.0 / tolerance);
    bool any = false;
    for (int32_t j = 0; j < c && !any; ++j) any = below_normal(matrix[qx_packed_index(j, j)], need);
    if (!any) return 0;

    char* asked = eng_pool_new<char>(instance->pool, static_cast<uint64_t>(c));
    double* largest = eng_pool_new<double>(instance->pool, static_cast<uint64_t>(c));
    if (!asked || !largest) {
        eng_pool_free(instance->pool, asked);
        eng_pool_free(instance->pool, largest);
        return eng_out_of_memory(instance, u"The run could not judge the columns whose sums of squares underflow "
                                           u"(%lld bytes).",
                                 int64_t{c} * 9);
    }
    for (int32_t j = 0; j < c; ++j) asked[j] = below_normal(matrix[qx_packed_index(j, j)], need) ? 1 : 0;
    // The workers are idle between jobs: their rows are read here as the
    // cross-products job read them.
    for (int32_t i = 0; i < instance->worker_count; ++i)
        if (instance->workers[i].active) eng_crossproducts_largest_values(&instance->workers[i], asked, largest);

    // The first such column in the design's order is named, as the search
    // for sums that overflow names one: a tiny exposure or mediator makes
    // the interaction tiny too, and rescaling the one mends the other.
    int32_t column = -1;
    for (int32_t j = 0; j < c && column < 0; ++j)
        if (asked[j] && largest[j] > 0.0 && largest[j] * largest[j] * tolerance < DBL_MIN) column = j;
    const int32_t refused = column >= 0 ? 1 : 0;
    if (refused) {
        const DataDescriptor& d = instance->descriptor;
        const char* which = model->is_mediator ? "mediator" : "outcome";
        const int64_t position = int64_t{d.first_covariate} + column;
        // A mediator's own pass after the outcome's fit leaves that fit
        // standing.
        const char* consequence =
            instance->outcome_fitted ? "no estimate of the mediator model is given" : "no model was fitted";
        // The interaction's values are the exposure's times the mediator's.
        const bool interaction = position == d.interaction;
        eng_write_message(instance, QX_SEV_ERROR, ENG_ERR_DESIGN_VALUES_TOO_SMALL, which, position);
        eng_journal_print_text(instance->journal, QX_SEV_PLAIN, kTooSmall, interaction ? "interaction" : "design",
                               position, which, consequence,
                               interaction ? "the exposure or the mediator column" : "the column");
    }
    eng_pool_free(instance->pool, asked);
    eng_pool_free(instance->pool, largest);
    return refused;
}
