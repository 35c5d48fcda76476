// One analysis on the data and inputs the host has handed over: the rows to
// the workers, both models fitted, each fit reported, the effects of every
// evaluation setting, and the bootstrap gate.
#pragma once

#include <cstdint>

#include "qxvela/records.h"

// InstanceMethods.run and InstanceMethods.run_alt. 0 when the sequence
// completed or ended at a reported failed fit; 1 for incomplete inputs, a
// refused model or result block, or a failed effect stage; 2 when a worker's
// store refuses a row or no optimiser can be had; QX_FAILED after a trap on
// the run thread; otherwise the status of the step that ended the run.
int32_t eng_run_analysis(InstanceHandle* handle);
