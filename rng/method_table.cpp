// Shared slot functions: the state-size report and the fillers of slots a
// generator does not support.
#include "rng/generator.h"

int32_t rng_report_state_size(const char* name, int32_t state_bytes) {
    rng_message(RNG_SEV_INFO, RNG_MSG_STATE_SIZE, name, static_cast<int64_t>(state_bytes));
    return state_bytes;
}

int32_t rng_unsupported(void*, const uint8_t*, int32_t, uint64_t) { return 0; }
int32_t rng_unsupported(void*, uint32_t) { return 0; }
int32_t rng_unsupported(void*, uint64_t) { return 0; }
int32_t rng_unsupported_double(void*, double) { return 0; }

void rng_no_dump(void*, int32_t) {}
