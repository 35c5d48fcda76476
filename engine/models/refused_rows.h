// Rows whose response the model's family cannot take as given. The GLM
// kernel skips a count below 0 and a gamma or inverse Gaussian response not
// above 0, and takes any binomial response other than 0 as a success, each
// quietly and in every evaluation alike; the run tells the host how many
// such rows there were, counted with the kernel's own row rule.
#pragma once

#include <cstdint>

struct ModelState;
struct WorkerSlot;

// Whether the model's family can meet responses it does not take as given
// (GLM families with a restricted range only).
bool eng_model_may_refuse(const ModelState* model);

// The worker's rows the kernel uses whose response the model's family does
// not take as given: one pass over the worker's store. 0 for a model that
// refuses none or a worker without rows.
int64_t eng_count_refused_rows(WorkerSlot* slot, const ModelState* model);
