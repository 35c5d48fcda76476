// Whether the rows the outcome's start can take judge its columns. The start
// sets the mean at the response, and a link cannot start from a response
// outside its range (a logit link from a cost of 5000): those rows stay out
// of the cross-products whose sweep decides which columns of both models are
// estimable. Few rows left, or none, make every column they do not
// determine look aliased, a combination of the columns before it, which the
// data do not say; and the mediator model would be judged on the outcome's
// rows that remain. The design alone over every row the likelihood uses
// tells: when it finds a column estimable that the start's rows alias, the
// run ends before any fit, saying which response, which link and how many
// rows.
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
bool probability_start(const ModelState* m) {
    switch (m->link) {
    case LINK_LOGIT:
    case LINK_PROBIT:
    case LINK_CLOGLOG:
    case LINK_LOGLOG: return !m->location_scale && !m->proportional_hazards;
    case LINK_LOG: return m->family == FAMILY_BINOMIAL || m->family == FAMILY_BINOMIAL_TRIALS;
    default: return false;
    }
}

int32_t refuse(Instance* instance, const ModelState* m, int64_t outside, int64_t used) {
    const char* which = m->is_mediator ? "mediator" : "outcome";
    const DataDescriptor& d = instance->descriptor;
    const int64_t column = m->is_mediator ? d.mediator_response : d.outcome_response;
    const char* link = link_word(m->link);
    const int64_t total = used + outside;
    eng_write_message(instance, QX_SEV_ERROR, ENG_ERR_RESPONSES_OUTSIDE_LINK, which, link, outside, total);
    if (probability_start(m)) {
        const double s = m->start_shift, eps = m->epsilon;
        eng_journal_print_text(instance->journal, QX_SEV_PLAIN, kOutsideWithRange, which, column, link, outside,
                               total, which, eps * (1.0 + 2.0 * s) - s, (1.0 - eps) * (1.0 + 2.0 * s) - s);
    } else {
        eng_journal_print_text(instance->journal, QX_SEV_PLAIN, kOutside, which, column, link, outside, total, which);
    }
    return 1;
}

}  // namespace

int32_t eng_run_check_start_rows(Instance* instance, RunProgress* progress) {
    ModelState* m = instance->outcome_model;
    int64_t used = 0, outside = 0;
    for (int32_t i = 0; i < instance->worker_count; ++i) {
        const WorkerSlot& slot = instance->workers[i];
        if (!slot.active) continue;
        used += slot.crossproducts_rows;
        outside += slot.crossproducts_unstarted;
    }
    if (outside == 0) return 0;

    const int32_t c = m->columns;
    progress->judged_columns = eng_pool_new<char>(instance->pool, static_cast<uint64_t>(c) + 2);
    if (!progress->judged_columns)
        return eng_out_of_memory(instance, u"The run could not judge the outcome model's columns (%lld bytes).",
                                 int64_t{c} + 2);
    for (int32_t i = 0; i < instance->worker_count; ++i) instance->workers[i].error_flag = 0;
    m->crossproducts_design = 1;
    int32_t status = eng_run_crossproducts_job(instance);
    // The search for the row that trapped passes the rows as the job did.
    if (status != 0 && status != qx_status(QX_OUT_OF_MEMORY)) eng_run_report_trapped_crossproducts(instance);
    m->crossproducts_design = 0;
    if (status != 0) return status;
    status = eng_sweep_judge_columns(&progress->sweep, instance->workers[0].crossproducts, m, instance->pool,
                                     instance->worker_count, progress->judged_columns);
    eng_sweep_free(progress->sweep);
    progress->sweep = nullptr;
    if (status != 0) return status;
    bool too_few = false;
    for (int32_t j = 0; j < c; ++j) too_few = too_few || (progress->judged_columns[j] == '1' && m->aliasing[j] != '1');
    eng_pool_free(instance->pool, progress->judged_columns);
    return too_few ? refuse(instance, m, outside, used) : 0;
}
