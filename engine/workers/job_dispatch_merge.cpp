// The merge of the workers' private results after every done event, on the
// dispatching thread.
#include <cstring>

#include "engine/models/response_unit.h"
#include "engine/records/instance.h"
#include "engine/records/job_buffers.h"
#include "engine/records/model_state.h"
#include "engine/records/worker_slot.h"
#include "engine/workers/job_dispatch.h"
#include "engine/workers/replicate_buffers.h"
#include "platform/pool_memory.h"
#include "platform/trap_guard.h"
#include "qxvela/codes.h"
#include "qxvela/fpmode.h"
#include "qxvela/missing.h"

namespace {

// a + b, missing when either is.
double add_or_missing(double a, double b) {
    if (qx_is_missing(a) || qx_is_missing(b)) return MISSING_INVALID;
    return a + b;
}

void clear(double* v, int64_t n) {
    if (v && n > 0) std::memset(v, 0, static_cast<size_t>(n) * sizeof(double));
}

// The workers' log-likelihood sums, gradients and Hessians, scaled by the
// model's objective factor so that the optimiser minimises. A failed job or
// a trapped worker makes the objective missing and stops the sums there.
void merge_likelihood(Instance* instance, ModelState* m, int32_t job, int32_t fold) {
    const int64_t p = m->param_count;
    const int64_t packed = p * (p + 1) / 2;
    QxOptimizer* optimizer = m->optimizer;
    double* g = (job != JOB_OBJECTIVE && optimizer && optimizer->point) ? optimizer->point->gradient : nullptr;
    double* h = nullptr;
    bool own_hessian = false;
    if (job == JOB_HESSIAN) {
        if (optimizer && optimizer->hessian) h = optimizer->hessian->packed;
        if (!h && instance->worker_count > 0 && instance->workers[0].job_result) {
            // Worker 0's own buffer takes the sum; its part is already in it.
            h = instance->workers[0].job_result->hessian;
            own_hessian = h != nullptr;
        }
    }
    m->objective = 0.0;
    double unit_weight = 0.0, weight_sum = 0.0;
    m->pearson_sum = 0.0;
    m->deviance_sum = 0.0;
    clear(g, p);
    if (!own_hessian) clear(h, packed);
    for (int32_t i = 0; i < instance->worker_count; ++i) {
        const WorkerSlot* slot = &instance->workers[i];
        if (!slot->active) continue;
        const JobResult* r = slot->job_result;
        if (fold != 0 || slot->error_flag || !r) {
            m->objective = MISSING_INVALID;
            break;
        }
        m->objective = add_or_missing(m->objective, r->objective_sum);
        unit_weight += r->unit_weight;
        weight_sum += r->weight_sum;
        m->pearson_sum = add_or_missing(m->pearson_sum, r->pearson_sum);
        m->deviance_sum = add_or_missing(m->deviance_sum, r->deviance_sum);
        if (g && r->gradient) eng_add_long(g, r->gradient, p);
        if (h && r->hessian && !(own_hessian && i == 0)) eng_add_long(h, r->hessian, packed);
    }
    m->fit_objective = m->objective;
    if (qx_is_missing(m->objective)) return;
    const double factor = m->objective_factor;
    m->objective *= factor;
    eng_objective_to_data_units(m, unit_weight);
    eng_take_mean_weight(m, unit_weight, weight_sum);
    if (g) eng_scale_long(g, p, factor);
    if (h) eng_scale_long(h, packed, factor);
}

// Worker 0's matrix accumulates the others', whose buffers then go. Sums
// that are each finite may leave the range when added: the addition is
// guarded, and a trap in it fails the job like a trap in a worker's pass
// (the first worker's error flag set), so that the run names the column and
// the row instead of ending at its own trap. 0, or QX_FAILED after a trap.
int32_t merge_crossproducts(Instance* instance, const ModelState* m) {
    if (instance->worker_count < 1) return 0;
    WorkerSlot* first = &instance->workers[0];
    double* sum = first->crossproducts;
    ResumeBlock block;
    TrapGuard guard{};
    volatile int32_t result = 0;
    const bool guarded = eng_trap_guard_add(&guard, &block) == 0;
    if (!guarded || ENG_TRAP_ARM(&block) == 0) {
        for (int32_t i = 1; i < instance->worker_count && sum; ++i) {
            const WorkerSlot* slot = &instance->workers[i];
            if (slot->active && slot->crossproducts) eng_add_long(sum, slot->crossproducts, m->crossproducts_packed);
        }
    } else {
        qx_mxcsr_write(QX_MXCSR_TRAPPING);
        eng_trap_guard_resumed();
        first->error_flag = 1;
        result = qx_status(QX_FAILED);
    }
    eng_trap_guard_remove(&guard);
    for (int32_t i = 1; i < instance->worker_count; ++i) {
        WorkerSlot* slot = &instance->workers[i];
        if (!slot->active || !slot->crossproducts) continue;
        eng_pool_free(slot->work_pool, slot->crossproducts);
        slot->crossproducts_capacity = 0;
    }
    return result;
}

}  // namespace

int32_t eng_merge_job_results(Instance* instance, int32_t job, int32_t fold) {
    // The replicates are merged whatever the fold: what the workers stored
    // and counted before a failure stays counted.
    if (job == JOB_REPLICATES) return eng_merge_replicates(instance, fold);
    ModelState* m = instance->current_model;
    if (!m) return fold;
    m->objective_factor = -1.0;
    if (job == JOB_OBJECTIVE || job == JOB_GRADIENT || job == JOB_HESSIAN) {
        merge_likelihood(instance, m, job, fold);
        return fold;
    }
    if (job == JOB_CROSSPRODUCTS) {
        if (fold != 0) return fold;
        return merge_crossproducts(instance, m);
    }
    return fold;
}
