// The instance's method tables. Every slot the host calls runs its operation
// with the instance's own services bound to the calling thread, so that
// whatever the operation reaches (waits, tasks, traps, journals, worker
// jobs) goes through the host the instance was created on.
#include "effects/compute_effects.h"
#include "engine/frame/data_intake.h"
#include "engine/frame/input_items.h"
#include "engine/frame/lifecycle.h"
#include "engine/frame/result_items.h"
#include "engine/run/run_analysis.h"
#include "platform/services.h"

namespace {

// The instance's services, or the thread's own for a handle without them.
QxServices* services_for(InstanceHandle* handle) { return eng_services_of(eng_instance_of(handle)); }

template <auto Entry>
struct Bound;

template <typename... Args, int32_t (*Entry)(InstanceHandle*, Args...)>
struct Bound<Entry> {
    static int32_t call(InstanceHandle* handle, Args... args) {
        QxServices* const previous = eng_bind_services(services_for(handle));
        const int32_t result = Entry(handle, args...);
        eng_bind_services(previous);
        return result;
    }
};

int32_t bound_destroy(InstanceHandle** variable) {
    QxServices* const previous = eng_bind_services(services_for(variable ? *variable : nullptr));
    const int32_t result = eng_destroy_instance(variable);
    eng_bind_services(previous);
    return result;
}

}  // namespace

void eng_fill_instance_methods(InstanceMethods* methods) {
    methods->destroy = bound_destroy;
    methods->reset = Bound<&eng_reset_instance>::call;
    methods->get_result_item = Bound<&eng_get_result_item>::call;
    methods->set_input_item = Bound<&eng_set_input_item>::call;
    methods->begin_data = Bound<&eng_begin_data>::call;
    methods->add_row = Bound<&eng_add_row>::call;
    methods->end_data = Bound<&eng_end_data>::call;
    // run and run_alt are one operation.
    methods->run = Bound<&eng_run_analysis>::call;
    methods->run_alt = methods->run;
}

// The host's direct call of an effect kernel.
void eng_fill_compute_methods(ComputeMethods* compute) {
    compute->compute_effects = reinterpret_cast<void*>(&Bound<&eff_compute_effects>::call);
}
