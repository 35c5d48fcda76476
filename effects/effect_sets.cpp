/*
 * Prepares an EvaluationResult's output arrays for one evaluation. Each array is cleared if
 * present, or else taken zero-filled from the pool. Standard-error arrays are prepared only with
 * with_se, and the excess and ratio sets only on the ratio scale.
 */
#include <cstring>

#include "effects/evaluation.h"
#include "qxvela/codes.h"

namespace {

// Returns 1 only when the pool allocation fails. An existing array is reused and cleared for count
// doubles, so it must be at least that wide.
int32_t ensure_zeroed(double*& array, int32_t count, QxPool* pool) {
    const uint64_t bytes = static_cast<uint64_t>(count) * sizeof(double);
    if (array) {
        std::memset(array, 0, bytes);
        return 0;
    }
    array = static_cast<double*>(pool->qxPoolAlloc(pool, bytes, QX_ALLOC_ZERO));
    return array ? 0 : 1;
}

}  // namespace

int32_t eff_alloc_effect_sets(EvaluationResult* r, QxPool* pool, int32_t ratio_scale, int32_t with_se) {
    // The flags are cleared first, so they start at zero even if a later allocation fails.
    for (uint16_t& bits : r->se_beyond_doubles) bits = 0;
    if (ensure_zeroed(r->effects, DECOMPOSITION_SET_WIDTH, pool)) return 1;
    if (ensure_zeroed(r->proportions, ratio_scale ? PROPORTION_SET_RATIO_WIDTH : PROPORTION_SET_WIDTH, pool))
        return 1;
    if (with_se) {
        if (ensure_zeroed(r->effects_se, DECOMPOSITION_SET_WIDTH, pool)) return 1;
        if (ensure_zeroed(r->proportions_se, PROPORTION_SET_WIDTH, pool)) return 1;
    }
    // The first failure returns 1 and leaves the arrays prepared so far in place.
    if (!ratio_scale) return 0;
    if (ensure_zeroed(r->excess, EXCESS_SET_WIDTH, pool)) return 1;
    if (ensure_zeroed(r->ratios, RATIO_SET_WIDTH, pool)) return 1;
    if (with_se) {
        if (ensure_zeroed(r->excess_se, EXCESS_SET_WIDTH, pool)) return 1;
        if (ensure_zeroed(r->ratios_se, RATIO_SET_WIDTH, pool)) return 1;
    }
    return 0;
}
