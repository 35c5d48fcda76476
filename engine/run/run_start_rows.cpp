// Whether the rows a model's start can take judge its columns. The start
// sets the mean at the response, and a link cannot start from a response
// outside its range (a logit link from a cost of 5000): those rows stay out
// of the start's cross-products. The outcome's decide which columns of both
// models are estimable: few rows left, or none, make every column they do
// not determine look aliased, a combination of the columns before it, which
// the data do not say; and the mediator model would be judged on the
// outcome's rows that remain. A mediator starts from a pass of its own rows
// on its link's scale: with too few of them it is left with the shared
// sweep's regression of its response on the identity scale, far from its
// link's (a mean near 130 as a logit), and its fit reports estimates that
// mean nothing. The design alone over every row the likelihood uses
// tells: when it finds a column estimable that the start's rows alias, the
// run ends before any fit, saying which response, which link and how many
// rows.
//
// A Poisson, gamma, inverse Gaussian or negative binomial start also leaves
// out a row whose start mean lies below the fit's floor, where the family's
// starting variance is missing: the model's epsilon, in the response's own
// unit where the model follows the response's units (engine/models/
// response_unit.h), so that only values far below the others' size fall
// under it, whatever the column's units; a Poisson or negative binomial
// count below the epsilon itself, which the column rescaled would pass.
// Those rows are counted apart and named so. A mediator on a link that sets its start mean
// at the response is left by them with the shared sweep's regression, from
// which many such fits converge; one whose fit then fails, or ends where the
// optimiser's checks doubt a maximum, is said to be too small instead.
//
// Rows outside the range of a link that takes the response as a probability
// that the rest can judge without are fitted: a normal likelihood has a
// value at a cost of 5000 whatever the mean, and the fit takes it, but no
// mean on the link comes near it, so the estimates describe a mean held
// inside (0, 1). Nor does any mean reach a response of 0 or 1, or one just
// beyond them, which the start clamps inside and takes. Nothing in the fit
// says so (a probit fit of such costs ends cleanly), so the run does,
// before the fits, counting every row the likelihood uses whose response no
// mean on the link reaches (engine/models/probability_link.h).
#include "engine/models/irls_step.h"
#include "engine/models/probability_link.h"
#include "engine/models/response_unit.h"
#include "engine/models/sweep.h"
#include "engine/records/instance.h"
#include "engine/records/memory_reason.h"
#include "engine/records/message_writer.h"
#include "engine/records/model_state.h"
#include "engine/records/worker_slot.h"
#include "engine/run/run_steps.h"
#include "platform/host_calls.h"
#include "platform/pool_memory.h"
#include "qxvela/codes.h"

namespace {

constexpr char16_t kOutsideWithRange[] =
    u"The %hs response (column %lld) lies outside the range of the %hs link in %lld of the %lld rows the %hs "
    u"model uses (its starting values take responses between %.6g and %.6g): the other rows are too few to judge "
    u"which of the model's columns are estimable, so no model was fitted.";
constexpr char16_t kOutside[] =
    u"The %hs response (column %lld) lies outside the range of the %hs link in %lld of the %lld rows the %hs "
    u"model uses (its starting values cannot take them): the other rows are too few to judge which of the "
    u"model's columns are estimable, so no model was fitted.";

// Means below the fit's floor: the family's variance at the start is
// missing there, whatever the link. A floor that follows the response's
// units passes the values of a column in any units; one that does not is
// the model's epsilon, which the column rescaled would pass.
constexpr char16_t kBelowUnitFloor[] =
    u"The %hs response (column %lld) lies below the fit's floor (%.6g: the model's epsilon times %.6g, the size of "
    u"its typical value) in %lld of the %lld rows the %hs model uses: values so small beside the others that its "
    u"starting values take no mean there, and the other rows are too few to judge which of the model's columns "
    u"are estimable, so no model was fitted.";
constexpr char16_t kBelowUnitFloorFit[] =
    u"The %hs response (column %lld) lies below the fit's floor (%.6g: the model's epsilon times %.6g, the size of "
    u"its typical value) in %lld of the %lld rows the %hs model uses: values so small beside the others that its "
    u"starting values take no mean there, and the other rows are too few to start the model; from a start taken "
    u"from the outcome model's rows its fit %hs, so no estimate of it is given.";
constexpr char16_t kBelowFloor[] =
    u"The %hs response (column %lld) lies below the model's epsilon (%.6g) in %lld of the %lld rows the %hs model "
    u"uses: values too small for the fit's floor, since its starting values take no mean below the epsilon, and "
    u"the other rows are too few to judge which of the model's columns are estimable, so no model was fitted. "
    u"Rescaling the column, to other units for example, lets it be fitted.";
constexpr char16_t kBelowFloorFit[] =
    u"The %hs response (column %lld) lies below the model's epsilon (%.6g) in %lld of the %lld rows the %hs model "
    u"uses: values too small for the fit's floor, since its starting values take no mean below the epsilon, and "
    u"the other rows are too few to start the model; from a start taken from the outcome model's rows its fit "
    u"%hs, so no estimate of it is given. Rescaling the column, to other units for example, lets it be fitted.";

// Responses outside a probability link's range that the fit takes: a
// binomial likelihood counts each as a success, every other one has a value
// for it that no mean on the link reaches.
constexpr char16_t kOutsideFitted[] =
    u"The %hs response (column %lld) lies outside the range of the %hs link in %lld of the %lld rows the %hs "
    u"model uses (at or below 0, or at or above 1): a mean on this link lies only inside (0, 1) and cannot reach "
    u"them. The likelihood has a value for them and the fit takes them, so the estimates describe a mean held "
    u"inside (0, 1), not these responses.";
constexpr char16_t kOutsideFittedBinomial[] =
    u"The %hs response (column %lld) lies outside the range of the %hs link in %lld of the %lld rows the %hs "
    u"model uses (below 0 or above 1): a risk on this link lies only inside %hs and cannot reach them. The "
    u"binomial likelihood counts each as a success and the fit takes them so: the estimates describe the risk of "
    u"a response other than 0.";

const char* link_word(int32_t link) {
    switch (link) {
    case LINK_IDENTITY: return "identity";
    case LINK_LOGIT: return "logit";
    case LINK_PROBIT: return "probit";
    case LINK_LOG: return "log";
    case LINK_CLOGLOG: return "cloglog";
    case LINK_LOGLOG: return "loglog";
    case LINK_RECIPROCAL: return "reciprocal";
    case LINK_INVERSE_SQUARE: return "inverse-square";
    default: return "model's";
    }
}

// The links whose start clamps the response as a probability take the
// responses y with (y + s) / (1 + 2s) strictly between eps and 1 - eps.
bool probability_start(const ModelState* m) { return eng_probability_link(m); }

// Over the active workers, what the current model's last cross-products
// pass found: the rows it used and those whose response the start cannot
// take, outside the range its link starts from or below the floor of the
// family's starting variance; and on a probability link the rows the
// likelihood uses whose response no mean on the link reaches, started or
// not.
struct PassRows {
    int64_t used = 0;
    int64_t outside = 0;
    int64_t below_floor = 0;
    int64_t outside_range = 0;
    int64_t left_out() const { return outside + below_floor; }
};
PassRows pass_rows(const Instance* instance) {
    PassRows rows;
    for (int32_t i = 0; i < instance->worker_count; ++i) {
        const WorkerSlot& slot = instance->workers[i];
        if (!slot.active) continue;
        rows.used += slot.crossproducts_rows;
        rows.outside += slot.crossproducts_unstarted;
        rows.below_floor += slot.crossproducts_below_floor;
        rows.outside_range += slot.crossproducts_outside_range;
    }
    return rows;
}

// What a model's start pass left out, and the rows its likelihood uses as
// the design alone's pass counts them (0 until that pass is made).
struct StartRows {
    PassRows start;
    int64_t used = 0;
};

// The responses the start of a probability link takes: y with
// (y + s) / (1 + 2s) strictly between eps and 1 - eps.
void start_range(const ModelState* m, double* low, double* high) {
    const double s = m->start_shift, eps = m->epsilon;
    *low = eps * (1.0 + 2.0 * s) - s;
    *high = (1.0 - eps) * (1.0 + 2.0 * s) - s;
}

const char* model_word(const ModelState* m) { return m->is_mediator ? "mediator" : "outcome"; }

int64_t response_column(const Instance* instance, const ModelState* m) {
    const DataDescriptor& d = instance->descriptor;
    return m->is_mediator ? d.mediator_response : d.outcome_response;
}

// The error and the line naming the response, why the start left rows out
// (outside the link's range, or below the fit's floor when only such
// rows were left out), how many, and the rows the likelihood uses. The
// outcome is refused before any fit; a mediator's fit_end says how its fit
// ended from the other start. Returns 1.
int32_t refuse(Instance* instance, const ModelState* m, const StartRows& rows, const char* fit_end) {
    const char* which = model_word(m);
    const int64_t column = response_column(instance, m);
    const int64_t total = rows.used;
    const double eps = m->epsilon;
    if (rows.start.outside == 0) {
        const int64_t below = rows.start.below_floor;
        const double unit = eng_own_unit(m);
        eng_write_message(instance, QX_SEV_ERROR, ENG_ERR_RESPONSES_BELOW_FLOOR, which, below, total, eps * unit);
        QxJournal* journal = instance->journal;
        if (eng_response_has_units(m) && fit_end)
            eng_journal_print_text(journal, QX_SEV_PLAIN, kBelowUnitFloorFit, which, column, eps * unit, unit, below,
                                   total, which, fit_end);
        else if (eng_response_has_units(m))
            eng_journal_print_text(journal, QX_SEV_PLAIN, kBelowUnitFloor, which, column, eps * unit, unit, below,
                                   total, which);
        else if (fit_end)
            eng_journal_print_text(journal, QX_SEV_PLAIN, kBelowFloorFit, which, column, eps, below, total, which,
                                   fit_end);
        else
            eng_journal_print_text(journal, QX_SEV_PLAIN, kBelowFloor, which, column, eps, below, total, which);
        return 1;
    }
    const char* link = link_word(m->link);
    const int64_t outside = rows.start.outside;
    eng_write_message(instance, QX_SEV_ERROR, ENG_ERR_RESPONSES_OUTSIDE_LINK, which, link, outside, total);
    if (probability_start(m)) {
        double low = 0.0, high = 0.0;
        start_range(m, &low, &high);
        eng_journal_print_text(instance->journal, QX_SEV_PLAIN, kOutsideWithRange, which, column, link, outside,
                               total, which, low, high);
    } else {
        eng_journal_print_text(instance->journal, QX_SEV_PLAIN, kOutside, which, column, link, outside, total, which);
    }
    return 1;
}

// The warning and the line for rows outside a probability link's range that
// the model's fit takes, when it has any; nothing otherwise.
void warn_outside_fitted(Instance* instance, const ModelState* m, const StartRows& rows) {
    if (rows.start.outside_range == 0 || !probability_start(m)) return;
    const char* which = model_word(m);
    const char* link = link_word(m->link);
    const int64_t column = response_column(instance, m), outside = rows.start.outside_range, total = rows.used;
    eng_write_message(instance, QX_SEV_WARNING, ENG_WARN_RESPONSES_OUTSIDE_LINK_FITTED, which, link, outside, total);
    if (eng_binomial_family(m->family))
        // The log link's risks reach 1; the others' stay below it.
        eng_journal_print_text(instance->journal, QX_SEV_PLAIN, kOutsideFittedBinomial, which, column, link, outside,
                               total, which, m->link == LINK_LOG ? "(0, 1]" : "(0, 1)");
    else
        eng_journal_print_text(instance->journal, QX_SEV_PLAIN, kOutsideFitted, which, column, link, outside, total,
                               which);
}

// The current model's cross-products job, checked (a column too small for
// its sums, with other weights than the shared pass's or other rows,
// refuses the model: 1, with *refused set). These passes judge columns, as
// the shared one did: without the weights when they came with the rows.
int32_t crossproducts_pass(Instance* instance, bool* refused) {
    ModelState* m = instance->current_model;
    m->crossproducts_unweighted = m->weights_judged_apart;
    const int32_t status = eng_run_checked_crossproducts(instance, refused);
    m->crossproducts_unweighted = 0;
    return status;
}

// The columns of the current model as the workers' merged cross-products
// judge them (c characters and a zero byte in status).
int32_t judge_columns(Instance* instance, RunProgress* progress, const ModelState* m, char* status) {
    const int32_t rc = eng_sweep_judge_columns(&progress->sweep, instance->workers[0].crossproducts, m,
                                               instance->pool, instance->worker_count, status);
    eng_sweep_free(progress->sweep);
    progress->sweep = nullptr;
    return rc;
}

// The rows the current model's likelihood uses, counted by a pass of the
// design alone into rows->used, when no judgement of the design counted
// them yet and the model has rows to warn of. 0, or the pass's status.
int32_t count_likelihood_rows(Instance* instance, ModelState* m, StartRows* rows) {
    if (rows->used > 0 || rows->start.outside_range == 0 || !probability_start(m)) return 0;
    bool refused = false;
    m->crossproducts_design = 1;
    const int32_t status = crossproducts_pass(instance, &refused);
    m->crossproducts_design = 0;
    if (status == 0) rows->used = pass_rows(instance).used;
    return status;
}

// After the start's pass of the current model left out rows (rows->start):
// the design alone over every row the likelihood uses judges the columns
// into design, counting those rows into rows->used, and a column estimable
// there that the start's rows alias (start_judged) refuses the model
// (refuse, with fit_end): 1, with *refused set. Otherwise 0, or the status
// of the pass or the sweep that failed.
int32_t judge_start_rows(Instance* instance, RunProgress* progress, ModelState* m, const char* start_judged,
                         char* design, StartRows* rows, const char* fit_end, bool* refused) {
    m->crossproducts_design = 1;
    int32_t status = crossproducts_pass(instance, refused);
    m->crossproducts_design = 0;
    if (status != 0) return status;
    rows->used = pass_rows(instance).used;
    status = judge_columns(instance, progress, m, design);
    if (status != 0) return status;
    bool too_few = false;
    for (int32_t j = 0; j < m->columns; ++j) too_few = too_few || (design[j] == '1' && start_judged[j] != '1');
    if (!too_few) return 0;
    *refused = true;
    return refuse(instance, m, *rows, fit_end);
}

// The current model's own start pass, judged as the outcome's is when it
// leaves out rows of the kind asked for (below the floor alone, or any):
// the start's rows judge the columns into start_judged, then the design
// alone; rows gets what the passes counted. 0, 1 when refused (*refused
// set), or the status of the pass or the sweep that failed.
int32_t judge_own_start(Instance* instance, RunProgress* progress, ModelState* m, bool below_floor_alone,
                        const char* fit_end, char* design, char* start_judged, StartRows* rows, bool* refused) {
    int32_t status = crossproducts_pass(instance, refused);
    if (status != 0) return status;
    rows->start = pass_rows(instance);
    if ((below_floor_alone ? rows->start.below_floor : rows->start.left_out()) == 0)
        return below_floor_alone ? 0 : count_likelihood_rows(instance, m, rows);
    status = judge_columns(instance, progress, m, start_judged);
    if (status != 0) return status;
    return judge_start_rows(instance, progress, m, start_judged, design, rows, fit_end, refused);
}

// Whether the mediator's own start is judged before any fit: a pass of its
// rows with its working responses and weights, as the outcome's. Its start
// leaves out a response outside its link's range only where the link takes
// it as a probability; there the shared sweep's regression of its response
// on the identity scale, which it would be left with, means nothing on its
// link's scale. On the other links the start sets a mean at every response
// and leaves out only a response whose variance there is degenerate (a
// binary mediator on the identity link, a gamma one below the model's
// epsilon on the log link): such a mediator starts from the shared
// regression, which serves many of them (eng_run_check_mediator_floor).
bool mediator_start_judged(const ModelState* m) { return eng_glm_model(m) && probability_start(m); }

// Room for the judgement of c columns by a design alone and by a start, in
// the progress record. 0, or QX_OUT_OF_MEMORY with its line.
int32_t judged_buffers(Instance* instance, RunProgress* progress, int64_t c, char** design, char** start_judged) {
    progress->judged_columns = eng_pool_new<char>(instance->pool, 2 * static_cast<uint64_t>(c + 2));
    if (!progress->judged_columns)
        return eng_out_of_memory(instance, u"The run could not judge the models' columns (%lld bytes).",
                                 2 * (c + 2));
    *design = progress->judged_columns;
    *start_judged = *design + c + 2;
    return 0;
}

}  // namespace

int32_t eng_run_check_start_rows(Instance* instance, RunProgress* progress) {
    ModelState* outcome = instance->outcome_model;
    StartRows outcome_rows;
    outcome_rows.start = pass_rows(instance);
    ModelState* mediator = instance->mediator_model;
    const bool outcome_warned = outcome_rows.start.outside_range > 0 && probability_start(outcome);
    if (outcome_rows.start.left_out() == 0 && !outcome_warned && !mediator_start_judged(mediator)) return 0;

    // The design's judgement, then the mediator start's, for the larger design.
    const int64_t c = outcome->columns > mediator->columns ? outcome->columns : mediator->columns;
    char *design = nullptr, *start_judged = nullptr;
    int32_t status = judged_buffers(instance, progress, c, &design, &start_judged);
    if (status != 0) return status;
    // The outcome's start judged its columns in the shared sweep. A refused
    // outcome leaves the mediator to be judged all the same, so that the
    // run names every response its link cannot start from.
    bool refused = false;
    if (outcome_rows.start.left_out() > 0)
        status = judge_start_rows(instance, progress, outcome, outcome->aliasing, design, &outcome_rows, nullptr,
                                  &refused);
    else
        status = count_likelihood_rows(instance, outcome, &outcome_rows);
    StartRows mediator_rows;
    if ((status == 0 || refused) && mediator_start_judged(mediator)) {
        eng_run_make_current(instance, mediator);
        const int32_t judged = judge_own_start(instance, progress, mediator, false, nullptr, design, start_judged,
                                               &mediator_rows, &refused);
        eng_run_make_current(instance, outcome);
        if (judged != 0) status = judged;
    }
    eng_pool_free(instance->pool, progress->judged_columns);
    // Said only of fits that follow: a refused run fits neither model.
    if (status == 0) {
        warn_outside_fitted(instance, outcome, outcome_rows);
        warn_outside_fitted(instance, mediator, mediator_rows);
    }
    return status;
}

int32_t eng_run_check_mediator_floor(Instance* instance, RunProgress* progress) {
    ModelState* m = instance->mediator_model;
    if (!eng_glm_model(m) || probability_start(m) || !eng_start_has_floor(m->family)) return 0;
    const char* fit_end = nullptr;
    if (m->fit_failed)
        fit_end = "failed";
    else if (m->optimizer_flag || m->gradient_check || m->relative_check)
        fit_end = "ended where its estimates may not be the likelihood's maximum";
    else
        return 0;
    char *design = nullptr, *start_judged = nullptr;
    int32_t status = judged_buffers(instance, progress, m->columns, &design, &start_judged);
    if (status != 0) return status;
    bool refused = false;
    StartRows rows;
    status = judge_own_start(instance, progress, m, true, fit_end, design, start_judged, &rows, &refused);
    eng_pool_free(instance->pool, progress->judged_columns);
    if (refused) instance->mediator_fitted = 0;
    return status;
}
