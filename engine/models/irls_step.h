// One row's IRLS starting step, the row kernel of the starting values and
// of the IRLS-weighted cross-products.
#pragma once

#include <cstdint>

struct IrlsUnit;
struct ModelState;
struct WorkerSlot;

// L_eps(x): ln x above eps, else the tangent at eps continued below it.
double eng_clamped_log(double x, double epsilon);

// The row's linear predictor at the start (MISSING_INVALID when the row
// gives none), its working response z and working weight w. Within a pass
// that began with eng_irls_pass_begin for the model, the step takes the
// units the pass read (slot->irls_unit); otherwise it reads them itself.
double eng_irls_step(WorkerSlot* slot, ModelState* model, const double* response, double* z, double* w);

// The units of the model's start: its response measured in its own unit
// for a model of the log time (the start of ln(t / u), whose intercept is
// that of the time's own unit, engine/models/response_unit.h), and the
// means the start sets and its floor in the response's own unit otherwise.
IrlsUnit eng_irls_unit(const ModelState* model);

// A pass of IRLS steps over the worker's rows reads the model's units once,
// at its beginning, and clears them at its end, so that no step takes the
// units another model's pass left.
void eng_irls_pass_begin(WorkerSlot* slot, const ModelState* model);
void eng_irls_pass_end(WorkerSlot* slot);

// Whether the family's variance at the start is missing for a mean below
// the model's epsilon (Poisson, gamma, inverse Gaussian, negative
// binomial): the floor of its starting values.
bool eng_start_has_floor(int32_t family);

// Whether eng_irls_step gives the row no step because its start mean lies
// below that floor: a response the link starts from (a mean set at it) but
// too small for the family's starting variance, as against one outside the
// range the link starts from.
bool eng_irls_start_below_floor(const ModelState* model, double response);

// Whether the model's working weight is the same for every row: the
// identity start link with unit variance (a normal model on the identity
// link, a survival model not on the log of its time), or a binomial model
// on the logit or probit link, whose weight at a response of 0 equals the
// one at 1 to rounding (responses between them, proportions, weigh
// otherwise).
bool eng_irls_weights_equal(const ModelState* model);
