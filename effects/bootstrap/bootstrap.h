// The nonparametric bootstrap of a run: the driver on the run thread, the
// replicate job on every worker, and the statistics and interval limits of
// every evaluation setting.
#pragma once

#include <cstdint>

#include "engine/records/evaluation_result.h"
#include "qxvela/host_abi.h"
#include "qxvela/records.h"

struct BootstrapState;
struct Instance;
struct WorkerSlot;

// Outcomes of one replicate.
enum ReplicateStatus : int32_t {
    REPLICATE_STORED = 0,
    REPLICATE_SWEEP_FAILED = 10,       // the cross-products or their sweep failed
    REPLICATE_KEY_ALIASED = 11,        // an exposure, mediator or interaction column newly aliased
    REPLICATE_COVARIATE_ALIASED = 12,  // only covariate columns, and that is not allowed
    REPLICATE_BOTH_ALIASED = 13,       // key and covariate columns, covariates not allowed
    REPLICATE_FIT_FAILED = 14,         // a refit did not succeed, or trapped
    REPLICATE_DRAW_FAILED = 16,        // the stream gave no uniforms
};

// Interval kinds of the statistics.
enum IntervalKind : int32_t {
    INTERVAL_BIAS_CORRECTED = 0,
    INTERVAL_PERCENTILE = 1,
    INTERVAL_NORMAL = 2,
};

// The whole bootstrap of a run: 0 done (also when too few replicates
// succeeded), 1 failure, QX_OUT_OF_MEMORY when memory refused what the
// bootstrap needs (the journal names what and its size). Every worker's
// bootstrap resources are released before it returns; the full-data
// results stay as the run left them.
int32_t eff_run_bootstrap(InstanceHandle* handle);

// Gives every worker all rows, its own stream and its model copies, one
// worker after the other; the first that memory leaves short of anything is
// left out with every worker after it, and the bootstrap goes on with those
// before it. 0; 1 when no worker could be prepared; 4 without a
// BootstrapState; QX_OUT_OF_MEMORY when memory left no worker prepared; 2
// when a worker's store refused a row for another reason. Every failure but
// 1 and 4 is said in the journal (the first worker's rows as the run's own
// distribution says them), and so is a worker that memory left out while
// others go on (a warning).
int32_t eff_prepare_bootstrap_workers(Instance* instance);
// Releases every worker's bootstrap resources. 0.
int32_t eff_release_bootstrap_workers(Instance* instance);

// The seed option of worker slot j: main + j + 1 when that fits the
// generator's seeds (and a double's integers), else reduced into
// [1, largest] so that distinct slots always get distinct seeds.
double eff_worker_seed(uint64_t main_seed, int32_t slot, uint64_t largest_seed);

// The expansion of units into rows for a worker holding every row: each
// row's first unit and unit count in its range (two int64 per store row,
// into map), under the unit rules (a negative weight or a missing,
// non-positive frequency takes no unit; a frequency is capped at what is
// left of its range; stratified: rows whose outcome response is exactly 0
// take units of the second range [n1, n)). Returns 1 when the rows can be
// the units themselves (no frequency column, no negative weight, not
// stratified, at least n rows), else 0. *short_units tells that the
// truncated frequencies of a range do not add up to its size.
int32_t eff_map_units(WorkerSlot* slot, int64_t* map, int32_t units, int32_t first_stratum_units,
                      int32_t stratified, int32_t* short_units);

// The worker side of JOB_REPLICATES: WorkerBootstrap.assigned replicates.
// 0, or 1 when the batch cannot run.
int32_t eff_run_replicates(WorkerSlot* slot);
// One range's draw: clears m counts, fills m uniforms from the worker's
// stream, scales them by m and counts the truncated positions (a position
// that rounds up to m counts at m - 1). 0, or 1 when the stream gives no
// uniforms.
int32_t eff_draw_resample_counts(WorkerSlot* slot, double* uniforms, double* counts, int32_t m);

// Statistics of one evaluation setting over the stored replicates. 0, or 1
// on exhausted memory or a failed replicate evaluation.
int32_t eff_summarize_row(Instance* instance, int32_t* replicates_used, EvaluationResult* result,
                          BootstrapState* state, const double* row, double alpha);
// One position: mean, standard error and the present limits. estimates
// none: the setting has no usable estimate of its own (its evaluation
// trapped or never completed), so its normal and bias-corrected limits,
// which are built around it, are missing. Always 0.
int32_t eff_effect_statistics(BootstrapStats* stats, int32_t position, int32_t n, int32_t width,
                              const double* values, const double* estimates, double* sort_buffer, double alpha);
// The normal-theory limits of a position that holds a ratio r, in place of
// the ones eff_effect_statistics wrote: on the log scale, exp(ln r -+ z
// SE/r) with the position's bootstrap standard error SE, as the delta-method
// limits of a ratio are formed, so that they are positive whatever r and SE
// (r -+ z SE goes below 0 for a skewed ratio). Missing without a positive
// ratio or a standard error; an upper limit beyond the doubles is missing, a
// lower one below them 0. Always 0.
int32_t eff_ratio_normal_limits(BootstrapStats* stats, int32_t position, const double* estimates, double alpha);
// The arrays of one BootstrapStats of `width` positions. 0, or 1.
int32_t eff_alloc_bootstrap_stats(BootstrapStats* stats, int32_t width, int32_t with_bc, int32_t with_percentile,
                                  int32_t with_normal, QxPool* pool);
