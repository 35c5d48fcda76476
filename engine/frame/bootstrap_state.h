// The bootstrap's record of an instance: its main random stream first, then
// the copied options and the counters the merge fills after every batch of
// replicates. Zero-filled from the instance pool when replicates are asked
// for. The replicate coefficients follow the counters once the bootstrap
// stores them.
#pragma once

#include <cstdint>

#include "rng/random_stream.h"

struct BootstrapState {
    // Nothing is drawn from it: its seed is the seed in use, the base of the
    // workers' seeds and what the host reads back.
    RandomStream stream;
    uint8_t allow_covariate_aliasing;
    uint8_t unstratified;
    uint8_t pad[2];
    int32_t requested;                  // B
    int32_t workers;                    // workers taking part
    int32_t min_replicates;
    int32_t min_percentile_replicates;
    int32_t min_normal_replicates;
    int32_t drawn;                      // replicates processed
    int32_t succeeded;                  // replicates whose coefficients were stored
    int32_t fit_failures;
    int32_t aliasing_failures;
    int32_t exposure_aliased;
    int32_t mediator_aliased;
    int32_t interaction_aliased;
    int32_t covariates_aliased;
};
static_assert(offsetof(BootstrapState, stream) == 0);
