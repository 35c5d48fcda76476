// Until the partial-likelihood kernel lands, its models cannot be
// evaluated. The real definition replaces this.
#include "engine/models/glm_kernel.h"

__attribute__((weak)) int32_t eng_accumulate_partial_likelihood(WorkerSlot*) { return ENG_KERNEL_FAILED; }
