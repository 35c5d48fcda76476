// Set-up of a ModelState from a ModelNode and the row layout.
#pragma once

#include <cstdint>

#include "qxvela/host_abi.h"

struct Instance;
struct ModelState;

// Results of the set-up.
constexpr int32_t ENG_MODEL_OK = 0;
constexpr int32_t ENG_MODEL_NO_MEMORY = 1;   // an array could not be had; what was allocated stays
constexpr int32_t ENG_MODEL_REFUSED = 4;     // the node describes no model the engine can fit

// Mode 0: owner is the Instance (its nodes, descriptor and pool). Mode 1:
// owner is a WorkerSlot (its descriptor, node pointers and WORKPOOL).
// mediator 1 sets up the mediator model, else the outcome model.
//
// A node is refused, with an error in the owner's journal, when its class
// bytes and family disagree (location-scale needs families 16 to 20,
// proportional hazards family 21, every other model and every mediator a
// GLM family 0 to 6 with a link that has an inverse), when its epsilon is
// not finite in (0, 0.5), when a fixed scale of a family with a scale is not
// finite and positive, or when the column count is negative.
int32_t eng_init_model(void* owner, ModelState* model, int32_t mediator, int32_t mode);
int32_t eng_init_outcome_model(Instance* instance, ModelState* model);
int32_t eng_init_mediator_model(Instance* instance, ModelState* model);

// Releases the optimiser the model holds, if any, and clears it.
void eng_release_model_optimizer(ModelState* model);
// The model with every array it owns, after its optimiser; the pointer is
// cleared. Nothing may refer to the model any more. Accepts none.
void eng_free_model(QxPool* pool, ModelState*& model);
