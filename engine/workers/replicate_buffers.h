// What the workers hold for the bootstrap's replicate batches: the
// per-batch coefficient arrays, their merge into the instance's
// BootstrapState after every JOB_REPLICATES, and the release of a worker's
// whole bootstrap record.
#pragma once

#include <cstdint>

#include "qxvela/host_abi.h"

struct Instance;
struct ReplicateCoefficients;
struct WorkerSlot;

// Sizes the worker's coefficient arrays for WorkerBootstrap.assigned
// replicates: kept when they hold enough, else made anew zero-filled (the
// variance, interaction and covariate arrays only when the worker's record
// asks for them). 0, or 1 on exhausted memory or a slot without a record;
// *asked, when given, then holds the bytes of the array the pool refused (0
// for a slot without a record or a pool).
int32_t eng_alloc_replicate_buffers(WorkerSlot* slot, int64_t* asked = nullptr);

// Frees the seven arrays, those present, and clears them.
void eng_free_replicate_arrays(QxPool* pool, ReplicateCoefficients* coefficients);

// Merges the batch of every active worker into the instance's state, in slot
// order: each worker's stored replicates are appended behind those already
// there and its counters added. Once every requested replicate is drawn the
// workers' sweeps and coefficient arrays go. Returns fold, or QX_FAILED when
// a worker's batch would overrun the state's arrays (nothing of that worker
// or later ones is appended then).
int32_t eng_merge_replicates(Instance* instance, int32_t fold);

// Everything the bootstrap gave a worker: its record with every array and
// its sweep, its record store (the run reopens it), its model copies with
// their optimisers and the pointers the preparation set. Nothing for a slot
// without a record.
void eng_release_worker_bootstrap(WorkerSlot* slot);
