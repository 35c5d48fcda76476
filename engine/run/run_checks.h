// What a run needs before it touches the workers: the main store with rows,
// a row layout whose role and design columns lie inside the row, both model
// nodes on that store, evaluation rows for the current counts and a positive
// total frequency.
#pragma once

#include <cstdint>

struct Instance;

// 0 when the run can start; 1 otherwise, with an error naming the first
// thing that is wrong in the instance journal. Nothing is reported to the
// host and nothing is changed.
int32_t eng_run_check_inputs(Instance* instance);
