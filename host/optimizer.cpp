// The optimiser's object and its operations: create, reset, option defaults,
// apply, release; run and covariance hand over to their own files.
#include "host/optimizer.h"

#include <cstring>
#include <new>

#include "host/optimizer_object.h"
#include "qxvela/fpmode.h"

namespace qxhost {
namespace {

// The status of the calling thread's last run, and whether it has made one.
thread_local int32_t t_last_run_status = 0;
thread_local bool t_has_run = false;

int32_t op_init_options(QxOptimizer* opt, QxOptimizerOptions* options) {
    if (!opt) return -1;
    init_options(options ? options : &object_of(opt)->options);
    return 0;
}

int32_t op_release(QxOptimizer** variable) {
    if (!variable || !*variable) return 0;
    delete object_of(*variable);
    *variable = nullptr;
    return 0;
}

int32_t op_reset(QxOptimizer* opt) {
    if (!opt) return -1;
    OptimizerObject* o = object_of(opt);
    std::memset(&o->callbacks, 0, sizeof o->callbacks);
    o->iteration.evaluations = 0;
    o->iteration.counter = 0;
    o->iteration.gradient_measure = 0.0;
    o->iteration.relative_measure = 0.0;
    o->flags.flag = 0;
    o->run_status = 0;
    o->last_covariance = -1;
    o->have_solution = false;
    o->at_x = false;
    return 0;
}

// Sizes every buffer from the parameter count. The gradient and Hessian
// buffers exist from here on, also for p = 0, because the callbacks write
// into them only when they exist.
int32_t op_apply_options(QxOptimizer* opt) {
    if (!opt) return -1;
    OptimizerObject* o = object_of(opt);
    if (!size_callback_buffers(o)) return QXH_OPT_BAD_OPTIONS;
    const size_t n = static_cast<size_t>(o->p), full = n * n;
    try {
        for (auto* v : {&o->x, &o->xt, &o->d, &o->ev, &o->coef, &o->dscale, &o->tmp, &o->tmp2, &o->w, &o->g, &o->gt,
                        &o->gw, &o->lo, &o->hi})
            v->assign(n, 0.0);
        for (auto* v : {&o->h, &o->ht, &o->hw, &o->fac, &o->vecs}) v->assign(full, 0.0);
        o->free_index.assign(n, 0);
        o->on_log.assign(n, 0);
    } catch (const std::bad_alloc&) {
        o->p = -1;
        o->point.gradient = nullptr;
        o->hessian.packed = nullptr;
        return QXH_OPT_NO_MEMORY;
    }
    o->have_solution = false;
    o->last_covariance = -1;
    return 0;
}

int32_t op_run(QxOptimizer* opt) {
    if (!opt) return QXH_OPT_BAD_OPTIONS;
    OptimizerObject* o = object_of(opt);
    o->caller_mxcsr = qx_mxcsr_read();
    qx_mxcsr_write(QX_MXCSR_QUIET);
    const int32_t status = run_minimiser(o);
    qx_mxcsr_write(o->caller_mxcsr);
    o->run_status = status;
    t_last_run_status = status;
    t_has_run = true;
    return status;
}

int32_t op_covariance(QxOptimizer* opt) {
    if (!opt) return -1;
    OptimizerObject* o = object_of(opt);
    // Mode 1 confirms the request before it: the caller reads its answer as
    // the covariance's success, so it repeats that status and leaves the
    // matrix alone.
    if (o->abi.covariance_mode == 1) return o->last_covariance;
    o->caller_mxcsr = qx_mxcsr_read();
    qx_mxcsr_write(QX_MXCSR_QUIET);
    o->last_covariance = covariance_request(o);
    qx_mxcsr_write(o->caller_mxcsr);
    return o->last_covariance;
}

QxOptimizerMethods g_methods = [] {
    QxOptimizerMethods m{};
    m.qxOptimizerInitOptions = op_init_options;
    m.qxOptimizerRelease = op_release;
    m.qxOptimizerReset = op_reset;
    m.qxOptimizerApplyOptions = op_apply_options;
    m.qxOptimizerRun = op_run;
    m.qxOptimizerCovariance = op_covariance;
    return m;
}();

}  // namespace
}  // namespace qxhost

bool qxhost_last_optimizer_run(int32_t* status) {
    if (qxhost::t_has_run) *status = qxhost::t_last_run_status;
    return qxhost::t_has_run;
}

QxOptimizer* qxhost_optimizer_create() {
    using namespace qxhost;
    OptimizerObject* o = new (std::nothrow) OptimizerObject{};
    if (!o) return nullptr;
    wire_records(o, &g_methods);
    init_options(&o->options);
    return &o->abi;
}
