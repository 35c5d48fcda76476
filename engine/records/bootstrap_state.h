// The bootstrap's records: the instance's BootstrapState (its main random
// stream first, then the copied options, the counters the merge fills after
// every batch and the stored replicate coefficients) and every bootstrap
// worker's WorkerBootstrap. The state is zero-filled from the instance pool,
// a worker's record from the worker's work pool.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rng/random_stream.h"

struct SweepHandle;

// The seven coefficients of every stored replicate, in the order of
// EffectCoefficients; entry i of each array belongs to the i-th stored
// replicate (mediator_covariates holds k' entries per replicate, from i*k').
// mediator_variance, the variance the formulas take (the mediator model's
// scale at the mean weight of the replicate's rows), exists only when the
// mediator model has a scale or a fixed normal one,
// outcome_interaction only with an interaction, mediator_covariates only
// when k' > 0.
struct ReplicateCoefficients {
    double* mediator_intercept;
    double* mediator_exposure;
    double* mediator_covariates;
    double* mediator_variance;
    double* outcome_exposure;
    double* outcome_mediator;
    double* outcome_interaction;
};
constexpr int32_t REPLICATE_ARRAYS = 7;

// The arrays of a ReplicateCoefficients by position, in field order.
inline double** eng_replicate_array(ReplicateCoefficients* c, int32_t i) { return &(&c->mediator_intercept)[i]; }
// Positions of the arrays that not every run keeps.
constexpr int32_t REPLICATE_COVARIATES = 2;   // k' entries per replicate
constexpr int32_t REPLICATE_VARIANCE = 3;
constexpr int32_t REPLICATE_INTERACTION = 6;

// The rejections and aliasing of a batch (a worker's) or of the whole
// bootstrap (the state's), added up by the merge.
struct ReplicateCounters {
    int32_t fit_failures;               // rejected with REPLICATE_FIT_FAILED
    int32_t aliasing_failures;          // rejected with REPLICATE_KEY_ALIASED or REPLICATE_BOTH_ALIASED
    int32_t exposure_aliased;           // with a newly aliased exposure column
    int32_t mediator_aliased;
    int32_t interaction_aliased;
    int32_t covariates_aliased;         // covariate columns alone newly aliased (refitted or rejected)
    int32_t covariate_failures;         // rejected with REPLICATE_COVARIATE_ALIASED
};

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
    ReplicateCounters counters;
    ReplicateCoefficients coefficients; // B entries each while the driver runs
    int32_t capacity;                   // entries the coefficient arrays hold
    int32_t kept_covariates;            // k' of the coefficient arrays
};
static_assert(offsetof(BootstrapState, stream) == 0);

// One bootstrap worker's record, in its WorkerSlot.bootstrap for one run.
struct WorkerBootstrap {
    uint8_t allow_covariate_aliasing;
    uint8_t unstratified;
    uint8_t pad[2];
    int32_t units;                      // n: the total frequency truncated; draws per replicate
    int32_t first_stratum_units;        // n1
    int32_t covariate_columns;          // the outcome model's covariate design columns
    int32_t outcome_parameters;         // p1
    int32_t mediator_parameters;        // p2
    int32_t has_mediator_scale;         // a variance per replicate: an estimated or a fixed normal scale
    int32_t has_interaction;
    double* outcome_estimates;          // p1: the full-data fit
    double* mediator_estimates;         // p2
    char* outcome_aliasing;             // the full-data outcome aliasing, one character per column
    double* counts;                     // max(rows, n): unit counts, then the row frequencies
    double* uniforms;                   // n
    RandomStream stream;                // the worker's own stream
    SweepHandle* sweep;                 // made by the first replicate, reused by the next
    ReplicateCoefficients coefficients; // the batch's stored replicates
    int32_t assigned;                   // replicates of the current batch
    int32_t capacity;                   // entries the coefficient arrays hold
    int32_t kept_covariates;            // k'
    int32_t failed;                     // replicates of the batch not stored
    ReplicateCounters counters;         // the batch's
    // Ours, made by the preparation for the whole run: the expansion's
    // first unit and unit count of every store row (two int64 per row) and
    // the replicate frequency of every row; neither where the rows are the
    // units themselves (then the unit counts are the row frequencies).
    int64_t* unit_map;
    double* frequencies;
    int64_t rows;                       // store rows
    int32_t stratified;                 // the draw splits the units in two ranges
    int32_t pad2;
    // Ours: the least-squares starts of normal identity-link copies, their
    // cross-products (packed, order of the outcome's columns + 1) and the
    // status of their sweep; none when neither copy takes such a start.
    double* start_crossproducts;
    char* start_status;
    // Ours: the full-data mediator aliasing, one character per mediator
    // column. Each copy's refits start from its own model's fit, laid out by
    // its own aliasing: the outcome's differs from the mediator's leading
    // columns where a proportional-hazards outcome drops its intercept.
    char* mediator_aliasing;
    // Ours: the variances of the full-data estimates (the diagonals of the
    // fitted covariances, p1 and p2 doubles; missing where a fit has none).
    // A refit whose standard error dwarfs the full data's has run off
    // towards an optimum at infinity (a separated or monotone likelihood).
    double* outcome_variances;
    double* mediator_variances;
    // Ours: the status of the sweep that inverts a refit's Hessian, one
    // character per parameter of either copy.
    char* hessian_status;
};
