// A resumption point of a worker's own, nested inside the job's: a trap in
// the guarded call comes back here instead of abandoning the whole job.
#pragma once

#include <cstdint>

struct WorkerSlot;

// Runs fn(context) with the worker's trap handler resuming at a block in
// this call's frame; the slot's previous block is put back afterwards,
// trapped or not. A trap inside fn makes the host's after-trap query, sets
// the worker's error flag and gives `trapped`; otherwise fn's result.
int32_t eng_worker_guarded(WorkerSlot* slot, int32_t (*fn)(void* context), void* context, int32_t trapped);
