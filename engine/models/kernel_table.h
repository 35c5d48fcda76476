// The row kernels a worker runs for its jobs: the slot's own table when it
// has one, else the engine's.
#pragma once

#include <cstdint>

struct ModelState;
struct WorkerSlot;

// The engine's kernels: the likelihood rule by the current model's class
// bytes (engine/models/glm_kernel.h), the starting-value IRLS step of one row
// (engine/models/irls_step.h), and a batch of bootstrap replicates, which its
// owner defines.
int32_t eff_run_replicates(WorkerSlot* slot);

int32_t eng_worker_accumulate_rows(WorkerSlot* slot);
double eng_worker_irls_step(WorkerSlot* slot, ModelState* model, const double* response, double* z, double* w);
int32_t eng_worker_run_replicates(WorkerSlot* slot);
