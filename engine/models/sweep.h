// The sweep operator on a packed symmetric matrix: pivots in any order, each
// one swept only when its remaining diagonal is large against the diagonal
// it started with, so that a column that is (nearly) a combination of the
// columns already swept stays unswept (aliased).
//
// After pivots 0 .. m-1 of the cross-products of [X | y], row m holds in its
// first m elements the least-squares coefficients of column m on the first m
// columns, and element (m, m) the residual sum of squares. Sweeping a swept
// pivot again undoes it.
//
// Large orders split every pivot's row updates into tasks on a host worker
// pool ("qxmiro"); the tasks run exactly the inline row update on disjoint
// row ranges, so both paths give the same bits.
#pragma once

#include <cstdint>

#include "qxvela/components_abi.h"
#include "qxvela/host_abi.h"

struct ModelState;

// Relative pivot tolerance used when the caller gives none (a value not
// above 0).
constexpr double SWEEP_DEFAULT_TOLERANCE = 1.110223024625157e-9;

// The relative floor down to which a sweep of weighted sums pivots a column
// already judged estimable without the weights (ModelState.
// weights_judged_apart): its remaining diagonal above 2^-36 of its diagonal
// before any pivot. What the rows far lighter than the others tell of the
// column is then at least 2^-36 of its sum, whose rounding (some 2^-52 of
// it per row summed) leaves it the digits its coefficient needs: on
// MASS::nlschools with one row 1e12 times heavier than the others (a
// remainder near 1e-10) the fits give R's coefficients to 1e-9 and standard
// errors to some 3e-4 of themselves. A column the rows estimate that keeps less
// is lost to the weights' spread, and the run is refused naming them. The
// optimiser takes the same floor as its tolerance for a singular Hessian
// (engine/fit/optimizer_setup.cpp).
constexpr double SWEEP_HELD_FLOOR = 0x1p-36;

// Orders from which the row updates go to a worker pool without force.
constexpr int32_t SWEEP_TASKS_FROM_ORDER = 200;

struct SweepParams {
    int32_t order;                  // n
    int32_t requested_workers;      // task count when forced or when n >= 1000
    double* matrix;                 // packed, order n
    double tolerance;               // not above 0: SWEEP_DEFAULT_TOLERANCE
    char* status;                   // at least n characters; none: the sweep makes its own
    QxPool* pool;                   // none: the sweep creates its own
    uint8_t copy_matrix;            // work on a private copy
    uint8_t force_workers;          // take requested_workers whatever the order
    uint8_t reserved[6];
    const double* reference_diagonal;  // n values scaling the thresholds; none: the matrix's diagonal
};

// One worker-pool task: a row range of the update of one pivot. A trap in
// its rows resumes in the task on the pool thread; the pivot reads the flag
// once the batch has finished.
struct SweepTask {
    int32_t first_row;
    int32_t end_row;                // exclusive
    int32_t order;
    int32_t pivot;
    double* matrix;
    const double* u;
    const double* v;
    QxServices* services;           // the sweep's own, bound while the task runs
    ResumeBlock* resume;            // the task's resumption point while it runs
    uint32_t trap_code;             // condition of the trap, when trapped
    uint8_t trapped;                // set by the task, cleared at each post
    uint8_t reserved[3];
};

struct SweepContext {
    QxServices* services;           // those of the thread that made the sweep
    QxComponent* component;         // "qxmiro"; none without tasks
    QxWorkerPool* worker_pool;      // none without tasks
    uint8_t owns_pool;
    QxPool* pool;
    SweepParams params;             // as given, the tolerance defaulted
    double* matrix;                 // the caller's matrix or the private copy
    double* thresholds;             // capacity doubles
    double* scratch;                // 2 x capacity: u, then v
    char* status;
    int32_t task_count;
    int32_t order;
    int32_t capacity;               // largest order the buffers hold
    SweepTask* tasks;
    char* own_status;               // the status string the sweep made, if any
    int32_t own_status_capacity;    // characters it holds
    int32_t copy_capacity;          // order the private copy holds
    double* own_copy;               // the private copy, if any
};

struct SweepHandle {
    QxPool* pool;
    SweepContext* context;
};

// Task count for an order: force -> requested; below 200 none; below 400
// two; below 1000 four; else requested. Never negative.
int32_t eng_sweep_task_count(int32_t order, int32_t requested, uint8_t force);

// Splits n rows over the tasks so that each gets about the same number of
// elements of the lower triangle: task i ends at floor(sqrt(i+1) * n *
// sqrt(1/T)), the last at n.
void eng_sweep_split_rows(SweepTask* tasks, int32_t task_count, int32_t order);

// A new sweep, or none. Exhausted memory for the handle or context is
// written to the sink (when given); other failures are silent.
SweepHandle* eng_sweep_create(const SweepParams* params, QxJournal* sink);

// Prepares the sweep for a new matrix of order n: grows the buffers when n
// exceeds the capacity, every status character '0', thresholds from the
// reference diagonal (when asked and given) or the new matrix's diagonal.
// 0, or QX_OUT_OF_MEMORY.
int32_t eng_sweep_reuse(SweepHandle* handle, int32_t order, double* matrix, char* status,
                        uint8_t use_reference_diagonal);

// Sweeps pivot k when its remaining diagonal exceeds its threshold (any
// remaining diagonal when k is already swept); a missing or NaN diagonal is
// left unswept. 0 when swept or skipped; otherwise the pivot failed (the
// host's status of a refused task post, or 1 when the completion event
// cannot be made or notified, or a task trapped) and the matrix must not be
// used. Tasks already posted have finished when it returns. A task's trap is
// raised again on the calling thread first, so that a pooled pivot fails as
// an inline one would: a handler there that resumes does not come back.
int32_t eng_sweep_pivot(SweepHandle* handle, int32_t pivot);

// Worker-pool routine: the row update of the task's pivot over its rows,
// with the sweep's services bound and a trap handler of its own that
// resumes in the routine and sets the task's trap flag.
extern "C" int32_t eng_sweep_task(void* unused, void* task);

// The row update of one pivot over rows [first, end), skipping the pivot.
void eng_sweep_update_rows(double* matrix, int32_t first, int32_t end, int32_t pivot, const double* u,
                           const double* v);

// Releases everything; accepts none.
void eng_sweep_free(SweepHandle* handle);

// Every status character '0' and the thresholds recomputed from the
// diagonal of the matrix given at creation (or the reference diagonal).
void eng_sweep_reset_status(SweepHandle* handle);

// A new relative tolerance for the sweep's matrix, before its first pivot:
// the thresholds recomputed from the working matrix's diagonal. The sweep
// keeps it for the matrices it is reused for.
void eng_sweep_set_tolerance(SweepHandle* handle, double tolerance);

// The tolerance down to which a sweep of a model's weighted sums (or of its
// Hessian) pivots a column already judged estimable: SWEEP_HELD_FLOOR when
// the columns were judged without the weights (ModelState.
// weights_judged_apart), else the model's epsilon, the judgement's own.
double eng_sweep_held_tolerance(const ModelState* model);

// Pivots first .. last in order with the zeroing of aliased rows and
// columns below; each swept pivot adds one to *swept. 0, or 1 when a pivot
// failed.
int32_t eng_sweep_pivot_range(SweepHandle* handle, int32_t first, int32_t last, int32_t* swept);

// One pivot pass in column order over the outcome model's cross-products
// (order c + 1) that serves both models: the mediator takes its aliasing,
// estimable count and coefficients after its c_m pivots, the outcome after
// all c. A kept handle address reuses (or receives) the sweep; without one
// the sweep is freed. 0, or 1 when no sweep could be had or a pivot failed.
int32_t eng_sweep_shared_crossproducts(SweepHandle** kept, double* matrix, ModelState* outcome,
                                       ModelState* mediator, QxPool* pool, int32_t requested_workers,
                                       int32_t force);

// The shared sweep's pass over weighted sums whose columns were judged
// without the weights (`judged`, c characters of the outcome's aliasing
// from the shared sweep of those unweighted sums): the same pivots in
// column order, each column judged estimable swept down to
// SWEEP_HELD_FLOOR, each other one cleared as aliased, the models' aliasing
// strings, estimable counts and coefficients filled as the shared sweep
// fills them. 0; 2 when a column judged estimable does not hold in these
// sums (its remaining diagonal at most the floor times its diagonal), its
// index in *lost, its remaining diagonal left in the matrix and nothing
// after it swept; 1 when no sweep could be had or a pivot failed. Kept
// handles as above.
int32_t eng_sweep_judged_crossproducts(SweepHandle** kept, double* matrix, ModelState* outcome,
                                       ModelState* mediator, const char* judged, QxPool* pool,
                                       int32_t requested_workers, int32_t force, int32_t* lost);

// The least-squares coefficients of the columns a model's aliasing marks
// estimable, from another cross-products matrix of its design (order c + 1):
// those pivots alone, in column order. 0 with row c's c elements written to
// coefficients (an aliased column's element is not a coefficient); 1, with
// nothing written, when an estimable column does not pivot in this matrix
// (down to eng_sweep_held_tolerance) or no sweep could be had. A kept
// handle address receives the sweep, which the caller then frees (a trap
// in a pivot leaves it there); without one the sweep is freed.
int32_t eng_sweep_estimable_coefficients(SweepHandle** kept, double* matrix, const ModelState* model, QxPool* pool,
                                         int32_t requested_workers, double* coefficients);

// One model's own cross-products (order c + 1): its aliasing, estimable
// count and coefficients. 0, or 1.
int32_t eng_sweep_model_crossproducts(double* matrix, ModelState* model, QxPool* pool, int32_t requested_workers);

// Which of a model's design columns another cross-products matrix of its
// design (order c + 1) judges estimable, pivoting every column in order with
// the model's tolerance as the shared sweep does: status (c + 1 characters)
// gets '1' or '0' per column and a zero byte; the model is not touched. A
// kept handle address receives the sweep, which the caller then frees;
// without one the sweep is freed. 0, or 1 when no sweep could be had or a
// pivot failed.
int32_t eng_sweep_judge_columns(SweepHandle** kept, double* matrix, const ModelState* model, QxPool* pool,
                                int32_t requested_workers, char* status);
