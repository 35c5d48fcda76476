// A worker's own optimiser callbacks: its refits evaluate the worker's rows
// on the worker's thread, with no dispatch to the other workers.
#include <cstring>

#include "engine/fit/optimizer_setup.h"
#include "engine/models/glm_kernel.h"
#include "engine/models/kernel_table.h"
#include "engine/models/response_unit.h"
#include "engine/records/job_buffers.h"
#include "engine/records/model_state.h"
#include "engine/records/worker_slot.h"
#include "engine/workers/worker_guard.h"
#include "qxvela/codes.h"
#include "qxvela/missing.h"
#include "qxvela/packed.h"
#include "specfun/specfun.h"

namespace {

WorkerSlot* owner_of(QxOptimizer* o) {
    return o && o->options ? static_cast<WorkerSlot*>(o->options->owner) : nullptr;
}

// The objective into the optimiser's current point and objective place,
// and one more evaluation counted.
int32_t report(QxOptimizer* o, const ModelState* m) {
    // The optimiser minimises the objective of the response in its own unit.
    if (o->point) o->point->objective = m->fit_objective;
    if (o->iteration) {
        if (o->iteration->objective_out) *o->iteration->objective_out = m->fit_objective;
        ++o->iteration->evaluations;
    }
    return qx_is_missing(m->objective) ? 1 : 0;
}

void take_sums(ModelState* m, const JobResult* r) {
    m->objective = r->objective_sum;
    m->fit_objective = m->objective;
    m->pearson_sum = r->pearson_sum;
    m->deviance_sum = r->deviance_sum;
}

// The row pass under the callbacks' own resumption point: a trap in it
// comes back here as a failed evaluation instead of unwinding across the
// optimiser's frames.
int32_t accumulate(void* slot) { return eng_worker_accumulate_rows(static_cast<WorkerSlot*>(slot)); }

int32_t evaluate(QxOptimizer* o, int32_t kind) {
    WorkerSlot* w = owner_of(o);
    ModelState* m = w ? w->current_model : nullptr;
    if (!m) return 1;
    const int32_t p = m->param_count;
    double* gradient = o->point ? o->point->gradient : nullptr;
    // Without a gradient buffer there is nowhere to put derivatives: the
    // previous objective is handed back as it stands.
    if (kind != JOB_OBJECTIVE && !gradient) return report(o, m);

    // The worker's job stays what it is (a replicate batch): only the kind
    // of evaluation changes.
    w->eval_kind = kind;
    if (eng_alloc_job_buffers(w, kind) != 0) return 1;
    if (eng_worker_guarded(w, accumulate, w, ENG_KERNEL_FAILED) != 0) {
        m->objective = MISSING_INVALID;
        m->fit_objective = MISSING_INVALID;
        return report(o, m);
    }
    JobResult* r = w->job_result;
    m->objective_factor = -1.0;
    take_sums(m, r);
    double* hessian = nullptr;
    if (kind != JOB_OBJECTIVE) {
        std::memset(gradient, 0, sizeof(double) * static_cast<size_t>(p));
        sf_vec_add(gradient, gradient, r->gradient, p);
    }
    const int64_t packed = qx_packed_size(p);
    if (kind == JOB_HESSIAN) {
        hessian = o->hessian && o->hessian->packed ? o->hessian->packed : r->hessian;
        // A model left without parameters has no Hessian buffer to copy.
        if (hessian != r->hessian && packed > 0)
            std::memcpy(hessian, r->hessian, sizeof(double) * static_cast<size_t>(packed));
    }
    if (!qx_is_missing(m->objective)) {
        const double f = m->objective_factor;
        m->objective *= f;
        eng_objective_to_data_units(m, r->unit_weight);
        eng_take_mean_weight(m, r->unit_weight, r->weight_sum);
        if (gradient && kind != JOB_OBJECTIVE) sf_vec_scale(gradient, gradient, p, f);
        if (hessian) eng_scale_long(hessian, packed, f);
    }
    return report(o, m);
}

}  // namespace

extern "C" int32_t eng_objective_local(QxOptimizer* optimizer) { return evaluate(optimizer, JOB_OBJECTIVE); }

extern "C" int32_t eng_gradient_local(QxOptimizer* optimizer) { return evaluate(optimizer, JOB_GRADIENT); }

extern "C" int32_t eng_hessian_local(QxOptimizer* optimizer) { return evaluate(optimizer, JOB_HESSIAN); }
