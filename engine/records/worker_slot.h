// One persistent worker thread of an instance: its events and thread, the
// private record store holding its share of the rows, the row buffer with
// the role pointers the likelihood kernels read, and its private job result.
//
// The run thread writes every field a worker reads before posting go and
// reads what the worker wrote only after its done event; nothing else is
// shared while a job runs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qxvela/components_abi.h"
#include "qxvela/host_abi.h"
#include "qxvela/records.h"

struct Instance;
struct ModelState;
struct WorkerBootstrap;
struct WorkerSlot;

// Eval kind of the jobs that are not likelihood evaluations.
constexpr int32_t EVAL_KIND_NONE = 24;

// Our own job beside the codes the run hands out: a worker counts its rows
// whose response the current model's family does not take as given
// (WorkerSlot.refused_rows).
constexpr int32_t JOB_COUNT_REFUSED = 30;
// And one that counts its rows whose fitted probability under the current
// model is numerically 0 or 1 (WorkerSlot.extreme_means).
constexpr int32_t JOB_COUNT_EXTREME_MEANS = 31;

// Go values: 0 runs the job in WorkerSlot.job, anything else stops.
constexpr int32_t WORKER_GO_RUN = 0;
constexpr int32_t WORKER_GO_STOP = -1;

// A worker's private result of one likelihood evaluation, zero-filled in its
// work pool at the first likelihood job and reused; the arrays grow only.
struct JobResult {
    double objective_sum;      // log-likelihood of the worker's rows
    double pearson_sum;
    double deviance_sum;
    double* gradient;          // p doubles
    double* hessian;           // packed, order p
    int64_t gradient_capacity; // doubles held
    int64_t hessian_capacity;
    double* ph_vectors;        // proportional hazards: 3p doubles
    double* ph_blocks;         // proportional hazards: three packed blocks of order p
    uint8_t* tie_rows;         // proportional hazards: rows of one tie group
    int64_t ph_vectors_capacity;
    int64_t ph_blocks_capacity;
    // The weight of the rows whose terms the response's own unit shifts: the
    // frequency of every row a GLM kernel summed, the weight of a censored
    // model's exact rows (engine/models/response_unit.h).
    double unit_weight;
    // Sum of frequency times weight, the weight in the weights' own unit
    // (ModelState.weight_unit), over the rows a GLM kernel summed: beside
    // unit_weight, the mean weight of those rows (ModelState.mean_weight).
    double weight_sum;
};

// The row kernels a worker runs (engine/models/kernel_table.h). The entry
// that creates an instance installs one table in every slot: the likelihood
// rule by the model's class bytes, the IRLS step of the starting values and
// the bootstrap replicate job. A null row entry runs the models' own kernel;
// a null replicate entry has no default (the batch fails).
struct WorkerKernels {
    // Evaluates WorkerSlot.current_model over the worker's rows into its
    // JobResult; the worker answers the returned value.
    int32_t (*accumulate_rows)(WorkerSlot* slot);
    // One row's starting step: the linear predictor (MISSING_INVALID when the
    // row gives none) and the working response z and weight w.
    double (*irls_step)(WorkerSlot* slot, ModelState* model, const double* response, double* z, double* w);
    // A batch of bootstrap replicates on the worker; the worker answers it.
    int32_t (*run_replicates)(WorkerSlot* slot);
};

// The units in which the IRLS steps of one cross-products pass take the
// model's response (engine/models/irls_step.h): read once by the pass, not
// once per row.
struct IrlsUnit {
    const ModelState* model;   // the model they were read for; none between passes
    double to_own;             // the factor that measures the response in its own unit (1 but for the log time)
    double unit;               // the unit of the means the start sets where the response gives none
    double floor;              // the start's floor: the model's epsilon in that unit
    double weight_to_own;      // what takes a row's weight into the weights' own unit
};

// Per-row scratch of the likelihood kernels.
struct KernelRowScratch {
    double linear_predictor;
    double derivative_factors[3];
};

struct WorkerSlot {
    Instance* instance;
    int32_t error_flag;          // 1 after a trap during the current evaluation
    int32_t index;               // 0 .. n-1
    uint8_t active;              // takes part in jobs
    QxEvent* done_event;
    QxEvent* go_event;
    QxEvent* exit_event;
    QxEvent* start_event;
    QxThread* thread;
    QxPool* work_pool;           // "WORKPOOL", made lazily, destroyed at every release
    QxJournal* journal;          // "ContextJnl", kept for the slot's life
    uint8_t start_released;      // the start event has been posted
    uint8_t finished;            // the routine has ended, or the worker was stopped
    uint8_t stopping;            // destroy: 1 the worker is to be told to stop, 2 it was told
    ResumeBlock* resume_block;   // in the work pool; armed by the worker for every job
    void* handler_registration;  // of eng_worker_trap_handler with the worker's task
    int32_t trap_code;           // condition code of the last trap
    DataDescriptor* descriptor;  // bootstrap workers
    ModelNode* outcome_node;
    ModelNode* mediator_node;
    QxComponent* optimizer_component;  // "qxpalu" of a bootstrap worker's own fits
    int32_t job;
    int32_t eval_kind;           // the job code for likelihood jobs, else EVAL_KIND_NONE

    // The worker's record store and its row window.
    uint8_t split;               // 1: the store holds the worker's share; 0: every row
    QxStore* store;
    QxStoreHandle store_handle;  // null when closed
    int64_t row_bytes;           // 8 x values per row
    int64_t capacity;            // rows the store was opened for
    uint8_t in_memory;           // every row held lies in the window at once
    int32_t largest_tie_group;
    int64_t share;               // rows the store holds; one in-memory pass reads them
    int64_t row_position;        // index of the current row during a pass
    double* row_buffer;          // the current row, copied from the window
    const uint8_t* row_cursor;   // the current row in the window during a pass
    int64_t refused_rows;        // JOB_COUNT_REFUSED: the count of the worker's rows

    ModelState* outcome_model;
    ModelState* mediator_model;
    ModelState* current_model;   // the model being evaluated

    KernelRowScratch kernel_scratch;

    int64_t crossproducts_capacity;  // doubles held
    double* crossproducts;       // packed, order c+1, filled by JOB_CROSSPRODUCTS

    // Role pointers into the row buffer, or at the defaults below; renewed at
    // every opening of the rows.
    const double* outcome_response;
    const double* weight;
    double default_weight;       // 1.0
    const double* frequency;
    double default_frequency;    // 1.0
    const double* offset;        // always default_offset
    double default_offset;       // 0.0
    const double* covariates;    // first design value; the rest follow in the row
    double* covariate_scratch;   // max(outcome, mediator columns) doubles
    const double* mediator_response;
    const double* exclusion;     // a row is used only when this is exactly 0.0
    const double* censor_status; // null without a censoring-status column
    const double* upper_bound;   // an interval's upper bound; null without that column
    uint8_t no_frequency_column;
    // While a bootstrap worker runs its replicates: the replicate's
    // frequency of every store row, in store order, which takes the place of
    // the frequency column for every kernel and the cross-products. Null
    // otherwise.
    const double* replicate_frequencies;
    // Set with the replicate frequencies: a refit keeps only its
    // coefficients, so the likelihood kernels leave the Pearson and deviance
    // sums at 0.
    uint8_t coefficients_only;

    JobResult* job_result;       // in the work pool
    WorkerBootstrap* bootstrap;

    const WorkerKernels* kernels;  // the engine's, installed when the instance is made

    // What the request the worker's job could not have asked for, in bytes,
    // when the job answered that memory ran out (0: not known). The
    // dispatcher clears it before posting and reads it after the done event.
    int64_t wanted_bytes;

    // What the worker's last pass of the cross-products found: the rows it
    // used, and the rows the model's likelihood uses whose response the
    // start cannot take, outside the range its link starts from or below
    // the model's epsilon where the family's starting variance needs more.
    int64_t crossproducts_rows;
    int64_t crossproducts_unstarted;
    int64_t crossproducts_below_floor;
    IrlsUnit irls_unit;          // during a cross-products pass
    // Of the rows the likelihood uses, those whose response no mean on a
    // link that takes it as a probability can reach (eng_response_outside_link).
    int64_t crossproducts_outside_range;

    // The worker's rows the likelihood uses, and those whose fitted
    // probability is numerically 0 or 1, as a binomial fit's Hessian pass or
    // JOB_COUNT_EXTREME_MEANS counted them; a Hessian pass keys its count by
    // the parameters it was made at (engine/models/extreme_means.h).
    int64_t extreme_means_rows;
    int64_t extreme_means;
    uint64_t extreme_means_key;
};
// The layout, pinned: the grouped fields sit where they sat on their own, and
// the release of a run's state clears the fields from split to bootstrap.
static_assert(offsetof(WorkerSlot, split) == 152);
static_assert(offsetof(WorkerSlot, current_model) == 256);
static_assert(offsetof(WorkerSlot, kernel_scratch) == 264);
static_assert(offsetof(WorkerSlot, kernel_scratch) + offsetof(KernelRowScratch, derivative_factors) == 272);
static_assert(offsetof(WorkerSlot, crossproducts_capacity) == 296);
static_assert(offsetof(WorkerSlot, bootstrap) == 448);
static_assert(sizeof(WorkerSlot) == 568);
