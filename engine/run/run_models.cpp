// The run's two model records: made anew at every run from the nodes, and
// shared with the workers, which read them while a job runs.
#include "engine/models/model_init.h"
#include "engine/models/response_unit.h"
#include "engine/models/weight_unit.h"
#include "engine/records/instance.h"
#include "engine/records/model_state.h"
#include "engine/records/worker_slot.h"
#include "engine/run/run_refusal.h"
#include "engine/run/run_steps.h"
#include "platform/pool_memory.h"

namespace {

int32_t no_record(Instance* instance, const char* which) {
    return eng_out_of_memory(instance, u"The run could not have the %hs model's record (%lld bytes).", which,
                             static_cast<int64_t>(sizeof(ModelState)));
}

int32_t no_arrays(Instance* instance, const char* which) {
    return eng_out_of_memory(instance, u"The run could not have the %hs model's arrays.", which);
}

// The response's own unit, from the exponents of the rows taken in (index 0
// the outcome's, 1 the mediator's), and the weights' own unit, which a
// proportional-hazards likelihood, reading no weight, does without; and
// whether the columns are judged without the weights.
void give_unit(const Instance* instance, ModelState* m, int32_t role) {
    const ResponseExponents& e = instance->response_exponents;
    m->response_unit = eng_model_unit(m, e.sum[role], e.rows[role]);
    const WeightExponents& w = instance->weight_exponents;
    m->weight_unit = m->proportional_hazards ? 1.0 : eng_weight_unit_from_exponents(w.sum, w.rows);
    // Which columns are estimable is judged without the weights and
    // frequencies the rows come with (engine/models/sweep.h).
    const DataDescriptor& d = instance->descriptor;
    m->weights_judged_apart = (d.weight >= 0 && !m->proportional_hazards) || d.frequency >= 0 ? 1 : 0;
}

}  // namespace

int32_t eng_run_make_models(Instance* instance) {
    QxPool* pool = instance->pool;
    for (int32_t i = 0; i < instance->worker_count; ++i) {
        WorkerSlot* slot = &instance->workers[i];
        slot->outcome_model = slot->mediator_model = slot->current_model = nullptr;
    }
    instance->current_model = nullptr;
    eng_free_model(pool, instance->outcome_model);
    eng_free_model(pool, instance->mediator_model);

    instance->outcome_model = eng_pool_new<ModelState>(pool);
    if (!instance->outcome_model) return no_record(instance, "outcome");
    const int32_t outcome = eng_init_outcome_model(instance, instance->outcome_model);
    if (outcome == ENG_MODEL_NO_MEMORY) return no_arrays(instance, "outcome");
    if (outcome != 0) return outcome;
    give_unit(instance, instance->outcome_model, 0);
    instance->mediator_model = eng_pool_new<ModelState>(pool);
    if (!instance->mediator_model) return no_record(instance, "mediator");
    int32_t mediator = eng_init_mediator_model(instance, instance->mediator_model);
    if (mediator == ENG_MODEL_NO_MEMORY) mediator = no_arrays(instance, "mediator");
    if (mediator == 0) give_unit(instance, instance->mediator_model, 1);

    for (int32_t i = 0; i < instance->worker_count; ++i) {
        WorkerSlot* slot = &instance->workers[i];
        if (!slot->active) continue;
        slot->outcome_node = instance->outcome_node;
        slot->mediator_node = instance->mediator_node;
        slot->outcome_model = instance->outcome_model;
        slot->mediator_model = instance->mediator_model;
    }
    return mediator;
}

void eng_run_make_current(Instance* instance, ModelState* model) {
    instance->current_model = model;
    for (int32_t i = 0; i < instance->worker_count; ++i) {
        WorkerSlot* slot = &instance->workers[i];
        if (slot->active) slot->current_model = model;
    }
}
