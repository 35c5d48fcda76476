// "qxmiro": worker pools. Each pool runs posted task records on its own
// threads, which join the host (a task and the trapping floating-point mode)
// for their life.
#pragma once

#include <cstdint>

#include "qxvela/components_abi.h"

// A new pool of params->workers threads (at least 1, at most 256), or null.
QxWorkerPool* qxhost_worker_pool_create(const QxWorkerPoolParams* params);

// Pool threads alive in the process, for tests that look for leftovers.
int64_t qxhost_worker_pool_threads();
