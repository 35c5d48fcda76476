// The instance's method tables and kernels, which name the run and the effect
// stage. Every slot the host calls runs its operation with the instance's own
// services bound to the calling thread, so that whatever the operation
// reaches (waits, tasks, traps, journals, worker jobs) goes through the host
// the instance was created on.
#include "effects/bootstrap/bootstrap.h"
#include "effects/compute_effects.h"
#include "engine/frame/data_intake.h"
#include "engine/frame/input_items.h"
#include "engine/frame/lifecycle.h"
#include "engine/frame/result_items.h"
#include "engine/models/glm_kernel.h"
#include "engine/models/irls_step.h"
#include "engine/models/kernel_table.h"
#include "engine/records/worker_slot.h"
#include "engine/run/entry.h"
#include "engine/run/run_analysis.h"
#include "platform/services.h"

namespace {

// The engine's row kernels: the likelihood rule and the IRLS step of the
// models, and the bootstrap's replicate batch of the effect stage.
const WorkerKernels kEngineKernels = {eng_accumulate_rows, eng_irls_step, eff_run_replicates};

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

extern "C" InstanceHandle* eng_create_instance(ExtensionObject* object, const InstanceParams* params, QxJournal* sink) {
    InstanceHandle* handle = eng_make_instance(object, params, sink);
    if (!handle) return nullptr;
    eng_fill_instance_methods(handle->methods);
    eng_fill_compute_methods(handle->compute);
    // The workers wait for their first job, which reads the table only
    // after its go event.
    eng_install_worker_kernels(handle->instance, &kEngineKernels);
    return handle;
}
