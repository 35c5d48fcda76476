// Runs a computation under a floating-point trap handler.
#pragma once

#include <cstdint>

// The result of fn(context); EVAL_TRAPPED when a condition ended it (after
// the host's after-trap query); 1 when no handler can be registered.
int32_t eff_run_guarded(int32_t (*fn)(void* context), void* context);
