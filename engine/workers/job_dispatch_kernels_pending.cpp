// Until the bootstrap lands, a replicate batch does nothing; its real
// definition replaces this one.
#include "engine/workers/job_dispatch_kernels.h"

__attribute__((weak)) int32_t eff_run_replicates(WorkerSlot*) { return 0; }
