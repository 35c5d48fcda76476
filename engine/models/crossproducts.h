// The IRLS-weighted cross-products of a worker's rows: a packed matrix of
// order c + 1 with X'TX in the design block, X'Tz in row c and z'Tz in
// element (c, c), T = weight x working weight x frequency per row.
//
// The run's JOB_CROSSPRODUCTS and a bootstrap worker's replicates share the
// row step below, so both use the same rows the same way.
#pragma once

#include <cstdint>

struct KernelBlock;
struct ModelState;
struct WorkerSlot;

// Stages the worker's current row (in its row buffer) with the given
// frequency in the block (eng_kernel_block_open with the model's c columns,
// one extra parameter, no gradient and the matrix as the Hessian). The row is
// used only when its exclusion value is exactly 0, the model takes its
// censoring status (when the data have one), its design values, weight and
// frequency are all present, the weight is at least 1e-16, the frequency
// above 0, and the IRLS step of the model's response gives a start. A
// survival outcome takes every row its likelihood uses, its censored rows
// with their censoring time or interval midpoint as the response (only the
// exact rows with the model's crossproducts_exact byte set); other outcomes
// the rows whose status is exactly 0; the mediator model every row. With
// the model's crossproducts_design byte set, every such row is staged at
// working weight 1 and working response 0, the IRLS step not taken, except
// the rows a generalized linear likelihood passes over whatever its
// parameters (a response its family does not take, a row whose outcome is
// not 0 for a model fitted on controls alone): the design alone, over every
// row the likelihood uses. With the model's crossproducts_unweighted byte
// set, every row staged takes its weight and frequency as 1 (its working
// weight alone): which columns the rows estimate. 1 when staged, 0 when
// skipped (nothing staged).
int32_t eng_crossproducts_stage_row(WorkerSlot* slot, ModelState* model, double frequency, KernelBlock* block);

// Every row of the worker's store for its current model into the worker's
// cross-products buffer (made to hold the matrix and cleared). With
// replicate frequencies, one per store row in store order, a row counts
// with its entry and only when the entry is at least 1. The worker's
// crossproducts_rows counts the rows staged; of the rows the rule above
// keeps and the likelihood uses but whose response the IRLS step cannot
// start from, its crossproducts_below_floor counts those whose start mean
// lies below the model's epsilon, where the family's starting variance is
// missing, and its crossproducts_unstarted the others (outside the range
// the link starts from). For a model on a probability link
// (engine/models/probability_link.h), crossproducts_outside_range counts
// the rows the likelihood uses, started or not, whose response no mean on
// the link reaches. 0, or 1 on exhausted memory.
int32_t eng_accumulate_crossproducts(WorkerSlot* slot, const double* replicate_frequencies);

// Where the cross-products of the current model leave double precision,
// for the report of a job that trapped: the worker's pass again in the
// quiet mode, adding each design column's squared terms and the response's
// to sums[0 .. c] (c design columns, then the response), which the caller
// starts at 0 and carries from worker to worker in slot order, so that the
// sums are those of the data in order whether a worker's own sums or the
// merge of the workers' left the range. True with the first row (its index
// in the worker's store) at which one of those sums is no usable number and
// that column; false when none is. The caller's mode is restored.
bool eng_crossproducts_overflow(WorkerSlot* slot, double* sums, int64_t* row, int32_t* column);

// The largest magnitude of each asked design column (asked[j] not 0) of the
// current model over the rows its cross-products take (the rule above, each
// row with its own frequency): largest[j] is raised to it, so that the
// caller carries the values from worker to worker; the other entries are
// left as they are. For the judgement of a column whose sum of squares left
// the normal range: a column of zeros holds no value above 0, a column of
// values too small for double precision only values whose squares
// underflow. The rule's own arithmetic runs in the quiet mode, as the
// search above runs; the caller's mode is restored.
void eng_crossproducts_largest_values(WorkerSlot* slot, const char* asked, double* largest);
