// JOB_CROSSPRODUCTS on a worker: the IRLS-weighted cross-products of its
// rows, packed: X'W'X in the leading block, X'W'z in the last row and z'W'z
// in the last diagonal element. The per-row rule (which rows enter, and how
// they are weighted) is the one the bootstrap's refits use too.
#include "engine/models/crossproducts.h"
#include "engine/records/worker_slot.h"
#include "engine/workers/job_dispatch.h"

int32_t eng_worker_crossproducts(WorkerSlot* slot) { return eng_accumulate_crossproducts(slot, nullptr); }
