// The row kernels a worker runs for its jobs. The entry that creates an
// instance installs the engine's table in every worker slot: the likelihood
// rule and the IRLS step of the models, and the bootstrap's replicate batch,
// which belongs to the effect stage above the workers. A table may leave the
// row entries null: those run the models' own kernels; the replicate batch
// has no default below the effect stage.
#pragma once

#include <cstdint>

struct Instance;
struct ModelState;
struct WorkerKernels;
struct WorkerSlot;

// Points every worker slot of the instance at the table.
void eng_install_worker_kernels(Instance* instance, const WorkerKernels* kernels);

int32_t eng_worker_accumulate_rows(WorkerSlot* slot);
double eng_worker_irls_step(WorkerSlot* slot, ModelState* model, const double* response, double* z, double* w);
// 1 (the batch failed) when no table gives a replicate batch.
int32_t eng_worker_run_replicates(WorkerSlot* slot);
