// Result items of the bootstrap: the seed in use and the replicate counters.
// The counters read 0 without a bootstrap record; the seed has no data then.
#include "engine/frame/result_items.h"
#include "engine/records/bootstrap_state.h"
#include "engine/records/instance.h"
#include "qxvela/codes.h"

namespace {

// Counter differences wrap like the host's 32-bit arithmetic would.
int32_t wrapping_difference(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// Replicates rejected for a reason other than a failed fit, a key column
// or covariate columns alone newly aliased: each rejection counts under its
// own reason, so that the rejections add up to drawn - succeeded.
int32_t other_failures(const BootstrapState& state) {
    const ReplicateCounters& c = state.counters;
    const int32_t rejected = wrapping_difference(state.drawn, state.succeeded);
    return wrapping_difference(
        wrapping_difference(wrapping_difference(rejected, c.fit_failures), c.aliasing_failures),
        c.covariate_failures);
}

int32_t counter(const BootstrapState& state, int32_t item) {
    switch (item) {
    case RESULT_BOOT_DRAWN: return state.drawn;
    case RESULT_BOOT_SUCCEEDED: return state.succeeded;
    case RESULT_BOOT_FIT_FAILURES: return state.counters.fit_failures;
    case RESULT_BOOT_OTHER_FAILURES: return other_failures(state);
    case RESULT_BOOT_ALIASING_FAILURES: return state.counters.aliasing_failures;
    // Replicates with covariate columns alone newly aliased: rejected when
    // that is not allowed, else refitted.
    case RESULT_BOOT_COVARIATES_ONLY: return state.counters.covariates_aliased;
    default: return state.workers;
    }
}

}  // namespace

void eng_locate_bootstrap_item(const Instance* instance, int32_t item, ResultItemSource* source) {
    const BootstrapState* state = instance->bootstrap;
    if (item == RESULT_BOOT_SEED) {
        eng_result_bytes(source, state ? &state->stream.seed : nullptr, sizeof(uint64_t));
        return;
    }
    const int32_t value = state ? counter(*state, item) : 0;
    eng_result_value(source, &value, sizeof value);
}
