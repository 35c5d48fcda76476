// The start of a normal identity-link refit at its own weighted least-squares
// fit, which is where its likelihood is largest: the coefficients maximise it
// whatever the scale, and the scale's best value at them is the weighted
// residual sum of squares per unit of frequency. An optimiser started there
// finds the start optimal with its first evaluation instead of iterating
// towards it.
#pragma once

#include <cstdint>

struct ModelState;
struct SweepHandle;
struct WorkerSlot;

// A generalized linear normal model with the identity link, no shape, and
// its scale estimated or absent.
bool eng_least_squares_model(const ModelState* model);

// One pass over the worker's rows (frequencies: one per store row in store
// order, a row counting with its entry; none: the frequency column) builds
// the model's own cross-products of design and response into `matrix`
// (packed, order c + 1, cleared first) from the rows its likelihood uses,
// weighted by weight x frequency; the sweep (reused at order c + 1 with
// `status`, c + 1 characters) pivots the columns the model's aliasing marks
// estimable. The model's estimates then take the coefficients of those
// columns in order and, when the scale is estimated, the residual sum of
// squares over the frequency total. 0 when the start was written; 1 when
// the model does not qualify, the sweep fails, an estimable column does not
// pivot, or the sums give no positive scale (the estimates are then not
// written).
int32_t eng_least_squares_start(WorkerSlot* slot, ModelState* model, const double* frequencies, SweepHandle* sweep,
                                double* matrix, char* status);
