// Until the location-scale and partial-likelihood kernels and the bootstrap
// land, their models cannot be evaluated and a replicate has no frequencies.
// The real definitions replace these.
#include "engine/models/glm_kernel.h"

__attribute__((weak)) int32_t eng_accumulate_location_scale(WorkerSlot*) { return ENG_KERNEL_FAILED; }
__attribute__((weak)) int32_t eng_accumulate_partial_likelihood(WorkerSlot*) { return ENG_KERNEL_FAILED; }
__attribute__((weak)) const double* eng_replicate_counts(WorkerSlot*) { return nullptr; }
