// Creating and configuring a model's optimiser before its run, and the test
// of the run's status.
#include "engine/fit/optimizer_setup.h"

#include "engine/models/response_unit.h"
#include "engine/models/sweep.h"
#include "engine/records/instance.h"
#include "engine/records/model_state.h"
#include "engine/records/worker_slot.h"
#include "engine/workers/optimizer_callbacks.h"
#include "platform/scalar_helpers.h"
#include "qxvela/codes.h"
#include "qxvela/missing.h"

namespace {

struct Target {
    ModelState* model;
    QxComponent* component;
    QxOptimizerCallback objective, gradient, hessian;
};

int32_t find_target(void* owner, int32_t mode, Target* t) {
    if (!owner) return 1;
    if (mode == ENG_SETUP_RUN) {
        auto* instance = static_cast<Instance*>(owner);
        *t = {instance->current_model, instance->optimizer_component, eng_objective_parallel, eng_gradient_parallel,
              eng_hessian_parallel};
    } else if (mode == ENG_SETUP_WORKER) {
        auto* slot = static_cast<WorkerSlot*>(owner);
        *t = {slot->current_model, slot->optimizer_component, eng_objective_local, eng_gradient_local,
              eng_hessian_local};
    } else {
        return 1;
    }
    return t->model ? 0 : 1;
}

// p lower bounds then p upper bounds in the model's bounds block.
void write_bounds(ModelState* m) {
    const int32_t p = m->param_count;
    if (!m->lower_bounds) {
        m->upper_bounds = nullptr;
        return;
    }
    m->upper_bounds = m->lower_bounds + p;
    for (int32_t i = 0; i < p; ++i) {
        m->lower_bounds[i] = -ENG_NO_BOUND;
        m->upper_bounds[i] = ENG_NO_BOUND;
    }
    // Bounds go only on the parameters that exist: the shape last, an
    // estimated scale before it (a fixed scale is no parameter).
    if (m->has_shape && p >= 1) m->lower_bounds[p - 1] = ENG_SCALE_LOWER_BOUND;
    const int32_t scale_at = p - 1 - (m->has_shape ? 1 : 0);
    if (m->has_scale && scale_at >= 0)
        m->lower_bounds[scale_at] = eng_scale_lower_bound(m);
}

// The node's ten limit values, in order, into their option fields.
void copy_limits(const ModelState* m, QxOptimizerOptions* o) {
    const ModelNode* node = m->node;
    o->limit_int_first = node->limit_first;
    o->limit_d0 = node->limits[0];
    o->limit_e0 = node->limits[1];
    o->limit_178 = node->limits[2];
    o->limit_180 = node->limits[3];
    o->limit_160 = node->limits[4];
    o->limit_150 = node->limits[5];
    o->limit_148 = node->limits[6];
    o->limit_int_ninth = node->limit_ninth;
    o->limit_tenth = node->limit_tenth;
    if (qx_is_missing(o->limit_150)) o->limit_150 = ENG_DEFAULT_SEVENTH_LIMIT;
    // The seventh limit is the optimiser's tolerance for a singular Hessian,
    // each pivot beside its own diagonal. Weights that spread wide leave the
    // Hessian as near singular beside its diagonal as the weighted sums of
    // the design, whose columns were judged without them: where the host
    // set no tolerance of its own, it is the floor those sums are held to.
    if (m->weights_judged_apart && !eng_positive(node->limits[5])) o->limit_150 = SWEEP_HELD_FLOOR;
}

}  // namespace

double eng_heavy_rows_factor(const ModelState* m) {
    // The unit is a power of four near the weights' typical size, so a mean
    // weight within 4 of it is a typical one; constant weights stay there.
    constexpr double kUnitSpread = 4.0;
    const double mean = m->row_weight_mean;
    if (!m->weights_judged_apart || !eng_usable(mean) || !(mean > kUnitSpread)) return 1.0;
    return mean / kUnitSpread;
}

double eng_fit_epsilon(const ModelState* m) {
    const double factor = eng_heavy_rows_factor(m);
    return factor > 1.0 && eng_usable(m->epsilon) ? m->epsilon / factor : m->epsilon;
}

double eng_scale_lower_bound(const ModelState* m) {
    if (m->family == FAMILY_NEGATIVE_BINOMIAL) return 0.0;
    const double floor = eng_fitted_scale_floor(m);
    return floor > 0.0 ? floor : ENG_SCALE_LOWER_BOUND;
}

int32_t eng_setup_optimizer(void* owner, int32_t mode) {
    Target t{};
    if (find_target(owner, mode, &t) != 0) return 2;
    ModelState* m = t.model;
    if (!m->optimizer) {
        if (!t.component || !t.component->qxOptimizerCreate) return 2;
        m->optimizer = t.component->qxOptimizerCreate(t.component, 0);
        if (!m->optimizer) return 2;
    }
    QxOptimizer* o = m->optimizer;
    QxOptimizerMethods* methods = o->methods;
    if (methods && methods->qxOptimizerReset) methods->qxOptimizerReset(o);
    if (o->callbacks) {
        o->callbacks->objective = t.objective;
        o->callbacks->objective_gradient = t.gradient;
        o->callbacks->objective_gradient_hessian = t.hessian;
    }
    QxOptimizerOptions* opt = o->options;
    if (methods && methods->qxOptimizerInitOptions) methods->qxOptimizerInitOptions(o, opt);
    write_bounds(m);
    if (opt) {
        opt->flag_13 = 1;
        opt->param_count = m->param_count;
        opt->lower = m->lower_bounds;
        opt->upper = m->upper_bounds;
        opt->start = m->estimates;
        opt->flags &= ~1u;
        opt->one_a4 = 1;
        opt->one_a8 = 1;
        opt->owner = owner;
        if (m->node) copy_limits(m, opt);
        opt->epsilon = eng_fit_epsilon(m);
    }
    if (methods && methods->qxOptimizerApplyOptions) methods->qxOptimizerApplyOptions(o);
    if (opt) opt->applied |= QX_OPT_OPTIONS_APPLIED;
    if (o->iteration) {
        o->iteration->evaluations = 0;
        o->iteration->counter = 0;
    }
    return 0;
}

int32_t eng_optimizer_succeeded(int32_t status) {
    return (status >= 0 && status <= 10) || (status >= 101 && status <= 108) || status == -12 ? 1 : 0;
}
