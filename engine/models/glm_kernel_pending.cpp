// Until the location-scale and partial-likelihood kernels land, their models
// cannot be evaluated. The real definitions replace these.
#include "engine/models/glm_kernel.h"

__attribute__((weak)) int32_t eng_accumulate_location_scale(WorkerSlot*) { return ENG_KERNEL_FAILED; }
__attribute__((weak)) int32_t eng_accumulate_partial_likelihood(WorkerSlot*) { return ENG_KERNEL_FAILED; }
