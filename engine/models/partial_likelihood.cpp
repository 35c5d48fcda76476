// The proportional-hazards model's log partial likelihood over one worker's
// rows (every row of the data, on the one worker that evaluates it), with
// Breslow's handling of tied times, and by request its gradient and Hessian
// (log-likelihood orientation; the dispatcher's factor -1 turns them into
// the objective).
//
// The rows come in decreasing order of time, tied rows adjacent. The risk
// set of the events at time t is every row with a time at or above t, so the
// risk-set sums S = sum f e^eta, A = sum f e^eta x and B = sum f e^eta x x'
// grow row by row, and every row of a tie group is in the risk set of the
// group's own events. A group is closed when the next time arrives (or the
// rows end); its events, of summed frequency d, then add
//   sum f eta - d ln S,   sum f x - d A/S,   -d (B/S - A A'/S^2).
// Nothing is buffered, so no tie group is too large.
//
// The sums are kept relative to the largest eta seen so far, c: S, A and B
// hold e^-c times their values and are rescaled when c rises, so no
// exponential overflows whatever eta is, and ln S = ln(S e^-c) + c exactly.
//
// Rows left out: exclusion not exactly 0, no usable time, no censoring
// status (the run counts those), frequency 0, a design value that gives no
// linear predictor. A frequency that is missing or negative, a time above
// the open group's time, or a risk-set sum that is not a positive number at
// an event fails the evaluation. The weight column is not read.
#include <cmath>
#include <cstring>

#include "engine/models/censored.h"
#include "engine/models/glm_kernel.h"
#include "engine/models/kernel_accumulate.h"
#include "engine/models/kernel_rows.h"
#include "engine/records/model_state.h"
#include "engine/records/row_pass.h"
#include "engine/records/worker_slot.h"
#include "platform/host_calls.h"
#include "platform/scalar_helpers.h"
#include "qxvela/codes.h"
#include "specfun/specfun.h"

namespace {

constexpr char16_t kUnsorted[] =
    u"The proportional-hazards rows are not in decreasing order of time: row %lld has the time %.17g after the "
    u"time %.17g.";

struct RiskSets {
    const ModelState* model;
    int32_t kind;
    int32_t q;
    const double* design;
    JobResult* result;
    KernelBlock* events;  // the events' f x and each group's A A' term, into the result
    double* a;            // A e^-c (q doubles)
    double* b;            // B e^-c (packed, order q; kind 7)
    double* x;            // the row's compact design values (q doubles)
    int64_t packed;
    double centre;        // c
    double s;             // S e^-c
    double group_time;
    double events_f;      // d of the open group
    double events_eta;    // sum f eta of its events
    uint8_t centred;      // c is set (a row has been used)
    uint8_t group_open;
    uint8_t all_estimable;  // no design column is aliased
};

void copy(double* to, const double* from, int32_t n) {
    for (int32_t j = 0; j < n; ++j) to[j] = from[j];
}

// A rise of the centre multiplies the risk-set sums by r = e^(c_old - c_new).
void rescale(RiskSets& g, double r) {
    g.s *= r;
    if (g.kind == JOB_OBJECTIVE) return;
    for (int32_t j = 0; j < g.q; ++j) g.a[j] *= r;
    if (g.kind != JOB_HESSIAN) return;
    for (int64_t k = 0; k < g.packed; ++k) g.b[k] *= r;
}

// The open group's events against the risk set as it stands, which holds
// every row read so far.
int32_t close_group(RiskSets& g) {
    const double d = g.events_f;
    if (d == 0.0) return ENG_KERNEL_OK;
    if (!std::isgreater(g.s, 0.0) || !std::isfinite(g.s)) return ENG_KERNEL_FAILED;
    g.result->objective_sum += (g.events_eta - d * g.centre) - d * std::log(g.s);
    g.events_f = 0.0;
    g.events_eta = 0.0;
    if (g.kind == JOB_OBJECTIVE) return ENG_KERNEL_OK;
    // gradient -= (d/S) A; Hessian += (d/S^2) A A' - (d/S) B.
    const double w = d / g.s;
    KernelRow row = eng_kernel_block_row(g.events);
    copy(row.x, g.a, g.q);
    *row.a = -w;
    *row.b = g.kind == JOB_HESSIAN ? w / g.s : 0.0;
    if (g.kind == JOB_HESSIAN) eng_kernel_add_scaled(g.result->hessian, g.b, g.packed, -w);
    return ENG_KERNEL_OK;
}

// An event when the status truncates to 0 (or there is no status column);
// *used is false for a row without a status.
bool is_event(const WorkerSlot* slot, bool* used) {
    *used = true;
    if (!slot->censor_status) return true;
    const double status = *slot->censor_status;
    *used = !eng_is_nan(status);
    return eng_censoring_code(status) == CENSOR_EXACT;
}

int32_t unsorted(const WorkerSlot* slot, double t, double before) {
    if (slot->journal)
        eng_journal_print_text(slot->journal, QX_SEV_ERROR, kUnsorted, static_cast<long long>(slot->row_position + 1),
                               t, before);
    return ENG_KERNEL_FAILED;
}

int32_t ph_row(RiskSets& g, WorkerSlot* slot) {
    if (!eng_exactly_zero(*slot->exclusion)) return ENG_KERNEL_OK;
    const double t = *slot->outcome_response;
    if (!eng_usable(t)) return ENG_KERNEL_OK;
    bool with_status = true;
    const bool event = is_event(slot, &with_status);
    if (!with_status) return ENG_KERNEL_OK;
    if (g.group_open && t > g.group_time) return unsorted(slot, t, g.group_time);
    const double f = eng_row_frequency(slot);
    if (!eng_usable(f) || f < 0.0) return ENG_KERNEL_FAILED;
    if (eng_exactly_zero(f)) return ENG_KERNEL_OK;
    const double eta = eng_kernel_linear_predictor(g.model, g.design, *slot->offset, g.all_estimable);
    slot->kernel_scratch.linear_predictor = eta;
    if (!eng_usable(eta)) return ENG_KERNEL_OK;

    if (g.group_open && t != g.group_time && close_group(g) != ENG_KERNEL_OK) return ENG_KERNEL_FAILED;
    g.group_time = t;
    g.group_open = 1;
    if (!g.centred) {
        g.centre = eta;
        g.centred = 1;
    } else if (eta > g.centre) {
        rescale(g, sf_exp(g.centre - eta));
        g.centre = eta;
    }
    const double e = f * sf_exp(eta - g.centre);
    g.s += e;
    if (event) {
        g.events_f += f;
        g.events_eta += f * eta;
    }
    if (g.kind == JOB_OBJECTIVE) return ENG_KERNEL_OK;
    eng_kernel_compact_design(g.model, g.design, g.x, g.all_estimable);
    eng_kernel_add_scaled(g.a, g.x, g.q, e);
    if (g.kind == JOB_HESSIAN) eng_kernel_add_rank1(g.b, g.x, g.q, e);
    if (event) {
        KernelRow row = eng_kernel_block_row(g.events);
        copy(row.x, g.x, g.q);
        *row.a = f;
        *row.b = 0.0;
    }
    return ENG_KERNEL_OK;
}

}  // namespace

int32_t eng_accumulate_partial_likelihood(WorkerSlot* slot) {
    if (!eng_kernel_call_usable(slot, true)) return ENG_KERNEL_FAILED;
    const ModelState* m = slot->current_model;
    const int32_t kind = slot->eval_kind;

    RiskSets g{};
    g.model = m;
    g.all_estimable = eng_kernel_all_estimable(m) ? 1 : 0;
    g.kind = kind;
    g.q = m->param_count;
    g.design = slot->covariates;
    g.result = slot->job_result;
    g.packed = static_cast<int64_t>(g.q) * (g.q + 1) / 2;

    // A and the row's design values live in the job's vectors, B in its
    // first block; the job's buffers were sized for the model.
    JobResult* r = g.result;
    KernelBlock events{};
    double area[KERNEL_BLOCK_AREA];
    g.events = &events;
    if (kind != JOB_OBJECTIVE) {
        if (g.q > 0 && (!r->ph_vectors || r->ph_vectors_capacity < 3 * int64_t{g.q}))
            return eng_kernel_no_memory(slot, 3 * int64_t{g.q});
        if (kind == JOB_HESSIAN && g.q > 0 && (!r->ph_blocks || r->ph_blocks_capacity < 3 * g.packed))
            return eng_kernel_no_memory(slot, 3 * g.packed);
        g.a = r->ph_vectors;
        g.x = g.q > 0 ? r->ph_vectors + 2 * g.q : nullptr;
        g.b = kind == JOB_HESSIAN ? r->ph_blocks : nullptr;
        if (g.q > 0) std::memset(g.a, 0, sizeof(double) * 3 * static_cast<size_t>(g.q));
        if (g.b && g.q > 0) std::memset(g.b, 0, sizeof(double) * 3 * static_cast<size_t>(g.packed));
        double* hessian = kind == JOB_HESSIAN ? r->hessian : nullptr;
        if (eng_kernel_block_open(&events, area, slot->work_pool, g.q, 0, r->gradient, hessian) != 0)
            return eng_kernel_no_memory(slot, events.stride);
    }

    int32_t status = eng_kernel_each_row(slot, [&] { return ph_row(g, slot); });
    if (status == ENG_KERNEL_OK) status = close_group(g);

    if (kind != JOB_OBJECTIVE) eng_kernel_block_close(&events);
    return status;
}
