// Until the likelihood kernels, the starting values and the bootstrap land,
// a worker has nothing to run: a likelihood job fails, no row gives an IRLS
// step and a replicate batch does nothing. The real definitions replace
// these.
#include "engine/job_dispatch_kernels.h"
#include "qxvela/missing.h"

__attribute__((weak)) int32_t eng_accumulate_rows(WorkerSlot*) { return -1; }

__attribute__((weak)) double eng_irls_step(WorkerSlot*, ModelState*, const double*, double*, double*) {
    return MISSING_INVALID;
}

__attribute__((weak)) int32_t eff_run_replicates(WorkerSlot*) { return 0; }
