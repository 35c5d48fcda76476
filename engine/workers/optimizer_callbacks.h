// The optimiser's callbacks for a fit on the instance's data: each runs one
// likelihood job on every worker and hands the merged result to the
// optimiser. The instance is found through the options' owner pointer.
#pragma once

#include <cstdint>

#include "qxvela/components_abi.h"

extern "C" {
int32_t eng_objective_parallel(QxOptimizer* optimizer);
int32_t eng_gradient_parallel(QxOptimizer* optimizer);
int32_t eng_hessian_parallel(QxOptimizer* optimizer);
}

// Runs any job for a caller that holds only the optimiser. After a
// likelihood job the optimiser receives the objective and one more
// evaluation. 0, or 1 when the current model's objective is missing
// afterwards, or when the job could not be prepared or posted (the
// optimiser's records are then untouched).
int32_t eng_run_job_for_optimizer(QxOptimizer* optimizer, int32_t job);
