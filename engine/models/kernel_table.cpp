/*
 * Sends each worker's row accumulation and IRLS step through the table installed in its slot,
 * falling back to the models' own kernels when the slot has no table or the entry is null; the
 * replicate batch has no such fallback.
 */
#include "engine/models/kernel_table.h"

#include "engine/models/glm_kernel.h"
#include "engine/models/irls_step.h"
#include "engine/records/instance.h"
#include "engine/records/worker_slot.h"

void eng_install_worker_kernels(Instance* instance, const WorkerKernels* kernels) {
    // Only the pointer is stored, so the table must stay valid for as long as any slot may call
    // through it.
    for (int32_t i = 0; i < instance->worker_count; ++i) instance->workers[i].kernels = kernels;
}

int32_t eng_worker_accumulate_rows(WorkerSlot* slot) {
    const WorkerKernels* k = slot->kernels;
    return (k && k->accumulate_rows) ? k->accumulate_rows(slot) : eng_accumulate_rows(slot);
}

double eng_worker_irls_step(WorkerSlot* slot, ModelState* model, const double* response, double* z, double* w) {
    const WorkerKernels* k = slot->kernels;
    return (k && k->irls_step) ? k->irls_step(slot, model, response, z, w) : eng_irls_step(slot, model, response, z, w);
}

int32_t eng_worker_run_replicates(WorkerSlot* slot) {
    const WorkerKernels* k = slot->kernels;
    return (k && k->run_replicates) ? k->run_replicates(slot) : 1;
}
