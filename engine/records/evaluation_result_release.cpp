// Giving back what an evaluation setting's result holds.
#include "engine/records/evaluation_result.h"
#include "platform/pool_memory.h"

void eng_release_bootstrap_stats(QxPool* pool, BootstrapStats*& stats) {
    if (!stats) return;
    // Addresses rather than values, so the loop reads each array pointer through the record; only
    // the double arrays are listed, and the int32 extremes array is freed on its own.
    double** arrays[] = {&stats->mean,           &stats->std_error,        &stats->normal_lower,
                         &stats->normal_upper,   &stats->percentile_lower, &stats->percentile_upper,
                         &stats->bc_lower,       &stats->bc_upper};
    for (double** a : arrays) eng_pool_free(pool, *a);
    eng_pool_free(pool, stats->extremes);
    // The record itself goes last, after every array read through it.
    eng_pool_free(pool, stats);
}

void eng_release_evaluation_result(QxPool* pool, EvaluationResult* r) {
    double** arrays[] = {&r->effects,  &r->effects_se, &r->proportions, &r->proportions_se,
                         &r->excess,   &r->excess_se,  &r->ratios,      &r->ratios_se};
    for (double** a : arrays) eng_pool_free(pool, *a);
    // Each bootstrap record is passed by reference; a null one returns at once without freeing
    // anything.
    eng_release_bootstrap_stats(pool, r->boot_effects);
    eng_release_bootstrap_stats(pool, r->boot_proportions);
    eng_release_bootstrap_stats(pool, r->boot_excess);
    eng_release_bootstrap_stats(pool, r->boot_ratios);
}
