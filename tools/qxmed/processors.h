// How many processors the tool may use.
#pragma once

#include <cstdint>

// The processors this process may run on (its CPU affinity, which taskset,
// cgroups and batch schedulers set), at least 1; the machine's count when the
// affinity cannot be read.
int32_t usable_processors();
